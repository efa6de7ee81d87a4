// Temporary files, the message helper and the library-wide settings.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>

#include "bitmap/sw_globals.h"
#include "bitmap/sw_messages.h"
#include "bitmap/temp_file.h"
#include "bitmap_test_util.h"

namespace sw {
namespace {

// Checks temporary files against the real file system, then the message formatter and a freshly
// built settings object. The file tests create a file through the factory, inspect it through the
// process's open descriptors, and read and write at offsets against its current size. The folder
// test edits the shared settings and the TMPDIR variable, both process-wide, so it saves them
// first and puts them back at the end.
TEST(TempFile, NamedInTempPathUnlinkedPrivateAndFullSize) {
  test::ScopedTempPath temp;
  std::set<std::string> names;
  for (int i = 0; i < 5; ++i) {
    auto file = TTempFile::Create("IMG", 4096);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(std::regex_match(file->Name(), std::regex(temp.Path() + "/IMG-[0-9A-F]{8}\\.tmp")))
        << file->Name();
    names.insert(file->Name());
    EXPECT_EQ(file->Size(), 4096);
    EXPECT_EQ(temp.EntryCount(), 0);  // unlinked at once
    // The file of the previous pass is released when its loop body ends, so the count is one on
    // each pass and does not climb to five.
    EXPECT_EQ(temp.OpenDeletedFiles(), 1);
  }
  EXPECT_EQ(names.size(), 5u);
  EXPECT_EQ(temp.OpenDeletedFiles(), 0);
}

TEST(TempFile, ReadWriteAtOffsetsAndBounds) {
  test::ScopedTempPath temp;
  auto file = TTempFile::Create("store", 100);
  ASSERT_NE(file, nullptr);
  EXPECT_NE(file->Name().find("/store-"), std::string::npos);
  // The file is created mode 0600: look at it through the open descriptor.
  struct stat st {};
  bool found = false;
  // Descriptors 0 to 2 are the standard streams. Linux appends a deletion mark to the link text of
  // an unlinked file, hence the prefix match; readlink adds no terminator, hence the explicit
  // length.
  for (int fd = 3; fd < 1024 && !found; ++fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
    if (len > 0 && std::string(target, len).rfind(file->Name(), 0) == 0) {
      found = fstat(fd, &st) == 0;
    }
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 100);

  const char text[] = "0123456789";
  EXPECT_TRUE(file->WriteAt(90, text, 10));
  // 95 + 10 = 105 exceeds the size of 100, so the write is refused instead of growing the file.
  EXPECT_FALSE(file->WriteAt(95, text, 10));  // past the end
  EXPECT_FALSE(file->WriteAt(-1, text, 1));
  char back[11] = {};
  EXPECT_TRUE(file->ReadAt(90, back, 10));
  EXPECT_STREQ(back, text);
  EXPECT_TRUE(file->ReadAt(0, back, 4));
  EXPECT_EQ(back[0], 0);  // new bytes read as zeros
  EXPECT_TRUE(file->SetSize(200));
  EXPECT_TRUE(file->WriteAt(195, text, 5));
  EXPECT_TRUE(file->SetSize(50));
  // The limit follows the current size: 45 + 10 = 55 is past the new end at 50.
  EXPECT_FALSE(file->ReadAt(45, back, 10));
}

TEST(TempFile, FolderFallsBackToTmpdirThenTmp) {
  const std::string saved = SWGlobalSettings().TempPath();
  const char* env = getenv("TMPDIR");
  const std::string savedEnv = env ? env : "";
  // An empty setting hands the choice to TMPDIR, and without that to /tmp. A trailing slash is
  // dropped from either source.
  SWGlobalSettings().SetTempPath("");
  setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(TTempFile::Folder(), "/var/tmp");
  unsetenv("TMPDIR");
  EXPECT_EQ(TTempFile::Folder(), "/tmp");
  SWGlobalSettings().SetTempPath("/somewhere/");
  EXPECT_EQ(TTempFile::Folder(), "/somewhere");
  EXPECT_EQ(TTempFile::Create("IMG", 10), nullptr);  // a folder that does not exist
  SWGlobalSettings().SetTempPath(saved);
  if (env) setenv("TMPDIR", savedEnv.c_str(), 1);
}

TEST(Messages, FormatFillsDirectivesInOrder) {
  EXPECT_EQ(FormatMessage("Unable to save to %s", {"a.png"}), "Unable to save to a.png");
  EXPECT_EQ(FormatMessage("Index out of bounds (%d)", 7), "Index out of bounds (7)");
  EXPECT_EQ(FormatMessage("%s and %s, 100%%", {"x", "y"}), "x and y, 100%");
  // A directive with no argument left stays in the text as written.
  EXPECT_EQ(FormatMessage("%s %s", {"only"}), "only %s");
  EXPECT_STREQ(msg::InvalidSize, "Invalid size");
}

TEST(GlobalSettings, DefaultsAndOneInstance) {
  const TSWGlobalSettings fresh;
  EXPECT_EQ(fresh.DefaultDpiX(), 300);
  EXPECT_EQ(fresh.DefaultDpiY(), 300);
  EXPECT_EQ(fresh.DefaultResampleFilter(), rfFastLinear);
  EXPECT_EQ(fresh.DefMinFileSize(), -1);
  EXPECT_EQ(fresh.TempPath(), "");
  EXPECT_TRUE(fresh.AutoFragmentBitmap());
  EXPECT_TRUE(fresh.AutoLocateOnDisk());
  EXPECT_EQ(fresh.RedToGrayCoef(), 21);
  EXPECT_EQ(fresh.GreenToGrayCoef(), 71);
  EXPECT_EQ(fresh.BlueToGrayCoef(), 8);
  EXPECT_EQ(fresh.ColorReductionAlgorithm(), -1);
  EXPECT_EQ(fresh.ColorReductionQuality(), -1);
  EXPECT_FALSE(fresh.UseCMYKProfile());
  EXPECT_EQ(&SWGlobalSettings(), &SWGlobalSettings());
}

}  // namespace
}  // namespace sw
