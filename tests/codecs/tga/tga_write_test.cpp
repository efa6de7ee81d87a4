// The TGA writer: every output depth, raw and run-length, read back by Pillow, netpbm and our
// reader with the pixels written, and the header, packets and extension fields it writes.

#include <gtest/gtest.h>

#include <cstring>

#include "codecs/tga/tga_codec.h"
#include "codecs/tga/tga_format.h"
#include "tests/codecs/pcx/pcx_test_util.h"

namespace sw::pcxtest {
namespace {

// Handed to Load::Run as the reading callback, so the tests that read files back take the same
// path through TGAReadStream.
void ReadTga(TStream& s, TSWBitmap& b, TIOParams& p, bool paramsOnly, TProgressRec& r) {
  TGAReadStream(s, b, p, paramsOnly, r);
}

// A picture of colourCount colours (0: the full gradient; 2: black and white) with runs.
std::unique_ptr<TSWBitmap> Picture(int colorCount, bool alpha = false) {
  // The loops below repeat the 21 by 9 size as constants, so a change of size has to be made in
  // all of them.
  auto bitmap = Gradient(21, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 21; ++x) {
      // Columns 13 to 20 share index 1, an eight-pixel run for the packer; the columns before it
      // step by 3. The max keeps the modulo from dividing by zero when colorCount is 0.
      const int i = x > 12 ? 1 : (x * 3 + y) % std::max(colorCount, 1);
      TRGB c = bitmap->Pixels(x, y);
      if (colorCount == 2) c = i ? TRGB{255, 255, 255} : TRGB{};
      // The index reaches at most 12 * 3 + 8 = 44, so asking for 200 colours gives 45, too many
      // for a 4-bit palette. The red and blue products may wrap in a byte, but 255 - i differs for
      // each index, so no two colours merge.
      if (colorCount > 2)
        c = TRGB{std::uint8_t(i * 11), std::uint8_t(255 - i), std::uint8_t(i * 97)};
      if (colorCount == 0 && x > 12) c = TRGB{1, 2, 3};
      bitmap->SetPixels(x, y, c);
    }
  // The largest alpha is 20 * 12 + 8 = 248, so the values fit a byte without wrapping.
  if (alpha)
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 21; ++x) bitmap->SetAlpha(x, y, std::uint8_t(x * 12 + y));
  return bitmap;
}

RgbaImage Expected(TSWBitmap& bitmap, bool gray) {
  RgbaImage image;
  image.width = bitmap.Width();
  image.height = bitmap.Height();
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      TRGB c = bitmap.Pixels(x, y);
      if (gray) {
        // The weights add up to 100 and the division drops the fraction: {1, 2, 3} gives (21 + 142
        // + 24) / 100 = 1. An equal triple keeps its value.
        const auto g = std::uint8_t((21 * c.r + 71 * c.g + 8 * c.b) / 100);
        c = TRGB{g, g, g};
      }
      image.rgba.insert(image.rgba.end(), {c.r, c.g, c.b, bitmap.Alpha(x, y)});
    }
  return image;
}

TEST(TGAWrite, EveryDepthIsReadBackWithItsPixels) {
  ASSERT_TRUE(bmptest::PillowAvailable());
  ASSERT_TRUE(NetpbmAvailable());
  struct Case {
    const char* what;
    int bits, samples, colors;
    bool gray, alpha;
    int type;  // the image type written, raw
  };
  // The 24-bit and 32-bit rows pass the same parameters; just the alpha set in the picture
  // differs, so the writer has to take the extra channel from the bitmap.
  const Case cases[] = {
      {"1 bit", 1, 1, 2, false, false, 3},         {"16 colours", 4, 1, 16, false, false, 1},
      {"256 colours", 8, 1, 200, false, false, 1}, {"gray", 8, 1, 0, true, false, 3},
      {"24 bits", 8, 3, 0, false, false, 2},       {"32 bits", 8, 3, 0, false, true, 2},
  };
  TempDir dir;
  for (const Case& c : cases) {
    for (const bool rle : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (rle ? " rle" : " raw"));
      auto source = Picture(c.colors, c.alpha);
      TIOParams params;
      params.BitsPerSample = c.bits;
      params.SamplesPerPixel = c.samples;
      params.TGA_GrayLevel = c.gray;
      params.TGA_Compressed = rle;
      const Save save = SaveWith(TGAWriteStream, *source, params);
      ASSERT_TRUE(save.ok) << save.error.Message;
      const int type = save.bytes[2];
      // Run-length types are the raw ones plus 8, so 2 becomes 10. One-bit pictures stay type 3
      // even when compression is asked for.
      EXPECT_EQ(type, c.type + (rle && c.bits != 1 ? 8 : 0));
      const std::string path = dir.File("out.tga");
      WriteFile(path, save.bytes);
      Load ours;
      ours.Run(ReadTga, save.bytes);
      ASSERT_TRUE(ours.ok) << ours.error.Message;
      EXPECT_TRUE(SamePixels(ours.bitmap, Expected(*source, c.gray))) << "ours";
      EXPECT_TRUE(SamePixels(ours.bitmap, PillowDecode(path))) << "Pillow";
      // tgatoppm refuses 1-bit files ("unknown pixel size").
      if (c.bits != 1) {
        EXPECT_TRUE(SamePixels(ours.bitmap, NetpbmDecode("tgatoppm", path), false)) << "netpbm";
      }
    }
  }
}

