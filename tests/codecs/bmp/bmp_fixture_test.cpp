// The bitmap fixtures of tests/data/bmp (recipes in make_fixtures.sh there): data offsets that
// cannot be where the pixels are, and the bit depth of a saved 4-bit file.

#include <gtest/gtest.h>

#include "bitmap/sw_globals.h"
#include "imageio/format_registry.h"
#include "imageio/image_io.h"
#include "tests/codecs/bmp/bmp_test_util.h"

namespace sw::bmptest {
namespace {

std::string Fixture(const std::string& name) {
  return std::string(SW_SOURCE_DIR) + "/tests/data/bmp/" + name;
}

// Pixel (x, y) of every fixture is entry (x + 2y) % 4 of red, green, blue, white.
TRGB ExpectedColor(int x, int y) {
  static const TRGB colors[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
  return colors[(x + 2 * y) % 4];
}

void ExpectThePicture(TSWBitmap& bitmap) {
  ASSERT_EQ(bitmap.Width(), 4);
  ASSERT_EQ(bitmap.Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(bitmap.Pixels(x, y), ExpectedColor(x, y)) << x << "," << y;
}

TEST(BMPFixtures, AnOffsetIntoTheHeaderOrTheTableReadsThePixelsAfterTheTable) {
  for (const char* name : {"offset_in_header.bmp", "offset_at_table.bmp"}) {
    SCOPED_TRACE(name);
    for (bool native : {false, true}) {
      auto bmp = LoadBmp(ReadFile(Fixture(name)), native);
      ASSERT_TRUE(bmp->ok) << bmp->error.Message;
      EXPECT_EQ(bmp->params.ColorMap.size(), 4u);
      ExpectThePicture(bmp->bitmap);
    }
  }
}

TEST(BMPFixtures, AFourBitFileSavedAsBitmapBecomesTwentyFourBitWithAutoSetBitDepth) {
  RegisterBMPCodec(FileFormats());
  ASSERT_TRUE(SWGlobalSettings().AutoSetBitDepth());
  TempDir dir;
  TImageIO io;
  ASSERT_TRUE(io.LoadFromFile(Fixture("pal4.bmp"), ioBMP));
  EXPECT_EQ(io.Params().BitsPerSample, 4);
  io.SaveToFile(dir.File("out.bmp"));
  ASSERT_FALSE(io.Aborting());
  const std::vector<std::uint8_t> saved = ReadFile(dir.File("out.bmp"));
  ASSERT_GE(saved.size(), 54u);
  EXPECT_EQ(Get16(saved, 28), 24);
  TImageIO back;
  ASSERT_TRUE(back.LoadFromFile(dir.File("out.bmp"), ioBMP));
  ExpectThePicture(*back.SWBitmap());

  // Without the setting the file keeps the depth it was read with.
  ASSERT_TRUE(io.LoadFromFile(Fixture("pal4.bmp"), ioBMP));
  SWGlobalSettings().SetAutoSetBitDepth(false);
  io.SaveToFile(dir.File("kept.bmp"));
  SWGlobalSettings().SetAutoSetBitDepth(true);
  EXPECT_EQ(Get16(ReadFile(dir.File("kept.bmp")), 28), 4);
}

}  // namespace
}  // namespace sw::bmptest
