/*
 * Implements scratch storage on a file descriptor whose directory entry is removed right after
 * creation, so the kernel frees the disk space once the descriptor closes. Create picks the
 * folder, draws names until one is unused and reserves the bytes before it hands out an object.
 * From then on fSize bounds the ranges that the transfer and hole methods accept, and only SetSize
 * changes it. Reads and writes carry their own offset, so they depend on no shared file position.
 */
#include "bitmap/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "bitmap/sw_globals.h"

namespace sw {

namespace {

// One generator per thread, seeded on that thread's first call, so no lock is needed.
std::uint32_t RandomName() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::uint32_t> draw(0, 2147483646u);
  return draw(generator);
}

// Reserves the bytes so that a full disk shows now rather than as a failed row write later; file
// systems without fallocate get a sparse file, but only when the free space could hold it.
bool ReserveSize(int fd, std::int64_t from, std::int64_t size) {
  // Create passes from 0, so a size of 0 ends here without a system call: the new file is already
  // empty, and fallocate refuses a length of 0.
  if (size <= from) return size == 0 || ftruncate(fd, size) == 0;
  if (fallocate(fd, 0, from, size - from) == 0) return true;
  // Only a missing fallocate leads to the sparse file below; a full disk (ENOSPC) or another error
  // is a failure at once.
  if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
  struct statvfs fs;
  // The product is taken in floating point so that blocks times block size cannot overflow. If
  // fstatvfs itself fails, the check is skipped and ftruncate decides.
  if (fstatvfs(fd, &fs) == 0 &&
      static_cast<long double>(fs.f_bavail) * fs.f_frsize < static_cast<long double>(size - from))
    return false;
  return ftruncate(fd, size) == 0;
}

}  // namespace

std::string TTempFile::Folder() {
  std::string folder = SWGlobalSettings().TempPath();
  if (folder.empty()) {
    // A TMPDIR that is set but empty counts as not set.
    const char* env = std::getenv("TMPDIR");
    folder = (env != nullptr && *env != '\0') ? env : "/tmp";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::unique_ptr<TTempFile> TTempFile::Create(const std::string& prefix, std::int64_t size) {
  if (size < 0) return nullptr;
  const std::string folder = Folder();
  // O_EXCL decides a clash atomically; a taken name simply means drawing another.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08X", static_cast<unsigned>(RandomName()));
    std::string name = folder + "/" + prefix + "-" + suffix + ".tmp";
    // Mode 0600 keeps other users out during the short time the name exists, and O_CLOEXEC closes
    // the descriptor in programs started by exec.
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Another name can only cure a clash; a missing folder or denied access would fail the same
      // way on each attempt.
      if (errno == EEXIST) continue;
      return nullptr;
    }
    // Unlinking comes before the reservation, so the failure path below has only the descriptor to
    // close.
    unlink(name.c_str());
    if (!ReserveSize(fd, 0, size)) {
      close(fd);
      return nullptr;
    }
    return std::unique_ptr<TTempFile>(new TTempFile(fd, std::move(name), size));
  }
  return nullptr;
}

TTempFile::TTempFile(int fd, std::string name, std::int64_t size)
    : fFd(fd), fName(std::move(name)), fSize(size) {}

TTempFile::~TTempFile() {
  if (fFd >= 0) close(fFd);
}

bool TTempFile::SetSize(std::int64_t size) {
  if (size < 0) return false;
  // Growing from 100 to 150 bytes reserves just the 50 from offset 100. fSize follows only after
  // success, so the range checks keep matching the file.
  const bool done = size > fSize ? ReserveSize(fFd, fSize, size) : ftruncate(fFd, size) == 0;
  if (!done) return false;
  fSize = size;
  return true;
}

bool TTempFile::PunchHole(std::int64_t offset, std::int64_t count) {
  // Comparing count with fSize - offset avoids the overflow that offset + count could have. With
  // fSize 100 and offset 90, a count of 20 exceeds the 10 left and is refused.
  if (offset < 0 || count <= 0 || offset > fSize || count > fSize - offset) return false;
  // Linux accepts PUNCH_HOLE only together with KEEP_SIZE.
  return fallocate(fFd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, count) == 0;
}

bool TTempFile::Allocate(std::int64_t offset, std::int64_t count) {
  if (offset < 0 || count < 0 || offset > fSize || count > fSize - offset) return false;
  if (count == 0 || fallocate(fFd, FALLOC_FL_KEEP_SIZE, offset, count) == 0) return true;
  // Without fallocate nothing was reserved in the first place: writes find out as before.
  return errno == EOPNOTSUPP || errno == ENOSYS;
}

namespace {

// Moves exactly count bytes with op (pread or pwrite), retrying short and interrupted calls.
template <typename Byte, typename Op>
bool TransferAll(Byte* p, std::int64_t offset, std::int64_t count, Op op) {
  while (count > 0) {
    const ssize_t n = op(p, static_cast<std::size_t>(count), offset);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 means no progress, such as a read at the end of the file; retrying it could
    // loop forever.
    if (n <= 0) return false;
    p += n;
    offset += n;
    count -= n;
  }
  return true;
}

}  // namespace

bool TTempFile::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) const {
  if (offset < 0 || count < 0 || offset > fSize || count > fSize - offset) return false;
  return TransferAll(static_cast<char*>(buffer), offset, count,
                     [this](char* p, std::size_t n, off_t at) { return pread(fFd, p, n, at); });
}

bool TTempFile::WriteAt(std::int64_t offset, const void* buffer, std::int64_t count) {
  if (offset < 0 || count < 0 || offset > fSize || count > fSize - offset) return false;
  return TransferAll(
      static_cast<const char*>(buffer), offset, count,
      [this](const char* p, std::size_t n, off_t at) { return pwrite(fFd, p, n, at); });
}

}  // namespace sw
