// TSWBitmap::Resample and GetAtSize: the size rules, the formats that come out of each filter,
// fast linear through the bitmap, progress, nearest neighbour in every format, and the alpha
// channel.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_resample.h"
#include "bitmap/sw_resample_kernels.h"
#include "tests/bitmap/resample_test_util.h"

namespace sw {
namespace {

using testutil::Bit;
using testutil::Byte;
using testutil::FillNoise;
using testutil::SamePixels;

// ---- size rules ---------------------------------------------------------------------------

struct SizeCase {
  // These go to Resample unchanged, so -1, 0 and other negatives reach it as special requests and
  // not as sizes.
  int newWidth, newHeight;
  bool shrinkOnly, maintainAR;
  int wantWidth, wantHeight;  // of a 100 x 50 image
};

class ResampleSize : public testing::TestWithParam<SizeCase> {};

TEST_P(ResampleSize, FollowsTheSizeRules) {
  const SizeCase c = GetParam();
  // Width and height differ so that a rule applied to the wrong axis gives a wrong size.
  TSWBitmap b(100, 50, sw24RGB, 0);
  b.Resample(c.newWidth, c.newHeight, rfFastLinear, c.shrinkOnly, c.maintainAR);
  EXPECT_EQ(b.Width(), c.wantWidth);
  EXPECT_EQ(b.Height(), c.wantHeight);
}

// With maintainAR the smaller of the two factors wins: 300 x 60 offers 3 and 1.2, giving 120 x 60.
// The fitted side is rounded, not truncated: 7 x 1000 gives 7 * 50 / 100 = 3.5, expected as 4.
// ShrinkOnly needs both directions to be smaller, so 120 x 40 leaves the image at 100 x 50
// although its height would shrink.
INSTANTIATE_TEST_SUITE_P(
    Rules, ResampleSize,
    testing::Values(SizeCase{40, -1, false, false, 40, 50 * 40 / 100},  // -1: proportional
                    SizeCase{-1, 20, false, false, 100 * 20 / 50, 20},  // proportional width
                    SizeCase{0, 30, false, false, 100, 30},             // 0: the current size
                    SizeCase{70, 0, false, false, 70, 50},              //
                    SizeCase{-60, 10, false, false, 60, 10},   // other negatives: absolute value
                    SizeCase{30, -7, false, false, 30, 7},     //
                    SizeCase{-1, -1, false, false, 100, 50},   // both negative: unchanged
                    SizeCase{-5, -9, false, false, 100, 50},   //
                    SizeCase{1, -1, false, false, 1, 1},       // 50 * 1 / 100 = 0 becomes 1
                    SizeCase{-1, 0, false, false, 100, 50},    // proportional to the current height
                    SizeCase{40, 40, false, true, 40, 20},     // fitted inside, aspect kept
                    SizeCase{300, 60, false, true, 120, 60},   //
                    SizeCase{7, 1000, false, true, 7, 4},      //
                    SizeCase{40, -1, false, true, 40, 20},     // aspect only with both positive
                    SizeCase{2000, 1, false, true, 2, 1},      //
                    SizeCase{200, 100, true, false, 100, 50},  // ShrinkOnly and a larger target
                    SizeCase{120, 40, true, false, 100, 50},   // not smaller in both directions
                    SizeCase{50, 25, true, false, 50, 25},     //
                    SizeCase{0, 0, false, false, 100, 50}));

TEST(ResampleScale, RoundsTheScaledSizeAndIgnoresZero) {
  struct Case {
    double scale;
    int w, h;
  };
  // Both sides are scaled and rounded separately: 1.337 gives 133.7 and 66.85, hence 134 x 67.
  // Zero and negative factors leave the size as it was, while 0.001 gives 0.1 and 0.05, which
  // would round to nothing and are raised to one pixel.
  for (const Case c : {Case{0.5, 50, 25}, Case{0.25, 25, 12},  // 12.5 rounds to even
                       Case{1.337, 134, 67}, Case{0.0, 100, 50}, Case{-2.0, 100, 50},
                       Case{0.001, 1, 1}}) {  // a tiny factor still scales (to one pixel)
    TSWBitmap b(100, 50, sw24RGB, 0);
    b.Resample(rfFastLinear, c.scale);
    EXPECT_EQ(b.Width(), c.w) << c.scale;
    EXPECT_EQ(b.Height(), c.h) << c.scale;
  }
}

TEST(Resample, EmptyBitmapAndUnchangedSizeAreLeftAlone) {
  TSWBitmap empty;
  empty.Resample(10, 10);
  EXPECT_TRUE(empty.IsEmpty());

  TSWBitmap b(20, 10, sw8g, 0);
  FillNoise(b, 1);
  TSWBitmap before(b);
  // The flag is cleared after the noise is written, so if it is set at the end only Resample can
  // have set it.
  b.SetModified(false);
  // A kernel filter is asked for on purpose: the unchanged size has to win over the filter, with
  // no pass over the pixels that marks the bitmap as modified.
  b.Resample(20, 10, rfLanczos3);
  EXPECT_TRUE(SamePixels(b, before));
  EXPECT_EQ(b.PixelFormat(), sw8g);
  EXPECT_FALSE(b.Modified());
}

// ---- formats ------------------------------------------------------------------------------

struct FormatCase {
  TSWPixelFormat source;
  TResampleFilter filter;
  TSWPixelFormat result;
};

class ResampleFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(ResampleFormat, KeepsOrChangesTheFormat) {
  const FormatCase c = GetParam();
  // The target differs from 24 x 18 in both directions, so the unchanged-size shortcut cannot hide
  // a format change.
  TSWBitmap b(24, 18, c.source, 0);
  b.Resample(10, 7, c.filter);
  EXPECT_EQ(b.PixelFormat(), c.result);
  EXPECT_EQ(b.Width(), 10);
  EXPECT_EQ(b.Height(), 7);
}

// In these rows rfNone keeps the source format, the two rfProject filters give sw1g and fast
// linear gives sw24RGB. The other filters depend on the source: gray of 8 or 16 bits is kept,
// while sw32RGB survives rfBilinear but not rfLanczos3, and sw48RGB survives rfBicubic but not
// rfHermite.
INSTANTIATE_TEST_SUITE_P(
    Filters, ResampleFormat,
    testing::Values(
        FormatCase{sw24RGB, rfFastLinear, sw24RGB}, FormatCase{sw8g, rfFastLinear, sw24RGB},
        FormatCase{sw8g, rfLanczos3, sw8g}, FormatCase{sw8g, rfBicubic, sw8g},
        FormatCase{sw8g, rfNone, sw8g}, FormatCase{sw16g, rfMitchell, sw16g},
        FormatCase{sw16g, rfBilinear, sw16g}, FormatCase{sw16g, rfFastLinear, sw24RGB},
        FormatCase{sw1g, rfFastLinear, sw24RGB}, FormatCase{sw1g, rfTriangle, sw24RGB},
        FormatCase{sw1g, rfProjectBW, sw1g}, FormatCase{sw1g, rfNone, sw1g},
        FormatCase{sw24RGB, rfProjectWB, sw1g}, FormatCase{sw32RGB, rfBilinear, sw32RGB},
        FormatCase{sw32RGB, rfLanczos3, sw24RGB}, FormatCase{sw48RGB, rfBicubic, sw48RGB},
        FormatCase{sw48RGB, rfHermite, sw24RGB}, FormatCase{sw8p, rfNone, sw8p},
        FormatCase{sw8p, rfBilinear, sw24RGB}, FormatCase{swCMYK, rfFastLinear, sw24RGB},
        FormatCase{sw32f, rfNone, sw32f}, FormatCase{swCIELab, rfBSpline, sw24RGB},
        FormatCase{sw24RGB, rfWICFant, sw24RGB}));

TEST(Resample, FormatsWithoutAPathOfTheirOwnGoThroughTheir24BitPixels) {
  // CMYK and gray (with fast linear) resample exactly like their 24-bit conversions.
  struct Case {
    TSWPixelFormat pf;
    TResampleFilter filter;
  };
  for (const Case c : {Case{swCMYK, rfFastLinear}, Case{swCMYK, rfMitchell},
                       Case{sw8g, rfFastLinear}, Case{sw8p, rfFastLinear}}) {
    TSWBitmap image(31, 17, c.pf, 0);
    FillNoise(image, 4);
    TSWBitmap rgb(31, 17, sw24RGB, 0);
    // The conversion has to come before the first Resample, which replaces the pixels of image in
    // place.
    CopyAndConvertFormat(image, rgb);
    // Going from 31 x 17 to 12 x 40 reduces the width and enlarges the height, so one call covers
    // both directions.
    image.Resample(12, 40, c.filter);
    rgb.Resample(12, 40, c.filter);
    EXPECT_TRUE(SamePixels(image, rgb)) << "format " << c.pf << " filter " << c.filter;
  }
}

TEST(Resample, EveryFilterKeepsAFlatImageFlat) {
  // A wrong stride, channel count or sample size shows up as anything but the flat value.
  for (const TSWPixelFormat pf : {sw8g, sw16g, sw24RGB, sw32RGB, sw48RGB}) {
    // The loop walks the enum by value, so a filter is covered only if its value lies between
    // rfNone and rfWICCubicHQ.
    for (int f = rfNone; f <= rfWICCubicHQ; ++f) {
      const auto filter = static_cast<TResampleFilter>(f);
      // The projection filters answer with a 1-bit image, which cannot hold the flat colour.
      if (filter == rfProjectBW || filter == rfProjectWB) continue;
      TSWBitmap b(23, 19, pf, 0);
      for (int y = 0; y < 19; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        // Each byte of a pixel gets its own value, the same in every pixel: 0x40, 0x41, 0x42 for
        // sw24RGB. The image is flat, yet a read shifted by one byte or channel still changes the
        // colour.
        for (std::size_t i = 0; i < testutil::PixelBytes(b); ++i)
          row[i] = static_cast<std::uint8_t>(0x40 + i % (b.BitCount() / 8));
      }
      for (const auto& [w, h] : {std::pair{9, 7}, std::pair{50, 41}}) {
        TSWBitmap r(b);
        r.Resample(w, h, filter);
        // The expected colour is read through Pixels like the result, so both sides get the same
        // reduction to TRGB even when the filter changes the format.
        const TRGB want = b.Pixels(0, 0);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ(r.Pixels(x, y), want)
                << "format " << pf << " filter " << f << " at " << x << "," << y;
      }
    }
  }
}

TEST(Resample, SixteenBitGrayMatchesEightBitGray) {
  TSWBitmap g8(40, 30, sw8g, 0), g16(40, 30, sw16g, 0);
  FillNoise(g8, 9);
  // Multiplying by 257 maps 0..255 exactly onto 0..65535 (255 * 257 = 65535), so both bitmaps show
  // the same picture at different depths.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) g16.SetPixels_ie16g(x, y, Byte(g8, x, y) * 257);
  for (const TResampleFilter f : {rfLanczos3, rfBSpline, rfBilinear, rfBicubic}) {
    TSWBitmap a(g8), b(g16);
    a.Resample(17, 61, f);
    b.Resample(17, 61, f);
    // Dividing by 257 brings the 16-bit result back to 8-bit levels. It can hold fractions of a
    // level that the 8-bit result has rounded away, hence the tolerance of one level.
    for (int y = 0; y < 61; ++y)
      for (int x = 0; x < 17; ++x)
        ASSERT_NEAR(b.Pixels_ie16g(x, y) / 257.0, Byte(a, x, y), 1.0) << "filter " << f;
  }
}

// ---- fast linear --------------------------------------------------------------------------

TEST(ResampleFastLinear, ReducesTenByTenBlocksToTheirTruncatedMeans) {
  // 100 x 50 to 10 x 5: each destination pixel is the mean of the row means of its block.
  TSWBitmap b(100, 50, sw24RGB, 0);
  FillNoise(b, 7);
  // Resample works in place, so the blocks have to be averaged from a copy taken beforehand.
  TSWBitmap src(b);
  b.Resample(10, 5, rfFastLinear);
  ASSERT_EQ(b.Width(), 10);
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 10; ++i)
      for (int c = 0; c < 3; ++c) {
        // The order of the two truncations matters. If nine rows of a block sum to 9 and one to
        // 19, the row means are 0 and 1, and 1 / 10 gives 0, whereas truncating once over the
        // whole block would give 100 / 100 = 1.
        int sumOfRowMeans = 0;
        for (int y = 10 * j; y < 10 * j + 10; ++y) {
          int sum = 0;
          for (int x = 10 * i; x < 10 * i + 10; ++x) sum += Byte(src, x, y, c);
          sumOfRowMeans += sum / 10;
        }
        ASSERT_EQ(Byte(b, i, j, c), sumOfRowMeans / 10) << i << "," << j;
      }
}

TEST(ResampleFastLinear, ReportsProgressByTheRowFormula) {
  TSWBitmap b(64, 40, sw24RGB, 0);
  std::vector<int> got;
  // The handler has to be set before Resample runs. It records each call, so repeated or missing
  // reports show up as well as wrong values.
  b.OnProgress = [&](TObject* sender, int percent) {
    EXPECT_EQ(sender, &b);
    got.push_back(percent);
  };
  b.Resample(20, 17, rfFastLinear);
  // Trunc(100 * rows done / (source height + destination height + 0.5)), 40 source rows of the
  // first pass then 17 destination rows of the second, each value once.
  std::vector<int> want;
  // The divisor is 57.5, so the first rows give 1.74 and 3.48, reported as 1 and 3. A step is
  // larger than one percent at this size, so the check for repeated values drops nothing here; it
  // would matter with more than about a hundred rows in total.
  for (int done = 1; done <= 40 + 17; ++done) {
    const int p = static_cast<int>(100.0 * done / (40 + 17 + 0.5));
    if (want.empty() || want.back() != p) want.push_back(p);
  }
  EXPECT_EQ(got, want);
  // The added 0.5 keeps the last report below 100: 5700 / 57.5 is 99.13.
  EXPECT_EQ(got.back(), 99);
}

TEST(ResampleFastLinear, OneBitImagesBecomeGrayLevels) {
  // Columns alternate black and white in pairs: halving averages each black/white pair.
  TSWBitmap b(16, 4, sw1g, 0);
  // Columns 12 to 15 are all white, so the last destination pixel checks that pure white stays 255
  // beside the mixed groups. All rows are equal, so the vertical halving does not alter the
  // levels.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) b.SetPixels_ie1g(x, y, (x / 2) % 2 == 1 || x >= 12);
  b.Resample(4, 2, rfFastLinear);
  ASSERT_EQ(b.PixelFormat(), sw24RGB);
  // Source groups of 4 columns: {0,0,1,1} -> 127, {0,0,1,1} -> 127, {0,0,1,1} -> 127, all white.
  const int want[4] = {(255 + 255) / 4, (255 + 255) / 4, (255 + 255) / 4, 255};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(Byte(b, x, y, c), want[x]) << x << "," << y;
}

TEST(Resample, OneBitImagesResampleLikeTheirGrayExpansion) {
  // The 1-bit paths give the gray levels that the 8-bit paths give for 0 / 255 pixels.
  TSWBitmap bits(45, 29, sw1g, 0);
  FillNoise(bits, 12);
  TSWBitmap gray(45, 29, sw8g, 0);
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 45; ++x) gray.SetPixels_ie8(x, y, Bit(bits, x, y) ? 255 : 0);
  for (const TResampleFilter f : {rfFastLinear, rfTriangle, rfLanczos3, rfBell}) {
    // The first size reduces both directions and the second enlarges both.
    for (const auto& [w, h] : {std::pair{13, 9}, std::pair{80, 61}}) {
      TSWBitmap a(bits), b(gray);
      a.Resample(w, h, f);
      b.Resample(w, h, f);
      ASSERT_EQ(a.PixelFormat(), sw24RGB);
      // The comparison goes through Pixels because the formats may differ: with the kernel filters
      // the gray bitmap stays sw8g while the 1-bit one becomes sw24RGB.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(a.Pixels(x, y), b.Pixels(x, y)) << "filter " << f;
    }
  }
}

