// Pixel-format conversions of TSWBitmap, checked against their rules computed here, and the
// format choice of CheckFormat.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_color_rules.h"
#include "bitmap/sw_globals.h"

namespace sw {
namespace {

// Colours that exercise every channel, black, white and odd values.
const std::vector<TRGB> kColours = {
    {0, 0, 0},     {255, 255, 255}, {0, 0, 255},  {0, 255, 0},    {255, 0, 0},
    {17, 99, 201}, {128, 128, 128}, {1, 2, 3},    {250, 5, 130},  {64, 200, 33},
    {255, 254, 1}, {90, 90, 91},    {33, 66, 99}, {200, 100, 50},
};

// Column x holds kColours[x] in both rows. The tests can therefore check either row, and reading
// row 1 also shows that a conversion went past the first row.
TSWBitmap ColourImage() {
  TSWBitmap b(static_cast<int>(kColours.size()), 2, sw24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < b.Width(); ++x) b.SetPixels_ie24RGB(x, y, kColours[x]);
  return b;
}

// The 16-bit gray is worked out from the colour, not widened from the 8-bit gray. For {17, 99,
// 201}, with red 201, sw8g gives 11386 ÷ 100 = 113, while sw16g gives 29494 and not 113 × 257 =
// 29041. The largest product, 2550000 × 257, still fits in an int.
TEST(BitmapConvert, ColourToGrayFormatsFollowTheirFormulas) {
  TSWBitmap g8 = ColourImage(), g16 = ColourImage(), gf = ColourImage();
  g8.SetPixelFormat(sw8g);
  g16.SetPixelFormat(sw16g);
  gf.SetPixelFormat(sw32f);
  for (int x = 0; x < static_cast<int>(kColours.size()); ++x) {
    const TRGB c = kColours[x];
    EXPECT_EQ(g8.Pixels_ie8(x, 1), (21 * c.r + 71 * c.g + 8 * c.b) / 100) << x;
    // 257 × (0.2126 R + 0.7152 G + 0.0722 B) truncated, in exact decimal arithmetic.
    EXPECT_EQ(g16.Pixels_ie16g(x, 1), (2126 * c.r + 7152 * c.g + 722 * c.b) * 257 / 10000) << x;
    const double f = (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255.0;
    EXPECT_NEAR(gf.Pixels_ie32f(x, 1), f, 1e-6) << x;
  }
  // White has to come out exact, so the float is compared for equality here and not within a
  // tolerance.
  EXPECT_EQ(g16.Pixels_ie16g(1, 0), 65535);
  EXPECT_EQ(gf.Pixels_ie32f(1, 0), 1.0f);
}

// The settings object is shared by the whole process, so the usual weights are put back before any
// check is made. The conversion has to run between the two groups of calls. With all the weight on
// blue, gray is 100 × b ÷ 100 = b.
TEST(BitmapConvert, GrayWeightsComeFromTheSettings) {
  TSWGlobalSettings& s = SWGlobalSettings();
  s.SetRedToGrayCoef(0);
  s.SetGreenToGrayCoef(0);
  s.SetBlueToGrayCoef(100);
  TSWBitmap b = ColourImage();
  b.SetPixelFormat(sw8g);
  s.SetRedToGrayCoef(21);
  s.SetGreenToGrayCoef(71);
  s.SetBlueToGrayCoef(8);
  for (int x = 0; x < b.Width(); ++x) EXPECT_EQ(b.Pixels_ie8(x, 0), kColours[x].b);
}

TEST(BitmapConvert, ColourToCMYKAndBack) {
  TSWBitmap cmyk = ColourImage();
  cmyk.SetPixelFormat(swCMYK);
  for (int x = 0; x < cmyk.Width(); ++x) {
    const TRGB c = kColours[x];
    // The largest channel is stored as K, so black is stored as 0 and white as 255. Black is
    // handled apart because the other samples are divided by k.
    const int k = std::max({c.r, c.g, c.b});
    const TCMYK expected = k == 0 ? TCMYK{255, 255, 255, 0}
                                  : TCMYK{std::uint8_t(c.r * 255 / k), std::uint8_t(c.g * 255 / k),
                                          std::uint8_t(c.b * 255 / k), std::uint8_t(k)};
    EXPECT_EQ(cmyk.Pixels_ieCMYK(x, 0), expected) << x;
  }
  // Back with red = K' × C' div 255 (and so on), on arbitrary stored bytes.
  const TCMYK stored[] = {
      {255, 255, 255, 255}, {255, 255, 255, 0}, {10, 200, 77, 128}, {0, 128, 255, 200}};
  // The way back is checked on bytes written directly, because a round trip loses steps: green 99
  // with k = 201 is stored as 125, and 201 × 125 ÷ 255 gives 98. Of the stored values, {10, 200,
  // 77, 128} gives red 5, green 100 and blue 38.
  TSWBitmap b(4, 1, swCMYK);
  for (int x = 0; x < 4; ++x) b.SetPixels_ieCMYK(x, 0, stored[x]);
  b.SetPixelFormat(sw24RGB);
  for (int x = 0; x < 4; ++x) {
    const TCMYK s = stored[x];
    EXPECT_EQ(b.Pixels_ie24RGB(x, 0),
              (TRGB{std::uint8_t(s.k * s.y / 255), std::uint8_t(s.k * s.m / 255),
                    std::uint8_t(s.k * s.c / 255)}))
        << x;
  }
}

TEST(BitmapConvert, Colour48BitAndBack) {
  TSWBitmap b = ColourImage();
  b.SetPixelFormat(sw48RGB);
  for (int x = 0; x < b.Width(); ++x) {
    const TRGB c = kColours[x];
    EXPECT_EQ(b.Pixels_ie48RGB(x, 0), (TRGB48{std::uint16_t(c.r * 257), std::uint16_t(c.g * 257),
                                              std::uint16_t(c.b * 257)}));
  }
  // The samples are red, green, blue in memory.
  const auto* words = reinterpret_cast<const std::uint16_t*>(b.ScanLine(0));
  // Each pixel takes three 16-bit words, so pixel 2 starts at word 6, and its blue is at word 8.
  EXPECT_EQ(words[3 * 2 + 0], 255 * 257);  // kColours[2] is pure red
  EXPECT_EQ(words[3 * 2 + 2], 0);
  b.SetPixelFormat(sw24RGB);
  // Multiplying by 257 repeats the byte in both halves of the word, 99 becoming 25443, so the
  // return to 8 bits is expected to lose nothing.
  for (int x = 0; x < b.Width(); ++x) EXPECT_EQ(b.Pixels_ie24RGB(x, 0), kColours[x]);
}

TEST(BitmapConvert, BetweenGrayFormats) {
  // Fill each source with the extreme and some middle values, compare with the rule.
  TSWBitmap one(3, 1, sw1g, 0);
  one.SetPixels_ie1g(1, 0, true);
  // SetPixelFormat converts in place, so each target format starts from its own copy of the
  // source.
  TSWBitmap g8 = TSWBitmap(one), g16 = TSWBitmap(one), p8 = TSWBitmap(one);
  g8.SetPixelFormat(sw8g);
  g16.SetPixelFormat(sw16g);
  p8.SetPixelFormat(sw8p);
  EXPECT_EQ(g8.Pixels_ie8(0, 0), 0);
  EXPECT_EQ(g8.Pixels_ie8(1, 0), 255);
  EXPECT_EQ(g16.Pixels_ie16g(1, 0), 65535);
  // Pixels_ie8 gives the stored byte, which in sw8p is a palette index. White is therefore 1 here
  // but 255 in sw8g, and the palette entries have to be checked separately.
  EXPECT_EQ(p8.Pixels_ie8(0, 0), 0);
  EXPECT_EQ(p8.Pixels_ie8(1, 0), 1);
  EXPECT_EQ(p8.Palette(0), (TRGB{0, 0, 0}));
  EXPECT_EQ(p8.Palette(1), (TRGB{255, 255, 255}));

  TSWBitmap s16(4, 1, sw16g);
  const std::uint16_t samples[] = {0, 0x12FF, 0xAB01, 0xFFFF};
  for (int x = 0; x < 4; ++x) s16.SetPixels_ie16g(x, 0, samples[x]);
  TSWBitmap to8(s16), toF(s16);
  to8.SetPixelFormat(sw8g);
  toF.SetPixelFormat(sw32f);
  for (int x = 0; x < 4; ++x) {
    // The low byte is cut off, not rounded: 0x12FF becomes 0x12, although 0x13 would be nearer.
    EXPECT_EQ(to8.Pixels_ie8(x, 0), samples[x] >> 8);
    EXPECT_NEAR(toF.Pixels_ie32f(x, 0), samples[x] / 65535.0, 1e-6);
  }
  // A float has 24 significant bits, enough to carry these 16-bit levels there and back exactly.
  toF.SetPixelFormat(sw16g);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(toF.Pixels_ie16g(x, 0), samples[x]);
}

TEST(BitmapConvert, ThresholdToOneBitUsesTheGrayOfTheMeanColour) {
  const std::vector<TRGB> pixels = {{10, 10, 10},    {0, 40, 0},     {0, 0, 250},
                                    {200, 180, 160}, {90, 100, 110}, {30, 120, 255}};
  TSWBitmap b(static_cast<int>(pixels.size()), 1, sw24RGB);
  for (int x = 0; x < b.Width(); ++x) b.SetPixels_ie24RGB(x, 0, pixels[x]);
  // The channels are averaged first and the gray is taken from the mean, with each division
  // truncated. The sums are red 785, green 450 and blue 330, so the means are 130, 75 and 55 and
  // the threshold is 8495 ÷ 100 = 84.
  long sum[3] = {0, 0, 0};
  for (const TRGB& p : pixels) {
    sum[0] += p.r;
    sum[1] += p.g;
    sum[2] += p.b;
  }
  const long n = static_cast<long>(pixels.size());
  const auto gray = [](long r, long g, long bl) { return (21 * r + 71 * g + 8 * bl) / 100; };
  const long threshold = gray(sum[0] / n, sum[1] / n, sum[2] / n);
  // The expected values hold for thresholding only, so a different default method has to stop the
  // test here.
  ASSERT_EQ(b.DefaultDitherMethod(), swThreshold);
  b.SetPixelFormat(sw1g);
  int whites = 0;
  for (int x = 0; x < b.Width(); ++x) {
    const TRGB p = pixels[x];
    // A gray equal to the threshold counts as white. The six grays are 10, 28, 52, 177, 101 and
    // 141, so the last three pixels turn white.
    EXPECT_EQ(b.Pixels_ie1g(x, 0), gray(p.r, p.g, p.b) >= threshold) << x;
    whites += b.Pixels_ie1g(x, 0);
  }
  EXPECT_GT(whites, 0);
  EXPECT_LT(whites, b.Width());
}

TEST(BitmapConvert, DitheringKeepsTheAverageLevel) {
  for (TSWDitherMethod method : {swOrdered, swDithering}) {
    for (int level : {0, 40, 128, 201, 255}) {
      TSWBitmap b(16, 16, sw8g, level);
      // The method has to be set before the format changes, since the conversion to sw1g is what
      // uses it.
      b.SetDefaultDitherMethod(method);
      b.SetPixelFormat(sw1g);
      int whites = 0;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) whites += b.Pixels_ie1g(x, y);
      // A 16 × 16 image has 256 pixels, so level 40 should give about 40.2 white ones. The
      // tolerance of 8 accepts 33 to 48.
      EXPECT_NEAR(whites, level * 256 / 255.0, 8) << method << " level " << level;
    }
  }
}

TEST(BitmapConvert, OrderedDitherPatternRepeatsEveryEightPixels) {
  // The source is uniform, so a pixel's result can depend on nothing but its position. Pixel (17,
  // 9), for instance, must match pixel (1, 1).
  TSWBitmap b(24, 16, sw8g, 100);
  b.SetDefaultDitherMethod(swOrdered);
  b.SetPixelFormat(sw1g);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) EXPECT_EQ(b.Pixels_ie1g(x, y), b.Pixels_ie1g(x % 8, y % 8));
}

TEST(BitmapConvert, LabMatchesPublishedValuesAndRoundTrips) {
  // sRGB red and green are L*a*b* (53.24, 80.09, 67.20) and (87.73, -86.18, 83.18) under D65.
  TSWBitmap b(3, 1, sw24RGB);
  b.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 255});
  b.SetPixels_ie24RGB(1, 0, TRGB{0, 255, 0});
  b.SetPixels_ie24RGB(2, 0, TRGB{255, 255, 255});
  b.SetPixelFormat(swCIELab);
  const TCIELab red = b.Pixels_ieCIELab(0, 0), green = b.Pixels_ieCIELab(1, 0),
                white = b.Pixels_ieCIELab(2, 0);
  // The stored L is scaled from 0..100 to 0..255, so 53.24 becomes 135.76 and is rounded to 136.
  // The a and b values are rounded without scaling and keep their sign, which is why green has
  // −86.
  EXPECT_EQ(red.l, std::lround(53.24 * 2.55));
  EXPECT_EQ(red.a, 80);
  EXPECT_EQ(red.b, 67);
  EXPECT_EQ(green.l, std::lround(87.73 * 2.55));
  EXPECT_EQ(green.a, -86);
  EXPECT_EQ(green.b, 83);
  EXPECT_EQ(white, (TCIELab{255, 0, 0}));

  TSWBitmap c = ColourImage();
  c.SetPixelFormat(swCIELab);
  c.SetPixelFormat(sw24RGB);
  for (int x = 0; x < c.Width(); ++x) {
    const TRGB in = kColours[x], out = c.Pixels_ie24RGB(x, 0);
    // One step of the 8-bit L and of a, b is up to a few sRGB levels near the gamut's edge.
    EXPECT_LE(std::max({std::abs(in.r - out.r), std::abs(in.g - out.g), std::abs(in.b - out.b)}), 8)
        << x << ": " << int(out.r) << "," << int(out.g) << "," << int(out.b);
  }
}

