#pragma once
// The progress and abort convention between the front end and the codecs: a codec receives a
// TProgressRec, reports progress through ProgressStep and reports failure by setting the flag
// that Aborting points to, never by raising. The reason goes into the record's Error through
// FailWith and the helpers beside it; the first reason recorded is kept.

#include <atomic>
#include <cstdint>

#include <string>

#include "bitmap/sw_types.h"
#include "imageio/io_status.h"
#include "platform/stream.h"

namespace sw {

class TRowSink;

// What a component is busy with.
enum TSWTask { swtUnknown, swtLoading, swtSaving, swtPrinting, swtFilling, swtOtherIO };

struct TProgressRec {
  TSWProgressEvent OnProgress;  // the front end's dispatcher; may be empty
  TObject* Sender = nullptr;
  // Work counters and per-unit percentages for the codec's own use.
  std::int32_t val = 0;
  std::int32_t tot = 0;
  double per1 = 0.0;
  double per2 = 0.0;
  std::atomic<bool>* Aborting = nullptr;
  // Why the operation failed; may be null (then only the flag is set).
  TSWIOError* Error = nullptr;
  // The last percentage reported, so that an unchanged percentage raises no event.
  int LastPer = -1;
  // When set, a reader that can hand out rows offers them here (imageio/row_sink.h).
  TRowSink* Rows = nullptr;
};

// A progress record of its own for a read that nobody watches (a header probe): an abort flag
// and a place for the reason, both living as long as the record.
struct TQuietProgress {
  std::atomic<bool> Aborting{false};
  TSWIOError Error;
  TProgressRec Rec;
  TQuietProgress() {
    Rec.Aborting = &Aborting;
    Rec.Error = &Error;
  }
  TQuietProgress(const TQuietProgress&) = delete;
  TQuietProgress& operator=(const TQuietProgress&) = delete;
};

// Reports per when it differs from the last reported value; an exception of the callback is
// swallowed. Answers true (go on) exactly when the abort flag is clear.
bool ProgressStep(TProgressRec& progress, int per);

inline bool IsAborting(const TProgressRec& progress) {
  return progress.Aborting != nullptr && progress.Aborting->load();
}
// Sets the abort flag and records the reason, unless one was recorded before. Answers false, so
// that a reader can write "return FailWith(...)".
bool FailWith(TProgressRec& progress, TSWIOStatus status, std::string message);
// The flag without a specific reason: recorded as invalid data.
inline void SetAborting(TProgressRec& progress) {
  FailWith(progress, iosInvalid, {});
}
// The data ended after done of total rows ("cut short: 312 of 480 rows"); the rows decoded stay
// in the bitmap.
bool ReportTruncated(TProgressRec& progress, std::int64_t done, std::int64_t total);
// False, with iosOverLimit and the size in the message, when width × height is over the
// library's pixel limit; readers call it before they allocate.
bool CheckPixelLimit(TProgressRec& progress, std::int64_t width, std::int64_t height);
// The pixels of width × height could not be allocated.
bool ReportAllocationFailure(TProgressRec& progress, std::int64_t width, std::int64_t height);

// Writes count bytes; a short write (or a stream that refuses to write) sets the abort flag,
// with iosIOError and the system's error text, instead of raising. Answers whether everything
// was written.
bool CheckedWrite(TStream& stream, TProgressRec& progress, const void* buffer, std::int64_t count);

}  // namespace sw