TEST(ResampleFastLinear, FileBackedImagesGiveTheSamePixels) {
  TSWBitmap mem(90, 70, sw24RGB, 0);
  FillNoise(mem, 3);
  TSWBitmap file;
  // The threshold has to be lowered before Assign, which is what places the pixels in a file.
  file.SetMinFileSize(0);
  file.Assign(mem);
  // Without this check the test could pass by comparing two bitmaps that are both held in memory.
  ASSERT_EQ(file.Location(), swFile);
  mem.Resample(31, 113, rfFastLinear);
  file.Resample(31, 113, rfFastLinear);
  EXPECT_TRUE(SamePixels(mem, file));
}

// ---- nearest neighbour (rfNone) -----------------------------------------------------------

TEST(ResampleNone, TakesTheMappedSourcePixelInEveryFormat) {
  for (const TSWPixelFormat pf :
       {sw1g, sw8p, sw8g, sw16g, sw24RGB, sw32f, swCMYK, sw48RGB, swCIELab, sw32RGB}) {
    TSWBitmap src(37, 21, pf, 0);
    FillNoise(src, 100 + pf);
    // Every palette entry gets a different colour, so a lost or reordered palette is noticed in
    // the comparison after resampling.
    if (pf == sw8p)
      for (int i = 0; i < 256; ++i)
        src.SetPalette(i,
                       TRGB{static_cast<std::uint8_t>(i), 7, static_cast<std::uint8_t>(255 - i)});
    for (const auto& [w, h] : {std::pair{80, 9}, std::pair{5, 50}}) {
      TSWBitmap b(src);
      b.Resample(w, h, rfNone);
      ASSERT_EQ(b.PixelFormat(), pf);
      // This is 0 for sw1g, which is why that format is compared bit by bit below.
      const int bytes = src.BitCount() / 8;
      for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
          // The source index is the truncated proportion: with w = 80, column 79 maps to 79 * 37 /
          // 80 = 36, and with w = 5, column 4 maps to 29. Since i stays below w, the quotient does
          // not exceed 36, and the minimum only states the bound.
          const int sx = std::min(i * 37 / w, 36), sy = std::min(j * 21 / h, 20);
          if (pf == sw1g) {
            ASSERT_EQ(Bit(b, i, j), Bit(src, sx, sy));
          } else {
            // Raw bytes are compared, so floating-point and 16-bit samples must be copied exactly
            // and not pass through a conversion.
            ASSERT_EQ(std::memcmp(b.ScanLine(j) + std::ptrdiff_t{i} * bytes,
                                  src.ScanLine(sy) + std::ptrdiff_t{sx} * bytes, bytes),
                      0)
                << "format " << pf << " at " << i << "," << j;
          }
        }
      if (pf == sw8p) {
        for (int i = 0; i < 256; ++i) ASSERT_EQ(b.Palette(i), src.Palette(i));
      }
    }
  }
}

