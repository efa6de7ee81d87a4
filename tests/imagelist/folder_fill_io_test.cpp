// What the fill touches on disk: it opens a file only for the content test, reads only the
// probe's bytes, and never opens what is not a regular file.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "codecs/register_codecs.h"
#include "imagelist/image_mview.h"
#include "tests/support/temp_dir.h"

namespace sw {
namespace {

using test::TTempDir;

// Counts the opens of files (not of the folder itself) inside one folder, through inotify.
class TOpenWatch {
 public:
  explicit TOpenWatch(const std::string& folder) {
    fFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fFd >= 0) inotify_add_watch(fFd, folder.c_str(), IN_OPEN);
  }
  ~TOpenWatch() {
    if (fFd >= 0) ::close(fFd);
  }
  bool Ok() const { return fFd >= 0; }
  // File opens since the last call.
  int FileOpens() {
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fFd, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((e->mask & IN_OPEN) && !(e->mask & IN_ISDIR)) ++opens;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return opens;
  }

 private:
  int fFd = -1;
};

// Bytes this process has read through read() and its relatives.
std::int64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = -1;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

class FolderFillIoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterCodecs(); }
  TTempDir dir;
};

TEST_F(FolderFillIoTest, OnlyTheContentTestOpensFiles) {
  const int files = 5;
  for (int i = 0; i < files; ++i) dir.Write("f" + std::to_string(i) + ".bin", {1, 2, 3, 4});
  TOpenWatch watch(dir.Path().string());
  ASSERT_TRUE(watch.Ok());
  struct Case {
    bool allowUnknown, detect;
    int opens;
  };
  for (const Case& c : {Case{true, false, 0}, Case{false, false, 0}, Case{true, true, 0},
                        Case{false, true, files}}) {
    SCOPED_TRACE(testing::Message() << c.allowUnknown << c.detect);
    TImageMView view;
    watch.FileOpens();
    view.FillFromDirectory(dir.Path().string(), -1, c.allowUnknown, "", c.detect);
    EXPECT_EQ(watch.FileOpens(), c.opens);
  }
}

TEST_F(FolderFillIoTest, TheContentTestReadsOnlyTheProbe) {
  dir.Write("big.bin", std::vector<std::uint8_t>(4 << 20, 0x20));
  const std::int64_t before = BytesRead();
  ASSERT_GE(before, 0);
  TImageMView view;
  view.FillFromDirectory(dir.Path().string(), -1, false, "", true);
  EXPECT_EQ(view.ImageCount(), 0);
  EXPECT_LT(BytesRead() - before, 64 << 10);
}

TEST_F(FolderFillIoTest, APipeIsNeitherOpenedNorListed) {
  // Opening a pipe for reading would wait for a writer that never comes.
  ASSERT_EQ(::mkfifo(dir.File("pipe.jpg").c_str(), 0600), 0);
  dir.Write("a.txt", {1});
  TImageMView view;
  view.FillFromDirectory(dir.Path().string(), -1, false, "", true);
  view.FillFromDirectory(dir.Path().string(), -1, true, "", true, "", false, false);
  ASSERT_EQ(view.ImageCount(), 1);
  EXPECT_EQ(view.ImageFileName(0), dir.File("a.txt"));
}

}  // namespace
}  // namespace sw
