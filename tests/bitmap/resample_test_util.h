#pragma once
// Small helpers of the resampling and rendering tests.

#include <cstdint>
#include <cstring>
#include <random>

#include "bitmap/sw_bitmap.h"

namespace sw::testutil {

// Bytes of one row that hold pixels (not the padding).
inline std::size_t PixelBytes(const TSWBitmap& b) {
  return (static_cast<std::size_t>(b.Width()) * b.BitCount() + 7) / 8;
}

// Fills every pixel byte with noise (for sw1g the padding bits of the last byte too).
inline void FillNoise(TSWBitmap& b, unsigned seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < b.Height(); ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (std::size_t i = 0; i < PixelBytes(b); ++i) row[i] = static_cast<std::uint8_t>(rng());
  }
}

inline std::uint8_t Byte(const TSWBitmap& b, int x, int y, int c = 0) {
  return b.ScanLine(y)[static_cast<std::size_t>(x) * (b.BitCount() / 8) + c];
}

inline bool Bit(const TSWBitmap& b, int x, int y) {
  return (b.ScanLine(y)[x / 8] & (0x80 >> (x % 8))) != 0;
}

// Pixel bytes of two bitmaps of the same size and format are equal.
inline bool SamePixels(const TSWBitmap& a, const TSWBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
    return false;
  for (int y = 0; y < a.Height(); ++y) {
    if (a.PixelFormat() == sw1g) {
      for (int x = 0; x < a.Width(); ++x)
        if (Bit(a, x, y) != Bit(b, x, y)) return false;
    } else if (std::memcmp(a.ScanLine(y), b.ScanLine(y), PixelBytes(a)) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace sw::testutil