// ---- alpha --------------------------------------------------------------------------------

TEST(ResampleAlpha, IsResampledWithTheSameFilter) {
  // Transparent left half, opaque right half: reducing by ten keeps the halves apart.
  TSWBitmap b(100, 40, sw24RGB, 0);
  TSWBitmap* a = b.AlphaChannel();
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) a->SetPixels_ie8(x, y, x < 50 ? 0 : 255);
  // The channel now holds transparent pixels, so it must not stay marked as fully opaque.
  a->SetFull(false);
  // Each destination column covers ten source columns and the edge at 50 falls between two blocks,
  // so no pixel mixes 0 with 255.
  b.Resample(10, 4, rfFastLinear);
  ASSERT_NE(b.GetAlphaChannelOpt(), nullptr);
  EXPECT_FALSE(b.GetAlphaChannelOpt()->Full());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(b.Alpha(x, y), x < 5 ? 0 : 255) << x << "," << y;

  // A soft edge with a kernel filter: the alpha values equal the single-channel kernel's.
  TSWBitmap soft(30, 10, sw24RGB, 0);
  // The ramp runs from 0 to 29 * 8 = 232 and so fits in a byte without wrapping.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 30; ++x) soft.AlphaChannel()->SetPixels_ie8(x, y, x * 8);
  // The copy is taken before soft is resampled, so that both start from the same alpha values.
  TSWBitmap alphaAlone(*soft.GetAlphaChannelOpt());
  soft.Resample(13, 10, rfLanczos3);
  alphaAlone.Resample(13, 10, rfLanczos3);
  // All source rows are equal and the height is unchanged, so one row stands for the rest.
  for (int x = 0; x < 13; ++x) EXPECT_EQ(soft.Alpha(x, 3), Byte(alphaAlone, x, 3));
}

