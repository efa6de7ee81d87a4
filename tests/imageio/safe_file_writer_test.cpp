/*
 * Exercises saving through a temporary file that replaces the target only on Commit. The tests
 * write known bytes to the writer's stream, then commit, give up or get killed, and afterwards
 * compare the target and the folder's entries with what should be there. Most run once for each
 * kind of temporary file. Kills and file size limits happen in a forked child, so that the test
 * process survives and keeps its own limits, while the parent inspects the folder.
 */
#include "imageio/safe_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace sw {
namespace {

using test::TTempDir;

// The bytes depend only on size and seed, so a test can tell old content from new by seed. The
// unsigned arithmetic wraps by definition, and each byte comes from bits 16 to 23 because the low
// bits of such a generator repeat after short cycles.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return bytes;
}

// A file that cannot be opened reads as empty, so a missing target shows up as a mismatch with the
// expected bytes.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs body in a child process and answers its wait status.
template <typename Body>
int InChild(Body body) {
  // A child whose body returns leaves through _exit, which skips the exit handlers and buffered
  // output it inherited from the test process.
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // This is the raw wait status, to be taken apart with WIFEXITED, WIFSIGNALED and their
  // companions.
  return status;
}

using Kind = TSafeFileWriter::TTempKind;
constexpr Kind kKinds[] = {Kind::UnnamedWherePossible, Kind::Named};

// The names in dir other than the target's: temporary files left behind.
std::vector<std::string> LeftBehind(const TTempDir& dir) {
  std::vector<std::string> names = dir.Entries();
  std::erase(names, "picture.bin");
  return names;
}

TEST(SafeFileWriterTest, CommitReplacesTheTargetAndLeavesNothingElse) {
  for (const Kind kind : kKinds) {
    TTempDir dir;
    const std::string target = dir.File("picture.bin");
    for (const std::uint8_t seed : {1, 2}) {  // a new file, then a replaced one
      const auto bytes = Pattern(300000, seed);
      TSafeFileWriter writer(target, kind);
      // Only a named temporary file has a name to report; the other kind must answer an empty one.
      EXPECT_EQ(writer.TempName().empty(), kind != Kind::Named);
      writer.Stream().WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      ASSERT_TRUE(writer.Commit()) << writer.ErrorText();
      EXPECT_EQ(ReadAll(target), bytes);
      // The writer is still alive here, so Commit itself, not the destructor, must have left the
      // folder with the target alone.
      EXPECT_EQ(dir.Entries(), std::vector<std::string>{"picture.bin"});
    }
  }
}

// The moments at which the child kills itself: before any byte, after the first half, and after
// all data has been written and synced but not committed.
enum class KillPoint { BeforeData, MidWrite, BeforeCommit };

// A save killed anywhere leaves the old file as it was; with an unnamed temporary file nothing
// else, with a named one a temporary file that the next save removes.
TEST(SafeFileWriterTest, KilledSaveLeavesTheOldFileAlone) {
  for (const Kind kind : kKinds) {
    for (const KillPoint point :
         {KillPoint::BeforeData, KillPoint::MidWrite, KillPoint::BeforeCommit}) {
      SCOPED_TRACE(testing::Message()
                   << "kind " << static_cast<int>(kind) << ", point " << static_cast<int>(point));
      TTempDir dir;
      const auto old = Pattern(100000, 7);
      const std::string target = dir.Write("picture.bin", old);
      const int status = InChild([&] {
        // SIGKILL cannot be caught, so the writer's destructor never runs in the child and
        // whatever is on disk at that moment stays there.
        TSafeFileWriter writer(target, kind);
        const auto bytes = Pattern(4 << 20, 9);
        // Half of 4 MiB is 2 MiB, so the middle kill point falls after a large write has gone
        // through.
        const auto half = static_cast<std::int64_t>(bytes.size() / 2);
        if (point == KillPoint::BeforeData) ::raise(SIGKILL);
        writer.Stream().WriteBuffer(bytes.data(), half);
        if (point == KillPoint::MidWrite) ::raise(SIGKILL);
        writer.Stream().WriteBuffer(bytes.data() + half, half);
        ::fsync(static_cast<TFileStream&>(writer.Stream()).Handle());
        ::raise(SIGKILL);
      });
      // A child that ended normally would mean that the kill point was never reached, and the
      // checks below would prove nothing.
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      EXPECT_EQ(ReadAll(target), old);
      const std::vector<std::string> left = LeftBehind(dir);
      if (kind == Kind::Named) {
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(TSafeFileWriter::IsTempNameOf(left[0], "picture.bin")) << left[0];
      } else {
        EXPECT_EQ(left, std::vector<std::string>{});
      }

      const auto bytes = Pattern(5000, 10);
      // No kind is passed, so the clean-up of a leftover named file is checked with the default
      // kind, as an ordinary save would do it.
      TSafeFileWriter next(target);
      next.Stream().WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      ASSERT_TRUE(next.Commit()) << next.ErrorText();
      EXPECT_EQ(ReadAll(target), bytes);
      EXPECT_EQ(LeftBehind(dir), std::vector<std::string>{});
    }
  }
}

