#pragma once
// Buffered bytes of a stream for the portable pixmap reader: one character at a time for the
// header and the plain forms, whole rows for the raw forms.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/stream.h"

namespace sw::pnm {

class TByteSource {
 public:
  explicit TByteSource(TStream& stream) : fStream(stream), fBuffer(kBufferSize) {}

  // The next byte, or -1 at the end of the stream.
  int Get() {
    if (fPos == fEnd && !Fill()) return -1;
    return fBuffer[fPos++];
  }
  // Gives back the byte that Get answered last.
  void Unget() {
    if (fPos > 0) --fPos;
  }

  // Copies up to count bytes into dst; answers how many there were.
  std::int64_t Read(std::uint8_t* dst, std::int64_t count) {
    std::int64_t done = std::min<std::int64_t>(count, static_cast<std::int64_t>(fEnd - fPos));
    std::memcpy(dst, fBuffer.data() + fPos, static_cast<std::size_t>(done));
    fPos += static_cast<std::size_t>(done);
    // Large rows go straight from the stream; small ones through the buffer.
    while (done < count) {
      if (count - done >= static_cast<std::int64_t>(kBufferSize)) {
        const std::int64_t n = fStream.Read(dst + done, count - done);
        if (n <= 0) break;
        done += n;
        continue;
      }
      if (!Fill()) break;
      const std::int64_t n =
          std::min<std::int64_t>(count - done, static_cast<std::int64_t>(fEnd - fPos));
      std::memcpy(dst + done, fBuffer.data() + fPos, static_cast<std::size_t>(n));
      fPos += static_cast<std::size_t>(n);
      done += n;
    }
    return done;
  }

  // Bytes not yet taken.
  std::int64_t Left() {
    const std::int64_t inStream = std::max<std::int64_t>(fStream.Size() - fStream.Position(), 0);
    return static_cast<std::int64_t>(fEnd - fPos) + inStream;
  }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

  bool Fill() {
    const std::int64_t n = fStream.Read(fBuffer.data(), static_cast<std::int64_t>(kBufferSize));
    if (n <= 0) return false;
    fPos = 0;
    fEnd = static_cast<std::size_t>(n);
    return true;
  }

  TStream& fStream;
  std::vector<std::uint8_t> fBuffer;
  std::size_t fPos = 0;
  std::size_t fEnd = 0;
};

}  // namespace sw::pnm
