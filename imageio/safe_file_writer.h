#pragma once
// Writes a file so that a failed write never destroys what was there: the data go to a
// temporary file in the target's folder, which replaces the target only when Commit succeeds.
// Without Commit (or when it fails) the temporary file is removed and the target is untouched.

#include <memory>
#include <string>

#include "platform/stream.h"

namespace sw {

class TSafeFileWriter {
 public:
  // Raises EStreamError when the target cannot be written (a folder, a read-only file, a folder
  // without write permission), as creating it directly would.
  explicit TSafeFileWriter(const std::string& target);
  ~TSafeFileWriter();
  TSafeFileWriter(const TSafeFileWriter&) = delete;
  TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

  TStream& Stream() { return *fStream; }
  // Flushes the data to disk and puts the file in the target's place, keeping the permissions
  // of a file it replaces. Answers false (and removes the temporary file) on failure.
  bool Commit();
  // Removes the temporary file now.
  void Discard();

  const std::string& TempName() const { return fTempName; }
  // Why Commit failed, with the system's error text.
  const std::string& ErrorText() const { return fErrorText; }

 private:
  std::string fTarget;
  std::string fTempName;
  std::string fErrorText;
  std::unique_ptr<TFileStream> fStream;
  bool fHasTargetMode = false;
  unsigned fTargetMode = 0;
};

}  // namespace sw
