// TSWQuantizer over bitmaps: which palette each kind of source gets and how colours are looked
// up in it.

#include "bitmap/sw_quantizer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_globals.h"
#include "tests/bitmap/quantizer_test_images.h"

namespace sw {
namespace {

using quanttest::Picture;

// Restores the quantizer's library-wide settings when a test has changed them.
class SettingsGuard {
 public:
  // The destructor restores the values saved here even when a failed ASSERT leaves the test early,
  // so later tests see the original settings.
  SettingsGuard()
      : fAlgorithm(SWGlobalSettings().ColorReductionAlgorithm()),
        fQuality(SWGlobalSettings().ColorReductionQuality()) {}
  ~SettingsGuard() {
    SWGlobalSettings().SetColorReductionAlgorithm(fAlgorithm);
    SWGlobalSettings().SetColorReductionQuality(fQuality);
  }

 private:
  int fAlgorithm;
  int fQuality;
};

// The distance used to judge look-ups: the sum of the three channel differences.
int Manhattan(TRGB a, TRGB b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// Stores the picture in a bitmap of a colour format; CMYK bytes are chosen so that the library's
// conversion (red = K' × C' div 255, ...) gives the picture's colours back.
std::unique_ptr<TSWBitmap> MakeBitmap(const Picture& pic, TSWPixelFormat format,
                                      bool inFile = false) {
  auto bmp = std::make_unique<TSWBitmap>();
  // Must come before Allocate, which decides where the pixels go; with a minimum of 0 even a small
  // test picture is kept in a file.
  if (inFile) bmp->SetMinFileSize(0);
  EXPECT_TRUE(bmp->Allocate(pic.width, pic.height, format));
  for (int y = 0; y < pic.height; ++y) {
    std::uint8_t* p = bmp->ScanLine(y);
    for (int x = 0; x < pic.width; ++x) {
      const TRGB c = pic.pixels[std::size_t(y) * std::size_t(pic.width) + std::size_t(x)];
      switch (format) {
        case sw24RGB:
          // The three bytes are copied as they lie in TRGB: blue, green, red.
          std::memcpy(p + 3 * std::ptrdiff_t{x}, &c, 3);
          break;
        case sw32RGB: {
          const TRGBA q{c.b, c.g, c.r, 255};
          std::memcpy(p + 4 * std::ptrdiff_t{x}, &q, 4);
          break;
        }
        case sw48RGB: {
          // Multiplying by 257 spreads a byte over 16 bits without loss: 255 becomes 65535, and
          // 100 becomes 25700, whose high byte is again 100.
          const TRGB48 q{std::uint16_t(c.r * 257), std::uint16_t(c.g * 257),
                         std::uint16_t(c.b * 257)};
          // Copied as bytes, so the row pointer needs no particular alignment for 16-bit values.
          std::memcpy(p + 6 * std::ptrdiff_t{x}, &q, 6);
          break;
        }
        case swCMYK: {
          // With the last byte at 255 the formula above reduces to the stored colour byte, since
          // 255 × C' div 255 is C'.
          const std::uint8_t q[4] = {c.r, c.g, c.b, 255};
          std::memcpy(p + 4 * std::ptrdiff_t{x}, q, 4);
          break;
        }
        default:
          // A format added to a test without a writer here fails visibly, not with unset pixels.
          ADD_FAILURE() << "no writer for format " << format;
      }
    }
  }
  return bmp;
}

// A palette image with the given palette and pixel i = indexes[i % size].
std::unique_ptr<TSWBitmap> MakePaletteBitmap(int width, int height,
                                             const std::vector<TRGB>& palette,
                                             const std::vector<std::uint8_t>& indexes) {
  auto bmp = std::make_unique<TSWBitmap>(width, height, sw8p);
  for (std::size_t i = 0; i < palette.size(); ++i) bmp->SetPalette(int(i), palette[i]);
  // Counts across rows, so the index list continues from one row to the next and starts over when
  // it runs out.
  std::size_t k = 0;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = bmp->ScanLine(y);
    for (int x = 0; x < width; ++x) p[x] = indexes[k++ % indexes.size()];
  }
  return bmp;
}

std::vector<TRGB> FirstAppearances(const std::vector<TRGB>& pixels) {
  // The reference order is built by linear search, which is fast enough for these small pictures.
  std::vector<TRGB> seen;
  for (const TRGB& c : pixels)
    if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
  return seen;
}

// 100 distinct colours, none gray, scattered over 40 × 30 pixels with repeats.
Picture HundredColors() {
  std::mt19937 rng(17);
  std::vector<TRGB> colors;
  while (colors.size() < 100) {
    const TRGB c{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())};
    // A gray entry is left out so that the colours cannot be taken for a gray image.
    if (c.r == c.g && c.g == c.b) continue;
    if (std::find(colors.begin(), colors.end(), c) == colors.end()) colors.push_back(c);
  }
  Picture pic{40, 30, std::vector<TRGB>(1200)};
  // Pixels are drawn at random, so nothing here guarantees that each colour appears; the test
  // using the picture checks that there are 100.
  for (TRGB& p : pic.pixels) p = colors[rng() % colors.size()];
  return pic;
}

// The formats MakeBitmap can write; the order has no meaning.
const TSWPixelFormat kColorFormats[] = {sw24RGB, sw32RGB, sw48RGB, swCMYK};

TEST(Quantizer, FewColoursAreKeptExactlyInOrderOfFirstAppearance) {
  const Picture pic = HundredColors();
  const std::vector<TRGB> expected = FirstAppearances(pic.pixels);
  ASSERT_EQ(expected.size(), 100u);
  for (TSWPixelFormat format : kColorFormats) {
    // 100 fits exactly and 256 leaves room to spare. In both cases the colours are kept unchanged,
    // without any reduction.
    for (int count : {256, 100}) {
      SCOPED_TRACE("format " + std::to_string(format) + ", " + std::to_string(count));
      const auto bmp = MakeBitmap(pic, format);
      // Filled with a colour other than black, so the check on the unused entries shows that the
      // quantizer clears them.
      std::vector<TRGB> map(std::size_t(count), TRGB{1, 2, 3});
      const TSWQuantizer q(*bmp, false, count, map);
      EXPECT_EQ(q.FoundColorCount(), 100);
      // -1 stands for a palette that needed neither the network nor the boxes.
      EXPECT_EQ(q.Method(), -1);
      EXPECT_FALSE(q.IsGrayscale());
      EXPECT_EQ(std::vector<TRGB>(map.begin(), map.begin() + 100), expected);
      for (std::size_t i = 100; i < map.size(); ++i) EXPECT_EQ(map[i], TRGB{}) << i;
      for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(q.GetRGBIndex(expected[i]), int(i));
      // A colour that is not in the image gets its nearest entry.
      const TRGB stranger{expected[7].b, expected[7].g, std::uint8_t(expected[7].r ^ 1)};
      if (std::find(expected.begin(), expected.end(), stranger) == expected.end()) {
        EXPECT_EQ(Manhattan(map[std::size_t(q.GetRGBIndex(stranger))], stranger), 1);
      }
    }
  }
}

TEST(Quantizer, OneColourImageGivesOneEntry) {
  const Picture green{30, 20, std::vector<TRGB>(600, TRGB{30, 200, 10})};
  const Picture gray{30, 20, std::vector<TRGB>(600, TRGB{90, 90, 90})};
  struct Case {
    const Picture* pic;
    bool alwaysSubsample;
  };
  // A gray one-colour image is only kept as one colour when the gray test is skipped.
  for (const Case& c : {Case{&green, false}, Case{&green, true}, Case{&gray, true}}) {
    // The green image gives one entry with or without the gray test, the gray one only when that
    // test is skipped.
    const auto bmp = MakeBitmap(*c.pic, sw24RGB);
    std::vector<TRGB> map(256);
    const TSWQuantizer q(*bmp, c.alwaysSubsample, 256, map);
    EXPECT_EQ(q.FoundColorCount(), 1);
    EXPECT_EQ(map[0], c.pic->pixels[0]);
    EXPECT_EQ(q.GetRGBIndex(c.pic->pixels[0]), 0);
  }
}

// An image of every gray level 0..255 in the given format.
std::unique_ptr<TSWBitmap> MakeGrayBitmap(TSWPixelFormat format) {
  // 64 × 4 pixels hold each of the 256 levels exactly once.
  Picture ramp{64, 4, std::vector<TRGB>(256)};
  for (int i = 0; i < 256; ++i)
    ramp.pixels[std::size_t(i)] = TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
  if (TSWPixelSource::IsColorFormat(format)) return MakeBitmap(ramp, format);
  if (format == sw8p) {
    std::vector<TRGB> palette;
    std::vector<std::uint8_t> indexes;
    for (int i = 0; i < 256; ++i) {
      palette.push_back(ramp.pixels[std::size_t(i)]);
      indexes.push_back(std::uint8_t(i));
    }
    return MakePaletteBitmap(64, 4, palette, indexes);
  }
  // No levels are written for the gray formats; the checks on them read only the quantizer's
  // palette and look-up.
  auto bmp = std::make_unique<TSWBitmap>(64, 4, format, 0);
  return bmp;
}

TEST(Quantizer, GrayImagesGetTheRamp) {
  // Colour formats whose pixels are all gray, a palette of grays, and the gray formats.
  for (TSWPixelFormat format : {sw24RGB, sw32RGB, sw48RGB, sw8p, sw1g, sw8g, sw16g, sw32f}) {
    SCOPED_TRACE("format " + std::to_string(format));
    const auto bmp = MakeGrayBitmap(format);
    std::vector<TRGB> map(16);
    const TSWQuantizer q(*bmp, false, 16, map);
    EXPECT_TRUE(q.IsGrayscale());
    EXPECT_EQ(q.FoundColorCount(), 16);
    EXPECT_EQ(q.Method(), -1);
    for (int i = 0; i < 16; ++i) {
      // Sixteen entries are 255 ÷ 15 = 17 levels apart, so entry 1 is 17 and entry 15 is 255.
      const auto v = std::uint8_t(17 * i);
      EXPECT_EQ(map[std::size_t(i)], (TRGB{v, v, v})) << i;
    }
    // The look-up divides the levels into equal ranges and does not search for the nearest entry.
    // 200 × 16 ÷ 256 is 12.5, cut to 12. Level 15 gives entry 0, black, although entry 1 with
    // level 17 is closer.
    EXPECT_EQ(q.GetRGBIndex(TRGB{200, 200, 200}), 12);
    for (int v = 0; v < 256; ++v)
      EXPECT_EQ(q.GetRGBIndex(TRGB{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)}),
                v * 16 / 256);
  }
}

