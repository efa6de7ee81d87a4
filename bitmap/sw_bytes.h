#pragma once
// Unaligned loads and stores of samples in pixel rows (16-bit gray, floats, 48-bit colour):
// rows are byte-addressed, so a sample may sit at any address.

#include <cstdint>
#include <cstring>

namespace sw {

template <typename T>
T LoadSample(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void StoreSample(std::uint8_t* p, const T& v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace sw
