/*
 * Checks how TSWDirContent lists a folder: order, filtering, masks, links, and the size and times
 * of entries. Each test builds a real folder, opens a listing on a path ending in a mask, and
 * draws entries with GetItem until it returns false. The listing moves forward only, and its
 * IsDir, IsHidden, size and date calls describe the entry drawn last.
 */
#include "imagelist/dir_content.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/imagelist/local_date_time.h"
#include "tests/support/temp_dir.h"

namespace sw {
namespace {

namespace fs = std::filesystem;
using test::LocalDateTime;
using test::TTempDir;

// A copy of one entry's properties, taken because the listing keeps only those of the current
// entry.
struct Listed {
  std::string name;
  bool isDir;
  bool isHidden;
  std::int64_t size;
};

// The properties are read right after each GetItem, before the next call moves on. The listing is
// used up afterwards, so a test that needs other filters opens a new one.
std::vector<Listed> ListAll(TSWDirContent& listing, bool files, bool dirs, bool hidden) {
  std::vector<Listed> out;
  std::string name;
  while (listing.GetItem(name, files, dirs, hidden)) {
    out.push_back({name, listing.IsDir(), listing.IsHidden(), listing.FileSizeBytes()});
  }
  return out;
}

std::vector<std::string> Names(const std::vector<Listed>& items) {
  std::vector<std::string> names;
  for (const Listed& i : items) names.push_back(i.name);
  return names;
}

// Both times are set in whole seconds. A failed ASSERT here ends only this helper, not the test
// that called it.
void SetTimes(const std::string& path, std::time_t atime, std::time_t mtime) {
  const timeval tv[2] = {{atime, 0}, {mtime, 0}};
  ASSERT_EQ(::utimes(path.c_str(), tv), 0);
}

class DirContentTest : public ::testing::Test {
 protected:
  // Six files of 3 bytes and two folders, with one hidden entry of each sort. The pairs that
  // differ only in case need a file system that tells them apart.
  void SetUp() override {
    for (const char* n : {"b.txt", "C.txt", "a.txt", "A.txt", "_x.txt", ".hidden"}) {
      dir.Write(n, {1, 2, 3});
    }
    fs::create_directory(dir.Path() / "sub");
    fs::create_directory(dir.Path() / ".cache");
  }
  std::string Pattern() const { return (dir.Path() / "*.*").string(); }

