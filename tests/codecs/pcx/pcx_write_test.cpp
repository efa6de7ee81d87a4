// The PCX writer: every depth and both encodings read back by Pillow, netpbm and our reader with
// the pixels written, the header it writes, and its run-length codes.

#include <gtest/gtest.h>

#include "codecs/pcx/pcx_codec.h"
#include "codecs/pcx/pcx_format.h"
#include "tests/codecs/pcx/pcx_test_util.h"

namespace sw::pcxtest {
namespace {

// Saves generated bitmaps with PCXWriteStream and judges the bytes that come out. Layout checks
// parse the start of the file as a header or index into the data after its 128 bytes. Pixel checks
// hinge on our own reader: its result is held against the source, and the outside decoders are
// then held against that result. ReadPcx passes its arguments on unchanged, in the form Load::Run
// is given.
void ReadPcx(TStream& s, TSWBitmap& b, TIOParams& p, bool paramsOnly, TProgressRec& r) {
  PCXReadStream(s, b, p, paramsOnly, r);
}

// A picture of colourCount colours (0: the full gradient), of an odd width so that 8-bit lines
// are padded. Pillow reads planes of 1 bit as if they were never padded, so the width keeps
// those lines (4 bytes) even.
std::unique_ptr<TSWBitmap> Picture(int colorCount) {
  auto bitmap = Gradient(29, 9);
  if (colorCount == 0) return bitmap;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 29; ++x) {
      // With 16 colours the step of 3 reaches each index within a row, as 3 and 16 share no
      // factor. With 200 the sum peaks at 28 * 3 + 8 = 92, so 93 colours appear, well inside a
      // 256-entry palette. With 2 it gives a checkerboard.
      const int i = (x * 3 + y) % colorCount;
      // Channels may wrap, as i = 24 gives red 264 - 256 = 8, but green is 255 - i and differs for
      // each index, so no two indexes share a colour.
      bitmap->SetPixels(x, y,
                        colorCount == 2 ? (i ? TRGB{255, 255, 255} : TRGB{})
                                        : TRGB{std::uint8_t(i * 11), std::uint8_t(255 - i),
                                               std::uint8_t(i * 97)});
    }
  return bitmap;
}

RgbaImage Expected(TSWBitmap& bitmap) {
  RgbaImage image;
  image.width = bitmap.Width();
  image.height = bitmap.Height();
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const TRGB c = bitmap.Pixels(x, y);
      image.rgba.insert(image.rgba.end(), {c.r, c.g, c.b, 255});
    }
  return image;
}

TEST(PCXWrite, EveryDepthAndEncodingIsReadBackWithItsPixels) {
  ASSERT_TRUE(bmptest::PillowAvailable());
  ASSERT_TRUE(NetpbmAvailable());
  struct Case {
    int bits, samples, colors;
  };
  TempDir dir;
  // No picture has more colours than its depth can hold, so an exact match can be demanded.
  for (const Case c : {Case{1, 1, 2}, Case{4, 1, 16}, Case{8, 1, 200}, Case{8, 3, 0}}) {
    for (const TIOPCXCompression compression : {ioPCX_RLE, ioPCX_UNCOMPRESSED}) {
      SCOPED_TRACE(std::to_string(c.bits * c.samples) + " bits, encoding " +
                   std::to_string(compression));
      auto source = Picture(c.colors);
      TIOParams params;
      params.BitsPerSample = c.bits;
      params.SamplesPerPixel = c.samples;
      params.PCX_Compression = compression;
      const Save save = SaveWith(PCXWriteStream, *source, params);
      ASSERT_TRUE(save.ok) << save.error.Message;
      const std::string path = dir.File("out.pcx");
      WriteFile(path, save.bytes);
      const RgbaImage expected = Expected(*source);
      Load ours;
      ours.Run(ReadPcx, save.bytes);
      ASSERT_TRUE(ours.ok) << ours.error.Message;
      // This ties our reader to the source. The comparisons below use its bitmap, so they count
      // for the source as well.
      EXPECT_TRUE(SamePixels(ours.bitmap, expected)) << "ours";
      // Pillow and netpbm read run-length data only; ImageMagick reads both.
      if (compression == ioPCX_RLE) {
        EXPECT_TRUE(SamePixels(ours.bitmap, PillowDecode(path))) << "Pillow";
        EXPECT_TRUE(SamePixels(ours.bitmap, NetpbmDecode("pcxtoppm", path))) << "netpbm";
      } else if (c.bits * c.samples != 1) {
        // Uncompressed files of 4, 8 and 24 bits get here; the uncompressed 1-bit file is judged
        // by our reader alone.
        EXPECT_TRUE(SamePixels(ours.bitmap, MagickDecode("pcx:", path, 29, 9))) << "ImageMagick";
      }
    }
  }
}

TEST(PCXWrite, DefaultsWriteVersionFiveRunLengthThreePlanes) {
  auto source = Gradient(7, 3);
  TIOParams params;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  params.SetDpi(200);
  const Save save = SaveWith(PCXWriteStream, *source, params);
  ASSERT_TRUE(save.ok);
  const pcx::THeader h = pcx::THeader::Parse(save.bytes.data());
  EXPECT_EQ(h.manufacturer, 10);
  EXPECT_EQ(h.version, 5);
  EXPECT_EQ(h.encoding, 1);
  EXPECT_EQ(h.bitsPerPixel, 8);
  EXPECT_EQ(h.planes, 3);
  EXPECT_EQ(h.bytesPerLine, 8);  // 7 rounded up to even
  EXPECT_EQ(h.paletteInfo, 0);
  // The maxima are the last column and row, not sizes: 7 - 1 = 6 and 3 - 1 = 2.
  EXPECT_EQ(h.xMax, 6);
  EXPECT_EQ(h.yMax, 2);
  EXPECT_EQ(h.dpiX, 200);
}

