/*
 * Fills views from real temporary folders and compares the entries, their order and attributes,
 * the selection, the events and the progress with what is expected. A test writes files through
 * the fixture, calls FillFromDirectory directly or through one of the Fill helpers, and usually
 * reads the result back with EntryNames. A fill appends, so tables that reuse the fixture's view
 * clear it between cases, while other tests make a view of their own. The codecs must be
 * registered before the first fill, because choosing images depends on which formats the registry
 * can read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap/sw_exception.h"
#include "codecs/register_codecs.h"
#include "imageio/format_registry.h"
#include "imagelist/image_mview.h"
#include "tests/imagelist/local_date_time.h"
#include "tests/support/temp_dir.h"

namespace sw {
namespace {

namespace fs = std::filesystem;
using test::LocalDateTime;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;
using test::TTempDir;

// A 1 x 1 gray JPEG: printf 'P5\n1 1\n255\n\x80' | cjpeg -grayscale -optimize -quality 50.
const Bytes kJpeg = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x10, 0x0B, 0x0C, 0x0E, 0x0C, 0x0A, 0x10,
    0x0E, 0x0D, 0x0E, 0x12, 0x11, 0x10, 0x13, 0x18, 0x28, 0x1A, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23,
    0x25, 0x1D, 0x28, 0x3A, 0x33, 0x3D, 0x3C, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5C, 0x4E, 0x40,
    0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6D, 0x51, 0x57, 0x5F, 0x62, 0x67, 0x68, 0x67, 0x3E, 0x4D,
    0x71, 0x79, 0x70, 0x64, 0x78, 0x5C, 0x65, 0x67, 0x63, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x01,
    0x00, 0x01, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xC4, 0x00, 0x14,
    0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x3F, 0xFF, 0xD9};

// A 2 x 2 RGB PNG written by Pillow (Image.new("RGB", (2, 2), (0, 128, 255)), optimize=True).
const Bytes kPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A,
    0x73, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x64, 0x68, 0xF8, 0xCF,
    0xC0, 0xC0, 0xC0, 0xC4, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0x00, 0x00, 0x11, 0x1F, 0x01, 0x83, 0x5F,
    0x14, 0x45, 0x9E, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

const Bytes kText = {'h', 'e', 'l', 'l', 'o', '\n'};

// The fill asks the registry whether a format can be read; a format whose codec is not linked
// into this test gets a reader that only marks the capability (nothing here decodes pixels).
void EnsureReadable(TIOFileType type) {
  const TSWFileFormatInfo* info = FormatOfType(type);
  if (info != nullptr && info->CanRead()) return;
  TSWCodec codec;
  // If something did try to decode, the abort mark would end the read as a failure and not as a
  // loaded image.
  codec.Read = [](TStream&, TSWBitmap&, TIOParams&, TProgressRec& progress, bool) {
    SetAborting(progress);
  };
  FileFormats().RegisterCodec(type, codec);
}

class FolderFillTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterCodecs();
    // Has to follow RegisterCodecs, so that the check sees the linked codecs and fills just the
    // gaps.
    EnsureReadable(ioJPEG);
    EnsureReadable(ioPNG);
  }

  std::string Folder() const { return dir.Path().string(); }
  void Write(const std::string& name, const Bytes& bytes) { dir.Write(name, bytes); }
  void WriteAll(const Strings& names, const Bytes& bytes = kText) {
    for (const std::string& n : names) Write(n, bytes);
  }

  // The names of the entries (the part after the folder), checking that each is a full path.
  Strings EntryNames() const { return EntryNames(view, Folder()); }
  // Static and given its view, so that tests with a local view can use it as well.
  static Strings EntryNames(const TImageMView& v, const std::string& folder) {
    Strings names;
    for (int i = 0; i < v.ImageCount(); ++i) {
      const std::string path = v.ImageFileName(i);
      // rfind with position 0 can match at the start alone, which makes this a "starts with" test
      // that does not search the rest of the path.
      if (path.rfind(folder + "/", 0) != 0) {
        ADD_FAILURE() << path << " is not in " << folder;
        // The bad path is left out of the result, so the caller's comparison of names fails too.
        continue;
      }
      names.push_back(path.substr(folder.size() + 1));
    }
    return names;
  }

  // The main window's two calls.
  void FillAnswerYes(const std::string& folder) {
    // Unknown extensions are refused but the content is tested, which lets in a JPEG named
    // photo.dat and keeps out b.txt. The two flags after the text kinds are off, so hidden files
    // and plain subfolders are left out.
    view.FillFromDirectory(folder, -1, false, "", true, "", false, true, swdtNone, swdtNone,
                           swdtFilename, false, false, "");
  }
  void FillAnswerNo(const std::string& folder) {
    // With every file allowed there is nothing for the content test to decide, so it is switched
    // off.
    view.FillFromDirectory(folder, -1, true, "", false, "", false, true, swdtNone, swdtNone,
                           swdtFilename, false, false, "");
  }
  // Every file, with the given exclusions, masks, filter and limit.
  void FillAll(const std::string& exclude, const std::string& mask, const std::string& filter,
               int limit = -1) {
    view.FillFromDirectory(Folder(), limit, true, exclude, false, mask, false, true, swdtNone,
                           swdtNone, swdtFilename, false, false, filter);
  }

  // Members are destroyed in reverse order, so the view is gone before the destructor of dir runs.
  TTempDir dir;
  TImageMView view;
};

// The subfolder is neither listed nor entered, and the hidden JPEG is dropped under both answers.
// After each fill the view must be idle again, with its entries marked for loading on demand and
// their file names as bottom text.
TEST_F(FolderFillTest, MainWindowAnswersTakeImagesOrEveryFile) {
  Write("a.jpg", kJpeg);
  Write("b.txt", kText);
  Write("c.png", kPng);
  Write("photo.dat", kJpeg);  // a JPEG under a name that says nothing
  Write(".hidden.jpg", kJpeg);
  fs::create_directory(dir.Path() / "sub");
  Write("sub/inner.jpg", kJpeg);

  struct Case {
    const char* answer;
    bool yes;
    Strings expected;
  };
  const Case cases[] = {
      {"Yes", true, {"a.jpg", "c.png", "photo.dat"}},
      {"No", false, {"a.jpg", "b.txt", "c.png", "photo.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    TImageMView v;
    if (c.yes) {
      v.FillFromDirectory(Folder(), -1, false, "", true, "", false, true, swdtNone, swdtNone,
                          swdtFilename, false, false, "");
    } else {
      v.FillFromDirectory(Folder(), -1, true, "", false, "", false, true, swdtNone, swdtNone,
                          swdtFilename, false, false, "");
    }
    ASSERT_EQ(EntryNames(v, Folder()), c.expected);
    for (int i = 0; i < v.ImageCount(); ++i) {
      EXPECT_EQ(v.ImageBottomText(i), c.expected[i]);
      EXPECT_EQ(v.ImageTopText(i), "");
      EXPECT_EQ(v.ImageInfoText(i), "");
      EXPECT_TRUE(v.ImageOnDemand(i));
      EXPECT_EQ(v.ImageSourceType(i), swstDefault);
      EXPECT_FALSE(v.HasImage(i));  // nothing is loaded by the fill
    }
    EXPECT_EQ(v.SortBy(), swsbFilename);
    EXPECT_EQ(v.CurrentTask(), swtUnknown);
    EXPECT_FALSE(v.Updating());
  }
}

// The link to the folder is listed although this call leaves plain subfolders out. Links are
// followed for their attributes: b.jpg reports the size of a.jpg, and gallery.lnk becomes a folder
// entry with size 0.
TEST_F(FolderFillTest, ALinkToAFolderIsAFolderEntryShownWithoutLnk) {
  fs::create_directory(dir.Path() / "real");
  Write("a.jpg", kJpeg);
  fs::create_directory_symlink(dir.Path() / "real", dir.Path() / "gallery.lnk");
  fs::create_symlink(dir.Path() / "a.jpg", dir.Path() / "b.jpg");

  FillAnswerYes(Folder());
  ASSERT_EQ(EntryNames(), (Strings{"a.jpg", "b.jpg", "gallery.lnk"}));
  EXPECT_EQ(view.ImageSourceType(1), swstDefault);
  EXPECT_EQ(view.ImageFileSize(1), static_cast<std::int64_t>(kJpeg.size()));  // the target's
  EXPECT_EQ(view.ImageSourceType(2), swstFolderIcon);
  EXPECT_EQ(view.ImageBottomText(2), "gallery");
  EXPECT_EQ(view.ImageFileSize(2), 0);
}

TEST_F(FolderFillTest, FillingTwiceAppendsEveryFileAgain) {
  WriteAll({"a.jpg", "b.jpg"}, kJpeg);
  FillAnswerNo(Folder());
  // The second call names the folder with a slash at the end, which must not make its paths
  // differ. Nothing looks for duplicates, so the four entries end with index 3 selected.
  FillAnswerNo(Folder() + "/");
  EXPECT_EQ(EntryNames(), (Strings{"a.jpg", "b.jpg", "a.jpg", "b.jpg"}));
  EXPECT_EQ(view.SelectedImage(), 3);
}

TEST_F(FolderFillTest, TrailingSlashOrNotGivesTheSameEntries) {
  WriteAll({"x.txt", "y.txt"});
  for (const std::string& path : {Folder(), Folder() + "/", Folder() + "//"}) {
    TImageMView v;
    // The arguments left out take their defaults here, so this also covers the shortest form of
    // the call.
    v.FillFromDirectory(path, -1, true);
    EXPECT_EQ(v.ImageFileName(0), Folder() + "/x.txt") << path;
    EXPECT_EQ(v.ImageFileName(1), Folder() + "/y.txt") << path;
  }
}

TEST_F(FolderFillTest, AnEmptyFolderSelectsTheLastEntryAlreadyThere) {
  fs::create_directory(dir.Path() / "empty");
  const std::string empty = (dir.Path() / "empty").string();
  WriteAll({"1.txt", "2.txt", "3.txt"});
  int selectionChanges = 0;
  view.OnSelectionChanged = [&](TObject*) { ++selectionChanges; };

  FillAnswerNo(empty);
  EXPECT_EQ(view.ImageCount(), 0);
  EXPECT_EQ(view.SelectedImage(), -1);
  // The selection was -1 and stays -1, yet the event is raised once: the fill announces its final
  // selection even when nothing was added.
  EXPECT_EQ(selectionChanges, 1);

  FillAnswerNo(Folder());
  // Moves the selection off the last entry first; otherwise index 2 at the end would not show that
  // the empty fill set it.
  view.SetSelectedImage(0);
  FillAnswerNo(empty);
  EXPECT_EQ(view.ImageCount(), 3);
  EXPECT_EQ(view.SelectedImage(), 2);
}

TEST_F(FolderFillTest, TheFinalSelectionReplacesTheSelectionWithoutOnImageSelect) {
  WriteAll({"a.txt", "b.txt", "c.txt"});
  view.SetEnableMultiSelect(true);
  int selectEvents = 0;
  view.OnImageSelect = [&](TObject*, int) { ++selectEvents; };
  view.OnImageDeselect = [&](TObject*, int) { ++selectEvents; };

  FillAnswerNo(Folder());
  EXPECT_EQ(view.SelectedImage(), 2);
  EXPECT_EQ(view.MultiSelectedImagesList(), (std::vector<int>{2}));

  // Two entries are selected beforehand to show that the fill replaces the whole set with the last
  // index, 5, and does not add to it.
  view.SetMultiSelectedImagesList({0, 1});
  FillAnswerNo(Folder());
  EXPECT_EQ(view.SelectedImage(), 5);
  EXPECT_EQ(view.MultiSelectedImagesList(), (std::vector<int>{5}));
  EXPECT_EQ(selectEvents, 0);
}

TEST_F(FolderFillTest, PaintingWaitsForTheEndOfTheFill) {
  WriteAll({"a.txt", "b.txt", "c.txt"});
  std::vector<int> repaints;
  view.OnInvalidate = [&](TObject*, int idx) { repaints.push_back(idx); };
  FillAnswerNo(Folder());
  // Index -1 stands for the whole view. The three additions end in one repaint and not in one for
  // each entry.
  EXPECT_EQ(repaints, std::vector<int>{-1});

  repaints.clear();
  // Suspensions nest: the fill's own begin and end leave the host's level in place, so the repaint
  // is held back until the host calls EndUpdate.
  view.BeginUpdate();  // the host's own suspension outlasts the fill
  FillAnswerNo(Folder());
  EXPECT_TRUE(repaints.empty());
  view.EndUpdate();
  EXPECT_EQ(repaints, std::vector<int>{-1});
}

TEST_F(FolderFillTest, AMissingFolderRaisesAndChangesNothing) {
  WriteAll({"a.txt"});
  FillAnswerNo(Folder());
  // The handlers are set after the successful fill, so the count covers the failing calls alone.
  // It has to stay 0, which means the path is tested before any entry or the selection is touched.
  int events = 0;
  view.OnImageAdd = [&](TObject*, int, const std::string&, bool, bool, std::int64_t, TDateTime,
                        TDateTime, bool&) { ++events; };
  view.OnSelectionChanged = [&](TObject*) { ++events; };

  const std::string nowhere = Folder() + "/nowhere";
  // Covers a path that does not exist, the same path with a slash, and a path that exists but is a
  // file.
  for (const std::string& path : {nowhere, nowhere + "/", Folder() + "/a.txt"}) {
    try {
      FillAnswerNo(path);
      ADD_FAILURE() << "no exception for " << path;
    } catch (const ESWException& e) {
      // The message gives the path without its final slash, so "nowhere/" is reported as
      // "nowhere".
      const std::string shown = path.back() == '/' ? path.substr(0, path.size() - 1) : path;
      EXPECT_EQ(std::string(e.what()), "Invalid Path: " + shown);
    }
  }
  EXPECT_EQ(EntryNames(), (Strings{"a.txt"}));
  EXPECT_EQ(events, 0);
  EXPECT_FALSE(view.Updating());
}

// Both arguments are extension lists and not wildcards, compared without regard to case. An empty
// mask lets everything through, whereas a quoted empty item asks for files without an extension,
// which is how "f" is found alone.
TEST_F(FolderFillTest, ExclusionsAndMasks) {
  Write("a.jpg", kJpeg);
  Write("b.JPG", kJpeg);
  WriteAll({"c.txt", "d.bmp", "e.png", "f"});
  struct Case {
    const char* exclude;
    const char* mask;
    Strings expected;
  };
  const Case cases[] = {
      {"txt,bmp", "", {"a.jpg", "b.JPG", "e.png", "f"}},
      {"TXT bmp", "", {"a.jpg", "b.JPG", "e.png", "f"}},
      {"", "jpg", {"a.jpg", "b.JPG"}},
      {"", "JPG, png", {"a.jpg", "b.JPG", "e.png"}},
      {"jpg", "jpg,txt", {"c.txt"}},  // exclusion wins over the mask
      {"", "\"\"", {"f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.exclude) + " / " + c.mask);
    view.Clear();
    FillAll(c.exclude, c.mask, "");
    EXPECT_EQ(EntryNames(), c.expected);
  }
}

TEST_F(FolderFillTest, FilenameFilterForms) {
  // This order also shows that sorting ignores case: by plain byte values the capitals of
  // "IMG_001.JPG" would put it ahead of "img2.png".
  WriteAll({"IMG_001.JPG", "img2.png", "photo_img.jpg", "x001.jpg"});  // listed "2" before "_"
  struct Case {
    const char* filter;
    Strings expected;
  };
  const Case cases[] = {
      {"IMG*", {"img2.png", "IMG_001.JPG"}},
      {"*001.JPG", {"IMG_001.JPG", "x001.jpg"}},
      {"\"IMG_001.jpg\"", {"IMG_001.JPG"}},
      {"*_0*", {"IMG_001.JPG"}},
      {"img", {"img2.png", "IMG_001.JPG", "photo_img.jpg"}},
      {"*", {"img2.png", "IMG_001.JPG", "photo_img.jpg", "x001.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    view.Clear();
    FillAll("", "", c.filter);
    EXPECT_EQ(EntryNames(), c.expected);
  }
}

// Files that are filtered out use up no part of the limit: with "bin" excluded and a limit of 3,
// the result is 1, 3 and 4. A limit of 0 adds nothing, unlike -1, which means no limit.
TEST_F(FolderFillTest, LimitCountsAddedEntries) {
  WriteAll({"1.txt", "2.bin", "3.txt", "4.txt", "5.txt"});
  for (int limit : {3, 0}) {
    view.Clear();
    FillAll("bin", "", "", limit);
    const Strings all = {"1.txt", "3.txt", "4.txt", "5.txt"};
    EXPECT_EQ(EntryNames(), Strings(all.begin(), all.begin() + limit)) << limit;
  }
}

TEST_F(FolderFillTest, ShortFormMapsFileTypesAndMasks) {
  Write("a.jpg", kJpeg);
  Write("b.png", kPng);
  Write("c.txt", kText);
  // Holds plain text, so its place in the video list can come from the extension alone.
  Write("d.mp4", kText);
  Write("e.dat", kJpeg);  // found only by content, which the short form does not test
  struct Case {
    TSWFolderFileTypes types;
    const char* mask;
    Strings expected;
  };
  const Case cases[] = {
      {swfAllImages, "*.txt", {"a.jpg", "b.png"}},  // the mask is for swfCustom only
      {swfAllImagesAndVideos, "", {"a.jpg", "b.png", "d.mp4"}},
      {swfAllFiles, "", {"a.jpg", "b.png", "c.txt", "d.mp4", "e.dat"}},
      {swfCustom, "*.jpg;*.TXT", {"a.jpg", "c.txt"}},
      {swfCustom, "*.*", {"a.jpg", "b.png", "c.txt", "d.mp4", "e.dat"}},
      {swfCustom, "*", {"a.jpg", "b.png", "c.txt", "d.mp4", "e.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.types << " " << c.mask);
    view.Clear();
    view.FillFromDirectory(Folder(), c.types, std::string(c.mask));
    EXPECT_EQ(EntryNames(), c.expected);
  }
}

TEST_F(FolderFillTest, OnImageAddDescribesTheEntryAndMaySkipIt) {
  Write("a.txt", Bytes(1000, 'a'));
  Write("b.txt", kText);
  Write(".c.txt", Bytes(42, 'c'));
  fs::create_directory(dir.Path() / "d");
  const std::time_t edited = 1614834367;  // 2021-03-04 05:06:07 UTC
  // utimes takes the access time first and the modification time second; the second is the one the
  // fill reports as the edit time.
  const timeval times[2] = {{edited, 0}, {edited, 0}};
  ASSERT_EQ(::utimes(dir.File("a.txt").c_str(), times), 0);

  struct Seen {
    int idx;
    std::string path;
    bool isFolder, isHidden;
    std::int64_t size;
    TDateTime edit;
  };
  std::vector<Seen> seen;
  view.OnImageAdd = [&](TObject* sender, int idx, const std::string& path, bool isFolder,
                        bool isHidden, std::int64_t size, TDateTime, TDateTime edit, bool& allow) {
    EXPECT_EQ(sender, &view);
    // The index offered is the place the entry would take. A refused entry does not use it up, so
    // the next one is offered the same index.
    EXPECT_EQ(idx, view.ImageCount());
    EXPECT_EQ(view.CurrentTask(), swtFilling);
    seen.push_back({idx, path, isFolder, isHidden, size, edit});
    allow = path.find("b.txt") == std::string::npos;
  };
  // The two flags near the end are on here, which brings in the hidden .c.txt and the subfolder d.
  view.FillFromDirectory(Folder(), -1, true, "", false, "", false, true, swdtNone, swdtNone,
                         swdtFilename, true, true, "");

  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].path, Folder() + "/.c.txt");
  EXPECT_TRUE(seen[0].isHidden);
  EXPECT_EQ(seen[0].size, 42);
  EXPECT_EQ(seen[1].path, Folder() + "/a.txt");
  EXPECT_FALSE(seen[1].isHidden);
  EXPECT_EQ(seen[1].size, 1000);
  // The edit time arrives as local time, hence the conversion of the expected value. The tolerance
  // of 1e-6 days is a little under 0.1 seconds.
  EXPECT_NEAR(seen[1].edit, LocalDateTime(edited), 1e-6);
  EXPECT_EQ(seen[2].idx, 2);
  EXPECT_EQ(seen[3].idx, 2);  // b.txt was skipped, so d takes its place
  EXPECT_TRUE(seen[3].isFolder);

  ASSERT_EQ(EntryNames(), (Strings{".c.txt", "a.txt", "d"}));
  EXPECT_EQ(view.ImageFileSize(1), 1000);
  EXPECT_NEAR(view.ImageEditDate(1), LocalDateTime(edited), 1e-6);
  // Creation and edit times stay apart: the birth time is now (or unknown), the edit time 2021.
  EXPECT_NE(view.ImageCreateDate(1), view.ImageEditDate(1));
  EXPECT_EQ(view.ImageSourceType(2), swstFolderIcon);
}

TEST_F(FolderFillTest, TheAbortFlagStopsTheFillAfterTheEntriesSoFar) {
  WriteAll({"1.txt", "2.txt", "3.txt", "4.txt"});
  view.MIO().SetAborting(true);  // left over from earlier work: the fill clears it
  int calls = 0;
  view.OnImageAdd = [&](TObject*, int, const std::string&, bool, bool, std::int64_t, TDateTime,
                        TDateTime, bool&) {
    // Raised while the second entry is being offered. That entry is still added and the fill stops
    // before the third, so the last index, 1, becomes the selection.
    if (++calls == 2) view.MIO().SetAborting(true);
  };
  FillAnswerNo(Folder());
  EXPECT_EQ(EntryNames(), (Strings{"1.txt", "2.txt"}));
  EXPECT_EQ(view.SelectedImage(), 1);
}

TEST_F(FolderFillTest, ProgressAndFinishWhenLoadingAsItGoes) {
  WriteAll({"1.txt", "2.txt", "3.txt"});
  struct Case {
    int limit;
    int counted;   // entries of the counting pass
    int examined;  // entries the listing looks at before it stops
  };
  // With a limit of 2 the counting pass stops at 2, but the listing goes on to look at a third
  // file before it finds the limit reached. That gives one more progress step than entries added.
  for (const Case& c : {Case{-1, 3, 3}, Case{2, 2, 3}}) {
    SCOPED_TRACE(c.limit);
    TImageMView v;
    std::vector<int> progress;
    std::vector<TSWTask> tasks;
    int finished = 0;
    v.SetOnProgress([&](TObject*, int per) {
      progress.push_back(per);
      tasks.push_back(v.CurrentTask());
    });
    v.SetOnFinishWork([&](TObject*) {
      // The closing 100 has to be reported before the finish event, so a host can rely on a full
      // bar by then.
      EXPECT_EQ(progress.back(), 100);
      ++finished;
    });
    v.FillFromDirectory(Folder(), c.limit, true, "", false, "", false, false);

    std::vector<int> expected;
    for (int n = 0; n < c.examined; ++n) {
      // Rounds n * 100 / counted to the nearest whole number in integers. For 3 files, n = 1 gives
      // 203 / 6 = 33 and n = 2 gives 403 / 6 = 67. With a limit of 2 the steps are 0, 50 and 100,
      // followed by the closing 100.
      expected.push_back(std::min(100, (n * 200 + c.counted) / (2 * c.counted)));
    }
    expected.push_back(100);
    EXPECT_EQ(progress, expected);
    // The task was recorded inside the progress handler, so this shows that the view still counts
    // as filling during the last report and turns idle afterwards.
    EXPECT_EQ(tasks, std::vector<TSWTask>(expected.size(), swtFilling));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(v.CurrentTask(), swtUnknown);
    EXPECT_EQ(v.ImageCount(), c.limit < 0 ? 3 : c.limit);
    for (int i = 0; i < v.ImageCount(); ++i) EXPECT_FALSE(v.ImageOnDemand(i));
  }
}

// The counterpart of the test above: when loading is left for later, the fill reports no progress
// and no finish, although both entries are added.
TEST_F(FolderFillTest, LoadOnDemandRaisesNeitherProgressNorFinish) {
  WriteAll({"1.txt", "2.txt"});
  int events = 0;
  view.SetOnProgress([&](TObject*, int) { ++events; });
  view.SetOnFinishWork([&](TObject*) { ++events; });
  FillAnswerNo(Folder());
  EXPECT_EQ(view.ImageCount(), 2);
  EXPECT_EQ(events, 0);
}

TEST_F(FolderFillTest, AHostExceptionEndsTheFillAndStillResumesTheView) {
  WriteAll({"1.txt", "2.txt", "3.txt"});
  int selectionChanges = 0;
  view.OnSelectionChanged = [&](TObject*) { ++selectionChanges; };
  view.OnImageAdd = [&](TObject*, int idx, const std::string&, bool, bool, std::int64_t, TDateTime,
                        TDateTime, bool&) {
    // The exception leaves the handler while the second entry is being offered, so the first entry
    // stays and the second is not added.
    if (idx == 1) throw std::runtime_error("host says no");
  };
  EXPECT_THROW(FillAnswerNo(Folder()), std::runtime_error);
  EXPECT_EQ(EntryNames(), (Strings{"1.txt"}));
  // The cleanup has to run while the exception passes through; otherwise the view would stay
  // suspended and no longer repaint.
  EXPECT_FALSE(view.Updating());
  EXPECT_EQ(view.CurrentTask(), swtUnknown);
  // At least one change is asked for, not an exact number, so the test does not fix how often the
  // selection is announced on this path.
  EXPECT_GE(selectionChanges, 1);
}

}  // namespace
}  // namespace sw
