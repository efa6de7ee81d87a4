#pragma once
// Writes a file so that a failed or killed write never destroys what was there. Where the file
// system can, the data go to an unnamed file in the target's folder that gets a name only when
// complete, to be renamed over the target at once: a killed save leaves nothing behind. Elsewhere
// they go to a hidden temporary file ".<name>.sw-XXXXXXXX.tmp" beside the target; one a killed
// save left is removed by the next save of the same target. Without Commit (or when it fails)
// the temporary data are removed and the target is untouched.

#include <memory>
#include <string>

#include "platform/stream.h"

namespace sw {

class TSafeFileWriter {
 public:
  // Named: always the hidden temporary file, as on a file system without unnamed files.
  enum class TTempKind { UnnamedWherePossible, Named };

  // Raises EStreamError when the target cannot be written (a folder, a read-only file, a folder
  // without write permission), as creating it directly would.
  explicit TSafeFileWriter(const std::string& target,
                           TTempKind kind = TTempKind::UnnamedWherePossible);
  ~TSafeFileWriter();
  TSafeFileWriter(const TSafeFileWriter&) = delete;
  TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

  TStream& Stream() { return *fStream; }
  // Flushes the data to disk and puts the file in the target's place, keeping the permissions
  // of a file it replaces, then flushes the folder. Answers false (and removes the temporary
  // data) on failure.
  bool Commit();
  // Removes the temporary data now.
  void Discard();

  // The hidden temporary file's name; empty while the data go to an unnamed file.
  const std::string& TempName() const { return fTempName; }
  // Why Commit failed, with the system's error text.
  const std::string& ErrorText() const { return fErrorText; }

  // Whether name is one this writer gives the temporary files of target (its file name only).
  static bool IsTempNameOf(const std::string& name, const std::string& targetFileName);

 private:
  bool OpenUnnamed();
  void OpenNamed(const std::string& shownTarget);
  void RemoveStaleTempFiles() const;
  bool LinkUnnamed(std::string& linkedName);
  bool Fail(const char* what);

  std::string fTarget;
  std::string fFolder;
  std::string fFileName;  // of the target, without the folder
  std::string fTempName;
  std::string fErrorText;
  std::unique_ptr<TFileStream> fStream;
  int fFolderFd = -1;
  bool fHasTargetMode = false;
  unsigned fTargetMode = 0;
};

}  // namespace sw
