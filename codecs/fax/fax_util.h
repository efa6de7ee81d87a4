#pragma once
// Bit helpers of the fax coders.

#include <array>
#include <cstdint>
#include <cstring>

namespace sw::fax {

inline std::uint8_t ReverseBits(std::uint8_t b) {
  static constexpr std::array<std::uint8_t, 256> kTable = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int bit = 0; bit < 8; ++bit) r |= ((i >> bit) & 1) << (7 - bit);
      t[i] = static_cast<std::uint8_t>(r);
    }
    return t;
  }();
  return kTable[b];
}

// Sets the bits [from, to) of a row packed most significant bit first.
inline void SetBits(std::uint8_t* row, int from, int to) {
  if (from >= to) return;
  int first = from >> 3;
  const int last = (to - 1) >> 3;
  const std::uint8_t head = static_cast<std::uint8_t>(0xFF >> (from & 7));
  const std::uint8_t tail = static_cast<std::uint8_t>(0xFF << (7 - ((to - 1) & 7)));
  if (first == last) {
    row[first] |= static_cast<std::uint8_t>(head & tail);
    return;
  }
  row[first++] |= head;
  if (last > first) std::memset(row + first, 0xFF, static_cast<std::size_t>(last - first));
  row[last] |= tail;
}

}  // namespace sw::fax
