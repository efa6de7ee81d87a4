#pragma once
// Why a load or save did not succeed. The abort flag and the false answers say that an
// operation failed; this says why, in words a user can act on. Codecs record it through the
// helpers of imageio/progress.h, the front end keeps the last one (TImageIO::LastError).

#include <string>

namespace sw {

enum TSWIOStatus {
  iosOk,
  iosTruncated,    // the data end early; the rows before the cut are in the bitmap
  iosInvalid,      // the data break the format's rules
  iosUnsupported,  // a valid file using a feature or format we do not handle
  iosOverLimit,    // over a decode limit (pixels, scans, frames, metadata)
  iosIOError,      // the system refused a read or write (Message has its error text)
  iosOutOfMemory,  // the pixels could not be allocated
  iosAborted,      // stopped by the caller
};

struct TSWIOError {
  TSWIOStatus Status = iosOk;
  std::string Message;

  bool Failed() const { return Status != iosOk; }
  void Clear() {
    Status = iosOk;
    Message.clear();
  }
};

// A short name of the status ("cut short", "invalid", ...), for a message that has no text.
const char* IOStatusName(TSWIOStatus status);

}  // namespace sw