TEST(Quantizer, RampEntriesFollowTheRoundingRule) {
  const auto bmp = MakeGrayBitmap(sw8g);
  for (int count : {1, 2, 3, 7, 100, 256}) {
    std::vector<TRGB> map(static_cast<std::size_t>(count));
    const TSWQuantizer q(*bmp, false, count, map);
    for (int i = 0; i < count; ++i) {
      // One entry has no spacing to divide by: it is black.
      const int level = count == 1 ? 0 : int(std::trunc(i * 255.0 / (count - 1) + 0.5));
      // A half is rounded up: with three colours the middle entry is 127.5 + 0.5 = 128.
      EXPECT_EQ(map[std::size_t(i)].r, level) << count << " colours, entry " << i;
    }
    // 255 × count ÷ 256 is cut to the last index for each of these counts: 100 gives 99.6 and so
    // 99, and 256 gives exactly 255.
    EXPECT_EQ(q.GetRGBIndex(TRGB{255, 255, 255}), count - 1);
  }
}

TEST(Quantizer, GrayTestIsExactAndSkippedWhenAlwaysSubsampling) {
  Picture pic{16, 16, std::vector<TRGB>(256)};
  for (std::size_t i = 0; i < 256; ++i) {
    // Produces the three levels 0, 100 and 200, in that order.
    const auto v = std::uint8_t(i % 3 * 100);
    pic.pixels[i] = TRGB{v, v, v};
  }
  {
    const auto bmp = MakeBitmap(pic, sw24RGB);
    std::vector<TRGB> map(16);
    // The temporary fills the map with the ramp; the next quantizer overwrites it, so the check on
    // the map below sees only the second result.
    EXPECT_TRUE(TSWQuantizer(*bmp, false, 16, map).IsGrayscale());
    const TSWQuantizer skipped(*bmp, true, 16, map);
    EXPECT_FALSE(skipped.IsGrayscale());
    EXPECT_EQ(skipped.FoundColorCount(), 3);
    // The second colour met in the image; a ramp of 16 would have 17 here.
    EXPECT_EQ(map[1], (TRGB{100, 100, 100}));
  }
  pic.pixels[200] = TRGB{101, 100, 100};  // one blue level off: no longer gray
  // MakeBitmap copies the pixels, so the changed picture needs a new bitmap.
  const auto bmp = MakeBitmap(pic, sw24RGB);
  std::vector<TRGB> map(16);
  const TSWQuantizer q(*bmp, false, 16, map);
  EXPECT_FALSE(q.IsGrayscale());
  EXPECT_EQ(q.FoundColorCount(), 4);
  // The off-gray pixel is the last colour to appear, after 0, 100 and 200, so its index is 3.
  EXPECT_EQ(q.GetRGBIndex(TRGB{101, 100, 100}), 3);
}

