/*
 * Turns colours into stored pixel values and writes them in horizontal runs. PixelEncoder produces
 * a value for its bitmap's bit count, and FillSpan writes that value without bounds checks, so
 * callers clip first, for which ClipToBitmap serves. The encoder only views the palette and
 * remembers indices into it, so the palette must stay alive and unchanged while the encoder is in
 * use.
 */
#include "platform/canvas_pixels.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace sw::canvas_detail {

int NearestEntry(std::span<const TRGB> palette, TRGB c) {
  int best = 0;
  // Above the largest distance of 8-bit channels, 3 * 255 * 255 = 195075; an empty palette leaves
  // index 0.
  int bestDistance = 1 << 30;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const int dr = palette[i].r - c.r;
    const int dg = palette[i].g - c.g;
    const int db = palette[i].b - c.b;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = int(i);
      if (distance == 0) break;
    }
  }
  return best;
}

PixelEncoder::PixelEncoder(const TBitmap& bmp)
    : fBits(bmp.BitCount()), fGray(fBits == 8 && bmp.IsGrayPalette()) {
  if (fBits == 1) fPalette = bmp.Palette().first(2);
  if (fBits == 8) fPalette = bmp.Palette();
}

std::uint32_t PixelEncoder::operator()(TRGB c) {
  const std::uint32_t packed = c.b | (std::uint32_t(c.g) << 8) | (std::uint32_t(c.r) << 16);
  if (fBits >= 24) return packed | 0xFF000000u;
  if (fBits == 1) return std::uint32_t(NearestEntry(fPalette, c));
  // Nearest point of the gray diagonal: the mean, which never falls on a half.
  if (fGray) return std::uint32_t((c.r + c.g + c.b + 1) / 3);
  constexpr std::uint32_t kSlots = 4096;
  if (fCacheKeys.empty()) {
    // A packed colour has a zero top byte, so this key matches no colour and marks an empty slot.
    fCacheKeys.assign(kSlots, 0xFFFFFFFFu);
    fCacheValues.assign(kSlots, 0);
  }
  // The top 12 bits of the 32-bit product select one of 4096 slots, so the shift must change
  // together with kSlots.
  const std::uint32_t slot = (packed * 2654435761u) >> 20;
  if (fCacheKeys[slot] != packed) {
    fCacheKeys[slot] = packed;
    fCacheValues[slot] = static_cast<std::uint8_t>(NearestEntry(fPalette, c));
  }
  return fCacheValues[slot];
}

void PixelRows::FillSpan(std::uint8_t* row, int x0, int x1, std::uint32_t v) const {
  if (x1 <= x0) return;
  switch (fBits) {
    case 1: {
      const std::uint8_t fill = v ? 0xFF : 0x00;
      const int firstByte = x0 >> 3;
      const int lastByte = (x1 - 1) >> 3;
      // The high bit is the leftmost pixel. For x0 = 3 and x1 = 13 the head mask is 0x1F (pixels
      // 3..7) and the tail mask 0xF8 (pixels 8..12).
      const auto headMask = static_cast<std::uint8_t>(0xFFu >> (x0 & 7));
      const auto tailMask = static_cast<std::uint8_t>(0xFF00u >> (((x1 - 1) & 7) + 1));
      if (firstByte == lastByte) {
        const auto mask = static_cast<std::uint8_t>(headMask & tailMask);
        row[firstByte] = static_cast<std::uint8_t>((row[firstByte] & ~mask) | (fill & mask));
        return;
      }
      row[firstByte] = static_cast<std::uint8_t>((row[firstByte] & ~headMask) | (fill & headMask));
      std::memset(row + firstByte + 1, fill, std::size_t(lastByte - firstByte - 1));
      row[lastByte] = static_cast<std::uint8_t>((row[lastByte] & ~tailMask) | (fill & tailMask));
      return;
    }
    case 8:
      std::memset(row + x0, int(v & 0xFF), std::size_t(x1 - x0));
      return;
    case 24: {
      const std::uint8_t b = v & 0xFF, g = (v >> 8) & 0xFF, r = (v >> 16) & 0xFF;
      if (b == g && g == r) {
        std::memset(row + std::ptrdiff_t{x0} * 3, b, std::size_t(x1 - x0) * 3);
        return;
      }
      std::uint8_t* const end = row + std::ptrdiff_t{x1} * 3;
      for (std::uint8_t* p = row + std::ptrdiff_t{x0} * 3; p < end; p += 3) {
        p[0] = b;
        p[1] = g;
        p[2] = r;
      }
      return;
    }
    default:
      // Put stores the low byte of v first; copying v whole matches that only in little-endian
      // order.
      static_assert(std::endian::native == std::endian::little);
      for (std::uint8_t *p = row + std::ptrdiff_t{x0} * 4, *end = row + std::ptrdiff_t{x1} * 4;
           p < end; p += 4)
        std::memcpy(p, &v, 4);
      return;
  }
}

TRect ClipToBitmap(const TRect& r, int width, int height) {
  TRect c{std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, width),
          std::min(r.Bottom, height)};
  if (c.IsEmpty()) return TRect{};
  return c;
}

}  // namespace sw::canvas_detail
