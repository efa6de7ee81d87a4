#include "imageio/safe_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace sw {

namespace {

[[noreturn]] void CannotCreate(const std::string& name, const char* reason) {
  throw EStreamError("Cannot create file \"" + name + "\". " + reason);
}

std::string RandomHex8() {
  static thread_local std::mt19937 gen{std::random_device{}()};
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(gen()));
  return text;
}

// A link keeps pointing at the file it named: the write replaces the link's target.
std::string ResolveLink(const std::string& target) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(target, ec)) return target;
  const auto resolved = std::filesystem::canonical(target, ec);
  return ec ? target : resolved.string();
}

}  // namespace

TSafeFileWriter::TSafeFileWriter(const std::string& target) : fTarget(ResolveLink(target)) {
  struct stat st {};
  if (::stat(fTarget.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) CannotCreate(target, "Is a directory");
    if (::access(fTarget.c_str(), W_OK) != 0) CannotCreate(target, std::strerror(errno));
    fHasTargetMode = true;
    fTargetMode = st.st_mode & 07777;
  }
  const std::filesystem::path path(fTarget);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const std::string stem = "." + path.filename().string() + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = (folder / (stem + RandomHex8() + ".tmp")).string();
    // Mode 0666 lets the umask decide, as for a file created directly.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      CannotCreate(target, std::strerror(errno));
    }
    ::close(fd);
    fTempName = name;
    try {
      fStream = std::make_unique<TFileStream>(fTempName, fmOpenReadWrite);
    } catch (...) {
      ::unlink(fTempName.c_str());
      throw;
    }
    return;
  }
  CannotCreate(target, "No free temporary name");
}

TSafeFileWriter::~TSafeFileWriter() {
  Discard();
}

void TSafeFileWriter::Discard() {
  fStream.reset();
  if (!fTempName.empty()) {
    ::unlink(fTempName.c_str());
    fTempName.clear();
  }
}

bool TSafeFileWriter::Commit() {
  if (!fStream || fTempName.empty()) return false;
  bool ok = ::fsync(fStream->Handle()) == 0;
  if (ok && fHasTargetMode) ok = ::fchmod(fStream->Handle(), fTargetMode) == 0;
  fStream.reset();
  if (ok) ok = ::rename(fTempName.c_str(), fTarget.c_str()) == 0;
  if (!ok) {
    fErrorText = std::string("cannot replace the file: ") + std::strerror(errno);
    Discard();
    return false;
  }
  fTempName.clear();
  return true;
}

}  // namespace sw
