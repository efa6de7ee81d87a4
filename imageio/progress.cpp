#include "imageio/progress.h"

#include <exception>

namespace sw {

bool ProgressStep(TProgressRec& progress, int per) {
  if (progress.OnProgress && per != progress.LastPer) {
    progress.LastPer = per;
    try {
      progress.OnProgress(progress.Sender, per);
    } catch (...) {
      // A failing progress handler must not stop the codec.
    }
  }
  return !IsAborting(progress);
}

bool CheckedWrite(TStream& stream, TProgressRec& progress, const void* buffer, std::int64_t count) {
  if (count <= 0) return true;
  std::int64_t written = 0;
  try {
    written = stream.Write(buffer, count);
  } catch (const std::exception&) {
    written = 0;
  }
  if (written == count) return true;
  SetAborting(progress);
  return false;
}

}  // namespace sw
