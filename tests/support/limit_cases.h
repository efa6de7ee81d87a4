#pragma once
// Helpers of the decode-limit tests: a library limit changed for one test and put back, and the
// growth of the process's peak resident memory over a piece of work.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "bitmap/sw_globals.h"
#include "platform/stream.h"

namespace sw::test {

// Puts the decode limits back as they were when the guard was made.
class TLimitsGuard {
 public:
  TLimitsGuard()
      : fPixels(SWGlobalSettings().MaxPixels()),
        fScans(SWGlobalSettings().MaxProgressiveScans()),
        fMetadata(SWGlobalSettings().MaxMetadataBytes()) {}
  ~TLimitsGuard() {
    SWGlobalSettings().SetMaxPixels(fPixels);
    SWGlobalSettings().SetMaxProgressiveScans(fScans);
    SWGlobalSettings().SetMaxMetadataBytes(fMetadata);
  }
  TLimitsGuard(const TLimitsGuard&) = delete;
  TLimitsGuard& operator=(const TLimitsGuard&) = delete;

 private:
  std::int64_t fPixels;
  int fScans;
  std::int64_t fMetadata;
};

// The pixel limit (or the metadata budget) set for the guard's lifetime.
struct TMaxPixelsGuard : TLimitsGuard {
  explicit TMaxPixelsGuard(std::int64_t value) { SWGlobalSettings().SetMaxPixels(value); }
};
struct TMaxMetadataGuard : TLimitsGuard {
  explicit TMaxMetadataGuard(std::int64_t value) { SWGlobalSettings().SetMaxMetadataBytes(value); }
};

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS"); -1 when it cannot be read.
inline std::int64_t ProcStatusBytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  }
  return -1;
}

// How far work raised the peak resident memory, in bytes; -1 when the system does not tell.
// The peak is reset first (clear_refs 5) so that earlier tests do not hide the growth.
inline std::int64_t PeakMemoryGrowth(const std::function<void()>& work) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  const std::int64_t before = ProcStatusBytes("VmHWM");
  work();
  const std::int64_t after = ProcStatusBytes("VmHWM");
  if (before < 0 || after < 0) return -1;
  return after - before;
}

// Bytes whose reads stop short at failAt and then fail, as a disk error would.
class TFailingStream : public TSpanStream {
 public:
  TFailingStream(std::span<const std::uint8_t> bytes, std::int64_t failAt)
      : TSpanStream(bytes), fFailAt(failAt) {}
  std::int64_t Read(void* buffer, std::int64_t count) override {
    const std::int64_t room = fFailAt - Position();
    if (room <= 0) throw EStreamError("Input/output error");
    return TSpanStream::Read(buffer, std::min(count, room));
  }

 private:
  std::int64_t fFailAt;
};

}  // namespace sw::test
