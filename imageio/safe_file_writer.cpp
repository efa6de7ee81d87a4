/*
 * Writes a file beside its target and puts it in the target's place only when complete. The
 * constructor resolves links, clears leftovers of earlier saves and opens a temporary file,
 * without a name if possible. The caller fills the stream and then calls Commit, which flushes the
 * data, names the file if needed and renames it over the target; Discard or the destructor drops
 * it instead. fTempName is empty as long as there is no named file to remove, and a lock on the
 * open file tells running saves from abandoned ones.
 */
#include "imageio/safe_file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace sw {

namespace {

constexpr const char* kTempMark = ".sw-";
constexpr const char* kTempSuffix = ".tmp";
// RandomHex8 and IsTempNameOf both depend on this length; its format string must produce as many
// digits.
constexpr std::size_t kRandomDigits = 8;

[[noreturn]] void CannotCreate(const std::string& name, const char* reason) {
  throw EStreamError("Cannot create file \"" + name + "\". " + reason);
}

// One generator per thread, so no locking is needed. The format pads with zeros and uses capitals,
// the only letters IsTempNameOf accepts.
std::string RandomHex8() {
  static thread_local std::mt19937 gen{std::random_device{}()};
  char text[kRandomDigits + 1];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(gen()));
  return text;
}

std::string TempStem(const std::string& fileName) {
  return "." + fileName + kTempMark;
}

// For "a.png" this gives a name such as ".a.png.sw-0012ABCD.tmp".
std::string NewTempName(const std::string& fileName) {
  return TempStem(fileName) + RandomHex8() + kTempSuffix;
}

// A link keeps pointing at the file it named: the write replaces the link's target.
std::string ResolveLink(const std::string& target) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(target, ec)) return target;
  const auto resolved = std::filesystem::canonical(target, ec);
  // canonical fails for a link whose target does not exist; the given name is then used as it is.
  return ec ? target : resolved.string();
}

// Closes the descriptor on every exit unless release has handed it on.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fFd(fd) {}
  ~UniqueFd() {
    if (fFd >= 0) ::close(fFd);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fFd; }
  int release() { return std::exchange(fFd, -1); }

 private:
  int fFd;
};

