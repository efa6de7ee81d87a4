#pragma once
// Row kernels that split interleaved channels, shared by the readers of formats that store
// alpha beside the colour (PNG, TGA).

#include <cstdint>

namespace sw {

// Splits width pixels of blue, green, red, alpha into a blue-green-red row and an alpha row.
void SplitBGRARow(const std::uint8_t* src, std::uint8_t* rgb, std::uint8_t* alpha, int width);
// The portable version, which the fast one must match.
void SplitBGRARowScalar(const std::uint8_t* src, std::uint8_t* rgb, std::uint8_t* alpha, int width);

}  // namespace sw
