/*
 * Checks which directory entries CountFolderFiles counts for a mask, and that the screen cursor is
 * back at its default after each count, even for a folder that does not exist.
 */
#include "app/folder_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/screen.h"
#include "tests/app/env_guard.h"

namespace sw {
namespace {

class CountFolderFilesTest : public testing::Test {
 protected:
  void Touch(const std::string& name) { std::ofstream(fDir.File(name)) << "x"; }
  test::TTempDir fDir;
};

TEST_F(CountFolderFilesTest, CountsFilesNotFolders) {
  namespace fs = std::filesystem;
  Touch("a.jpg");
  Touch("b.txt");
  Touch(".hidden");
  Touch("noext");
  fs::create_directory(fDir.File("sub"));
  fs::create_directory_symlink(fDir.File("sub"), fDir.File("link-to-sub"));
  fs::create_symlink(fDir.File("a.jpg"), fDir.File("link-to-a.jpg"));
  // The target is never created, yet the link is one of the six counted, beside a.jpg, b.txt,
  // .hidden, noext and link-to-a.jpg.
  fs::create_symlink(fDir.File("gone"), fDir.File("dangling"));
  Touch("sub/inner.jpg");
  // Files, hidden ones and links to files; links to folders count as folders.
  EXPECT_EQ(CountFolderFiles(fDir.Path().string(), "*.*"), 6);
  // The mask leaves a.jpg and link-to-a.jpg; sub/inner.jpg is not reached.
  EXPECT_EQ(CountFolderFiles(fDir.Path().string() + "/", "*.jpg"), 2);
  EXPECT_EQ(TScreen::Cursor(), crDefault);
}

TEST_F(CountFolderFilesTest, UnreadableFolderCountsNothingAndRestoresTheCursor) {
  EXPECT_EQ(CountFolderFiles(fDir.File("missing"), "*.*"), 0);
  EXPECT_EQ(TScreen::Cursor(), crDefault);
}

}  // namespace
}  // namespace sw