TEST(ResampleAlpha, KeepsTheFullFlagAndFollowsNearestNeighbour) {
  // The list takes in rfProjectBW, where the pixels become 1-bit but the alpha channel still has
  // to be kept and stretched.
  for (const TResampleFilter f : {rfNone, rfFastLinear, rfBicubic, rfLanczos3, rfProjectBW}) {
    TSWBitmap b(33, 12, sw24RGB, 0);
    b.AlphaChannel()->Fill(255);
    ASSERT_TRUE(b.GetAlphaChannelOpt()->Full());
    b.Resample(70, 5, f);
    ASSERT_NE(b.GetAlphaChannelOpt(), nullptr) << "filter " << f;
    EXPECT_TRUE(b.GetAlphaChannelOpt()->Full()) << "filter " << f;
    EXPECT_EQ(b.GetAlphaChannelOpt()->Width(), 70);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 70; ++x) ASSERT_EQ(b.Alpha(x, y), 255);
  }
  // With rfNone the alpha channel is stretched like the pixels.
  TSWBitmap b(7, 3, sw8g, 0);
  FillNoise(*b.AlphaChannel(), 5);
  // Noise is not opaque throughout, so the flag is cleared to match the values before the copy and
  // the resampling.
  b.GetAlphaChannelOpt()->SetFull(false);
  TSWBitmap alpha(*b.GetAlphaChannelOpt());
  b.Resample(20, 8, rfNone);
  // The mapping is the same truncated proportion as for pixels: column 19 reads 19 * 7 / 20 = 6
  // and row 7 reads 7 * 3 / 8 = 2, the last source column and row.
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 20; ++i) ASSERT_EQ(b.Alpha(i, j), Byte(alpha, i * 7 / 20, j * 3 / 8));
}

