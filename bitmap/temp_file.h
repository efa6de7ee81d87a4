#pragma once
// A temporary file that exists only while it is open: created exclusively under a fresh random
// name "<prefix>-XXXXXXXX.tmp" and unlinked at once, so nothing is left behind even after a crash.

#include <cstdint>
#include <memory>
#include <string>

namespace sw {

class TTempFile {
 public:
  // Creates the file with the given size (bytes reserved on disk where the file system can);
  // answers null when it cannot be made. The folder is the TempPath setting, else $TMPDIR,
  // else /tmp.
  static std::unique_ptr<TTempFile> Create(const std::string& prefix, std::int64_t size);
  ~TTempFile();
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  std::int64_t Size() const { return fSize; }
  // Grows or shrinks the file; false on failure (the size is then unchanged). Growing reserves
  // only the new bytes, so holes punched before stay holes.
  bool SetSize(std::int64_t size);
  // Gives the disk under a range back (it then reads as zeros), or takes it again so that writes
  // into the range cannot fail for want of space; false when the file system cannot.
  bool PunchHole(std::int64_t offset, std::int64_t count);
  bool Allocate(std::int64_t offset, std::int64_t count);
  // Exact transfers at a 64-bit offset; false when not every byte could be moved.
  bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) const;
  bool WriteAt(std::int64_t offset, const void* buffer, std::int64_t count);
  // The name it was created under (already unlinked); for diagnostics.
  const std::string& Name() const { return fName; }

  // The folder temporary files go to, with no trailing '/'.
  static std::string Folder();

 private:
  TTempFile(int fd, std::string name, std::int64_t size);
  int fFd = -1;
  std::string fName;
  std::int64_t fSize = 0;
};

}  // namespace sw