TEST(TGAWrite, TheHeaderIdAndExtensionCarryTheParameters) {
  auto source = Picture(0);
  TIOParams params;
  params.TGA_Descriptor = "plate 3";
  params.TGA_XPos = 7, params.TGA_YPos = 9;
  params.TGA_Author = "Me";
  params.TGA_ImageName = "Job";
  params.TGA_Date = TIODateTime{2021, 3, 4, 5, 6, 7};
  params.TGA_Background = TRGB{10, 20, 30};
  params.TGA_AspectRatio = 1.5;
  params.TGA_Gamma = 2.2;
  const Save save = SaveWith(TGAWriteStream, *source, params);
  ASSERT_TRUE(save.ok);
  const std::vector<std::uint8_t>& b = save.bytes;
  const tga::THeader h = tga::THeader::Parse(b.data());
  // Seven characters and the closing zero, which the writer counts as part of the ID. The ID
  // follows the 18-byte header, hence bytes 18 to 25 below.
  EXPECT_EQ(h.idLength, 8);
  EXPECT_EQ(std::string(b.begin() + 18, b.begin() + 26), std::string("plate 3\0", 8));
  // Bit 5 alone: rows run from the top down, and the low four bits count no alpha bits because
  // this picture has none.
  EXPECT_EQ(h.descriptor, 0x20);
  EXPECT_EQ(h.xOrigin, 7);
  // The footer points at the extension area.
  ASSERT_GT(b.size(), 26u + 495u);
  // The 18 bytes compared include the literal's closing zero, which belongs to the signature. The
  // 26-byte footer starts with the extension offset, read next.
  EXPECT_EQ(std::memcmp(&b[b.size() - 18], "TRUEVISION-XFILE.", 18), 0);
  const std::uint32_t at = sw::GetU32(&b[b.size() - 26]);
  ASSERT_EQ(at + 495 + 26, b.size());
  const std::uint8_t* ext = &b[at];
  EXPECT_EQ(sw::GetU16(ext), 495);
  // Ratios are stored as a numerator and a denominator of 10000: 1.5 becomes 15000 / 10000 and the
  // gamma 2.2 has the numerator 22000.
  EXPECT_EQ(sw::GetU16(ext + 474), 15000);
  EXPECT_EQ(sw::GetU16(ext + 476), 10000);
  EXPECT_EQ(sw::GetU16(ext + 478), 22000);
  EXPECT_EQ(sw::GetU16(ext + 367), 3);  // month, day, year
  EXPECT_EQ(sw::GetU16(ext + 371), 2021);

  Load back;
  back.Run(ReadTga, b);
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.params.TGA_Descriptor, "plate 3");
  EXPECT_EQ(back.params.TGA_XPos, 7);
  EXPECT_EQ(back.params.TGA_YPos, 9);
  EXPECT_EQ(back.params.TGA_Author, "Me");
  EXPECT_EQ(back.params.TGA_ImageName, "Job");
  EXPECT_EQ(back.params.TGA_Date, params.TGA_Date);
  EXPECT_EQ(back.params.TGA_Background, params.TGA_Background);
  EXPECT_DOUBLE_EQ(back.params.TGA_AspectRatio, 1.5);
  EXPECT_DOUBLE_EQ(back.params.TGA_Gamma, 2.2);
}

TEST(TGAWrite, GrayIsTypeElevenWithoutColourMap) {
  auto source = Picture(0);
  TIOParams params;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 1;
  params.TGA_GrayLevel = true;
  const Save save = SaveWith(TGAWriteStream, *source, params);
  ASSERT_TRUE(save.ok);
  const tga::THeader h = tga::THeader::Parse(save.bytes.data());
  // 11 is gray type 3 plus 8. TGA_Compressed is not set here, so this also pins run-length as the
  // default.
  EXPECT_EQ(h.imageType, 11);
  EXPECT_EQ(h.colorMapType, 0);
  EXPECT_EQ(h.mapLength, 0);
}

TEST(TGAWrite, RowsArePackedIntoRunsAndLiterals) {
  // One row of 7 gray pixels: A A A B C D D.
  TSWBitmap row(7, 1, sw24RGB);
  const std::uint8_t values[] = {9, 9, 9, 4, 5, 6, 6};
  for (int x = 0; x < 7; ++x) row.SetPixels(x, 0, TRGB{values[x], values[x], values[x]});
  TIOParams params;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 1;
  params.TGA_GrayLevel = true;
  const Save save = SaveWith(TGAWriteStream, row, params);
  ASSERT_TRUE(save.ok);
  // The packets start after the 18-byte header and a one-byte ID field; gray has no colour map in
  // between.
  const std::vector<std::uint8_t> data(save.bytes.begin() + 19, save.bytes.begin() + 19 + 7);
  // The low seven bits of a packet byte hold the count less one and the top bit marks a run: 0x82
  // is three 9s, 1 is the two literals 4 and 5, 0x81 is two 6s. A pair is thus already coded as a
  // run.
  EXPECT_EQ(data, (std::vector<std::uint8_t>{0x82, 9, 1, 4, 5, 0x81, 6}));
}

}  // namespace
}  // namespace sw::pcxtest