  TTempDir dir;
};

// Case-insensitive by ASCII letters ("_" sorts before letters, which it would not if names were
// compared in capitals), equal names in byte order ("A" before "a").
TEST_F(DirContentTest, SortsNamesIgnoringCaseWithTiesInByteOrder) {
  TSWDirContent listing(Pattern(), false);
  EXPECT_EQ(Names(ListAll(listing, true, true, true)),
            (std::vector<std::string>{".cache", ".hidden", "_x.txt", "A.txt", "a.txt", "b.txt",
                                      "C.txt", "sub"}));
}

TEST_F(DirContentTest, FilesFoldersAndHiddenEntriesAsAsked) {
  struct Case {
    bool files, dirs, hidden;
    std::vector<std::string> expected;
  };
  // Asking for hidden entries only widens the files or folders asked for, so the last case, with
  // neither, yields nothing.
  const std::vector<Case> cases = {
      {true, false, false, {"_x.txt", "A.txt", "a.txt", "b.txt", "C.txt"}},
      {false, true, false, {"sub"}},
      {false, true, true, {".cache", "sub"}},
      {true, false, true, {".hidden", "_x.txt", "A.txt", "a.txt", "b.txt", "C.txt"}},
      {false, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.files << c.dirs << c.hidden);
    TSWDirContent listing(Pattern(), false);
    const std::vector<Listed> got = ListAll(listing, c.files, c.dirs, c.hidden);
    EXPECT_EQ(Names(got), c.expected);
    for (const Listed& l : got) {
      EXPECT_EQ(l.isHidden, l.name[0] == '.') << l.name;
      EXPECT_EQ(l.isDir, l.name == "sub" || l.name == ".cache") << l.name;
      // Folders report size 0, whatever the file system says; each file holds the 3 bytes written
      // in SetUp.
      EXPECT_EQ(l.size, l.isDir ? 0 : 3) << l.name;
    }
  }
}

TEST(DirContent, MaskMatchesNamesIgnoringCase) {
  TTempDir dir;
  for (const char* n : {"a.jpg", "B.JPG", "c.jpeg", "d.png"}) dir.Write(n, {0});
  TSWDirContent listing((dir.Path() / "*.jpg").string(), false);
  // The mask has to match the whole name: "c.jpeg" does not end in ".jpg" and stays out.
  EXPECT_EQ(Names(ListAll(listing, true, true, true)),
            (std::vector<std::string>{"a.jpg", "B.JPG"}));
  TSWDirContent every((dir.Path() / "*").string(), false);
  EXPECT_EQ(ListAll(every, true, true, true).size(), 4u);
}

TEST(DirContent, LinksToFoldersBecomeFolderEntriesOnlyWhenResolved) {
  TTempDir dir;
  fs::create_directory(dir.Path() / "real");
  // These 10 bytes lie one level down, so they must not appear in the listing.
  dir.Write("real/inside.bin", std::vector<std::uint8_t>(10));
  dir.Write("target.bin", std::vector<std::uint8_t>(77));
  fs::create_directory_symlink(dir.Path() / "real", dir.Path() / "folder.lnk");
  fs::create_symlink(dir.Path() / "target.bin", dir.Path() / "file-link");
  // The target of this link never exists, so it can be neither resolved to a folder nor given a
  // target's size, yet it is still listed as a file.
  fs::create_symlink(dir.Path() / "missing", dir.Path() / "dangling");
  const std::string pattern = (dir.Path() / "*.*").string();

  // Asked for files only: the link to a folder is a file by its own kind and is still returned.
  TSWDirContent resolved(pattern, true);
  const std::vector<Listed> got = ListAll(resolved, true, false, false);
  // The folder "real" is absent because folders were not asked for, while the link to it is
  // present.
  ASSERT_EQ(Names(got),
            (std::vector<std::string>{"dangling", "file-link", "folder.lnk", "target.bin"}));
  EXPECT_FALSE(got[0].isDir);
  EXPECT_EQ(got[1].size, 77);  // a link to a file describes its target
  EXPECT_TRUE(got[2].isDir);
  EXPECT_EQ(got[2].size, 0);

  TSWDirContent unresolved(pattern, false);
  const std::vector<Listed> plain = ListAll(unresolved, true, false, false);
  ASSERT_EQ(plain.size(), 4u);
  // Index 2 is again "folder.lnk", since resolving links does not change the order of the names.
  EXPECT_FALSE(plain[2].isDir);
  // Unresolved, the link stands for itself: its size is that of the path it holds.
  EXPECT_EQ(plain[2].size, static_cast<std::int64_t>((dir.Path() / "real").string().size()));
}

TEST(DirContent, PipesAreNotEntries) {
  TTempDir dir;
  // The pipe carries a picture's extension, so it must be left out for its kind and not for its
  // name.
  ASSERT_EQ(::mkfifo(dir.File("pipe.jpg").c_str(), 0600), 0);
  dir.Write("a.jpg", {0});
  TSWDirContent listing((dir.Path() / "*.*").string(), true);
  EXPECT_EQ(Names(ListAll(listing, true, true, true)), (std::vector<std::string>{"a.jpg"}));
  // Directory still ends with the mask and is not cut back to the bare folder.
  EXPECT_TRUE(listing.Directory().ends_with("/*.*"));
}

TEST(DirContent, SizeAndTimesOfAnEntry) {
  TTempDir dir;
  const std::string path = dir.Write("f.bin", std::vector<std::uint8_t>(123456));
  const std::time_t edited = 1614834367;    // 2021-03-04 05:06:07 UTC
  const std::time_t accessed = 1640995200;  // 2022-01-01 00:00:00 UTC
  // The times are set after the file is written, because writing would change the edit time again.
  SetTimes(path, accessed, edited);

  TSWDirContent listing((dir.Path() / "*.*").string(), true);
  std::string name;
  ASSERT_TRUE(listing.GetItem(name, true, true, false));
  EXPECT_EQ(name, "f.bin");
  EXPECT_EQ(listing.FileSizeBytes(), 123456);
  // With dates counted in days, 1e-6 is about 0.09 seconds, enough for rounding in the conversion
  // but well below one second.
  EXPECT_NEAR(listing.EditDate(), LocalDateTime(edited), 1e-6);
  EXPECT_NEAR(listing.AccessDate(), LocalDateTime(accessed), 1e-6);
  // The creation time is the file system's birth time when it keeps one (the file was made just
  // now), else unknown; either way it is not the edit time that was set above.
  const double created = listing.CreateDate();
  if (created != 0) {
    // One twenty-fourth of a day allows an hour between making the file and this check.
    EXPECT_NEAR(created, LocalDateTime(std::time(nullptr)), 1.0 / 24);
  }
  EXPECT_NE(created, listing.EditDate());
  // The folder holds one file, so the second call must report the end.
  EXPECT_FALSE(listing.GetItem(name, true, true, false));
}

TEST(DirContent, AFolderThatCannotBeListedHasNoEntries) {
  TTempDir dir;
  // The folder "nowhere" is never created; opening the listing must not raise, and the failure
  // shows only as an empty result.
  TSWDirContent listing((dir.Path() / "nowhere" / "*.*").string(), true);
  std::string name = "unchanged";
  EXPECT_FALSE(listing.GetItem(name, true, true, true));
  // When GetItem returns false it leaves the caller's string as it was.
  EXPECT_EQ(name, "unchanged");
}

}  // namespace
}  // namespace sw
