// Bitmaps through the front end: the codec registered on the process-wide registry, loads and
// saves by file name, by stream and through the per-format entries, with the alpha mask of a
// 32-bit file moved into the bitmap's alpha channel.

#include <gtest/gtest.h>

#include "imageio/format_registry.h"
#include "imageio/image_io.h"
#include "tests/codecs/bmp/bmp_test_util.h"

namespace sw::bmptest {
namespace {

class BMPImageIO : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterBMPCodec(FileFormats()); }
  TempDir dir;
};

std::vector<std::uint8_t> AlphaFile() {
  BmpRecipe s = BmpRecipe().Bits(32).Size(4, 3);
  s.pixels = PackRows(4, 3, 32, [](int x, int y) {
    return (std::uint32_t(x * 60 + y) << 24) | std::uint32_t(0x102030 * (x + 1));
  });
  return MakeBmp(s);
}

TEST_F(BMPImageIO, LoadsByNameWithAlphaIntoTheAlphaChannel) {
  const std::string path = dir.File("alpha.bmp");
  WriteFile(path, AlphaFile());
  TImageIO io;
  ASSERT_TRUE(io.LoadFromFile(path, false));
  TSWBitmap& b = *io.SWBitmap();
  EXPECT_EQ(io.Params().FileType, 5);
  EXPECT_EQ(io.Params().Filename, path);
  EXPECT_TRUE(io.Params().BMP_HandleTransparency);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.Alpha(2, 1), 2 * 60 + 1);
  EXPECT_EQ(b.Pixels(2, 1), (TRGB{0x90, 0x60, 0x30}));

  // A plain 24-bit file loaded next leaves no alpha behind.
  WriteFile(path, ReadFile(TestDataDir() + "/bmpsuite/g/rgb24.bmp"));
  ASSERT_TRUE(io.LoadFromFileBMP(path));
  EXPECT_FALSE(io.SWBitmap()->HasAlphaChannel());
  EXPECT_FALSE(io.Params().BMP_HandleTransparency);
  EXPECT_EQ(io.Params().Width(), 127);
}

TEST_F(BMPImageIO, SavesAndReloadsThroughEveryEntry) {
  const std::string src = dir.File("alpha.bmp");
  WriteFile(src, AlphaFile());
  TImageIO io;
  ASSERT_TRUE(io.LoadFromFile(src, false));

  // Alpha kept: 32 bits, by extension.
  const std::string kept = dir.File("kept.bmp");
  io.SaveToFile(kept);
  ASSERT_FALSE(io.Aborting());
  TImageIO back;
  ASSERT_TRUE(back.LoadFromFileBMP(kept));
  EXPECT_EQ(back.Params().BitsPerSample * back.Params().SamplesPerPixel, 32);
  EXPECT_EQ(back.SWBitmap()->Alpha(3, 2), 3 * 60 + 2);

  // Alpha dropped: flattened over white into 24 bits, by stream.
  io.Params().BMP_HandleTransparency = false;
  TMemoryStream stream;
  io.SaveToStreamBMP(stream);
  ASSERT_FALSE(io.Aborting());
  stream.SetPosition(0);
  TImageIO flat;
  ASSERT_TRUE(flat.LoadFromStreamBMP(stream));
  EXPECT_FALSE(flat.SWBitmap()->HasAlphaChannel());
  EXPECT_EQ(flat.Params().SamplesPerPixel, 3);
  EXPECT_EQ(flat.SWBitmap()->Pixels(0, 0), (TRGB{255, 255, 255})) << "alpha 0 over white";

  // Detection by content from a stream.
  stream.SetPosition(0);
  TImageIO sniffed;
  EXPECT_TRUE(sniffed.LoadFromStream(stream));
  EXPECT_EQ(sniffed.Params().FileType, 5);
}

TEST_F(BMPImageIO, ParamsOnlyAndFailures) {
  const std::string path = dir.File("suite.bmp");
  WriteFile(path, ReadFile(TestDataDir() + "/bmpsuite/g/pal8.bmp"));
  TImageIO io;
  ASSERT_TRUE(io.ParamsFromFile(path, 5));
  EXPECT_EQ(io.Params().Width(), 127);
  EXPECT_EQ(io.Params().ColorMapCount(), 252);
  EXPECT_TRUE(io.SWBitmap()->IsEmpty());

  const std::string bad = dir.File("short.bmp");
  WriteFile(bad, ReadFile(TestDataDir() + "/bmpsuite/b/shortfile.bmp"));
  EXPECT_FALSE(io.LoadFromFileBMP(bad));
  EXPECT_TRUE(io.Aborting());
}

}  // namespace
}  // namespace sw::bmptest
