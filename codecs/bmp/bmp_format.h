#pragma once
// The pieces of the Windows and OS/2 bitmap layout that the reader and the writer share: header
// sizes and codes, little-endian fields, row strides and bit-mask channels.

#include <array>
#include <cstdint>

#include "platform/little_endian.h"

namespace sw::bmp {

inline constexpr std::uint16_t kSignature = 0x4D42;  // "BM"
inline constexpr int kFileHeaderSize = 14;
inline constexpr int kCoreHeaderSize = 12;
inline constexpr int kInfoHeaderSize = 40;
inline constexpr int kOS2V2HeaderSize = 64;

// Compression field values.
inline constexpr std::uint32_t kRGB = 0;
inline constexpr std::uint32_t kRLE8 = 1;
inline constexpr std::uint32_t kRLE4 = 2;
inline constexpr std::uint32_t kBitFields = 3;

inline std::int32_t GetS32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(GetU32(p));
}

// Bytes of one stored row: ((width × bits + 31) div 32) × 4; -1 for a negative width or bits.
constexpr std::int64_t StoredRowSize(std::int64_t width, int bits) {
  if (width < 0 || bits < 0) return -1;
  return (width * bits + 31) / 32 * 4;
}

// One channel of a bit-field pixel: the lowest run of set bits of its mask, scaled to 8 bits.
// Runs of 8 bits or more keep their top 8 bits; shorter runs are stretched to the full 0..255
// range (rounded), so that a 5-bit white is 255 and not 248.
class TBMPChannel {
 public:
  TBMPChannel() = default;
  explicit TBMPChannel(std::uint32_t mask);

  int Shift() const { return fShift; }
  int Width() const { return fWidth; }
  std::uint8_t Extract(std::uint32_t pixel) const {
    const std::uint32_t v = (pixel >> fShift) & fValueMask;
    return fWidth >= 8 ? static_cast<std::uint8_t>(v >> (fWidth - 8)) : fScale[v];
  }

 private:
  int fShift = 0;
  int fWidth = 0;
  std::uint32_t fValueMask = 0;
  std::array<std::uint8_t, 128> fScale{};
};

}  // namespace sw::bmp