TEST(Quantizer, PaletteImageKeepsItsOwnPalette) {
  std::mt19937 rng(23);
  std::vector<TRGB> palette(256);
  for (TRGB& c : palette) c = TRGB{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())};
  palette[9] = palette[5];  // a duplicate answers its first position
  std::vector<std::uint8_t> indexes(500);
  // Random indexes put the colours in the image in another order than in the palette, so taking
  // them by first appearance would not pass.
  for (auto& i : indexes) i = std::uint8_t(rng());
  const auto bmp = MakePaletteBitmap(25, 20, palette, indexes);

  std::vector<TRGB> map(16);
  const TSWQuantizer q(*bmp, false, 16, map);
  EXPECT_FALSE(q.IsGrayscale());
  EXPECT_EQ(q.Method(), -1);
  // The palette is cut to the size of the map; no reduction method is used although the image has
  // more colours than fit.
  EXPECT_EQ(q.FoundColorCount(), 16);
  EXPECT_EQ(map, std::vector<TRGB>(palette.begin(), palette.begin() + 16));
  // Entry 9 holds the same colour as entry 5, and the look-up answers the earlier one.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(q.GetRGBIndex(palette[std::size_t(i)]), i == 9 ? 5 : i);
  // Entries past the first 16 are not in the map: they get the nearest of the 16.
  for (std::size_t i = 16; i < 256; ++i) {
    int best = std::numeric_limits<int>::max();
    for (const TRGB& m : map) best = std::min(best, Manhattan(m, palette[i]));
    // Two entries can be equally near, so the distance is compared and not the index.
    EXPECT_EQ(Manhattan(map[std::size_t(q.GetRGBIndex(palette[i]))], palette[i]), best);
  }
}

