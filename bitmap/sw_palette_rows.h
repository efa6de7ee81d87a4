#pragma once
// Palette indexes expanded into 24-bit rows, for readers of palette images.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bitmap/sw_types.h"

namespace sw {

// Palette colours as 4-byte words: a pixel becomes one load and one store, each store running
// one byte into the next pixel, which the next store overwrites.
using TSWPaletteWords = std::array<std::uint32_t, 256>;

inline TSWPaletteWords PaletteWords(const std::array<TRGB, 256>& lut) {
  TSWPaletteWords words{};
  for (std::size_t i = 0; i < lut.size(); ++i) std::memcpy(&words[i], &lut[i], sizeof(TRGB));
  return words;
}

// Writes the colours of w indexes to dst (3 bytes each; nothing past the last pixel).
inline void ExpandPaletteIndexes(const std::uint8_t* src, std::size_t w, const TSWPaletteWords& lut,
                                 std::uint8_t* dst) {
  if (w == 0) return;
  const std::size_t last = w - 1;
  for (std::size_t x = 0; x < last; ++x) std::memcpy(dst + 3 * x, &lut[src[x]], 4);
  std::memcpy(dst + 3 * last, &lut[src[last]], sizeof(TRGB));
}

// Writes n pixels of one colour, given as its palette word, to dst (nothing past the last pixel).
inline void FillPaletteColour(std::uint8_t* dst, std::uint32_t colour, std::size_t n) {
  std::size_t x = 0;
  if (n >= 32) {
    // Sixteen pixels are three 16-byte stores.
    std::uint8_t sixteen[48];
    for (std::size_t k = 0; k < 16; ++k) std::memcpy(sixteen + 3 * k, &colour, 4 - (k == 15));
    for (; x + 16 <= n; x += 16, dst += 48) std::memcpy(dst, sixteen, 48);
  }
  for (; x + 1 < n; ++x, dst += 3) std::memcpy(dst, &colour, 4);
  if (x < n) std::memcpy(dst, &colour, 3);
}

}  // namespace sw