// ---- GetAtSize ----------------------------------------------------------------------------

TEST(GetAtSize, AnswersItselfACachedCopyOrANewOne) {
  TSWBitmap b(60, 40, sw24RGB, 0);
  FillNoise(b, 8);
  // At its own size and format the bitmap returns its own address, so a caller must not assume
  // that the result is a separate copy.
  EXPECT_EQ(b.GetAtSize(60, 40), &b);

  TSWBitmap* small = b.GetAtSize(30, 20);
  ASSERT_NE(small, &b);
  EXPECT_EQ(small->Width(), 30);
  EXPECT_EQ(small->PixelFormat(), sw24RGB);
  EXPECT_EQ(b.GetAtSize(30, 20), small);  // from the cache
  TSWBitmap expected(b);
  // For a 24-bit image the filtered answer has to equal a plain fast linear resampling.
  expected.Resample(30, 20, rfFastLinear);
  EXPECT_TRUE(SamePixels(*small, expected));

  FillNoise(b, 9);  // the cache does not see this until asked to recreate
  // The last argument forces a new copy. From here on the test reads the returned pointer and no
  // longer uses small.
  TSWBitmap* again = b.GetAtSize(30, 20, true, true);
  TSWBitmap expected2(b);
  expected2.Resample(30, 20, rfFastLinear);
  EXPECT_TRUE(SamePixels(*again, expected2));

  // With the third argument false the answer is the nearest neighbour result, checked below
  // against rfNone.
  TSWBitmap* unfiltered = b.GetAtSize(90, 20, false);
  TSWBitmap expected3(b);
  expected3.Resample(90, 20, rfNone);
  EXPECT_TRUE(SamePixels(*unfiltered, expected3));
}

