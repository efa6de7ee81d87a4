/*
 * Gathers an image's distinct colours and matches colours to a palette. CollectDistinctColors
 * lists colours in order and uses TSWColorIndexMap, a hash table with linear probing, to recognise
 * those already listed. NearestColorIndex is a separate linear search that needs no map.
 */
#include "bitmap/sw_color_list.h"

#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace sw {

int TSWColorIndexMap::Insert(TRGB color, int position) {
  const std::uint32_t key = Key(color);
  // At most 257 of the 1024 slots fill, so a probe always reaches an empty one; the mask wraps
  // slot 1023 to 0.
  for (std::uint32_t s = Slot(key);; s = (s + 1) & (kSlots - 1)) {
    if (fKeys[s] == key) return fIndex[s];
    if (fKeys[s] == kEmpty) {
      if (fCount == kMaxColors) return -1;
      fKeys[s] = key;
      fIndex[s] = std::int16_t(position);
      ++fCount;
      return position;
    }
  }
}

int TSWColorIndexMap::Find(TRGB color) const {
  const std::uint32_t key = Key(color);
  for (std::uint32_t s = Slot(key);; s = (s + 1) & (kSlots - 1)) {
    if (fKeys[s] == key) return fIndex[s];
    if (fKeys[s] == kEmpty) return -1;
  }
}

std::vector<TRGB> CollectDistinctColors(const TSWPixelSource& source, int limit) {
  // The list can reach limit + 1 entries, which must still fit the map's 257.
  if (limit < 1 || limit >= TSWColorIndexMap::kMaxColors)
    throw std::invalid_argument("colour limit out of range");
  std::vector<TRGB> colors;
  TSWColorIndexMap seen;
  std::vector<TRGB> row(std::size_t(source.Width()));
  for (int y = 0; y < source.Height(); ++y) {
    source.ReadRow(y, row);
    TRGB previous{};
    bool havePrevious = false;
    for (const TRGB& c : row) {
      // Runs of one colour are common; skip the hash look-up for them.
      if (havePrevious && c == previous) continue;
      previous = c;
      havePrevious = true;
      // Only a new colour answers the list's current size; a known one answers its earlier,
      // smaller position.
      if (seen.Insert(c, int(colors.size())) == int(colors.size())) {
        colors.push_back(c);
        if (int(colors.size()) > limit) return colors;
      }
    }
  }
  return colors;
}

int NearestColorIndex(std::span<const TRGB> palette, TRGB color) {
  int best = -1;
  int bestDistance = std::numeric_limits<int>::max();
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const TRGB& p = palette[i];
    const int d = std::abs(p.r - color.r) + std::abs(p.g - color.g) + std::abs(p.b - color.b);
    if (d < bestDistance) {
      bestDistance = d;
      best = int(i);
      if (d == 0) break;
    }
  }
  return best;
}

}  // namespace sw
