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

// Sets the library's pixel limit (or metadata budget) for the guard's lifetime.
class TMaxPixelsGuard {
 public:
  explicit TMaxPixelsGuard(std::int64_t value) : fSaved(SWGlobalSettings().MaxPixels()) {
    SWGlobalSettings().SetMaxPixels(value);
  }
  ~TMaxPixelsGuard() { SWGlobalSettings().SetMaxPixels(fSaved); }
  TMaxPixelsGuard(const TMaxPixelsGuard&) = delete;
  TMaxPixelsGuard& operator=(const TMaxPixelsGuard&) = delete;

 private:
  std::int64_t fSaved;
};

class TMaxMetadataGuard {
 public:
  explicit TMaxMetadataGuard(std::int64_t value) : fSaved(SWGlobalSettings().MaxMetadataBytes()) {
    SWGlobalSettings().SetMaxMetadataBytes(value);
  }
  ~TMaxMetadataGuard() { SWGlobalSettings().SetMaxMetadataBytes(fSaved); }
  TMaxMetadataGuard(const TMaxMetadataGuard&) = delete;
  TMaxMetadataGuard& operator=(const TMaxMetadataGuard&) = delete;

 private:
  std::int64_t fSaved;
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
