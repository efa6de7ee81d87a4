// The row converter of decoded TIFF rows: the target formats, the row lengths, the per-layout
// rules (values computed here from the rule), and libtiff's decoding (through Pillow) of the
// same stored bytes wrapped in a one-strip TIFF.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_color_rules.h"
#include "codecs/tiff/tiff_pack.h"
#include "codecs/tiff/tiff_samples.h"
#include "tests/codecs/tiff/tiff_test_util.h"

namespace sw {
namespace {

using tifftest::Bytes;

// Covers the formats with whole bytes per pixel. sw1g falls to the default and yields 0, so
// callers must handle bilevel rows before they multiply by this, as RowBytesOf and AsPillowMode
// do.
int BytesPerPixel(TSWPixelFormat f) {
  switch (f) {
    case sw8p:
    case sw8g:
      return 1;
    case sw16g:
      return 2;
    case sw24RGB:
      return 3;
    case sw32f:
    case swCMYK:
      return 4;
    case sw48RGB:
      return 6;
    default:
      return 0;
  }
}

// What Convert hands back. Rows follow one another without padding, so row y starts at y *
// rowBytes, and in the alpha plane at y * width. An empty alpha vector means the converter yields
// none.
struct TDecoded {
  TSWPixelFormat format = swNull;
  int rowBytes = 0;
  Bytes pixels;  // rows of rowBytes, top first
  Bytes alpha;   // width per row when the converter yields alpha
};

// Bilevel rows hold eight pixels to a byte and round up, so 9 pixels take 2 bytes. The other
// formats have no row padding: 7 pixels of sw24RGB take 21 bytes.
std::size_t RowBytesOf(TSWPixelFormat f, int width) {
  return f == sw1g ? static_cast<std::size_t>((width + 7) / 8)
                   : static_cast<std::size_t>(width) * BytesPerPixel(f);
}

// All rows of a chunky strip of `height` image rows.
TDecoded Convert(const TTIFFSampleLayout& l, const Bytes& stored, int width, int height) {
  // The target format is known from the layout alone, so the buffers can be sized before a row is
  // converted.
  TTIFFRowConverter conv(l);
  TDecoded d;
  d.format = conv.Format();
  d.rowBytes = static_cast<int>(RowBytesOf(d.format, width));
  // The filler 0xEE makes a byte the converter leaves unwritten show up as a wrong pixel, which a
  // zero fill could hide in dark images.
  d.pixels.assign(static_cast<std::size_t>(d.rowBytes) * height, 0xEE);
  if (conv.HasAlpha()) d.alpha.assign(static_cast<std::size_t>(width) * height, 0xEE);
  // The optional is dereferenced unchecked, so this helper takes only layouts and widths that have
  // a stored row length.
  const std::size_t storedRow = *TIFFStoredRowBytes(l, width);
  const int per = TIFFImageRowsPerStoredRow(l);
  // y counts image rows and s stored rows. They differ for subsampled YCbCr, where one stored row
  // carries several image rows: with 2 per stored row and a height of 9, y runs 0, 2, 4, 6, 8
  // while s runs 0 to 4.
  for (int y = 0, s = 0; y < height; y += per, ++s) {
    std::vector<std::uint8_t*> dst, alpha;
    for (int j = 0; j < per; ++j) {
      // The last stored row may reach below the image. Rows out there get a null destination,
      // which keeps the converter from writing past the end of the pixel buffer.
      const bool inside = y + j < height;
      dst.push_back(inside ? d.pixels.data() + static_cast<std::size_t>(y + j) * d.rowBytes
                           : nullptr);
      // Without alpha the list still has one entry per image row, each of them null, so both lists
      // keep the same length.
      alpha.push_back(inside && !d.alpha.empty()
                          ? d.alpha.data() + static_cast<std::size_t>(y + j) * width
                          : nullptr);
    }
    // The span is cut to the bytes that are left, which lets a test pass truncated data: 4 stored
    // bytes for a row that needs 9 give a span of 4.
    const std::size_t at = static_cast<std::size_t>(s) * storedRow;
    const std::span<const std::uint8_t> row(
        stored.data() + at, std::min(storedRow, stored.size() - std::min(at, stored.size())));
    conv.ConvertRow(row, dst, alpha, width);
  }
  return d;
}

// Sets the four fields that nearly every test varies. The rest keep the defaults of the struct, so
// a test that needs extra samples, planes, signed or float samples or big-endian words sets them
// afterwards.
TTIFFSampleLayout Layout(int photometric, int bits, int spp, bool native = false) {
  TTIFFSampleLayout l;
  l.Photometric = photometric;
  l.BitsPerSample = bits;
  l.SamplesPerPixel = spp;
  l.Native = native;
  return l;
}

// --- formats and row lengths ---------------------------------------------------------------

TEST(TIFFSamples, TargetFormatFollowsTheTableWithAndWithoutNative) {
  // Each row gives the layout first, then the format expected without and with Native. The
  // sampleFormat column uses the TIFF values: 1 unsigned, 2 signed, 3 floating point.
  struct Row {
    int photometric, bits, spp, sampleFormat;
    TSWPixelFormat plain, native;
  } rows[] = {
      {0, 1, 1, 1, sw1g, sw1g},        {1, 1, 1, 1, sw1g, sw1g},
      {2, 1, 1, 1, sw1g, sw1g},        {3, 8, 1, 1, sw24RGB, sw8p},
      {3, 4, 1, 1, sw24RGB, sw8p},     {1, 8, 1, 1, sw24RGB, sw8g},
      {0, 8, 1, 1, sw24RGB, sw8g},     {1, 16, 1, 1, sw24RGB, sw16g},
      {1, 12, 1, 1, sw24RGB, sw16g},   {1, 32, 1, 3, sw32f, sw32f},
      {5, 8, 4, 1, sw24RGB, swCMYK},   {5, 8, 5, 1, sw24RGB, swCMYK},
      {5, 16, 4, 1, sw24RGB, swCMYK},  {2, 16, 3, 1, sw24RGB, sw48RGB},
      {2, 32, 3, 3, sw24RGB, sw48RGB}, {2, 8, 3, 1, sw24RGB, sw24RGB},
      {2, 8, 4, 1, sw24RGB, sw24RGB},  {8, 8, 3, 1, sw24RGB, sw24RGB},
      {6, 8, 3, 1, sw24RGB, sw24RGB},  {2, 16, 1, 1, sw24RGB, sw24RGB},
  };
  // Both questions go to the same layout object with nothing but Native changed, so a difference
  // between the two answers can come from that flag alone.
  for (const Row& r : rows) {
    TTIFFSampleLayout l = Layout(r.photometric, r.bits, r.spp);
    l.SampleFormat = r.sampleFormat;
    SCOPED_TRACE(testing::Message()
                 << "photometric " << r.photometric << ", " << r.spp << " × " << r.bits);
    EXPECT_EQ(TIFFTargetFormat(l), r.plain);
    l.Native = true;
    EXPECT_EQ(TIFFTargetFormat(l), r.native);
  }
  // Float gray rows decode to sw32f either way, as the table shows. The final format is a separate
  // question: without Native the picture still ends up as sw24RGB, so the row format must not be
  // taken for the final one.
  TTIFFSampleLayout floatGray = Layout(1, 32, 1);
  floatGray.SampleFormat = 3;
  EXPECT_EQ(TIFFFinalFormat(floatGray), sw24RGB);
  floatGray.Native = true;
  EXPECT_EQ(TIFFFinalFormat(floatGray), sw32f);
}

TEST(TIFFSamples, UnsupportedLayoutsSayWhy) {
  // Two of the four are refused as built: photometric 9 and 64-bit samples. The other two would be
  // valid, and the lines below spoil them with float samples of 8 bits and a horizontal
  // subsampling of 3. The loop variable is a copy, so the edits stay within one pass.
  for (TTIFFSampleLayout l :
       {Layout(2, 8, 3), Layout(9, 8, 3), Layout(1, 64, 1), Layout(6, 8, 3)}) {
    if (l.Photometric == 2) l.SampleFormat = 3;  // 8-bit float
    if (l.Photometric == 6) l.YCbCrSubH = 3;
    std::string why;
    EXPECT_EQ(TIFFTargetFormat(l, &why), swNull);
    EXPECT_FALSE(why.empty());
    TTIFFRowConverter conv(l);
    // Input and output hold different values, so even a plain copy of the row would change the 7s
    // and fail the comparison.
    Bytes in(64, 1), out(64, 7);
    std::uint8_t* dst = out.data();
    conv.ConvertRow(in, std::span(&dst, 1), {}, 4);  // does nothing
    EXPECT_EQ(out, Bytes(64, 7));
  }
}

TEST(TIFFSamples, StoredRowBytesByLayout) {
  // In a planar layout a stored row belongs to one plane, so 3 pixels of 16 bits take 6 bytes
  // below and not the 18 of the chunky form.
  TTIFFSampleLayout planar = Layout(2, 16, 3);
  planar.Planar = 2;
  TTIFFSampleLayout ycc42 = Layout(6, 8, 3);
  ycc42.YCbCrSubH = 4;
  ycc42.YCbCrSubV = 2;
  TTIFFSampleLayout ycc11 = ycc42;
  ycc11.YCbCrSubH = ycc11.YCbCrSubV = 1;
  // Row lengths are counted in bits and rounded up to a byte: 9 × 1 bit gives 2 bytes, 3 × 2 × 4 =
  // 24 bits gives 3, and 3 × 12 = 36 bits gives 5.
  EXPECT_EQ(TIFFStoredRowBytes(Layout(1, 1, 1), 9), 2u);
  EXPECT_EQ(TIFFStoredRowBytes(Layout(1, 4, 2), 3), 3u);
  EXPECT_EQ(TIFFStoredRowBytes(Layout(1, 12, 1), 3), 5u);
  EXPECT_EQ(TIFFStoredRowBytes(planar, 3), 6u);
  EXPECT_EQ(TIFFStoredRowBytes(ycc42, 37), 100u);  // 10 blocks of 8 Y + Cb + Cr
  EXPECT_EQ(TIFFImageRowsPerStoredRow(ycc42), 2);
  // Without subsampling a block is one pixel of Y, Cb and Cr, so 37 pixels take 37 × 3 = 111 bytes
  // and a stored row is one image row.
  EXPECT_EQ(TIFFStoredRowBytes(ycc11, 37), 111u);
  EXPECT_EQ(TIFFImageRowsPerStoredRow(ycc11), 1);
  // The extreme tag values would mean a row of about 1.15e18 bytes. That and a width of 0 yield an
  // empty optional, so code that takes its values from a file has to test the result before using
  // it.
  EXPECT_FALSE(TIFFStoredRowBytes(Layout(2, 65535, 65535), 2147483647).has_value());
  EXPECT_FALSE(TIFFStoredRowBytes(Layout(2, 8, 3), 0).has_value());
}

// --- the rules, values computed here ----------------------------------------------------------

TEST(TIFFSamples, SubByteGraySpansTheFullRange) {
  struct Case {
    int bits;
    int photometric;
  } cases[] = {{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {4, 0}, {2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, photometric " << c.photometric);
    // The strip is a single row with one pixel per level, so pixel v holds value v and the whole
    // range is tested in one conversion.
    const int levels = 1 << c.bits;
    // Every value once, packed most significant bit first.
    Bytes stored((static_cast<std::size_t>(levels) * c.bits + 7) / 8, 0);
    // Writes the values bit by bit, since 3, 5, 6 and 7 bits straddle byte borders. With 3 bits,
    // value 3 (011) has its middle bit at position 3 × 3 + 1 = 10, which sets 0x20 in byte 1.
    for (int v = 0; v < levels; ++v)
      for (int b = 0; b < c.bits; ++b)
        if ((v >> (c.bits - 1 - b)) & 1) {
          const int bit = v * c.bits + b;
          stored[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        }
    const TDecoded d = Convert(Layout(c.photometric, c.bits, 1, true), stored, levels, 1);
    ASSERT_EQ(d.format, sw8g);
    for (int v = 0; v < levels; ++v) {
      // The largest level must reach 255 exactly, which a plain shift would not give. With 3 bits,
      // value 3 becomes 3 × 255 / 7 = 109.3, so 109. White-is-zero inverts after the scaling: with
      // 2 bits, value 1 gives 85 and then 170.
      int want = static_cast<int>(std::lround(v * 255.0 / (levels - 1)));
      if (c.photometric == 0) want = 255 - want;
      EXPECT_EQ(d.pixels[v], want) << "value " << v;
    }
  }
}

TEST(TIFFSamples, SixteenBitGrayRules) {
  // The order matters to the signed test further down: element 1 is the bit pattern of -32768 and
  // element 2 that of 32767.
  const std::uint16_t values[] = {0x0000, 0x8000, 0x7FFF, 0x1234, 0xFFFF};
  Bytes little, big;
  for (std::uint16_t v : values) {
    little.push_back(static_cast<std::uint8_t>(v));
    little.push_back(static_cast<std::uint8_t>(v >> 8));
    big.push_back(static_cast<std::uint8_t>(v >> 8));
    big.push_back(static_cast<std::uint8_t>(v));
  }
  // sw16g pixels have the low byte first whatever the byte order of the file, so one reader serves
  // the big-endian and the little-endian input.
  const auto word = [](const TDecoded& d, std::size_t x) {
    return d.pixels[2 * x] | d.pixels[2 * x + 1] << 8;
  };
  TTIFFSampleLayout be = Layout(1, 16, 1, true);
  be.BigEndian = true;
  const TDecoded n = Convert(be, big, 5, 1);
  ASSERT_EQ(n.format, sw16g);
  for (std::size_t x = 0; x < 5; ++x) EXPECT_EQ(word(n, x), values[x]);

  // Signed samples are moved up by 0x8000 so that the smallest becomes black, which turns the
  // pattern 0x8000 into 0 and 0x7FFF into 0xFFFF.
  TTIFFSampleLayout sign = Layout(1, 16, 1, true);
  sign.SampleFormat = 2;
  const TDecoded s = Convert(sign, little, 5, 1);
  EXPECT_EQ(word(s, 1), 0);       // -32768 is black
  EXPECT_EQ(word(s, 2), 0xFFFF);  // 32767 is white

  const TDecoded white = Convert(Layout(0, 16, 1, true), little, 5, 1);
  for (std::size_t x = 0; x < 5; ++x) EXPECT_EQ(word(white, x), 0xFFFF - values[x]);

  // Without Native the samples shrink to 8 bits by taking the high byte: 0x1234 gives 0x12.
  // LookAtMolli shifts by 4 instead of 8 and caps the result, so 0x1234 gives 0x123 = 291 and ends
  // at 255.
  const TDecoded rgb = Convert(Layout(1, 16, 1), little, 5, 1);
  ASSERT_EQ(rgb.format, sw24RGB);
  TTIFFSampleLayout molli = Layout(1, 16, 1);
  molli.LookAtMolli = true;
  const TDecoded m = Convert(molli, little, 5, 1);
  for (std::size_t x = 0; x < 5; ++x) {
    EXPECT_EQ(rgb.pixels[3 * x + 1], values[x] >> 8);
    EXPECT_EQ(m.pixels[3 * x + 1], std::min(255, values[x] >> 4));
  }
}

TEST(TIFFSamples, TwelveBitGrayTakesTwoSamplesInThreeBytes) {
  const Bytes stored = {0xAB, 0xCD, 0xEF, 0x12, 0x30};  // 0xABC, 0xDEF, 0x123
  // Three samples fill 36 bits, so the odd last one ends in the middle of byte 4. Native output
  // scales by 16 to use the 16-bit range: 0xABC becomes 0xABC0.
  const TDecoded n = Convert(Layout(1, 12, 1, true), stored, 3, 1);
  const int want[] = {0xABC, 0xDEF, 0x123};
  for (std::size_t x = 0; x < 3; ++x)
    EXPECT_EQ(n.pixels[2 * x] | n.pixels[2 * x + 1] << 8, want[x] * 16);
  // The 8-bit form drops the low four bits instead, so 0xABC becomes 0xAB.
  const TDecoded g = Convert(Layout(1, 12, 1), stored, 3, 1);
  for (std::size_t x = 0; x < 3; ++x) EXPECT_EQ(g.pixels[3 * x], want[x] >> 4);
}

TEST(TIFFSamples, RGBWordAndFloatRules) {
  // 5-5-5: red bits 10..14, green 5..9, blue 0..4, each × 8.
  const std::uint16_t w = (21 << 10) | (9 << 5) | 30;
  // One 16-bit sample holds all three colours, stored here low byte first. The output has blue
  // first, so the expected bytes are 240, 72 and 168.
  const TDecoded p = Convert(
      Layout(2, 16, 1), {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8)}, 1, 1);
  EXPECT_EQ(p.pixels, (Bytes{30 * 8, 9 * 8, 21 * 8}));

  // Float RGB: max(0, f)^0.4547069, × 255 rounded, or × 65535 truncated; big-endian too.
  const float f[] = {0.5f, -1.0f, 2.0f};
  for (bool bigEndian : {false, true}) {
    Bytes stored;
    for (float v : f) {
      // Shifting the bit pattern places the bytes explicitly, so both file orders are built the
      // same way on a host of either byte order.
      const auto u = std::bit_cast<std::uint32_t>(v);
      for (int i = 0; i < 4; ++i)
        stored.push_back(static_cast<std::uint8_t>(u >> (bigEndian ? 24 - 8 * i : 8 * i)));
    }
    TTIFFSampleLayout l = Layout(2, 32, 3);
    l.SampleFormat = 3;
    l.BigEndian = bigEndian;
    // 0.5 raised to this power is about 0.7297, which makes 186 in 8 bits and about 47818 in 16
    // bits. The negative sample ends at 0, and 2.0 is capped at the top of the range.
    const double half = std::pow(0.5, 0.4547069);
    EXPECT_EQ(Convert(l, stored, 1, 1).pixels,
              (Bytes{255, 0, static_cast<std::uint8_t>(std::lround(half * 255))}));
    l.Native = true;
    const TDecoded wide = Convert(l, stored, 1, 1);
    ASSERT_EQ(wide.format, sw48RGB);
    // The 16-bit format keeps red first, unlike sw24RGB: the word at byte 0 comes from the 0.5
    // sample and the word at byte 4 from the 2.0 sample.
    EXPECT_EQ(wide.pixels[0] | wide.pixels[1] << 8, static_cast<int>(half * 65535));
    EXPECT_EQ(wide.pixels[4] | wide.pixels[5] << 8, 65535);
  }
}

TEST(TIFFSamples, FloatGrayTurnsNonFiniteValuesWhite) {
  const float f[] = {0.25f, NAN, INFINITY, -3.0f, 7.0f};
  Bytes stored(sizeof f);
  // The floats go in and come out through memcpy in the byte order of the host, so the values can
  // be compared exactly. Gray floats get no gamma: 0.25 stays 0.25.
  std::memcpy(stored.data(), f, sizeof f);
  TTIFFSampleLayout l = Layout(1, 32, 1);
  l.SampleFormat = 3;
  // NaN and infinity become 1.0 in both modes, so they are replaced even when other values out of
  // range are kept.
  for (bool normalize : {true, false}) {
    l.Normalize32f = normalize;
    const TDecoded d = Convert(l, stored, 5, 1);
    float out[5];
    std::memcpy(out, d.pixels.data(), sizeof out);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], 1.0f);
    // Out-of-range values stay for the normalisation, else they are clamped.
    EXPECT_EQ(out[3], normalize ? -3.0f : 0.0f);
    EXPECT_EQ(out[4], normalize ? 7.0f : 1.0f);
  }
}

TEST(TIFFSamples, PaletteThroughTheColourMap) {
  TTIFFSampleLayout l = Layout(3, 2, 1);
  // A TIFF colour map lists all reds, then all greens, then all blues. With 2 bits there are four
  // of each, so index 1 takes entries 1, 5 and 9, whose high bytes 0x11, 0x12 and 0x13 come out
  // blue first.
  l.ColorMap = {0x0000, 0x1100, 0x2200, 0xFF00,   // red
                0x0100, 0x1200, 0x2300, 0xFE00,   // green
                0x0200, 0x1300, 0x2400, 0xFD00};  // blue
  const Bytes stored = {0b00011011};              // 0, 1, 2, 3
  const TDecoded d = Convert(l, stored, 4, 1);
  EXPECT_EQ(d.pixels, (Bytes{2, 1, 0, 0x13, 0x12, 0x11, 0x24, 0x23, 0x22, 0xFD, 0xFE, 0xFF}));
  // With Native the pixels stay indices, unpacked from 2 bits to a byte each, and the colours have
  // to be fetched from Palette(). TRGB is written blue first as well, which puts 0xFD from the
  // blue part in front.
  l.Native = true;
  const TDecoded idx = Convert(l, stored, 4, 1);
  EXPECT_EQ(idx.format, sw8p);
  EXPECT_EQ(idx.pixels, (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(TTIFFRowConverter(l).Palette()[3], (TRGB{0xFD, 0xFE, 0xFF}));

  // A colour map of 8-bit values (every entry below 256) is taken as it is.
  TTIFFSampleLayout eight = Layout(3, 1, 1);
  // Taking high bytes here would turn the whole map into black. Index 0 has red 10, green 20 and
  // blue 30, hence 30, 20, 10 in the output.
  eight.ColorMap = {10, 200, 20, 210, 30, 220};
  EXPECT_EQ(Convert(eight, {0b01000000}, 2, 1).pixels, (Bytes{30, 20, 10, 220, 210, 200}));
}

TEST(TIFFSamples, CMYKIntoInvertedInksOrColour) {
  const Bytes stored = {10, 20, 30, 40, 99, 250, 0, 255, 128, 7};
  // Each pixel has five samples, four inks and an alpha. swCMYK stores the inks inverted, so 10
  // becomes 245, while the alpha is passed on as it is.
  TTIFFSampleLayout l = Layout(5, 8, 5, true);
  l.ExtraSamples = 1;
  l.ExtraSampleKind = 2;
  const TDecoded n = Convert(l, stored, 2, 1);
  EXPECT_EQ(n.pixels, (Bytes{245, 235, 225, 215, 5, 255, 0, 127}));
  EXPECT_EQ(n.alpha, (Bytes{99, 7}));
  l.Native = false;
  const TDecoded c = Convert(l, stored, 2, 1);
  // CMYKToRGB takes the inverted inks, so the colour path must give the same result as converting
  // the native output of the same pixel.
  const TRGB a = CMYKToRGB({245, 235, 225, 215}), b = CMYKToRGB({5, 255, 0, 127});
  EXPECT_EQ(c.pixels, (Bytes{a.b, a.g, a.r, b.b, b.g, b.r}));

  // 16 bits: the high byte of each (big-endian) word.
  TTIFFSampleLayout w = Layout(5, 16, 4, true);
  w.BigEndian = true;
  // An ink of bytes 10, 1 counts as 10 and becomes 245. The low bytes are small and distinct, so
  // picking the wrong byte of a word would show at once.
  EXPECT_EQ(Convert(w, {10, 1, 20, 2, 30, 3, 40, 4}, 1, 1).pixels, (Bytes{245, 235, 225, 215}));
}

TEST(TIFFSamples, CIELabGivesThePerPixelRuleForEveryInput) {
  // The converter encodes through tables of its own; every (L, a, b) must give LabToRGB's bytes.
  TTIFFRowConverter conv(Layout(8, 8, 3));
  ASSERT_EQ(conv.Format(), sw24RGB);
  // One row of 65536 pixels holds each pair of a and b once, and the outer loop adds the 256
  // values of L. The pixel index carries the pair: 0x8001 means a = -128 and b = 1.
  constexpr int width = 65536;
  Bytes stored(std::size_t{3} * width), row(std::size_t{3} * width);
  std::uint8_t* dst = row.data();
  int mismatches = 0;
  for (int l = 0; l < 256; ++l) {
    for (std::ptrdiff_t i = 0; i < width; ++i) {
      stored[3 * i] = static_cast<std::uint8_t>(l);
      stored[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
      stored[3 * i + 2] = static_cast<std::uint8_t>(i);
    }
    // The same converter serves all 256 rows, so its tables are built once. The empty list stands
    // for no alpha rows.
    conv.ConvertRow(stored, std::span(&dst, 1), {}, width);
    for (std::ptrdiff_t i = 0; i < width; ++i) {
      const TRGB want =
          LabToRGB(TCIELab{static_cast<std::uint8_t>(l), static_cast<std::int8_t>(i >> 8),
                           static_cast<std::int8_t>(i)});
      TRGB got;
      // Copying three bytes into a TRGB relies on its members lying in the order of an sw24RGB
      // pixel, blue first.
      std::memcpy(&got, row.data() + 3 * i, 3);
      if (got.r != want.r || got.g != want.g || got.b != want.b) {
        // Only the first five mismatches are reported in detail, since an error in a table could
        // otherwise produce millions of messages. The total is checked after the loops.
        if (++mismatches <= 5)
          ADD_FAILURE() << "L " << l << " a " << (i >> 8) << " b " << (i & 255);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(TIFFSamples, AlphaSamples) {
  // Unassociated alpha as it is; associated alpha divided out of the colour.
  const Bytes stored = {100, 50, 25, 128, 10, 20, 30, 0, 200, 100, 0, 255};
  // The three pixels have alpha 128, 0 and 255: a real division, the case that cannot be divided,
  // and the one that must leave the colour as it was.
  TTIFFSampleLayout l = Layout(2, 8, 4);
  l.ExtraSamples = 1;
  l.ExtraSampleKind = 2;
  TDecoded d = Convert(l, stored, 3, 1);
  EXPECT_EQ(d.pixels, (Bytes{25, 50, 100, 30, 20, 10, 0, 100, 200}));
  EXPECT_EQ(d.alpha, (Bytes{128, 0, 255}));
  l.ExtraSampleKind = 1;
  d = Convert(l, stored, 3, 1);
  // The rounded division, which must not be called with alpha 0. For colour 25 and alpha 128 it
  // gives (6375 + 64) / 128 = 50. The pixel with alpha 0 is therefore expected as plain zeros.
  const auto un = [](int c, int a) {
    return static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
  };
  EXPECT_EQ(d.pixels, (Bytes{un(25, 128), un(50, 128), un(100, 128), 0, 0, 0, 0, 100, 200}));
  l.AlphaWanted = false;
  EXPECT_FALSE(TTIFFRowConverter(l).HasAlpha());

  // Gray with a second 8-bit sample, even without ExtraSamples; palette with an alpha sample.
  d = Convert(Layout(1, 8, 2), {7, 200, 9, 100}, 2, 1);
  EXPECT_EQ(d.pixels, (Bytes{7, 7, 7, 9, 9, 9}));
  EXPECT_EQ(d.alpha, (Bytes{200, 100}));
  TTIFFSampleLayout pa = Layout(3, 8, 2);
  pa.ExtraSamples = 1;
  pa.ExtraSampleKind = 2;
  // The map needs three runs of 256 entries for 8-bit indices. It can be all black because nothing
  // but the alpha is compared.
  pa.ColorMap.assign(std::size_t{3} * 256, 0);
  d = Convert(pa, {1, 60}, 1, 1);
  EXPECT_EQ(d.alpha, (Bytes{60}));
}

TEST(TIFFSamples, AssociatedAlphaDividesOutForEveryValueAndAlpha) {
  // The converter divides through a reciprocal table; every (colour, alpha) pair must give the
  // rounded quotient (c × 255 + a / 2) / a, at most 255, and 0 where alpha is 0.
  TTIFFSampleLayout l = Layout(2, 8, 4);
  l.ExtraSamples = 1;
  l.ExtraSampleKind = 1;
  constexpr int width = 65536;
  Bytes stored(std::size_t{4} * width);
  // The low byte of the index is the colour and the high byte the alpha, so one row covers the
  // 65536 pairs. Green gets the opposite value, which would expose channels being mixed up.
  for (std::ptrdiff_t i = 0; i < width; ++i) {
    const std::uint8_t c = static_cast<std::uint8_t>(i), a = static_cast<std::uint8_t>(i >> 8);
    stored[4 * i] = c;
    stored[4 * i + 1] = static_cast<std::uint8_t>(255 - c);
    stored[4 * i + 2] = c;
    stored[4 * i + 3] = a;
  }
  const TDecoded d = Convert(l, stored, width, 1);
  // The loop below indexes the alpha plane, so a missing or short plane has to stop the test here.
  ASSERT_EQ(d.alpha.size(), std::size_t{width});
  int mismatches = 0;
  for (std::ptrdiff_t i = 0; i < width; ++i) {
    const unsigned a = static_cast<unsigned>(i >> 8);
    // For index 0x8032 the colour is 50 and the alpha 128: red and blue give (12750 + 64) / 128 =
    // 100, while green, 205, gives 408 and is capped at 255.
    const auto rule = [a](unsigned c) {
      return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a);
    };
    const unsigned c = static_cast<unsigned>(i & 255);
    if (d.pixels[3 * i + 2] != rule(c) || d.pixels[3 * i + 1] != rule(255 - c) ||
        d.pixels[3 * i] != rule(c) || d.alpha[i] != a) {
      if (++mismatches <= 5) ADD_FAILURE() << "colour " << c << " alpha " << a;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(TIFFSamples, PlanarRowsMatchTheirChunkyForm) {
  std::mt19937 rng(5);
  // The last field is the number of extra samples. Where it is 1, the last sample of the pixel is
  // an unassociated alpha and must arrive in the alpha row.
  struct Case {
    int photometric, bits, spp, extra;
  } cases[] = {{2, 8, 3, 0}, {2, 16, 3, 0}, {5, 8, 4, 0}, {5, 8, 5, 1}, {1, 8, 2, 1}, {2, 8, 4, 1}};
  const int width = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "photometric " << c.photometric << ", " << c.spp << " × " << c.bits);
    TTIFFSampleLayout l = Layout(c.photometric, c.bits, c.spp);
    l.ExtraSamples = c.extra;
    l.ExtraSampleKind = c.extra ? 2 : 0;
    const int bytes = c.bits / 8;
    Bytes chunky(static_cast<std::size_t>(width) * c.spp * bytes);
    for (auto& b : chunky) b = static_cast<std::uint8_t>(rng());
    std::vector<Bytes> planes(static_cast<std::size_t>(c.spp));
    // Deals the chunky row out into one row per plane, keeping the bytes of a sample together. For
    // 16-bit RGB, sample 2 of pixel 1 starts at byte (1 × 3 + 2) × 2 = 10.
    for (int x = 0; x < width; ++x)
      for (int s = 0; s < c.spp; ++s)
        for (int k = 0; k < bytes; ++k)
          planes[s].push_back(chunky[(static_cast<std::size_t>(x) * c.spp + s) * bytes + k]);
    // The reference has to be converted before Planar is changed, because from then on the layout
    // describes the separate planes.
    const TDecoded want = Convert(l, chunky, width, 1);
    l.Planar = 2;
    TTIFFRowConverter conv(l);
    ASSERT_TRUE(TIFFIsPlanarLayout(l));
    ASSERT_EQ(TIFFStoredRowBytes(l, width), static_cast<std::size_t>(width * bytes));
    std::vector<std::span<const std::uint8_t>> spans(planes.begin(), planes.end());
    Bytes out(want.pixels.size(), 0xEE), alpha(want.alpha.size(), 0xEE);
    // The one-row form takes a null alpha pointer when the layout has no alpha. Both outputs are
    // prefilled with 0xEE, so bytes left unwritten fail the comparison.
    conv.ConvertPlanarRow(spans, out.data(), alpha.empty() ? nullptr : alpha.data(), width);
    EXPECT_EQ(out, want.pixels);
    EXPECT_EQ(alpha, want.alpha);
  }
}

TEST(TIFFSamples, ShortRowsReadAsZeros) {
  // Cut data: the part of the row that is there converts, the rest reads as zero samples.
  const TDecoded d = Convert(Layout(2, 8, 3), {1, 2, 3, 4}, 3, 1);
  // Three pixels need 9 bytes and 4 are there. The fourth is the red of the second pixel, which
  // comes out as 0, 0, 4.
  EXPECT_EQ(d.pixels, (Bytes{3, 2, 1, 0, 0, 4, 0, 0, 0}));
  TTIFFSampleLayout ycc = Layout(6, 8, 3);
  // With no data at all, the conversion must still run through. Only the size is checked: 2 rows
  // of 5 pixels at 3 bytes each make 30.
  const TDecoded y = Convert(ycc, {}, 5, 2);
  EXPECT_EQ(y.pixels.size(), 30u);
}

// Every way this machine has, at every length around the shuffles' 16-pixel steps, on rows
// of their own size (the sanitizer build sees a read past them).
TEST(TIFFSamples, RedAndBlueSwapEveryWay) {
  for (int way : {0, 1}) {
    for (std::size_t pixels = 0; pixels <= 70; ++pixels) {
      auto row = std::make_unique<std::uint8_t[]>(3 * pixels);
      Bytes expected(3 * pixels);
      // A row has at most 210 bytes, and multiples of 7 do not repeat modulo 256 within that
      // length. All bytes of a row differ, so one that lands in the wrong place cannot go
      // unnoticed.
      for (std::size_t i = 0; i < expected.size(); ++i)
        row[i] = expected[i] = static_cast<std::uint8_t>(i * 7 + 1);
      for (std::size_t i = 0; i < pixels; ++i) std::swap(expected[3 * i], expected[3 * i + 2]);
      // A false result means this machine lacks the way asked for. The break ends the lengths for
      // this way only, and the outer loop goes on to the next.
      if (!SwapRedBlueBy(way, row.get(), pixels)) break;
      ASSERT_EQ(Bytes(row.get(), row.get() + 3 * pixels), expected)
          << "way " << way << ", " << pixels << " pixels";
    }
  }
}

// The layouts whose rows are decoded into the bitmap and converted there give what the
// conversion from a separate row gives, at every width around the wide loops' steps; the
// others are never converted in place.
TEST(TIFFSamples, RowsConvertedInPlaceEqualConvertedRows) {
  // inPlace is the expected answer of ConvertsInPlace. In the cases marked true a pixel takes as
  // much room stored as converted, so the row fits over itself.
  struct TCase {
    TTIFFSampleLayout layout;
    bool inPlace;
  };
  TTIFFSampleLayout rgba = Layout(2, 8, 4);
  rgba.ExtraSamples = 1;
  rgba.ExtraSampleKind = 2;
  TTIFFSampleLayout planar = Layout(2, 8, 3);
  planar.Planar = 2;
  const std::vector<TCase> cases = {
      {Layout(2, 8, 3), true},
      {Layout(1, 8, 1, true), true},
      {Layout(0, 8, 1, true), true},
      {Layout(1, 1, 1), true},
      {Layout(0, 1, 1), true},
      {Layout(1, 8, 1), false},  // gray into RGB
      {rgba, false},
      {planar, false},
      {Layout(2, 16, 3), false},
  };
  for (const TCase& c : cases) {
    const TTIFFRowConverter converter(c.layout);
    SCOPED_TRACE("photometric " + std::to_string(c.layout.Photometric) + ", " +
                 std::to_string(c.layout.SamplesPerPixel) + " x " +
                 std::to_string(c.layout.BitsPerSample) + " bits");
    ASSERT_EQ(converter.ConvertsInPlace(), c.inPlace);
    if (!c.inPlace) continue;
    for (int width = 1; width <= 70; ++width) {
      // Seeding with the width makes a failing width reproducible on its own, whatever ran before
      // it.
      std::mt19937 random(static_cast<unsigned>(width));
      Bytes stored(*TIFFStoredRowBytes(c.layout, width));
      for (std::uint8_t& b : stored) b = static_cast<std::uint8_t>(random());
      // The reference comes from the ordinary path with a separate destination, so this test ties
      // the two paths together and leaves the pixel rules to the tests above.
      const TDecoded expected = Convert(c.layout, stored, width, 1);
      Bytes row = stored;
      row.push_back(0x5A);  // past the row: left alone
      converter.ConvertInPlace(row.data(), width);
      EXPECT_EQ(row.back(), 0x5A) << width;
      // The guard byte has to go before the comparison, which covers the whole vector and so also
      // checks that both rows have the same length.
      row.pop_back();
      ASSERT_EQ(row, expected.pixels) << width;
    }
  }
}

TEST(TIFFSamples, AnyLayoutAndRowLengthStaysInsideItsBuffers) {
  // Tag values as a hostile file may set them, rows cut anywhere: the converter writes only
  // the destination row of its format and reads only the row it was given (checked under the
  // address sanitizer).
  std::mt19937 rng(77);
  const int photometrics[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 32844};
  for (int i = 0; i < 3000; ++i) {
    // The ranges include values no valid file has, such as 0 bits, 0 samples, a subsampling of 0
    // and colour maps shorter than the palette needs.
    TTIFFSampleLayout l;
    l.Photometric = photometrics[rng() % std::size(photometrics)];
    l.BitsPerSample = static_cast<int>(rng() % 34);
    l.SamplesPerPixel = static_cast<int>(rng() % 7);
    l.SampleFormat = 1 + static_cast<int>(rng() % 3);
    l.Planar = 1 + static_cast<int>(rng() % 2);
    l.BigEndian = rng() % 2;
    l.ExtraSamples = static_cast<int>(rng() % 3);
    l.ExtraSampleKind = static_cast<int>(rng() % 3);
    l.Native = rng() % 2;
    l.YCbCrSubH = static_cast<int>(rng() % 6);
    l.YCbCrSubV = static_cast<int>(rng() % 6);
    l.ColorMap.resize(rng() % 900);
    const int width = 1 + static_cast<int>(rng() % 40);
    const auto need = TIFFStoredRowBytes(l, width);
    TTIFFRowConverter conv(l);
    // A layout with no target format or no row length is skipped, since the buffers below are
    // sized from both.
    if (conv.Format() == swNull || !need) continue;
    const std::size_t rowBytes = RowBytesOf(conv.Format(), width);
    const int per = TIFFImageRowsPerStoredRow(l);
    // Each destination row is an allocation of its own with exactly the size of the format, so a
    // write past its end falls outside the block and is not hidden in the next row.
    std::vector<Bytes> rows(static_cast<std::size_t>(per), Bytes(rowBytes)),
        alphas(static_cast<std::size_t>(per), Bytes(static_cast<std::size_t>(width)));
    std::vector<std::uint8_t*> dst, alpha;
    for (int j = 0; j < per; ++j) {
      // Where a stored row carries several image rows, the last gets a null destination, as it
      // does at the lower edge of an image with an incomplete last block.
      dst.push_back(j == per - 1 && per > 1 ? nullptr : rows[j].data());
      alpha.push_back(alphas[j].data());
    }
    // The length runs from 0 to 7 bytes more than needed, so empty, cut, exact and overlong rows
    // all can occur.
    Bytes stored(rng() % (*need + 8));
    for (auto& b : stored) b = static_cast<std::uint8_t>(rng());
    conv.ConvertRow(stored, dst, alpha, width);
    // Planar layouts have been through ConvertRow as well by now. Here each plane gets a length of
    // its own, so one plane may end before the others.
    if (TIFFIsPlanarLayout(l)) {
      std::vector<Bytes> planes(static_cast<std::size_t>(TIFFPlaneCount(l)));
      for (auto& p : planes) p.assign(rng() % (*need + 4), 0x55);
      std::vector<std::span<const std::uint8_t>> spans(planes.begin(), planes.end());
      conv.ConvertPlanarRow(spans, rows[0].data(), alphas[0].data(), width);
    }
  }
}

// --- against libtiff ----------------------------------------------------------------------------

struct TPillowCase {
  // One comparison with libtiff: the tags of the file to build, the layout given to our converter,
  // and the largest difference allowed per byte. A tolerance other than 0 needs its reason in why,
  // which is printed on failure.
  const char* name;
  int photometric, bits, spp;
  int extraKind;  // 0 none, 1 associated, 2 unassociated
  bool bigEndian;
  int subH, subV;
  bool native;
  const char* mode;  // what Pillow converts to for the comparison (I;16B: as decoded)
  int tolerance;
  const char* why;  // of a tolerance
};

Bytes RandomStrip(std::mt19937& rng, const TTIFFSampleLayout& l, int width, int height) {
  // Rounds up to whole stored rows: 9 image rows at 2 per stored row need 5, and the last of them
  // is half used.
  const std::size_t rows = static_cast<std::size_t>((height + TIFFImageRowsPerStoredRow(l) - 1) /
                                                    TIFFImageRowsPerStoredRow(l));
  Bytes b(*TIFFStoredRowBytes(l, width) * rows);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

// Our converted pixels in Pillow's layout for the case's mode.
Bytes AsPillowMode(const TDecoded& d, const char* mode, int width, int height) {
  // Bilevel is tested first, because BytesPerPixel gives 0 for it. sw24RGB goes from blue-first to
  // red-first order, with the alpha woven in for RGBA, and formats without a rule of their own are
  // copied as they are.
  const std::string m = mode;
  Bytes out;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = d.pixels.data() + static_cast<std::size_t>(y) * d.rowBytes;
    for (std::ptrdiff_t x = 0; x < width; ++x) {
      if (d.format == sw1g) {
        out.push_back((row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0);
      } else if (d.format == sw24RGB && (m == "RGB" || m == "RGBA")) {
        out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        if (m == "RGBA") out.push_back(d.alpha[static_cast<std::size_t>(y) * width + x]);
      } else if (m == "I;16B") {  // Pillow keeps the file's word order
        out.insert(out.end(), {row[2 * x + 1], row[2 * x]});
      } else if (d.format == swCMYK) {
        // swCMYK holds inverted inks and Pillow shows them as in the file, so the inversion is
        // undone.
        for (int s = 0; s < 4; ++s) out.push_back(static_cast<std::uint8_t>(255 - row[4 * x + s]));
      } else {
        const int n = BytesPerPixel(d.format);
        out.insert(out.end(), row + n * x, row + n * (x + 1));
      }
    }
  }
  return out;
}

TEST(TIFFSamples, ConvertedRowsMatchLibtiff) {
  const TPillowCase cases[] = {
      {"bilevel black-is-zero", 1, 1, 1, 0, false, 1, 1, false, "L", 0, ""},
      {"bilevel white-is-zero", 0, 1, 1, 0, false, 1, 1, false, "L", 0, ""},
      {"gray 2-bit", 1, 2, 1, 0, false, 1, 1, true, "L", 0, ""},
      {"gray 4-bit", 1, 4, 1, 0, false, 1, 1, true, "L", 0, ""},
      {"gray 8-bit white-is-zero", 0, 8, 1, 0, false, 1, 1, true, "L", 0, ""},
      {"gray 16-bit big-endian", 1, 16, 1, 0, true, 1, 1, true, "I;16B", 0, ""},
      {"gray + alpha", 1, 8, 2, 2, false, 1, 1, false, "RGBA", 0, ""},
      {"palette 4-bit", 3, 4, 1, 0, false, 1, 1, false, "RGB", 0, ""},
      {"palette 8-bit", 3, 8, 1, 0, true, 1, 1, true, "P", 0, ""},
      {"RGB 8-bit", 2, 8, 3, 0, false, 1, 1, false, "RGB", 0, ""},
      {"RGB 16-bit big-endian", 2, 16, 3, 0, true, 1, 1, false, "RGB", 0, ""},
      {"RGBA unassociated", 2, 8, 4, 2, false, 1, 1, false, "RGBA", 0, ""},
      {"RGBA associated", 2, 8, 4, 1, false, 1, 1, false, "RGBA", 1,
       "libtiff truncates when it divides the alpha out, we round"},
      {"CMYK", 5, 8, 4, 0, false, 1, 1, true, "CMYK", 0, ""},
      {"CMYK to colour", 5, 8, 4, 0, false, 1, 1, false, "RGB", 1,
       "Pillow rounds (255 − c)(255 − k)/255, the bitmap's conversion truncates"},
      {"YCbCr 1x1", 6, 8, 3, 0, false, 1, 1, false, "RGB", 0, ""},
      {"YCbCr 2x1", 6, 8, 3, 0, false, 2, 1, false, "RGB", 0, ""},
      {"YCbCr 2x2", 6, 8, 3, 0, false, 2, 2, false, "RGB", 0, ""},
      {"YCbCr 4x1", 6, 8, 3, 0, false, 4, 1, false, "RGB", 0, ""},
      {"YCbCr 4x2", 6, 8, 3, 0, false, 4, 2, false, "RGB", 0, ""},
  };
  test::TTempDir dir("tiff-samples");
  std::mt19937 rng(14);
  // Neither size is a multiple of the block sizes: 37 pixels end inside a byte of bilevel data and
  // inside a 4-pixel chroma block, and 9 rows end inside a block of 2. The edges are thus part of
  // each comparison that has blocks.
  const int width = 37, height = 9;
  for (const TPillowCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTIFFSampleLayout l = Layout(c.photometric, c.bits, c.spp, c.native);
    l.BigEndian = c.bigEndian;
    l.YCbCrSubH = c.subH;
    l.YCbCrSubV = c.subV;
    // The builder and the layout get the same byte order and the same tag values. If they
    // differed, the two decoders would be reading different images.
    tifftest::TTIFFBuilder tiff(c.bigEndian);
    tiff.Page(width, height, c.bits, c.spp, c.photometric);
    // Tag 338 is ExtraSamples, with 1 for associated and 2 for unassociated alpha. Tags 530 and
    // 320 below are the YCbCr subsampling and the colour map.
    if (c.extraKind) {
      l.ExtraSamples = 1;
      l.ExtraSampleKind = c.extraKind;
      tiff.Short(338, {static_cast<std::uint32_t>(c.extraKind)});
    }
    if (c.photometric == 6) {
      tiff.Short(530, {static_cast<std::uint32_t>(c.subH), static_cast<std::uint32_t>(c.subV)});
    }
    if (c.photometric == 3) {
      const std::size_t n = std::size_t{1} << c.bits;
      // Setting bit 8 keeps the entries at 256 or more. A map with only smaller ones would count
      // as 8-bit values and be used without taking the high byte.
      for (std::size_t i = 0; i < 3 * n; ++i)
        l.ColorMap.push_back(static_cast<std::uint16_t>(rng()) | 0x100);
      tiff.Short(320, {l.ColorMap.begin(), l.ColorMap.end()});
    }
    const Bytes strip = RandomStrip(rng, l, width, height);
    const std::string path = dir.File("case.tif");
    tifftest::WriteFileBytes(path, tiff.Build(strip));
    const Bytes want = tifftest::PillowPixels(dir, path, c.mode);
    ASSERT_FALSE(want.empty()) << "Pillow could not decode the case";
    const TDecoded d = Convert(l, strip, width, height);
    const Bytes got = AsPillowMode(d, c.mode, width, height);
    // Must hold before the loop, which indexes both vectors by the length of ours.
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    std::size_t at = 0;
    // Keeps just the largest difference and where it first occurs, so a failing case gives one
    // message and not one per byte.
    for (std::size_t i = 0; i < got.size(); ++i) {
      const int diff = std::abs(got[i] - want[i]);
      if (diff > worst) worst = diff, at = i;
    }
    EXPECT_LE(worst, c.tolerance) << "byte " << at << ": ours " << int(got[at]) << ", libtiff "
                                  << int(want[at]) << " " << c.why;
  }
}

TEST(TIFFSamples, FloatAndLabMatchPillow) {
  test::TTempDir dir("tiff-samples");
  std::mt19937 rng(3);
  const int width = 11, height = 3;
  {
    // The range goes beyond 0 to 1 on both sides, so the clamping is exercised as well as the
    // plain copy.
    std::uniform_real_distribution<float> value(-0.5f, 1.5f);
    Bytes strip;
    for (int i = 0; i < width * height; ++i) {
      const auto u = std::bit_cast<std::uint32_t>(value(rng));
      for (int k = 0; k < 4; ++k) strip.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
    }
    tifftest::TTIFFBuilder tiff;
    tiff.Page(width, height, 32, 1, 1);
    // Tag 339 is SampleFormat, and 3 marks the samples as floating point. Without it the same 32
    // bits would count as integers.
    tiff.Short(339, {3});
    tifftest::WriteFileBytes(dir.File("f.tif"), tiff.Build(strip));
    const Bytes want = tifftest::PillowPixels(dir, dir.File("f.tif"), "F");
    ASSERT_EQ(want.size(), strip.size());
    TTIFFSampleLayout l = Layout(1, 32, 1);
    l.SampleFormat = 3;
    // With normalisation on, values out of range would be kept for a later step. Off, our
    // converter clamps them, so the raw floats from Pillow are clamped before comparing.
    l.Normalize32f = false;
    const TDecoded d = Convert(l, strip, width, height);
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(width) * height; ++i) {
      float ours, theirs;
      std::memcpy(&ours, d.pixels.data() + 4 * i, 4);
      std::memcpy(&theirs, want.data() + 4 * i, 4);
      EXPECT_EQ(ours, std::clamp(theirs, 0.0f, 1.0f));
    }
  }
  {
    Bytes strip(static_cast<std::size_t>(width) * height * 3);
    for (auto& b : strip) b = static_cast<std::uint8_t>(rng());
    tifftest::TTIFFBuilder tiff;
    tiff.Page(width, height, 8, 3, 8);
    tifftest::WriteFileBytes(dir.File("lab.tif"), tiff.Build(strip));
    // Pillow's LAB bytes hold a and b as signed bytes, as the file does.
    const Bytes lab = tifftest::PillowPixels(dir, dir.File("lab.tif"), "LAB");
    ASSERT_EQ(lab.size(), strip.size());
    const TDecoded d = Convert(Layout(8, 8, 3), strip, width, height);
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(width) * height; ++i) {
      // The expected colour is computed from the bytes Pillow read, so this checks the sample
      // order and the signs. The first byte is unsigned, the other two signed.
      const TRGB want = LabToRGB(TCIELab{lab[3 * i], static_cast<std::int8_t>(lab[3 * i + 1]),
                                         static_cast<std::int8_t>(lab[3 * i + 2])});
      EXPECT_EQ(d.pixels[3 * i], want.b);
      EXPECT_EQ(d.pixels[3 * i + 1], want.g);
      EXPECT_EQ(d.pixels[3 * i + 2], want.r);
    }
  }
}

// --- writing: packed rows read back in libtiff and in our converter
// ---------------------------------

// A bitmap of the format with few distinct colours (so that palette writes keep them exactly),
// and what libtiff should decode from it in the Pillow mode given.
struct TPackCase {
  // The photometric and bits fields are what the test asks of TIFFPackLayoutFor. Bits matters for
  // the palette cases, which ask for 4 or 8, and is 0 elsewhere.
  const char* name;
  TSWPixelFormat format;
  int photometric, bits;
  bool alpha;
  const char* mode;
};

// Fills the bitmap with a pattern that depends on both x and y, so shifted columns and swapped
// rows show. The result is the same in each run.
void FillPattern(TSWBitmap& bmp) {
  const int w = bmp.Width();
  for (int y = 0; y < bmp.Height(); ++y) {
    std::uint8_t* row = bmp.ScanLine(y);
    const int rowLevel = y * 91;
    for (std::ptrdiff_t x = 0; x < w; ++x) {
      const int v = static_cast<int>((x * 37 + rowLevel) % 256);
      switch (bmp.PixelFormat()) {
        // Bits are both set and cleared, so the pattern does not depend on what the new bitmap
        // contained.
        case sw1g:
          if ((x + y) % 3 == 0)
            row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
          else
            row[x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
          break;
        case sw8g:
        case sw8p:
          // Indices stay below 16 so that the same bitmap can also be written as a 4-bit palette.
          row[x] = static_cast<std::uint8_t>(bmp.PixelFormat() == sw8p ? v % 16 : v);
          break;
        case sw16g:
          // The low byte is three times the high one, so the two differ for nearly all values and
          // an exchange of them would be seen.
          row[2 * x] = static_cast<std::uint8_t>(v * 3);
          row[2 * x + 1] = static_cast<std::uint8_t>(v);
          break;
        case sw24RGB: {
          // Eight colours, in pure levels so that CMYK and back stay exact.
          const int c = static_cast<int>((x / 3 + y) % 8);
          row[3 * x] = c & 1 ? 255 : 0;
          row[3 * x + 1] = c & 2 ? 255 : 0;
          row[3 * x + 2] = c & 4 ? 255 : 0;
          break;
        }
        case swCMYK:
          for (int s = 0; s < 4; ++s) row[4 * x + s] = static_cast<std::uint8_t>(v + 50 * s);
          break;
        case sw48RGB:
          for (int s = 0; s < 6; ++s) row[6 * x + s] = static_cast<std::uint8_t>(v + 31 * s);
          break;
        default:
          break;
      }
    }
  }
  // The palette is set once, after the rows. The three channels follow different formulas, so
  // exchanged channels show: entry 1 has blue 16, green 254 and red 5.
  if (bmp.PixelFormat() == sw8p)
    for (int i = 0; i < 256; ++i)
      bmp.SetPalette(i, TRGB{static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i),
                             static_cast<std::uint8_t>(i * 5)});
}

// The bitmap as the Pillow mode shows it.
Bytes Expected(const TSWBitmap& bmp, const std::string& mode) {
  Bytes out;
  // May be null for a bitmap without alpha. It is used in RGBA mode only, so that mode must go
  // with a bitmap that has the channel.
  const TSWBitmap* alpha = bmp.GetAlphaChannelOpt();
  for (int y = 0; y < bmp.Height(); ++y) {
    const std::uint8_t* row = bmp.ScanLine(y);
    for (std::ptrdiff_t x = 0; x < bmp.Width(); ++x) {
      switch (bmp.PixelFormat()) {
        case sw1g:
          out.push_back((row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0);
          break;
        case sw8g:
          out.push_back(row[x]);
          break;
        // The pixel is looked up in the palette, because the palette cases are compared as RGB.
        // What counts is the colour, not the index in the file.
        case sw8p: {
          const TRGB c = bmp.Palette(row[x]);
          out.insert(out.end(), {c.r, c.g, c.b});
          break;
        }
        case sw16g:
          // Low byte first, which is the order of both sw16g and Pillow's I;16, so nothing is
          // exchanged here.
          out.insert(out.end(), {row[2 * x], row[2 * x + 1]});
          break;
        case swCMYK:
          for (int s = 0; s < 4; ++s)
            out.push_back(static_cast<std::uint8_t>(255 - row[4 * x + s]));
          break;
        case sw48RGB:
          // Pillow shows 16-bit RGB by the high bytes.
          out.insert(out.end(), {row[6 * x + 1], row[6 * x + 3], row[6 * x + 5]});
          break;
        case sw24RGB: {
          const TRGB c{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
          // RGBToCMYK gives inverted inks, as swCMYK stores them, while the file and Pillow have
          // plain ones, hence the 255 minus each.
          if (mode == "CMYK") {
            const TCMYK k = RGBToCMYK(c);
            out.insert(
                out.end(),
                {static_cast<std::uint8_t>(255 - k.c), static_cast<std::uint8_t>(255 - k.m),
                 static_cast<std::uint8_t>(255 - k.y), static_cast<std::uint8_t>(255 - k.k)});
          } else if (mode == "L") {
            // The gray weights come from the settings, so the expected value has to use the same
            // ones as the packer.
            out.push_back(Gray8(c, TGrayCoefs::FromSettings()));
          } else {
            out.insert(out.end(), {c.r, c.g, c.b});
            if (mode == "RGBA") out.push_back(alpha->ScanLine(y)[x]);
          }
          break;
        }
        default:
          break;
      }
    }
  }
  return out;
}

TEST(TIFFPack, PackedRowsDecodeInLibtiffToTheBitmap) {
  const TPackCase cases[] = {
      {"bilevel", sw1g, 1, 0, false, "L"},
      {"bilevel white-is-zero", sw1g, 0, 0, false, "L"},
      {"gray", sw8g, 1, 0, false, "L"},
      {"palette 4-bit", sw8p, 3, 4, false, "RGB"},
      {"palette 8-bit", sw8p, 3, 8, false, "RGB"},
      {"gray 16-bit", sw16g, 1, 0, false, "I;16"},
      {"RGB", sw24RGB, 2, 0, false, "RGB"},
      {"RGB with alpha", sw24RGB, 2, 0, true, "RGBA"},
      {"RGB as CMYK", sw24RGB, 5, 0, false, "CMYK"},
      {"RGB as palette", sw24RGB, 3, 8, false, "RGB"},
      {"RGB as 4-bit palette", sw24RGB, 3, 4, false, "RGB"},
      {"RGB as gray", sw24RGB, 1, 0, false, "L"},
      {"CMYK", swCMYK, 5, 0, false, "CMYK"},
      {"RGB 16-bit", sw48RGB, 2, 0, false, "RGB"},
  };
  test::TTempDir dir("tiff-pack");
  // 29 pixels end inside a byte: bilevel rows take 4 bytes with 3 bits to spare, and 4-bit palette
  // rows take 15 with half a byte to spare.
  const int width = 29, height = 5;
  for (const TPackCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSWBitmap bmp(width, height, c.format);
    FillPattern(bmp);
    if (c.alpha) {
      TSWBitmap* a = bmp.AlphaChannel();
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) a->ScanLine(y)[x] = static_cast<std::uint8_t>(x * 9 + y);
    }
    // The layout returned decides the bits, samples and photometric actually written. The tags and
    // the way back below are therefore taken from it and not from the case.
    const TTIFFPackLayout l = TIFFPackLayoutFor(bmp, c.photometric, 1, c.bits, true);
    EXPECT_EQ(l.WithAlpha, c.alpha);
    const TTIFFRowPacker packer(bmp, l, nullptr);
    Bytes strip;
    // The packed rows are joined without gaps, which is the form of the single strip the builder
    // wraps.
    for (int y = 0; y < height; ++y) {
      Bytes row(packer.RowBytes());
      packer.PackRow(y, row);
      strip.insert(strip.end(), row.begin(), row.end());
    }
    tifftest::TTIFFBuilder tiff;
    tiff.Page(width, height, l.BitsPerSample, l.SamplesPerPixel, l.Photometric);
    if (l.WithAlpha) tiff.Short(338, {2});
    // Only a palette layout produces a colour map, and the tag is left out when there is none.
    if (!packer.ColorMap().empty())
      tiff.Short(320, {packer.ColorMap().begin(), packer.ColorMap().end()});
    const std::string path = dir.File("packed.tif");
    tifftest::WriteFileBytes(path, tiff.Build(strip));
    const Bytes got = tifftest::PillowPixels(dir, path, c.mode);
    EXPECT_EQ(got, Expected(bmp, c.mode));

    // And the converter takes the rows back to the same pixels.
    TTIFFSampleLayout back = Layout(l.Photometric, l.BitsPerSample, l.SamplesPerPixel, true);
    back.ExtraSamples = l.WithAlpha ? 1 : 0;
    back.ExtraSampleKind = l.WithAlpha ? 2 : 0;
    back.ColorMap = packer.ColorMap();
    const TDecoded d = Convert(back, strip, width, height);
    // Cases that change the format, such as RGB packed as CMYK or as a palette, come back in
    // another format and cannot be compared byte by byte. Bilevel rows are left out too, as memcmp
    // would include the spare bits after pixel 29.
    if (d.format == c.format && c.format != sw1g) {
      for (int y = 0; y < height; ++y)
        EXPECT_EQ(0, std::memcmp(d.pixels.data() + static_cast<std::size_t>(y) * d.rowBytes,
                                 bmp.ScanLine(y), RowBytesOf(c.format, width)))
            << "row " << y;
    }
  }
}

TEST(TIFFPack, AlphaOnlyWithCompressionsThatKeepIt) {
  TSWBitmap bmp(4, 2, sw24RGB);
  // Called for its effect: the bitmap now has an alpha channel, so whether it is kept below
  // depends on the compression and the last argument.
  bmp.AlphaChannel();
  // Uncompressed, LZW and PackBits keep the alpha. JPEG and the two Deflate codes, tested next,
  // drop it even though the last argument asks for it.
  for (int compression : {1, 5, 32773})
    EXPECT_TRUE(TIFFPackLayoutFor(bmp, 2, compression, 8, true).WithAlpha);
  for (int compression : {7, 8, 32946})
    EXPECT_FALSE(TIFFPackLayoutFor(bmp, 2, compression, 8, true).WithAlpha);
  // The last argument is the wish of the caller. With false, the alpha is left out even for a
  // compression that would keep it.
  EXPECT_FALSE(TIFFPackLayoutFor(bmp, 2, 1, 8, false).WithAlpha);
  // Alpha is added to the colour samples, so CMYK grows from 4 to 5 samples per pixel.
  const TTIFFPackLayout cmyk = TIFFPackLayoutFor(bmp, 5, 1, 8, true);
  EXPECT_EQ(cmyk.SamplesPerPixel, 5);
  TSWBitmap bw(8, 1, sw1g);
  // Compression 4 is the Group 4 fax code. For a bilevel bitmap it overrides the photometric asked
  // for: 2 goes in and white-is-zero, 0, comes out.
  const TTIFFPackLayout fax = TIFFPackLayoutFor(bw, 2, 4, 1, false);
  EXPECT_TRUE(fax.ForFax);
  EXPECT_EQ(fax.Photometric, 0);
}

}  // namespace
}  // namespace sw
