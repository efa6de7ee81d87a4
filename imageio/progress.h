#pragma once
// The progress and abort convention between the front end and the codecs: a codec receives a
// TProgressRec, reports progress through ProgressStep and reports failure by setting the flag
// that Aborting points to, never by raising.

#include <atomic>
#include <cstdint>

#include "bitmap/sw_types.h"
#include "platform/stream.h"

namespace sw {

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
  // The last percentage reported, so that an unchanged percentage raises no event.
  int LastPer = -1;
};

// Reports per when it differs from the last reported value; an exception of the callback is
// swallowed. Answers true (go on) exactly when the abort flag is clear.
bool ProgressStep(TProgressRec& progress, int per);

inline bool IsAborting(const TProgressRec& progress) {
  return progress.Aborting != nullptr && progress.Aborting->load();
}
inline void SetAborting(TProgressRec& progress) {
  if (progress.Aborting != nullptr) progress.Aborting->store(true);
}

// Writes count bytes; a short write (or a stream that refuses to write) sets the abort flag
// instead of raising. Answers whether everything was written.
bool CheckedWrite(TStream& stream, TProgressRec& progress, const void* buffer, std::int64_t count);

}  // namespace sw
