#pragma once
// TSWDirContent: one listing of a folder, entry by entry, with each entry's kind, size and
// times. The folder's entries are read once, on the first GetItem, and handed out sorted by name
// (ASCII case-insensitive, ties byte-wise), because the order in which the file system
// enumerates them is not stable.
//
// Linux stands in for the other platform's listing this way: an entry whose name begins with
// "." is hidden, there is no system attribute, and only regular files and folders are entries
// (pipes, sockets and devices are skipped: opening a pipe to look at its content would block).
// A symbolic link is a file entry of its own; with CheckDirLinks one that leads to a folder
// becomes a folder entry, the way a shortcut to a folder is resolved. A link to a file describes
// its target.

#include <cstdint>
#include <string>
#include <vector>

#include "imagelist/date_time.h"

namespace sw {

class TSWDirContent {
 public:
  // Directory is a search pattern: a folder, "/", and a mask of names ("*" and "*.*" take
  // every name; other masks match with "*" and "?", ignoring ASCII case: MatchesFileMask). A
  // pattern without "/" lists the current folder.
  TSWDirContent(const std::string& Directory, bool CheckDirLinks);
  ~TSWDirContent();
  TSWDirContent(const TSWDirContent&) = delete;
  TSWDirContent& operator=(const TSWDirContent&) = delete;

  // The next entry's name (without folder) and true; false at the end, or when the folder
  // cannot be read. Files are returned with bGetFiles, folders with bGetDirs, hidden entries only
  // with bGetHidden. The kind tested is the entry's own: a link to a folder is a file here even
  // when CheckDirLinks then makes it a folder entry.
  bool GetItem(std::string& sFilename, bool bGetFiles, bool bGetDirs, bool bGetHidden);

  // The entry of the last successful GetItem.
  bool IsDir() const { return fIsDir; }
  bool IsHidden() const { return fIsHidden; }
  // A regular file, or a link to one: what may be opened to read its content.
  bool IsRegularFile() const { return fIsRegularFile; }
  // 0 for folder entries, as folders have no size of their own in a listing.
  std::int64_t FileSizeBytes() const { return fFileSizeBytes; }
  // 0 when unknown: the creation time is known only where the file system records a birth time.
  TDateTime CreateDate() const { return fCreateDate; }
  TDateTime EditDate() const { return fEditDate; }
  TDateTime AccessDate() const { return fAccessDate; }
  const std::string& Directory() const { return fDirectory; }
  bool CheckLinks() const { return fCheckLinks; }

 private:
  void ReadNames();
  bool Describe(const std::string& name, bool bGetFiles, bool bGetDirs);

  bool fFirstGot = false;
  int fHandle = -1;  // the folder, open for the stat calls of its entries
  std::vector<std::string> fNames;
  std::size_t fNext = 0;
  bool fIsDir = false;
  bool fIsHidden = false;
  bool fIsRegularFile = false;
  std::int64_t fFileSizeBytes = 0;
  TDateTime fCreateDate = 0;
  TDateTime fEditDate = 0;
  TDateTime fAccessDate = 0;
  std::string fDirectory;
  bool fCheckLinks = false;
  std::string fFolder;
  std::string fMask;
};

}  // namespace sw