// The writer holds an exclusive lock on its temporary file while it lives, so a file whose lock
// can be taken was left by a save that ended without cleaning up.
bool LockNow(int fd) {
  // LOCK_NB makes a lock held elsewhere an immediate false instead of a wait.
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Device and inode together identify a file. Comparing them shows whether the name still leads to
// the open descriptor or was removed or reused meanwhile.
bool StillNamed(int folderFd, const std::string& leaf, int fd) {
  struct stat byName {
  }, byFd{};
  return ::fstatat(folderFd, leaf.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &byFd) == 0 && byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

std::string LeafOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

bool TSafeFileWriter::IsTempNameOf(const std::string& name, const std::string& targetFileName) {
  const std::string stem = TempStem(targetFileName);
  const std::size_t suffixLen = std::strlen(kTempSuffix);
  // For "a.png" the stem has 10 characters, so only names of 10 + 8 + 4 = 22 pass. The exact
  // length also keeps the comparisons below within the name.
  if (name.size() != stem.size() + kRandomDigits + suffixLen) return false;
  if (name.compare(0, stem.size(), stem) != 0) return false;
  if (name.compare(name.size() - suffixLen, suffixLen, kTempSuffix) != 0) return false;
  for (std::size_t i = stem.size(); i < stem.size() + kRandomDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

TSafeFileWriter::TSafeFileWriter(const std::string& target, TTempKind kind)
    : fTarget(ResolveLink(target)) {
  struct stat st {};
  if (::stat(fTarget.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) CannotCreate(target, "Is a directory");
    // A rename needs rights on the folder, not on the file, so without this test a write-protected
    // target would be replaced.
    if (::access(fTarget.c_str(), W_OK) != 0) CannotCreate(target, std::strerror(errno));
    fHasTargetMode = true;
    // Keeps the permission bits without the file type; Commit gives them to the new file.
    fTargetMode = st.st_mode & 07777;
  }
  const std::filesystem::path path(fTarget);
  fFolder = path.has_parent_path() ? path.parent_path().string() : ".";
  fFileName = path.filename().string();
  // A path that ends in a slash, such as "pics/", has no file name.
  if (fFileName.empty()) CannotCreate(target, std::strerror(EISDIR));
  // Later steps work relative to this descriptor, so they stay in the same folder even if it is
  // renamed during the save.
  fFolderFd = ::open(fFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fFolderFd < 0) CannotCreate(target, std::strerror(errno));
  // The destructor does not run when a constructor raises, so the folder descriptor has to be
  // closed here.
  try {
    RemoveStaleTempFiles();
    if (kind == TTempKind::Named || !OpenUnnamed()) OpenNamed(target);
  } catch (...) {
    ::close(fFolderFd);
    throw;
  }
}

TSafeFileWriter::~TSafeFileWriter() {
  Discard();
  if (fFolderFd >= 0) ::close(fFolderFd);
}

// Cleans up as far as it can: whatever cannot be listed, opened or locked is left alone, and the
// save goes on.
void TSafeFileWriter::RemoveStaleTempFiles() const {
  // A descriptor opened with O_PATH cannot be used for reading entries, hence a second one. After
  // fdopendir it belongs to dir and is closed with it.
  const int listFd = ::openat(fFolderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTempNameOf(entry->d_name, fFileName)) continue;
    // O_NOFOLLOW refuses a link of that name, and O_NONBLOCK keeps the open from waiting on a
    // pipe.
    const UniqueFd fd(
        ::openat(fFolderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (LockNow(fd.get())) ::unlinkat(fFolderFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

// A file with no name until it is complete, where the file system offers one.
bool TSafeFileWriter::OpenUnnamed() {
  // Mode 0666 lets the umask decide, as for a file created directly.
  UniqueFd fd(::openat(fFolderFd, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0666));
  if (fd.get() < 0 || !LockNow(fd.get())) return false;
  fStream = std::make_unique<TFileStream>(fd.get(), fTarget);
  // Given up only once the stream exists; if its construction raises, the descriptor is still
  // closed here.
  fd.release();
  return true;
}

void TSafeFileWriter::OpenNamed(const std::string& shownTarget) {
  // A name already taken or a file lost to a clean-up costs one attempt; other errors of the open
  // end the loop at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string leaf = NewTempName(fFileName);
    UniqueFd fd(::openat(fFolderFd, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      CannotCreate(shownTarget, std::strerror(errno));
    }
    // Another save's clean-up may take the file between its creation and the lock.
    if (!LockNow(fd.get()) || !StillNamed(fFolderFd, leaf, fd.get())) continue;
    fTempName = (std::filesystem::path(fFolder) / leaf).string();
    try {
      fStream = std::make_unique<TFileStream>(fd.get(), fTempName);
    } catch (...) {
      ::unlinkat(fFolderFd, leaf.c_str(), 0);
      fTempName.clear();
      throw;
    }
    fd.release();
    return;
  }
  CannotCreate(shownTarget, "No free temporary name");
}

void TSafeFileWriter::Discard() {
  // The name is removed while the stream still holds the lock. A second call finds nothing left to
  // do.
  if (!fTempName.empty()) {
    ::unlinkat(fFolderFd, LeafOf(fTempName).c_str(), 0);
    fTempName.clear();
  }
  fStream.reset();
}

// Gives the nameless file a temporary name and returns it in leaf. linkat cannot replace an
// existing file, so the target is reached in two steps, this link and then the rename in Commit.
bool TSafeFileWriter::LinkUnnamed(std::string& leaf) {
  const int fd = fStream->Handle();
  const std::string byProc = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    leaf = NewTempName(fFileName);
    // The empty path needs a privilege; the /proc link does the same for everybody.
    if (::linkat(fd, "", fFolderFd, leaf.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) continue;
    if (::linkat(AT_FDCWD, byProc.c_str(), fFolderFd, leaf.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool TSafeFileWriter::Fail(const char* what) {
  // The text is built before Discard, whose system calls may change errno.
  fErrorText = std::string(what) + ": " + std::strerror(errno);
  Discard();
  return false;
}

bool TSafeFileWriter::Commit() {
  if (!fStream) return false;
  const int fd = fStream->Handle();
  // The data must be on disk before the rename, or a system crash could leave the target's name on
  // an incomplete file.
  if (::fsync(fd) != 0) return Fail("cannot replace the file");
  if (fHasTargetMode && ::fchmod(fd, fTargetMode) != 0) return Fail("cannot replace the file");
  if (fTempName.empty()) {
    std::string leaf;
    if (!LinkUnnamed(leaf)) return Fail("cannot replace the file");
    // From here on the file has a name, and recording it lets Discard remove it if the rename
    // fails.
    fTempName = (std::filesystem::path(fFolder) / leaf).string();
  }
  // The lock is held until the rename is done, so no clean-up takes the named copy before.
  const std::string leaf = LeafOf(fTempName);
  if (::renameat(fFolderFd, leaf.c_str(), fFolderFd, fFileName.c_str()) != 0)
    return Fail("cannot replace the file");
  // Cleared because that name no longer exists; a later Discard then has nothing to unlink.
  fTempName.clear();
  fStream.reset();
  // The new name only lasts a crash of the system once the folder is on disk too.
  const UniqueFd folder(::openat(fFolderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The result is not checked, since the target has already been replaced at this point.
  if (folder.get() >= 0) ::fsync(folder.get());
  return true;
}

}  // namespace sw
