/*
 * Turns a channel mask into a shift, a width and, for runs under 8 bits, the scaling table that
 * Extract reads.
 */
#include "codecs/bmp/bmp_format.h"

#include <bit>

namespace sw::bmp {

TBMPChannel::TBMPChannel(std::uint32_t mask) {
  if (mask == 0) return;
  fShift = std::countr_zero(mask);
  fWidth = std::countr_one(mask >> fShift);
  fValueMask = fWidth >= 32 ? 0xFFFFFFFFu : (1u << fWidth) - 1;
  if (fWidth < 8) {
    const std::uint32_t top = fValueMask;
    for (std::uint32_t v = 0; v <= top; ++v) {
      // Mask 0x03E0 gives top 31, so 16 becomes (16 * 255 + 15) / 31 = 132.
      fScale[v] = static_cast<std::uint8_t>((v * 255 + top / 2) / top);
    }
  }
}

}  // namespace sw::bmp