// The 14 distinct colours fit in a 256-entry palette, so none may be merged or shifted. Pixels
// looks the colour up through the palette, and the conversion back to sw24RGB must resolve the
// indices to the same values.
TEST(BitmapConvert, ColourToPaletteKeepsFewColoursExactly) {
  TSWBitmap b = ColourImage();
  b.SetPixelFormat(sw8p);
  ASSERT_EQ(b.PixelFormat(), sw8p);
  for (int x = 0; x < b.Width(); ++x) EXPECT_EQ(b.Pixels(x, 1), kColours[x]) << x;
  b.SetPixelFormat(sw24RGB);
  for (int x = 0; x < b.Width(); ++x) EXPECT_EQ(b.Pixels_ie24RGB(x, 0), kColours[x]) << x;
}

TEST(BitmapConvert, EveryPairOfTheFormatsConverts) {
  // Every format to every other: the size stays, and black and white stay black and white
  // (a palette or bilevel target included).
  const TSWPixelFormat formats[] = {sw1g,  sw8p,   sw8g,    sw16g,    sw24RGB,
                                    sw32f, swCMYK, sw48RGB, swCIELab, sw32RGB};
  for (TSWPixelFormat from : formats) {
    for (TSWPixelFormat to : formats) {
      TSWBitmap b(2, 2, sw24RGB, clBlack);
      b.SetPixels_ie24RGB(1, 0, TRGB{255, 255, 255});
      b.SetPixels_ie24RGB(1, 1, TRGB{255, 255, 255});
      b.SetPixelFormat(from);
      // The image goes through both formats in turn, so the limits below leave room for rounding
      // in either step: a channel sum of at most 3 for black and at least 759 for white. Equal
      // from and to formats are covered as well.
      b.SetPixelFormat(to);
      ASSERT_EQ(b.PixelFormat(), to);
      ASSERT_EQ(b.Width(), 2);
      const TRGB black = b.Pixels(0, 0), white = b.Pixels(1, 1);
      EXPECT_LE(black.r + black.g + black.b, 3) << from << "->" << to;
      EXPECT_GE(white.r + white.g + white.b, 3 * 253) << from << "->" << to;
    }
  }
}

