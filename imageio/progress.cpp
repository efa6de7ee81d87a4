/*
 * Carries progress and failure between a codec and its caller through one shared record. Failures
 * go through FailWith, which stores a reason only if none is there yet and then sets the abort
 * flag; ProgressStep reads that flag to tell the codec whether to go on. The helpers build the
 * message for a typical failure and answer false, so a codec can return their result directly.
 */
#include "imageio/progress.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "bitmap/sw_globals.h"
#include "platform/decode_limits.h"

namespace sw {

const char* IOStatusName(TSWIOStatus status) {
  switch (status) {
    case iosOk:
      return "no error";
    case iosTruncated:
      return "cut short";
    case iosInvalid:
      return "not a valid image";
    case iosUnsupported:
      return "not supported";
    case iosOverLimit:
      return "over a limit";
    case iosIOError:
      return "input/output error";
    case iosOutOfMemory:
      return "out of memory";
    case iosAborted:
      return "stopped";
  }
  // Reached only by a value outside the enumeration.
  return "failed";
}

bool ProgressStep(TProgressRec& progress, int per) {
  if (progress.OnProgress && per != progress.LastPer) {
    // Stored before the call, so a handler that raises is not called again for the same
    // percentage.
    progress.LastPer = per;
    try {
      progress.OnProgress(progress.Sender, per);
    } catch (...) {
      // A failing progress handler must not stop the codec.
    }
  }
  if (!IsAborting(progress)) return true;
  // A flag set through FailWith comes with a reason; one set without any is taken as a stop by the
  // caller.
  if (progress.Error != nullptr && !progress.Error->Failed()) {
    progress.Error->Status = iosAborted;
  }
  return false;
}

bool FailWith(TProgressRec& progress, TSWIOStatus status, std::string message) {
  if (progress.Error != nullptr && !progress.Error->Failed()) {
    progress.Error->Status = status;
    progress.Error->Message = std::move(message);
  }
  if (progress.Aborting != nullptr) progress.Aborting->store(true);
  return false;
}

bool ReportTruncated(TProgressRec& progress, std::int64_t done, std::int64_t total) {
  return FailWith(progress, iosTruncated,
                  "cut short: " + std::to_string(done) + " of " + std::to_string(total) + " rows");
}

bool CheckPixelLimit(TProgressRec& progress, std::int64_t width, std::int64_t height) {
  const std::int64_t limit = SWGlobalSettings().MaxPixels();
  if (!ExceedsPixelLimit(width, height, limit)) return true;
  return FailWith(progress, iosOverLimit, PixelLimitMessage(width, height, limit));
}

bool ReportAllocationFailure(TProgressRec& progress, std::int64_t width, std::int64_t height) {
  return FailWith(progress, iosOutOfMemory,
                  "not enough memory for " + std::to_string(width) + " \u00d7 " +
                      std::to_string(height) + " pixels");
}

bool CheckedWrite(TStream& stream, TProgressRec& progress, const void* buffer, std::int64_t count) {
  // Nothing to write counts as success, and the stream is not called.
  if (count <= 0) return true;
  std::int64_t written = 0;
  std::string reason;
  // Cleared first, so that an error left by an earlier call is not given as the reason for a short
  // write.
  errno = 0;
  try {
    written = stream.Write(buffer, count);
    if (written != count) reason = errno != 0 ? std::strerror(errno) : "the data were refused";
  } catch (const std::exception& e) {
    written = 0;
    reason = e.what();
  }
  if (written == count) return true;
  return FailWith(progress, iosIOError, "cannot write: " + reason);
}

}  // namespace sw
