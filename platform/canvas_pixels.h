#pragma once
// Reading and writing single pixels of a TBitmap in its own format, for the canvas code.
// Colours become stored values once per drawing call; the per-pixel work is a switch on the
// bit count, no virtual call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/graphics.h"

namespace sw::canvas_detail {

// The gray level the bitmap conversions use.
constexpr int GrayOf(TRGB c) {
  return (21 * c.r + 71 * c.g + 8 * c.b) / 100;
}

// Index of the palette entry nearest to c (squared RGB distance, the lower index on a tie).
int NearestEntry(std::span<const TRGB> palette, TRGB c);

// Maps colours to stored values of one bitmap: palette index for 1 and 8 bits (the nearest
// entry), B | G << 8 | R << 16 | 0xFF << 24 for 24 and 32 bits.
class PixelEncoder {
 public:
  explicit PixelEncoder(const TBitmap& bmp);
  std::uint32_t operator()(TRGB c);

 private:
  int fBits;
  bool fGray;
  std::span<const TRGB> fPalette;
  // Direct-mapped cache of nearest-entry searches for a non-gray 8-bit palette.
  std::vector<std::uint32_t> fCacheKeys;
  std::vector<std::uint8_t> fCacheValues;
};

class PixelRows {
 public:
  explicit PixelRows(TBitmap& bmp)
      : fBits(bmp.BitCount()),
        fWidth(bmp.Width()),
        fHeight(bmp.Height()),
        fRowLen(bmp.RowLen()),
        fBottom(bmp.Bits()),
        fPalette(bmp.Palette()) {}

  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  int Bits() const { return fBits; }
  std::uint8_t* Row(int y) const { return fBottom + std::int64_t(fHeight - 1 - y) * fRowLen; }

  void Put(std::uint8_t* row, int x, std::uint32_t v) const {
    switch (fBits) {
      case 1: {
        const auto mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
        row[x >> 3] = v ? row[x >> 3] | mask : row[x >> 3] & ~mask;
        break;
      }
      case 8:
        row[x] = static_cast<std::uint8_t>(v);
        break;
      case 24: {
        std::uint8_t* p = row + std::ptrdiff_t{x} * 3;
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v >> 16);
        break;
      }
      default: {
        std::uint8_t* p = row + std::ptrdiff_t{x} * 4;
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v >> 16);
        p[3] = static_cast<std::uint8_t>(v >> 24);
        break;
      }
    }
  }

  TRGB Get(const std::uint8_t* row, int x) const {
    switch (fBits) {
      case 1:
        return fPalette[(row[x >> 3] >> (7 - (x & 7))) & 1];
      case 8:
        return fPalette[row[x]];
      case 24: {
        const std::uint8_t* p = row + std::ptrdiff_t{x} * 3;
        return TRGB{p[0], p[1], p[2]};
      }
      default: {
        const std::uint8_t* p = row + std::ptrdiff_t{x} * 4;
        return TRGB{p[0], p[1], p[2]};
      }
    }
  }

  // Pixels x0 .. x1 - 1 of one row, already clipped.
  void FillSpan(std::uint8_t* row, int x0, int x1, std::uint32_t v) const;

 private:
  int fBits;
  int fWidth;
  int fHeight;
  std::int64_t fRowLen;
  std::uint8_t* fBottom;
  std::span<const TRGB> fPalette;
};

// The rectangle cut to 0..width x 0..height; empty when nothing is left.
TRect ClipToBitmap(const TRect& r, int width, int height);

}  // namespace sw::canvas_detail