TEST(SafeFileWriterTest, NextSaveRemovesOnlyItsOwnStaleTemporaryFiles) {
  TTempDir dir;
  const std::string target = dir.Write("picture.bin", Pattern(1000, 1));
  // What a save killed while writing to a named temporary file leaves behind.
  const std::string stale = ".picture.bin.sw-0123ABCD.tmp";
  dir.Write(stale, Pattern(5000, 2));
  // Each name misses the pattern in one way: lower-case digits, seven digits instead of eight,
  // another target, no leading dot, something after the ending, and no "sw-" part. All must
  // survive the save.
  const std::vector<std::string> foreign = {
      ".picture.bin.sw-0123abcd.tmp", ".picture.bin.sw-0123ABC.tmp",   ".other.bin.sw-0123ABCD.tmp",
      "picture.bin.sw-0123ABCD.tmp",  ".picture.bin.sw-0123ABCD.tmpx", ".picture.bin.0123ABCD.tmp"};
  for (const std::string& name : foreign) dir.Write(name, {1, 2, 3});
  // A save still writing holds its temporary file locked.
  const std::string busy = ".picture.bin.sw-FFFF0000.tmp";
  // An flock lock belongs to the open file description, so it also holds against another open of
  // the same file within this process. The descriptor stays open until the writer is gone, because
  // closing it would release the lock.
  const int busyFd = ::open(dir.Write(busy, {4}).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(busyFd, LOCK_EX), 0);

  const auto bytes = Pattern(2000, 3);
  {
    TSafeFileWriter writer(target);
    writer.Stream().WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    ASSERT_TRUE(writer.Commit()) << writer.ErrorText();
  }
  ::close(busyFd);
  EXPECT_EQ(ReadAll(target), bytes);
  std::vector<std::string> expected = foreign;
  expected.push_back(busy);
  expected.push_back("picture.bin");
  // The vectors are compared element by element, so the expected names have to be in sorted order
  // too.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.Entries(), expected);
  EXPECT_TRUE(TSafeFileWriter::IsTempNameOf(stale, "picture.bin"));
}

TEST(SafeFileWriterTest, FullDiskFailsCleanlyWithTheOldFileIntact) {
  for (const Kind kind : kKinds) {
    TTempDir dir;
    const auto old = Pattern(100000, 4);
    const std::string target = dir.Write("picture.bin", old);
    // A file size limit makes writes fail with EFBIG, as a full file system fails them. The
    // caller gives up on the short write, as the front end does: no commit.
    const int status = InChild([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      // The limit is 65,536 bytes and the write below is 1 MiB, so it cannot complete. With
      // SIGXFSZ ignored, the write fails with an error instead of the signal ending the child.
      const rlimit limit{64 << 10, 64 << 10};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      {
        TSafeFileWriter writer(target, kind);
        const auto bytes = Pattern(1 << 20, 5);
        const auto n = static_cast<std::int64_t>(bytes.size());
        // Exit code 2 reports that the whole write went through, meaning the limit did not work.
        // Otherwise the block ends first, so the writer's destructor has cleaned up before the
        // child exits with 0.
        if (writer.Stream().Write(bytes.data(), n) == n) ::_exit(2);
      }
      ::_exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadAll(target), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"picture.bin"});
  }
}

TEST(SafeFileWriterTest, ReadOnlyFolderRaisesWithTheOldFileIntact) {
  TTempDir dir;
  const std::string folder = dir.File("ro");
  std::filesystem::create_directory(folder);
  // Permissions do not stop root; a read-only file system does.
  const bool root = ::geteuid() == 0;
  if (root && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  const auto old = Pattern(1000, 8);
  {
    // The old file has to be written before the folder is made read-only.
    std::ofstream out(folder + "/picture.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
  }
  if (root) {
    ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  } else {
    ::chmod(folder.c_str(), 0555);
  }
  // The constructor itself must raise, both for an existing target and for a new one, so a caller
  // learns of the problem before writing any data.
  EXPECT_THROW(TSafeFileWriter{folder + "/picture.bin"}, EStreamError);
  EXPECT_THROW(TSafeFileWriter{folder + "/new.bin"}, EStreamError);
  EXPECT_EQ(ReadAll(folder + "/picture.bin"), old);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"picture.bin"});
  // A mounted folder could not be removed, so the mount goes first; write permission is then
  // restored so that an ordinary user can delete the content when dir is destroyed.
  if (root) ::umount(folder.c_str());
  ::chmod(folder.c_str(), 0755);
}

TEST(SafeFileWriterTest, FailedCommitKeepsItsReasonAndLeavesNothingBehind) {
  for (const Kind kind : kKinds) {
    TTempDir dir;
    const std::string target = dir.File("picture.bin");
    TSafeFileWriter writer(target, kind);
    // The data is written before the name is taken, so that the failure can come only from the
    // replacing step in Commit.
    writer.Stream().WriteBuffer("abc", 3);
    // Something else takes the name meanwhile: a folder with content cannot be replaced.
    std::filesystem::create_directories(target + "/inside");
    EXPECT_FALSE(writer.Commit());
    EXPECT_NE(writer.ErrorText().find("cannot replace the file: "), std::string::npos);
    // The text must be longer than its prefix, which means that a cause follows it.
    EXPECT_GT(writer.ErrorText().size(), std::string("cannot replace the file: ").size());
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"picture.bin"});
    EXPECT_TRUE(std::filesystem::is_directory(target + "/inside"));
  }
}

}  // namespace
}  // namespace sw
