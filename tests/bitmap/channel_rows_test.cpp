// The row split against its rule, at every width around the four-pixel steps,
// with guard bytes after both rows.

#include "bitmap/sw_channel_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace sw {
namespace {

TEST(ChannelRows, SplitMatchesTheRuleAndStaysInsideTheRows) {
  std::mt19937 random(3);
  for (int width = 0; width <= 70; width += (width < 40 ? 1 : 29)) {
    std::vector<std::uint8_t> src(std::size_t(width) * 4);
    for (std::uint8_t& v : src) v = std::uint8_t(random());
    std::vector<std::uint8_t> rgb(std::size_t(width) * 3 + 16, 0xEE);
    std::vector<std::uint8_t> alpha(std::size_t(width) + 16, 0xEE);
    SplitBGRARow(src.data(), rgb.data(), alpha.data(), width);
    for (int x = 0; x < width; ++x) {
      for (int k = 0; k < 3; ++k) ASSERT_EQ(rgb[3 * x + k], src[4 * x + k]) << width << " " << x;
      ASSERT_EQ(alpha[x], src[4 * x + 3]) << width << " " << x;
    }
    for (std::size_t i = std::size_t(width) * 3; i < rgb.size(); ++i) ASSERT_EQ(rgb[i], 0xEE);
    for (std::size_t i = std::size_t(width); i < alpha.size(); ++i) ASSERT_EQ(alpha[i], 0xEE);
  }
}

}  // namespace
}  // namespace sw