// The choice depends on the current format and isn't simply the closest or the largest one: from
// sw1g with sw24RGB and sw32f allowed, sw32f wins, and from sw16g, sw8g is taken ahead of sw24RGB.
TEST(BitmapCheckFormat, ChoosesByThePreferenceTable) {
  struct Case {
    TSWPixelFormat current;
    TSWPixelFormatSet allowed;
    TSWPixelFormat result;
  };
  const Case cases[] = {
      {sw24RGB, PixelFormats(sw8p, sw1g), sw8p},
      {sw24RGB, PixelFormats(sw1g, sw8g, sw16g), sw16g},
      {sw1g, PixelFormats(sw24RGB, sw32f), sw32f},
      {sw8p, PixelFormats(sw8g, sw48RGB), sw48RGB},
      {sw16g, PixelFormats(sw24RGB, sw8g), sw8g},
      {sw32f, PixelFormats(swCMYK, sw24RGB), sw24RGB},
      {swCMYK, PixelFormats(sw8g, swCIELab), swCIELab},
      {sw48RGB, PixelFormats(sw16g, sw8p), sw16g},
      {swCIELab, PixelFormats(sw8g, sw1g), sw8g},
      {sw32RGB, PixelFormats(sw48RGB, swCMYK), swCMYK},
      // Nothing of the list allowed: the highest-numbered allowed format.
      {sw48RGB, PixelFormats(sw1g, sw8p), sw8p},
      {sw1g, PixelFormats(sw32RGB, swCIELab, sw8p), sw32RGB},
  };
  for (const Case& c : cases) {
    // The image is built in sw24RGB and converted to the case's starting format, since CheckFormat
    // decides by the format it finds.
    TSWBitmap b(3, 2, sw24RGB, clWhite);
    b.SetPixelFormat(c.current);
    EXPECT_TRUE(b.CheckFormat(c.allowed, true));
    EXPECT_EQ(b.PixelFormat(), c.result) << "from " << c.current;
  }
}

