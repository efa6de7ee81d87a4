/*
 * Lists a folder through one open descriptor. The first GetItem has ReadNames collect and sort the
 * names that fit the mask; each call then moves fNext on until Describe accepts an entry. Describe
 * stats the entry relative to fHandle and fills the fields that the getters return, so those hold
 * for one entry at a time and are overwritten by the next one accepted.
 */
#include "imagelist/dir_content.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/ascii.h"

namespace sw {

namespace {

bool TakesEveryName(const std::string& mask) {
  return mask == "*" || mask == "*.*";
}

TDateTime ToDateTime(const struct statx_timestamp& t) {
  // An all-zero timestamp counts as unknown; converted, it would show as a date around 1970-01-01.
  if (t.tv_sec == 0 && t.tv_nsec == 0) return 0;
  return UnixToDateTime(static_cast<std::time_t>(t.tv_sec), static_cast<long>(t.tv_nsec));
}

bool StatEntry(int dirFd, const std::string& name, int flags, struct statx& st) {
  return ::statx(dirFd, name.c_str(), flags | AT_NO_AUTOMOUNT,
                 STATX_TYPE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME, &st) == 0;
}

}  // namespace

TSWDirContent::TSWDirContent(const std::string& Directory, bool CheckDirLinks)
    : fDirectory(Directory), fCheckLinks(CheckDirLinks) {
  const std::size_t slash = Directory.rfind('/');
  const std::size_t maskStart = slash == std::string::npos ? 0 : slash + 1;
  fMask = Directory.substr(maskStart);
  if (slash == std::string::npos) {
    fFolder.assign(1, '.');
  } else if (slash == 0) {
    fFolder.assign(1, '/');
  } else {
    fFolder = Directory.substr(0, slash);
  }
}

TSWDirContent::~TSWDirContent() {
  if (fHandle >= 0) ::close(fHandle);
}

void TSWDirContent::ReadNames() {
  fHandle = ::open(fFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened leaves fNames empty, so GetItem simply reports the end.
  if (fHandle < 0) return;
  // fdopendir takes over the descriptor it is given, so it gets a copy of its own.
  const int listFd = ::dup(fHandle);
  DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (dir == nullptr) {
    if (listFd >= 0) ::close(listFd);
    return;
  }
  const bool everyName = TakesEveryName(fMask);
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!everyName && !MatchesFileMask(name, fMask)) continue;
    fNames.push_back(name);
  }
  ::closedir(dir);

  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(fNames.size());
  // std::move is only a cast, so n is still whole when LowerCaseAscii reads it. The pair sorts by
  // the lower-case key, then by the original bytes: "A.jpg", "a.jpg", "B.jpg".
  for (std::string& n : fNames) keyed.emplace_back(LowerCaseAscii(n), std::move(n));
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t i = 0; i < keyed.size(); ++i) fNames[i] = std::move(keyed[i].second);
}

bool TSWDirContent::Describe(const std::string& name, bool bGetFiles, bool bGetDirs) {
  struct statx own {};
  // An entry removed since ReadNames fails here and is skipped; the listing goes on with the next
  // name.
  if (!StatEntry(fHandle, name, AT_SYMLINK_NOFOLLOW, own)) return false;
  const bool isLink = S_ISLNK(own.stx_mode);
  struct statx target {};
  const bool resolved = isLink && StatEntry(fHandle, name, 0, target);
  const struct statx& seen = resolved ? target : own;

  const bool ownIsDir = S_ISDIR(own.stx_mode);
  const bool leadsToDir = resolved && S_ISDIR(target.stx_mode);
  const bool isRegular = S_ISREG(seen.stx_mode);
  // A dangling link is still a file of the listing (it shows as unreadable), but pipes, sockets
  // and devices are not files in the listing's sense.
  const bool isFileLike = isRegular || (isLink && (!resolved || leadsToDir));
  if (!ownIsDir && !isFileLike) return false;
  // The entry's own kind decides, before fCheckLinks is looked at, so both settings of
  // CheckDirLinks return the same names.
  if (ownIsDir ? !bGetDirs : !bGetFiles) return false;

  fIsDir = ownIsDir || (fCheckLinks && leadsToDir);
  fIsRegularFile = isRegular;
  // An unresolved link to a folder stands for itself, like an unresolved shortcut file.
  const struct statx& facts = (leadsToDir && !fCheckLinks) ? own : seen;
  fFileSizeBytes = fIsDir ? 0 : static_cast<std::int64_t>(facts.stx_size);
  // The birth time is valid only when statx reports this bit, since a file system may not record
  // one.
  fCreateDate = (facts.stx_mask & STATX_BTIME) ? ToDateTime(facts.stx_btime) : 0;
  fEditDate = ToDateTime(facts.stx_mtime);
  fAccessDate = ToDateTime(facts.stx_atime);
  return true;
}

bool TSWDirContent::GetItem(std::string& sFilename, bool bGetFiles, bool bGetDirs,
                            bool bGetHidden) {
  if (!fFirstGot) {
    fFirstGot = true;
    ReadNames();
  }
  while (fNext < fNames.size()) {
    const std::string& name = fNames[fNext++];
    const bool hidden = name[0] == '.';
    // Tested before Describe, which saves the stat calls for entries that are not wanted.
    if (hidden && !bGetHidden) continue;
    if (!Describe(name, bGetFiles, bGetDirs)) continue;
    fIsHidden = hidden;
    sFilename = name;
    return true;
  }
  return false;
}

}  // namespace sw
