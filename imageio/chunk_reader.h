#pragma once
// Reads a bounded stretch of a stream in blocks for decoders that walk the bytes with pointers:
// the current block is [Begin(), End()), and Refill keeps the bytes not yet used, so that a
// code split between two blocks is whole after a refill. Nothing beyond the limit is read.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/stream.h"

namespace sw {

class TChunkReader {
 public:
  TChunkReader(TStream& stream, std::int64_t limit, std::size_t blockSize = std::size_t{1} << 16)
      : fStream(stream), fLeft(std::max<std::int64_t>(limit, 0)), fBuffer(blockSize) {}

  const std::uint8_t* Begin() const { return fBuffer.data() + fPos; }
  const std::uint8_t* End() const { return fBuffer.data() + fEnd; }
  std::size_t Available() const { return fEnd - fPos; }
  // Marks the bytes up to p (inside the block) as used.
  void Consume(const std::uint8_t* p) { fPos = static_cast<std::size_t>(p - fBuffer.data()); }

  // Moves the unused bytes to the front and reads more after them; answers whether at least
  // need bytes are available now.
  bool Refill(std::size_t need = 1) {
    if (Available() >= need) return true;
    const std::size_t kept = Available();
    std::memmove(fBuffer.data(), fBuffer.data() + fPos, kept);
    fPos = 0;
    fEnd = kept;
    while (fEnd < fBuffer.size() && fLeft > 0) {
      const std::int64_t room = static_cast<std::int64_t>(fBuffer.size() - fEnd);
      const std::int64_t n = fStream.Read(fBuffer.data() + fEnd, std::min(room, fLeft));
      if (n <= 0) {
        fLeft = 0;
        break;
      }
      fLeft -= n;
      fEnd += static_cast<std::size_t>(n);
    }
    return Available() >= need;
  }

  // Copies count bytes to out, reading blocks as needed; false when the data end first.
  bool Take(std::uint8_t* out, std::size_t count) {
    while (count > 0) {
      if (!Refill()) return false;
      const std::size_t n = std::min(count, Available());
      std::memcpy(out, Begin(), n);
      fPos += n;
      out += n;
      count -= n;
    }
    return true;
  }

 private:
  TStream& fStream;
  std::int64_t fLeft;
  std::vector<std::uint8_t> fBuffer;
  std::size_t fPos = 0;
  std::size_t fEnd = 0;
};

}  // namespace sw