// An empty set means no restriction, and a format already in the set is left alone. If conversion
// is needed but not permitted, the answer is false. The last check shows that none of the three
// calls changed the format.
TEST(BitmapCheckFormat, AllowedEmptyOrNoConversion) {
  TSWBitmap b(2, 2, sw48RGB, 0);
  EXPECT_TRUE(b.CheckFormat(0, true));
  EXPECT_TRUE(b.CheckFormat(PixelFormats(sw48RGB, sw1g), true));
  EXPECT_FALSE(b.CheckFormat(PixelFormats(sw1g), false));
  EXPECT_EQ(b.PixelFormat(), sw48RGB);
}

TEST(BitmapConvert, ConversionKeepsTheAlphaChannelAndLocation) {
  TSWBitmap b = ColourImage();
  b.AlphaChannel()->ScanLine(1)[3] = 12;
  b.SetLocation(swTBitmap);
  b.SetPixelFormat(sw8g);
  EXPECT_EQ(b.Location(), swTBitmap);
  EXPECT_EQ(b.Alpha(3, 1), 12);
  // A format the platform bitmap cannot hold takes the pixels elsewhere instead of failing.
  b.SetPixelFormat(sw16g);
  EXPECT_NE(b.Location(), swTBitmap);
  EXPECT_EQ(b.Alpha(3, 1), 12);
  // The pixel passed through sw8g first, so its 8-bit gray is widened: 113 × 257 = 29041.
  // Converting straight from the colour would have given 29494, as in the gray formula test.
  const TRGB c = kColours[5];
  EXPECT_EQ(b.Pixels_ie16g(5, 0), ((21 * c.r + 71 * c.g + 8 * c.b) / 100) * 257);
}

TEST(BitmapConvert, RGBAAlphaMovesBackToTheChannel) {
  TSWBitmap b(2, 1, sw32RGB);
  b.SetPixels_ie32RGB(0, 0, TRGBA{1, 2, 3, 40});
  b.SetPixels_ie32RGB(1, 0, TRGBA{4, 5, 6, 255});
  // The alpha bytes are already in the pixels, and this call makes Alpha read them from there.
  // sw24RGB has no fourth byte, so the conversion has to move them into a separate channel or lose
  // them.
  b.SetAlphaLocation(iaRGBA);
  EXPECT_EQ(b.AlphaLocation(), iaRGBA);
  EXPECT_EQ(b.Alpha(0, 0), 40);
  b.SetPixelFormat(sw24RGB);
  EXPECT_EQ(b.AlphaLocation(), iaAlphaChannel);
  EXPECT_EQ(b.Alpha(0, 0), 40);
  EXPECT_EQ(b.Pixels_ie24RGB(1, 0), (TRGB{4, 5, 6}));
}

}  // namespace
}  // namespace sw
