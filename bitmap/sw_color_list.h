#pragma once
// The distinct colours of an image in order of first appearance, with an index look-up.

#include <array>
#include <cstdint>
#include <vector>

#include "bitmap/sw_pixel_source.h"
#include "platform/types.h"

namespace sw {

// A small open-addressing map from 24-bit colour to a palette position, for at most 257 colours:
// the quantizer only ever keeps up to n + 1 <= 257 of them.
class TSWColorIndexMap {
 public:
  static constexpr int kMaxColors = 257;

  // Stores `position` (0..32767) for a new colour; answers the position now stored for the
  // colour (the earlier one when it was already there), or -1 when the map is full.
  int Insert(TRGB color, int position);
  // The position stored for the colour, or -1.
  int Find(TRGB color) const;
  int Count() const { return fCount; }

 private:
  static constexpr std::uint32_t kSlots = 1024;  // a power of two, more than 2 × kMaxColors
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;

  static std::uint32_t Key(TRGB c) { return std::uint32_t(c.r) << 16 | c.g << 8 | c.b; }
  static std::uint32_t Slot(std::uint32_t key) { return (key * 2654435761u) >> 22; }

  std::array<std::uint32_t, kSlots> fKeys = MakeEmpty();
  std::array<std::int16_t, kSlots> fIndex{};
  int fCount = 0;

  static std::array<std::uint32_t, kSlots> MakeEmpty() {
    std::array<std::uint32_t, kSlots> a;
    a.fill(kEmpty);
    return a;
  }
};

// The distinct colours of the source in order of first appearance. The scan stops as soon as
// more than `limit` (1..256) colours are found, so the result holds at most limit + 1 entries;
// a result longer than `limit` means "too many".
std::vector<TRGB> CollectDistinctColors(const TSWPixelSource& source, int limit);

// The palette entry with the smallest |Δr| + |Δg| + |Δb| to the colour (the first one on ties);
// -1 for an empty palette.
int NearestColorIndex(std::span<const TRGB> palette, TRGB color);

}  // namespace sw