TEST(Quantizer, MethodFollowsTheSettingAndTheColourCount) {
  struct Case {
    int algorithm;
    int colors;
    int method;
  };
  // With -1 the colour count decides: up to 127 the boxes, from 128 the network. 0 and 1 force the
  // network or the boxes at any count, and an unknown 7 is treated like -1.
  const Case cases[] = {{-1, 16, 1}, {-1, 127, 1}, {-1, 128, 0}, {-1, 256, 0},
                        {0, 16, 0},  {1, 256, 1},  {7, 2, 1},    {7, 200, 0}};
  for (const Case& c : cases) EXPECT_EQ(QuantizerMethod(c.algorithm, c.colors), c.method);

  SettingsGuard guard;
  const Picture pic = quanttest::MakePhotoLike(0, 64, 64);
  const auto bmp = MakeBitmap(pic, sw24RGB);
  for (const Case& c : cases) {
    // The unknown algorithm is tried only on the function above, not through the library setting.
    if (c.algorithm > 1) continue;
    SWGlobalSettings().SetColorReductionAlgorithm(c.algorithm);
    std::vector<TRGB> map(static_cast<std::size_t>(c.colors));
    const TSWQuantizer q(*bmp, false, c.colors, map);
    EXPECT_EQ(q.Method(), c.method) << c.algorithm << ", " << c.colors << " colours";
    // The picture has more colours than are asked for, so the map must be filled completely.
    EXPECT_EQ(q.FoundColorCount(), c.colors);
  }
}