TEST(GetAtSize, GrayImagesUseBicubicAndConvertToTheAskedFormat) {
  TSWBitmap g(50, 50, sw8g, 0);
  FillNoise(g, 2);
  // This serves as the reference for both requests below, the one kept in gray and the one
  // converted to 24 bits.
  TSWBitmap bicubic(g);
  bicubic.Resample(20, 20, rfBicubic);

  TSWBitmap* gray = g.GetAtSize(20, 20, true, false, sw8g);
  ASSERT_EQ(gray->PixelFormat(), sw8g);
  EXPECT_TRUE(SamePixels(*gray, bicubic));

  TSWBitmap* rgb = g.GetAtSize(20, 20);  // sw24RGB asked: a new copy
  ASSERT_EQ(rgb->PixelFormat(), sw24RGB);
  // The 24-bit copy must carry the bicubic gray levels, not those of fast linear; one channel of
  // one row is sampled for this.
  for (int x = 0; x < 20; ++x) EXPECT_EQ(Byte(*rgb, x, 7, 1), Byte(bicubic, x, 7));
  // The format is passed explicitly because the default asks for sw24RGB, which a gray bitmap
  // could not meet by returning itself.
  EXPECT_EQ(g.GetAtSize(50, 50, true, false, sw8g), &g);
}

}  // namespace
}  // namespace sw
