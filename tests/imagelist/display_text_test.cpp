/*
 * Turns paths, sizes, dates and macros into the text a view shows and compares it with fixed
 * strings. The first tests run tables through free functions; the later ones store captions in a
 * real view and read them back through GetImageText, which resolves macros when it is called,
 * while ImageTopText and ImageBottomText give the stored form. Dates are doubles that count days,
 * with the time of day as the fraction. Expected dates come from the standard calendar, so the
 * conversions are not measured against themselves.
 */
#include "imagelist/display_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "imagelist/image_mview.h"
#include "tests/imagelist/list_test_util.h"

namespace sw {
namespace {

using namespace std::chrono;

// Days since 1899-12-30 of a civil date, from the standard library's calendar.
double Serial(year_month_day d) {
  // Gives 25569 for 1970-01-01. The result is a whole number, which stands for midnight, so
  // callers add the time of day as a fraction.
  return static_cast<double>((sys_days{d} - sys_days{1899y / December / 30}).count());
}

// Both kinds of slash end the folder part, which keeps its last slash. Just the last extension is
// cut, so "Holiday.2024.tar.gz" loses ".gz" alone. A link's ".LNK" is hidden from the shown name
// in either case, yet is still reported as the extension.
TEST(DisplayText, FileNameParts) {
  const struct {
    const char* path;
    const char* shown;
    const char* noExt;
    const char* folder;
    const char* ext;
  } cases[] = {
      {"C:\\a\\b.jpg", "b.jpg", "b", "C:\\a\\", "JPG"},
      {"/home/u/photo.LNK", "photo", "photo", "/home/u/", "LNK"},
      {"/home/u/Holiday.2024.tar.gz", "Holiday.2024.tar.gz", "Holiday.2024.tar", "/home/u/", "GZ"},
      {"plain", "plain", "plain", "", ""},
      {"/x/.lnk", "/x/.lnk", "/x/", "/x/", "LNK"},  // nothing left: the whole path is shown
      {"/dir/", "/dir/", "/dir/", "/dir/", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownFileName(c.path), c.shown) << c.path;
    EXPECT_EQ(FileNameNoExt(c.path), c.noExt) << c.path;
    EXPECT_EQ(FilePathPart(c.path), c.folder) << c.path;
    EXPECT_EQ(FileExtUpper(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(FileTypeName("/a/b.jpeg"), "JPEG File");
}

TEST(DisplayText, FileSizeThresholds) {
  // The 64-bit type is needed below: GB * 2 is 2147483648, one more than a 32-bit int can hold.
  constexpr std::int64_t KB = 1024, MB = 1048576, GB = 1073741824;
  const struct {
    std::int64_t bytes;
    const char* text;
  } cases[] = {
      {0, ""},
      {-5, ""},
      {1, "1 bytes"},
      {1023, "1,023 bytes"},
      {KB, "1 KB"},
      {KB * 2 - 1, "1 KB"},            // integer division
      {10 * MB - 1, "10,239 KB"},      // last value counted in KB
      {10 * MB, "10 MB"},              // first value in MB, trailing ".00" removed
      {10 * MB + MB / 2, "10.5 MB"},   // trailing zero removed
      {10 * MB + MB / 3, "10.33 MB"},  // two decimals at most
      {GB - 1, "1024 MB"},             // rounds up to the next whole number, still in MB
      {GB, "1 GB"},
      {GB + GB / 4, "1.25 GB"},
      {5 * GB + GB * 2 / 3, "5.67 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileSizeText(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(WithThousandsSeparators(1234567), "1,234,567");
  EXPECT_EQ(WithThousandsSeparators(-1000), "-1,000");
  EXPECT_EQ(WithThousandsSeparators(999), "999");
}

TEST(DisplayText, DatesInIsoForm) {
  const double day = Serial(2024y / March / 5);
  // 50829 / 86400 has no exact double, so the text has to round to the nearest second; cutting the
  // fraction off could show 14:07:08.
  const double time = (14 * 3600 + 7 * 60 + 9) / 86400.0;
  EXPECT_EQ(DateTimeText(day + time, false), "2024-03-05");
  EXPECT_EQ(DateTimeText(day + time, true), "2024-03-05 14:07:09");
  EXPECT_EQ(DateTimeText(Serial(1999y / December / 31), true), "1999-12-31 00:00:00");
  EXPECT_EQ(DateTimeText(0, false), "");  // unknown
}

TEST(DisplayText, MacrosAreFoundWithoutRegardToCase) {
  EXPECT_EQ(KindOfMacro("$SWM_FILEEXT$"), swdtFileExt);
  EXPECT_EQ(KindOfMacro("$swm_FileName$"), swdtFilename);
  EXPECT_EQ(KindOfMacro("$SWM_FILEEDITDATE_AND_SIZE$"), swdtFileEditDateAndSize);
  EXPECT_EQ(KindOfMacro("$SWM_FILEEXT$ "), swdtNone);
  EXPECT_EQ(KindOfMacro("hello"), swdtNone);
  // The loop relies on the kinds from swdtFilename to swdtFileExt having consecutive values, and
  // on no two of them sharing a macro.
  for (int k = swdtFilename; k <= swdtFileExt; ++k) {
    const auto kind = static_cast<TSWImageMViewDefaultText>(k);
    EXPECT_EQ(KindOfMacro(MacroOfKind(kind)), kind) << k;
  }
  std::string key;
  // The prefix is matched without regard to case, and the quotes around the key are optional and
  // not part of it.
  ASSERT_TRUE(ImageDictKey("$swm_imagedict$\"author\"", key));
  EXPECT_EQ(key, "author");
  ASSERT_TRUE(ImageDictKey("$SWM_IMAGEDICT$place", key));
  EXPECT_EQ(key, "place");
  EXPECT_FALSE(ImageDictKey("$SWM_FILEEXT$", key));
}

TEST(DateTime, ConversionsFollowTheCalendar) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the storage getenv points into. Afterwards the pointer
  // serves just as a null test, which tells an unset TZ from an empty one.
  const std::string savedTz = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_DOUBLE_EQ(UnixToDateTime(0), Serial(1970y / January / 1));
  const auto when = sys_days{2024y / March / 5} + 14h + 7min + 9s;
  const std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(when));
  const double expected = Serial(2024y / March / 5) + (14 * 3600 + 7 * 60 + 9) / 86400.0;
  // A tolerance of 1e-9 days is about 0.09 milliseconds.
  EXPECT_NEAR(UnixToDateTime(t), expected, 1e-9);
  const std::tm back = DateTimeToTm(expected);
  // tm_year counts from 1900 and tm_mon from 0, so 2024 is 124 and March is 2.
  EXPECT_EQ(back.tm_year, 124);
  EXPECT_EQ(back.tm_mon, 2);
  EXPECT_EQ(back.tm_mday, 5);
  EXPECT_EQ(back.tm_hour, 14);
  EXPECT_EQ(back.tm_min, 7);
  EXPECT_EQ(back.tm_sec, 9);
  // The checks above are EXPECT and not ASSERT, so a failed one cannot return before the zone is
  // put back for later tests.
  if (saved) {
    setenv("TZ", savedTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();

  // Runs after the zone is restored: an Exif time carries no zone and must parse to the same
  // number wherever the test runs.
  EXPECT_NEAR(*ParseExifDateTime("2024:03:05 14:07:09"), expected, 1e-9);
  EXPECT_NEAR(*ParseExifDateTime("2024-03-05 14:07:09"), expected, 1e-9);
  for (const char* bad : {"", "2024:13:05 00:00:00", "2024:03-05 10:00:00", "yesterday"}) {
    EXPECT_FALSE(ParseExifDateTime(bad).has_value()) << bad;
  }
}

// The texts a view shows, with macros resolved for the entry.
class ViewTextTest : public test::ListTest {
 protected:
  int Add(const std::string& name) { return view.InsertImageEx(view.ImageCount(), name, true); }
  TSWCustomMView view;
};

TEST_F(ViewTextTest, StoredMacrosAreResolved) {
  const int jpg = Add("C:\\a\\b.jpg");
  view.SetImageBottomText(jpg, "$swm_fileext$");
  EXPECT_EQ(view.GetImageText(jpg, swtpBottom), "JPG");
  EXPECT_EQ(view.ImageBottomText(jpg), "$swm_fileext$");  // stored as written

  const int link = Add("/pictures/photo.LNK");
  EXPECT_EQ(view.ImageBottomText(link), "photo");  // fixed at insertion
  EXPECT_EQ(view.GetImageText(link, swtpBottom), "photo");

  view.SetImageTopText(link, "$SWM_FILESIZE$");
  // 5 MB is still under the 10 MB limit for KB, hence 5 * 1024 = 5,120 KB.
  view.SetImageFileSize(link, std::int64_t{5} * 1024 * 1024);
  EXPECT_EQ(view.GetImageText(link, swtpTop), "5,120 KB");
  view.SetImageInfoText(link, "plain words");
  EXPECT_EQ(view.GetImageText(link, swtpInfo), "plain words");
}

TEST_F(ViewTextTest, DimensionsDatesAndDictionary) {
  const int i = Add("/p/a.png");
  view.SetImageTopText(i, "$SWM_IMAGE_DIMENSIONS$");
  EXPECT_EQ(view.GetImageText(i, swtpTop), "");  // not known yet, and not loaded for it
  EXPECT_EQ(view.ImageOriginalWidth(i), 0);
  view.SetImageOriginalWidth(i, 640);
  view.SetImageOriginalHeight(i, 480);
  EXPECT_EQ(view.GetImageText(i, swtpTop), "640 x 480");
  view.SetImageFileSize(i, 2048);
  view.SetImageTopText(i, "$SWM_IMAGE_DIM_AND_SIZE$");
  EXPECT_EQ(view.GetImageText(i, swtpTop), "640 x 480, 2 KB");

  view.SetImageEditDate(i, Serial(2023y / July / 14) + 0.5);
  view.SetImageTopText(i, "$SWM_FILEEDITDATETIME$");
  EXPECT_EQ(view.GetImageText(i, swtpTop), "2023-07-14 12:00:00");
  view.SetImageTopText(i, "$SWM_FILEEDITDATE_AND_SIZE$");
  EXPECT_EQ(view.GetImageText(i, swtpTop), "2023-07-14, 2 KB");
  view.SetImageTopText(i, "$SWM_FILECREATEDATE$");
  EXPECT_EQ(view.GetImageText(i, swtpTop), "");  // unknown date

  view.GetImageInfo(i)->UserDict()["author"] = "Ann";
  view.SetImageTopText(i, "$SWM_IMAGEDICT$\"author\"");
  EXPECT_EQ(view.GetImageText(i, swtpTop), "Ann");
  view.SetImageTopText(i, "$SWM_IMAGEDICT$missing");
  EXPECT_EQ(view.GetImageText(i, swtpTop), "");
}

// The size is stored but not shown for a folder, and the combined macro then leaves no stray comma
// or "0 x 0".
TEST_F(ViewTextTest, FoldersHaveNoSize) {
  const int folder =
      view.InsertImageEx(0, "/p/sub", true, swdtNone, swdtNone, swdtFilename, false, true);
  view.SetImageFileSize(folder, 4096);
  view.SetImageTopText(folder, "$SWM_FILESIZE$");
  EXPECT_EQ(view.GetImageText(folder, swtpTop), "");
  view.SetImageTopText(folder, "$SWM_IMAGE_DIM_AND_SIZE$");
  EXPECT_EQ(view.GetImageText(folder, swtpTop), "");
  EXPECT_EQ(view.GetImageText(folder, swtpBottom), "sub");
}

TEST_F(ViewTextTest, DefaultKindsAndTheHostHaveTheLastWord) {
  const int i = view.InsertImageEx(0, "/p/a.png", true, swdtFileExt, swdtNone, swdtNone);
  EXPECT_EQ(view.ImageTopText(i), "$SWM_FILEEXT$");  // other kinds are stored as their macro
  EXPECT_EQ(view.GetImageText(i, swtpInfo), "");
  // The entry was inserted before this call and has no info text of its own, so the default must
  // be looked up at display time and not copied at insertion.
  view.SetDefaultInfoText(swdtFilenameNoExt);
  EXPECT_EQ(view.GetImageText(i, swtpInfo), "a");
  // The handler changes the text before macros are resolved, so a macro it hands back is expanded
  // too. It leaves the top text alone, which stays "PNG".
  view.OnGetText = [](TObject*, int, TSWTextPosition p, std::string& text) {
    if (p == swtpInfo) text = "$SWM_FILETYPE$";
  };
  EXPECT_EQ(view.GetImageText(i, swtpInfo), "PNG File");
  EXPECT_EQ(view.GetImageText(i, swtpTop), "PNG");
  EXPECT_EQ(view.GetImageText(-1, swtpTop), "");
  EXPECT_EQ(view.GetImageText(view.ImageCount(), swtpTop), "");
}

}  // namespace
}  // namespace sw
