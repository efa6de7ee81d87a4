#pragma once
// Palette indexes expanded into 24-bit rows, for readers of palette images.

#include <array>
#include <bit>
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

// Eight pixels of one colour as three 8-byte words, made in registers: a pattern stored narrow
// and read back wide would stall each wide load.
struct TSWColourOctet {
  std::uint64_t w0, w1, w2;  // three words, not an array that would be stored and read back
  explicit TSWColourOctet(std::uint32_t colour) {
    const std::uint64_t c = colour & 0xFFFFFF;
    w0 = c | c << 24 | c << 48;
    w1 = c >> 16 | c << 8 | c << 32 | c << 56;
    w2 = c >> 8 | c << 16 | c << 40;
  }
  void Store(std::uint8_t* dst) const {
    std::memcpy(dst, &w0, 8);
    std::memcpy(dst + 8, &w1, 8);
    std::memcpy(dst + 16, &w2, 8);
  }
};

// Writes n pixels of one colour, given as its palette word, to dst (nothing past the last pixel).
inline void FillPaletteColour(std::uint8_t* dst, std::uint32_t colour, std::size_t n) {
  std::size_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (n >= 16) {
      const TSWColourOctet octet(colour);
      for (; x + 8 <= n; x += 8, dst += 24) octet.Store(dst);
    }
  }
  for (; x + 1 < n; ++x, dst += 3) std::memcpy(dst, &colour, 4);
  if (x < n) std::memcpy(dst, &colour, 3);
}

// For rows with room after the run: writes n pixels rounded up to eight (at least eight), so
// that short runs take no loop of their own. Little-endian only.
inline void FillPaletteColourOctets(std::uint8_t* dst, std::uint32_t colour, std::size_t n) {
  const TSWColourOctet octet(colour);
  std::size_t x = 0;
  do {
    octet.Store(dst + 3 * x);
    x += 8;
  } while (x < n);
}

}  // namespace sw
