#include <gtest/gtest.h>

#include <string>

#include "tests/codecs/png/png_test_util.h"

namespace sw::pngtest {
namespace {

std::string Fixture(const std::string& name) {
  return std::string(SW_SOURCE_DIR) + "/tests/data/png/" + name;
}

// The 1-bit fixtures of tests/data/png (see make_fixtures.sh there): pixel (x, y) is set where
// x + y is odd; tRNS makes the clear pixels of the gray one and the set pixels of the palette
// one transparent, as the PNG standard gives them alpha 0.
TEST(PNGTransparency, OneBitImagesWithTRNSGetAlphaZeroWhereTheStandardSays) {
  const TRGB white{255, 255, 255}, black{0, 0, 0}, red{0, 0, 255}, blue{255, 0, 0};
  struct Case {
    const char* file;
    TRGB clear, set;
    bool clearTransparent, setTransparent;
  };
  for (const Case& c : {Case{"trns1gray.png", black, white, true, false},
                        Case{"trns1palette.png", red, blue, false, true}}) {
    SCOPED_TRACE(c.file);
    for (bool native : {false, true}) {
      auto png = LoadPng(ReadFileBytes(Fixture(c.file)), native);
      ASSERT_FALSE(png->failed) << png->error.Message;
      EXPECT_EQ(png->bitmap.PixelFormat(), sw24RGB);
      ASSERT_TRUE(png->bitmap.HasAlphaChannel(true));
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 8; ++x) {
          const bool set = (x + y) % 2 == 1;
          EXPECT_EQ(png->bitmap.Pixels(x, y), set ? c.set : c.clear) << x << "," << y;
          const bool transparent = set ? c.setTransparent : c.clearTransparent;
          EXPECT_EQ(png->bitmap.Alpha(x, y), transparent ? 0 : 255) << x << "," << y;
        }
      }
    }
  }
}

TEST(PNGTransparency, OneBitGrayWithoutTRNSKeepsItsPixelFormat) {
  auto png = LoadPng(ReadFileBytes(Fixture("plain1gray.png")));
  ASSERT_FALSE(png->failed) << png->error.Message;
  EXPECT_EQ(png->bitmap.PixelFormat(), sw1g);
  EXPECT_FALSE(png->bitmap.HasAlphaChannel(true));
  EXPECT_EQ(png->bitmap.Pixels(1, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(png->bitmap.Pixels(0, 0), (TRGB{0, 0, 0}));
}

}  // namespace
}  // namespace sw::pngtest
