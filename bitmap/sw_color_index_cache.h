#pragma once
// Palette indexes of recently seen colours, for writers that map every pixel to a palette:
// photographs repeat their colours far more often than a palette search is cheap.
// Direct-mapped, 2^16 entries.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/sw_types.h"

namespace sw {

class TSWColorIndexCache {
 public:
  // The index of c, from lookup(c) the first time (and after a collision).
  template <typename Lookup>
  std::uint8_t IndexOf(TRGB c, Lookup&& lookup) {
    const std::uint32_t key = (std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b) + 1;
    Entry& e = fEntries[(key * 2654435761u) >> 16];
    if (e.key != key) {
      e.key = key;
      e.index = static_cast<std::uint8_t>(lookup(c));
    }
    return e.index;
  }

 private:
  struct Entry {
    std::uint32_t key = 0;  // colour + 1; 0 is empty
    std::uint8_t index = 0;
  };
  std::vector<Entry> fEntries = std::vector<Entry>(std::size_t{1} << 16);
};

}  // namespace sw