TEST(Quantizer, BoxLookUpGivesTheBoxOfThePixelsBin) {
  SettingsGuard guard;
  // Forces the boxes whatever the colour count; the guard above undoes it.
  SWGlobalSettings().SetColorReductionAlgorithm(1);
  const Picture pic = quanttest::MakePhotoLike(1, 80, 80);
  const auto bmp = MakeBitmap(pic, sw24RGB);
  std::vector<TRGB> map(40);
  const TSWQuantizer q(*bmp, false, 40, map);
  ASSERT_EQ(q.Method(), 1);
  // Colours of one 15-bit bin share an index, and each entry is the mean of its pixels.
  std::vector<int> binIndex(32768, -1);
  std::vector<std::array<double, 4>> sums(40, {0, 0, 0, 0});
  for (const TRGB& c : pic.pixels) {
    // The top five bits of each channel are packed into a number from 0 to 32767, which matches
    // the size of the table: red in the upper five bits, then green, then blue.
    const int bin = (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3;
    const int index = q.GetRGBIndex(c);
    ASSERT_TRUE(index >= 0 && index < 40);
    // The first pixel of a bin records its index, and later pixels of that bin must give the same
    // one.
    if (binIndex[std::size_t(bin)] < 0) binIndex[std::size_t(bin)] = index;
    EXPECT_EQ(binIndex[std::size_t(bin)], index);
    sums[std::size_t(index)] = {sums[std::size_t(index)][0] + c.r,
                                sums[std::size_t(index)][1] + c.g,
                                sums[std::size_t(index)][2] + c.b, sums[std::size_t(index)][3] + 1};
  }
  for (std::size_t i = 0; i < sums.size(); ++i) {
    // An entry that no pixel uses has no mean to compare, and the division would be by zero.
    if (sums[i][3] == 0) continue;
    EXPECT_NEAR(map[i].r, sums[i][0] / sums[i][3], 0.5) << i;
    EXPECT_NEAR(map[i].g, sums[i][1] / sums[i][3], 0.5) << i;
    EXPECT_NEAR(map[i].b, sums[i][2] / sums[i][3], 0.5) << i;
  }
}

TEST(Quantizer, NetworkLookUpGivesTheNearestEntry) {
  SettingsGuard guard;
  SWGlobalSettings().SetColorReductionAlgorithm(0);
  const Picture pic = quanttest::MakePhotoLike(2, 80, 80);
  const auto bmp = MakeBitmap(pic, sw24RGB);
  std::mt19937 rng(31);
  // The picture's own pixels are followed by 2000 random colours, since a look-up may be asked for
  // colours the image does not hold.
  std::vector<TRGB> probes = pic.pixels;
  for (int i = 0; i < 2000; ++i)
    probes.push_back(TRGB{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())});
  for (int count : {16, 256}) {
    std::vector<TRGB> map(static_cast<std::size_t>(count));
    const TSWQuantizer q(*bmp, false, count, map);
    ASSERT_EQ(q.Method(), 0);
    for (const TRGB& c : probes) {
      int best = std::numeric_limits<int>::max();
      for (const TRGB& m : map) best = std::min(best, Manhattan(m, c));
      // The look-up must be as good as a search through the whole map; a tie may be settled either
      // way. ASSERT ends the test at the first miss, which avoids thousands of messages.
      ASSERT_EQ(Manhattan(map[std::size_t(q.GetRGBIndex(c))], c), best) << count;
    }
  }
}

TEST(Quantizer, FileLocatedBitmapGivesTheSamePalette) {
  // Rows of a bitmap in a temporary file are fetched one at a time.
  SettingsGuard guard;
  const Picture pic = quanttest::MakePhotoLike(0, 70, 50);
  const auto inMemory = MakeBitmap(pic, sw24RGB);
  const auto inFile = MakeBitmap(pic, sw24RGB, true);
  // Both locations are checked first: if the two bitmaps were stored the same way, equal palettes
  // would prove nothing.
  ASSERT_EQ(inFile->Location(), swFile);
  ASSERT_NE(inMemory->Location(), swFile);
  for (int algorithm : {0, 1}) {
    SWGlobalSettings().SetColorReductionAlgorithm(algorithm);
    std::vector<TRGB> a(64), b(64);
    // Both quantizers run under the same setting, so only the storage of the pixels differs
    // between them.
    const TSWQuantizer qa(*inMemory, false, 64, a);
    const TSWQuantizer qb(*inFile, false, 64, b);
    EXPECT_EQ(a, b) << "method " << algorithm;
    // Equal palettes alone would not show that the look-up tables agree, so each pixel is looked
    // up in both.
    for (const TRGB& c : pic.pixels) ASSERT_EQ(qa.GetRGBIndex(c), qb.GetRGBIndex(c));
  }
}

TEST(Quantizer, RefusesBadColourCounts) {
  const auto bmp = MakeBitmap(HundredColors(), sw24RGB);
  // Larger than any count tried, so 0 and 257 are refused for the count itself and not for lack of
  // room. The last case has a valid count of 64 but a span one entry too short.
  std::vector<TRGB> map(300);
  EXPECT_THROW(TSWQuantizer(*bmp, false, 0, map), std::invalid_argument);
  EXPECT_THROW(TSWQuantizer(*bmp, false, 257, map), std::invalid_argument);
  EXPECT_THROW(TSWQuantizer(*bmp, false, 64, std::span<TRGB>(map).first(63)),
               std::invalid_argument);
}

}  // namespace
}  // namespace sw