TEST(PCXWrite, RunLengthCodes) {
  struct Case {
    std::vector<std::uint8_t> line, codes;
  };
  // A count byte is 192 plus the run length, so a data byte of 192 or more would be taken for a
  // count unless it has one of its own: 200 becomes 192 + 1, 200. Seventy equal bytes split into
  // 63 and 7, giving 255 and 199.
  const Case cases[] = {
      {{200}, {193, 200}},                                   // a single high byte needs a count
      {{5, 6}, {5, 6}},                                      // single low bytes are themselves
      {{9, 9, 9}, {195, 9}},                                 // a run
      {std::vector<std::uint8_t>(70, 1), {255, 1, 199, 1}},  // 63 at most per pair
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out;
    pcx::PCXEncodeLine(c.line.data(), c.line.size(), out);
    EXPECT_EQ(out, c.codes);
  }
}

TEST(PCXWrite, TwoColoursKeepTheirColoursDarkerFirst) {
  auto source = std::make_unique<TSWBitmap>(5, 1, sw24RGB);
  const TRGB dark{10, 20, 120}, light{200, 250, 40};
  // Light comes first in the row, so a palette filled in order of appearance would fail the check
  // for dark at index 0.
  for (int x = 0; x < 5; ++x) source->SetPixels(x, 0, x % 2 ? dark : light);
  TIOParams params;
  params.BitsPerSample = 1;
  params.SamplesPerPixel = 1;
  const Save save = SaveWith(PCXWriteStream, *source, params);
  ASSERT_TRUE(save.ok);
  const pcx::THeader h = pcx::THeader::Parse(save.bytes.data());
  EXPECT_EQ(h.palette[0], dark);
  EXPECT_EQ(h.palette[1], light);
  EXPECT_EQ(h.bitsPerPixel, 1);
  // Light pixels are the set bits: 1 0 1 0 1, then the padding byte.
  EXPECT_EQ(save.bytes[128], 0xA8);
  // Run-length coding is the default, yet these offsets hold the plain bytes: 0xA8 is 168, below
  // 192, and neither byte repeats, so neither needs a count.
  EXPECT_EQ(save.bytes[129], 0);
}

TEST(PCXWrite, SixteenColoursGoInFourPlanesOfOneBit) {
  auto source = Picture(16);
  TIOParams params;
  params.BitsPerSample = 4;
  params.SamplesPerPixel = 1;
  const Save save = SaveWith(PCXWriteStream, *source, params);
  ASSERT_TRUE(save.ok);
  const pcx::THeader h = pcx::THeader::Parse(save.bytes.data());
  EXPECT_EQ(h.bitsPerPixel, 1);
  EXPECT_EQ(h.planes, 4);
  // (29 + 7) / 8 = 4 bytes for a line of one plane, which is already even.
  EXPECT_EQ(h.bytesPerLine, 4);
  Load back;
  back.Run(ReadPcx, save.bytes);
  EXPECT_EQ(back.params.BitsPerSample, 4);
  EXPECT_EQ(back.params.SamplesPerPixel, 1);
}

// The file has no alpha: colours are blended over white, and the picture keeps its alpha.
TEST(PCXWrite, AlphaIsBlendedOverWhite) {
  auto source = Gradient(6, 2);
  const std::uint8_t alphas[] = {0, 64, 128, 200, 255, 1};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) source->SetAlpha(x, y, alphas[x]);
  // Three samples give a 24-bit file; one gives a palette file, and 12 pixels cannot overfill its
  // palette.
  for (const int samples : {3, 1}) {
    SCOPED_TRACE(samples);
    TIOParams params;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = samples;
    const Save save = SaveWith(PCXWriteStream, *source, params);
    ASSERT_TRUE(save.ok) << save.error.Message;
    Load back;
    back.Run(ReadPcx, save.bytes);
    ASSERT_TRUE(back.ok) << back.error.Message;
    EXPECT_FALSE(back.bitmap.HasAlphaChannel());
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 6; ++x) {
        const TRGB c = source->Pixels(x, y), got = back.bitmap.Pixels(x, y);
        const int a = alphas[x];
        // Left unrounded, so the tolerance of 1 absorbs the writer's rounding: v = 100 with a = 64
        // gives (6400 + 48705) / 255 = 216.1. At a = 0 the result is 255 whatever the colour.
        const auto over = [a](int v) { return (v * a + 255 * (255 - a)) / 255.0; };
        EXPECT_NEAR(got.r, over(c.r), 1.0) << x << "," << y;
        EXPECT_NEAR(got.g, over(c.g), 1.0) << x << "," << y;
        EXPECT_NEAR(got.b, over(c.b), 1.0) << x << "," << y;
      }
  }
  // Checked after both saves: the blending must not reach the caller's bitmap.
  EXPECT_TRUE(source->HasAlphaChannel());
  EXPECT_EQ(source->Alpha(0, 0), 0);
}

TEST(PCXWrite, AnUnsupportedDepthFails) {
  auto source = Gradient(4, 4);
  TIOParams params;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 2;
  const Save save = SaveWith(PCXWriteStream, *source, params);
  EXPECT_FALSE(save.ok);
  EXPECT_EQ(save.error.Status, iosUnsupported);
}

}  // namespace
}  // namespace sw::pcxtest
