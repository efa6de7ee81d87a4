// The row kernels of resampling, checked against the rules computed here on plain arrays.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bitmap/sw_resample_kernels.h"

namespace sw {
namespace {

// A tightly packed top-down image of interleaved samples (rows padded to 4 bytes).
struct Plane {
  int w = 0, h = 0, bytesPerPixel = 0;
  std::size_t rowLen = 0;
  std::vector<std::uint8_t> px;
  Plane(int width, int height, int bpp) : w(width), h(height), bytesPerPixel(bpp) {
    // Rounds the row up to a multiple of four: 37 pixels of 3 bytes take 111 bytes and get 112.
    // The 1-bit tests use one byte per pixel here, which is more than their packed bits need.
    rowLen = (static_cast<std::size_t>(w) * bpp + 3) / 4 * 4;
    px.assign(rowLen * h, 0);
  }
  std::uint8_t* Row(int y) { return px.data() + y * rowLen; }
  std::uint8_t& At(int x, int y, int c) {
    return px[y * rowLen + std::size_t(x) * bytesPerPixel + c];
  }
  // The returned function keeps a pointer to this plane, so the plane must stay alive and in place
  // for as long as the reader or writer is used.
  TRowReader Reader() {
    return [this](int y) -> const std::uint8_t* { return Row(y); };
  }
  TRowWriter Writer() {
    return [this](int y) { return Row(y); };
  }
};

Plane RandomPlane(int w, int h, int bpp, unsigned seed) {
  Plane p(w, h, bpp);
  std::mt19937 rng(seed);
  // The padding is filled with noise too, so comparisons have to stop at the last sample of a row.
  // The generator's sequence is fixed by the standard, so a seed gives the same picture
  // everywhere.
  for (auto& b : p.px) b = static_cast<std::uint8_t>(rng());
  return p;
}

// ---- the fast linear rule, written out on one line of samples ------------------------------

// One pass of the rule along a line: averages (truncated) when reducing, interpolation with
// the half-pixel shift (rounded half to even) when enlarging. Results are not clamped.
std::vector<int> FastLinearLine(const std::vector<int>& p, int destSize) {
  const int n = static_cast<int>(p.size());
  const double a = static_cast<double>(destSize) / n;
  std::vector<int> out(destSize);
  for (int i = 0; i < destSize; ++i) {
    if (a > 1) {
      // The half-pixel shift is rounded half to even: a factor of 2 gives 0.5 and so 0, and 23 / 7
      // = 3.29 gives 1.14 and so 1.
      const double shift = std::nearbyint(a * 0.5 - 0.5);
      // For columns before the shift x is negative, but not below -0.5, so s is still 0 and f is
      // negative. Enlarging 7 to 23, column 0 has x = -0.304; with samples 0 and 200 it becomes
      // -61, which is why the result cannot be held in a byte.
      const double x = (i - shift) / a;
      const int s = std::min(static_cast<int>(std::trunc(x)), n - 1);
      const double f = x - s;
      // At the far end the last sample serves as its own neighbour, so the difference is 0 and the
      // edge value is repeated.
      const int s1 = std::min(s + 1, n - 1);
      out[i] = static_cast<int>(std::nearbyint(p[s] + f * (p[s1] - p[s])));
    } else {
      const int s = std::min(static_cast<int>(std::trunc(i / a)), n - 1);
      // Each result covers the samples from s up to just before the start of the next span. For 37
      // to 11 the first spans are 0 to 2 and 3 to 5. The tiny addend keeps a quotient that falls
      // just short of a whole number from losing a sample, and the outer max keeps at least one
      // sample in the span. At equal sizes each span is one sample, a plain copy.
      const int e = std::max(s, std::min(static_cast<int>(std::trunc((i + 1) / a + 1e-10)), n) - 1);
      long sum = 0;
      for (int k = s; k <= e; ++k) sum += p[k];
      // Integer division truncates towards zero. That matters in the vertical pass, where sums can
      // be negative after a horizontal enlargement: -3 over two samples gives -1.
      out[i] = static_cast<int>(sum / (e - s + 1));
    }
  }
  return out;
}

// Horizontal pass into integers, then the vertical pass, clamped to 0..255.
std::vector<int> FastLinearReference(Plane& src, int channel, int dw, int dh) {
  // The order of the passes is part of the rule, because each one rounds or truncates to integers
  // and swapping them could change the result. Clamping waits until after the second pass, so that
  // values below 0 or above 255 from the first still take part in it.
  std::vector<std::vector<int>> rows(src.h);
  for (int y = 0; y < src.h; ++y) {
    std::vector<int> line(src.w);
    for (int x = 0; x < src.w; ++x) line[x] = src.At(x, y, channel);
    rows[y] = FastLinearLine(line, dw);
  }
  std::vector<int> out(static_cast<std::size_t>(dw) * dh);
  for (int i = 0; i < dw; ++i) {
    std::vector<int> column(src.h);
    for (int y = 0; y < src.h; ++y) column[y] = rows[y][i];
    const std::vector<int> v = FastLinearLine(column, dh);
    for (int j = 0; j < dh; ++j) out[j * dw + i] = std::clamp(v[j], 0, 255);
  }
  return out;
}

struct FastCase {
  // Source width and height, then destination width and height, then the number of interleaved
  // samples per pixel.
  int sw, sh, dw, dh, channels;
};

class FastLinearRule : public testing::TestWithParam<FastCase> {};

TEST_P(FastLinearRule, MatchesTheRuleOnEverySample) {
  const FastCase c = GetParam();
  Plane src = RandomPlane(c.sw, c.sh, c.channels, 11u * c.sw + c.dh);
  // The order in which rows are visited must not influence any sample, so both orders are held to
  // the same reference.
  for (const TRowOrder order : {roTopDown, roBottomUp}) {
    Plane dst(c.dw, c.dh, c.channels);
    FastLinearResample(c.channels, false, {c.sw, c.sh}, src.Reader(), {c.dw, c.dh}, dst.Writer(),
                       {}, order);
    for (int ch = 0; ch < c.channels; ++ch) {
      const std::vector<int> want = FastLinearReference(src, ch, c.dw, c.dh);
      for (int j = 0; j < c.dh; ++j)
        for (int i = 0; i < c.dw; ++i)
          ASSERT_EQ(dst.At(i, j, ch), want[j * c.dw + i])
              << "pixel " << i << "," << j << " channel " << ch << " order " << order;
    }
  }
}

// The first two cases reduce one axis at a time. The mixed ones, 40 x 30 to 17 x 45 and 30 x 40 to
// 45 x 17, reduce one axis while enlarging the other, and 311 x 233 keeps its size. In the
// 9001-column case the two spans hold 4500 and 4501 samples.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FastLinearRule,
    testing::Values(FastCase{100, 1, 10, 1, 3}, FastCase{1, 100, 1, 10, 3},
                    FastCase{37, 23, 11, 7, 3}, FastCase{5, 4, 10, 8, 3},
                    FastCase{7, 5, 23, 17, 3},  // enlarging by 3.3: leading-edge extrapolation
                    FastCase{40, 30, 17, 45, 1}, FastCase{30, 40, 45, 17, 4},
                    FastCase{311, 233, 311, 233, 3},
                    FastCase{9001, 2, 2, 1, 1},  // spans beyond the reciprocal's range
                    FastCase{3, 3, 1, 1, 3}));

TEST(FastLinear, ReducingByTenAveragesWholeBlocks) {
  // 100 columns to 10: column 0 is the truncated mean of columns 0-9, column 9 that of 90-99;
  // the same along rows.
  for (const bool vertical : {false, true}) {
    Plane src = vertical ? Plane(1, 100, 1) : Plane(100, 1, 1);
    // The factor 37 scatters the values, and the remainder keeps them within a byte. The first ten
    // sum to 912, so block 0 must be 91, where an average that rounded up would differ.
    for (int k = 0; k < 100; ++k) (vertical ? src.At(0, k, 0) : src.At(k, 0, 0)) = (k * 37) % 251;
    Plane dst = vertical ? Plane(1, 10, 1) : Plane(10, 1, 1);
    FastLinearResample(1, false, {src.w, src.h}, src.Reader(), {dst.w, dst.h}, dst.Writer());
    for (int block = 0; block < 10; ++block) {
      int sum = 0;
      for (int k = 10 * block; k < 10 * block + 10; ++k) sum += (k * 37) % 251;
      const int got = vertical ? dst.At(0, block, 0) : dst.At(block, 0, 0);
      EXPECT_EQ(got, sum / 10) << (vertical ? "row " : "column ") << block;
    }
  }
}

TEST(FastLinear, EnlargingByTwoSamplesHalfwayWithHalvesToEven) {
  // Factor 2: shift Round(0.5) = 0, so column i samples column i div 2 with fraction 0 or 0.5;
  // odd differences land exactly on halves, which round to even.
  const std::vector<int> p = {10, 11, 13, 20, 255, 0};
  Plane src(6, 1, 1);
  for (int x = 0; x < 6; ++x) src.At(x, 0, 0) = static_cast<std::uint8_t>(p[x]);
  Plane dst(12, 1, 1);
  FastLinearResample(1, false, {6, 1}, src.Reader(), {12, 1}, dst.Writer());
  // The halves go both ways: 10.5 becomes 10 and 16.5 becomes 16, but 137.5 and 127.5 become 138
  // and 128. The last two columns are equal because the final sample has no right neighbour.
  const int want[12] = {10, 10, 11, 12, 13, 16, 20, 138, 255, 128, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(dst.At(i, 0, 0), want[i]) << "column " << i;
}

TEST(FastLinear, CountsEverySourceAndDestinationRowOnce) {
  // Progress counts rows done, source rows of the first pass and destination rows of the
  // second, whichever order the rows are visited in.
  for (const TRowOrder order : {roTopDown, roBottomUp}) {
    Plane src = RandomPlane(9, 7, 3, 5);
    Plane dst(4, 3, 3);
    std::vector<int> done, sourceRows, destRows;
    // The reader and writer note each row they are asked for, so a kernel that fetched a row
    // twice, or asked for an output row twice, would fail the counts below.
    FastLinearResample(
        3, false, {9, 7},
        [&](int y) -> const std::uint8_t* {
          sourceRows.push_back(y);
          return src.Row(y);
        },
        {4, 3},
        [&](int y) {
          destRows.push_back(y);
          return dst.Row(y);
        },
        [&](int rows) { done.push_back(rows); }, order);
    std::vector<int> want(7 + 3);
    // The callback receives the running total, not an increment: seven source rows and then three
    // destination rows give 1 to 10 without gaps, in both row orders.
    for (int k = 0; k < 10; ++k) want[k] = k + 1;
    EXPECT_EQ(done, want);
    EXPECT_EQ(sourceRows.size(), 7u);
    EXPECT_EQ(destRows.size(), 3u);
    // Bottom-up reading delivers 6 down to 0, which is not sorted, so one comparison covers both
    // orders.
    EXPECT_TRUE(std::is_sorted(sourceRows.begin(), sourceRows.end()) == (order == roTopDown));
  }
}

TEST(FastLinear, GrayExpansionWritesEachResultThreeTimes) {
  Plane src = RandomPlane(13, 9, 1, 3);
  Plane gray(5, 4, 1), rgb(5, 4, 3);
  FastLinearResample(1, false, {13, 9}, src.Reader(), {5, 4}, gray.Writer());
  // With the flag set, the channel count still describes the source, one sample, while the
  // destination needs room for three bytes per pixel.
  FastLinearResample(1, true, {13, 9}, src.Reader(), {5, 4}, rgb.Writer());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb.At(x, y, c), gray.At(x, y, 0));
}

// ---- nearest neighbour --------------------------------------------------------------------

TEST(Nearest, MapsEveryPixelByTheTruncatedRatio) {
  struct Case {
    int bits, sw, sh, dw, dh;
  };
  for (const Case c :
       {Case{8, 10, 7, 23, 3}, Case{16, 9, 9, 4, 13}, Case{24, 31, 5, 7, 11}, Case{32, 6, 6, 6, 2},
        Case{48, 5, 8, 12, 3}, Case{1, 45, 6, 17, 13}, Case{1, 9, 3, 40, 5}}) {
    SCOPED_TRACE(testing::Message()
                 << c.bits << " bits " << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    // One-bit images get a whole byte per pixel in the Plane, so their rows are longer than
    // needed; the bits themselves are packed at the start of each row.
    const int bytes = std::max(c.bits / 8, 1);
    Plane src = RandomPlane(c.sw, c.sh, bytes, 99u + c.bits);
    Plane dst(c.dw, c.dh, bytes);
    NearestResample(c.bits, {c.sw, c.sh}, src.Reader(), {c.dw, c.dh}, dst.Writer());
    for (int j = 0; j < c.dh; ++j) {
      const int sy = std::min(j * c.sh / c.dh, c.sh - 1);
      for (int i = 0; i < c.dw; ++i) {
        // The truncated ratio picks the source column: from 10 to 23 columns, column 5 reads 50 /
        // 23 = 2.
        const int sx = std::min(i * c.sw / c.dw, c.sw - 1);
        if (c.bits == 1) {
          // Bits are stored with the leftmost pixel in the highest bit, so pixel 0 is 0x80 and
          // pixel 9 is 0x40 of the second byte. Widths such as 45 and 17 make the last byte only
          // partly used.
          const bool want = src.Row(sy)[sx / 8] & (0x80 >> (sx % 8));
          const bool got = dst.Row(j)[i / 8] & (0x80 >> (i % 8));
          ASSERT_EQ(got, want) << i << "," << j;
        } else {
          // Whole pixels are compared as raw bytes, which also suits the 16-bit and 48-bit
          // formats, where a sample is not one byte.
          ASSERT_EQ(std::memcmp(&dst.At(i, j, 0), &src.At(sx, sy, 0), bytes), 0) << i << "," << j;
        }
      }
    }
  }
}

// ---- projection ---------------------------------------------------------------------------

// The projection rule: destination column k covers source columns c(k-1)..c(k) with
// c(k) = k*W div w (column 0 covers column 0), row j rows Trunc(r(j-1))..Trunc(rj).
bool ProjectedPixelMarks(Plane& src, int dw, int dh, int i, int j, bool dark) {
  // Rows use a fractional ratio and truncation, columns use integer division. Both ends of a span
  // are included, so neighbours share a border line: from 100 to 10 columns, source column 30
  // counts for columns 3 and 4.
  const double r = static_cast<double>(src.h) / dh;
  const int x0 = i == 0 ? 0 : (i - 1) * src.w / dw, x1 = i * src.w / dw;
  const int y0 = j == 0 ? 0 : static_cast<int>(r * (j - 1)), y1 = static_cast<int>(r * j);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      // All three samples must pass the threshold in the same pixel, and a single such pixel marks
      // the whole result. The value 128 counts as neither dark nor light.
      bool all = true;
      for (int c = 0; c < 3; ++c) {
        const int v = src.At(x, y, c);
        all = all && (dark ? v < 128 : v > 128);
      }
      if (all) return true;
    }
  return false;
}

TEST(Projection, KeepsOnePixelLinesThatAveragingWouldLose) {
  for (const bool blackOnWhite : {true, false}) {
    SCOPED_TRACE(blackOnWhite ? "rfProjectBW" : "rfProjectWB");
    const std::uint8_t paper = blackOnWhite ? 255 : 0, ink = blackOnWhite ? 0 : 255;
    Plane src(100, 80, 3);
    // Averaging ten columns with one black line would give about 229, nearly white, so the line
    // would vanish. Projection has to keep it fully black.
    std::fill(src.px.begin(), src.px.end(), paper);
    for (int y = 0; y < 80; ++y)
      for (int c = 0; c < 3; ++c) src.At(37, y, c) = ink;  // a vertical hairline
    for (int x = 0; x < 100; ++x)
      for (int c = 0; c < 3; ++c) src.At(x, 61, c) = ink;  // a horizontal one
    Plane dst(10, 8, 1);
    ProjectResample(blackOnWhite, {100, 80}, src.Reader(), {10, 8}, dst.Writer());
    int inked = 0;
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 10; ++i) {
        const bool white = dst.Row(j)[i / 8] & (0x80 >> (i % 8));
        const bool marks = ProjectedPixelMarks(src, 10, 8, i, j, blackOnWhite);
        // A set bit is white in both modes. The mark is therefore a cleared bit for black on white
        // and a set bit for white on black.
        ASSERT_EQ(white, blackOnWhite ? !marks : marks) << i << "," << j;
        inked += marks;
      }
    // Both lines survive: one full column and one full row of the result (which share a pixel).
    EXPECT_GE(inked, 10 + 8 - 1);
  }
}

TEST(Projection, ThresholdIsStrictAndNeedsAllThreeSamples) {
  struct Case {
    std::uint8_t b, g, r;
    bool dark, light;
  };
  for (const Case c : {Case{127, 127, 127, true, false}, Case{128, 128, 128, false, false},
                       Case{129, 129, 129, false, true}, Case{0, 0, 200, false, false},
                       Case{200, 200, 100, false, false}}) {
    Plane src(1, 1, 3);
    src.At(0, 0, 0) = c.b, src.At(0, 0, 1) = c.g, src.At(0, 0, 2) = c.r;
    Plane bw(1, 1, 1), wb(1, 1, 1);
    ProjectResample(true, {1, 1}, src.Reader(), {1, 1}, bw.Writer());
    ProjectResample(false, {1, 1}, src.Reader(), {1, 1}, wb.Writer());
    // A single pixel occupies the highest bit of the first byte. For 128 neither kind of mark is
    // made, so the first mode leaves white and the second leaves black.
    EXPECT_EQ((bw.Row(0)[0] & 0x80) == 0, c.dark) << int(c.b) << "," << int(c.g) << "," << int(c.r);
    EXPECT_EQ((wb.Row(0)[0] & 0x80) != 0, c.light)
        << int(c.b) << "," << int(c.g) << "," << int(c.r);
  }
}

// ---- contributions ------------------------------------------------------------------------

TEST(Contributions, WeightsAreNormalisedAndReachOnlyExistingSamples) {
  for (const TResampleFilter f : {rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell,
                                  rfNearest, rfLinear, rfBilinear, rfBicubic}) {
    for (const auto& [from, to] : {std::pair{100, 7}, std::pair{7, 100}, std::pair{13, 13}}) {
      const TKernelInfo k = KernelOf(f);
      // The two interpolating kernels get their weights from a different function than the rest,
      // yet both functions must keep the same rules.
      const TContributions c = f == rfBilinear || f == rfBicubic
                                   ? MakeInterpolationContributions(from, to, k)
                                   : MakeFilterContributions(from, to, k);
      ASSERT_EQ(c.First.size(), static_cast<std::size_t>(to));
      for (int i = 0; i < to; ++i) {
        ASSERT_GE(c.First[i], 0);
        // The samples used are First up to, but not including, First + Count, so the sum may equal
        // the source size. A kernel hanging over an edge must be cut back, or the convolution
        // would read outside the row.
        ASSERT_LE(c.First[i] + c.Count[i], from);
        double sum = 0;
        for (int k2 = 0; k2 < c.Count[i]; ++k2) sum += c.Weights[c.Offset[i] + k2];
        // The weights start at Offset in one shared array. A sum of 1 keeps a flat area at its
        // brightness, also near the edges where part of the kernel is cut off.
        ASSERT_NEAR(sum, 1.0, 1e-5) << "filter " << f << " " << from << "->" << to;
      }
    }
  }
}

TEST(Contributions, SameSizeIsTheIdentityForInterpolatingKernels) {
  // At scale 1 centres coincide: kernels that are 1 at 0 and 0 at the other integers copy.
  for (const TResampleFilter f :
       {rfTriangle, rfHermite, rfLanczos3, rfLinear, rfBilinear, rfBicubic}) {
    Plane src = RandomPlane(17, 5, 3, 1);
    Plane dst(17, 5, 3);
    const TKernelInfo k = KernelOf(f);
    const bool interp = f == rfBilinear || f == rfBicubic;
    const TContributions h =
        interp ? MakeInterpolationContributions(17, 17, k) : MakeFilterContributions(17, 17, k);
    const TContributions v =
        interp ? MakeInterpolationContributions(5, 5, k) : MakeFilterContributions(5, 5, k);
    // The row order follows from the filter's number, and the copy has to be exact either way.
    ConvolveResample(stByte, 3, false, {17, 5}, src.Reader(), {17, 5}, dst.Writer(), h, v, {},
                     f % 2 ? roBottomUp : roTopDown);
    for (int y = 0; y < 5; ++y)
      ASSERT_EQ(std::memcmp(dst.Row(y), src.Row(y), std::size_t{17} * 3), 0)
          << "filter " << f << " row " << y;
  }
}

TEST(Interpolation, BilinearDoublingWeighsNeighboursByQuarters) {
  // Centre mapping x = (i + 0.5) / 2 - 0.5: odd columns sit a quarter past a source column,
  // even ones a quarter before the next; the ends repeat the edge sample.
  const std::vector<int> p = {0, 100, 40, 240};
  Plane src(4, 1, 2);
  for (int x = 0; x < 4; ++x) {
    // Multiplying by 257 spreads byte values over the 16-bit range, so 255 would become 65535. The
    // samples are copied with memcpy because the plane stores bytes.
    const std::uint16_t v = static_cast<std::uint16_t>(p[x] * 257);
    std::memcpy(&src.At(x, 0, 0), &v, 2);
  }
  Plane dst(8, 1, 2);
  const TKernelInfo k = KernelOf(rfBilinear);
  ConvolveResample(stWord, 1, false, {4, 1}, src.Reader(), {8, 1}, dst.Writer(),
                   MakeInterpolationContributions(4, 8, k),
                   MakeInterpolationContributions(1, 1, k));
  for (int i = 0; i < 8; ++i) {
    // Column 1 lies at 0.25 and column 2 at 0.75 between the samples 0 and 100, giving 25 * 257 =
    // 6425 and 75 * 257 = 19275. Columns 0 and 7 would lie at -0.25 and 3.25 and are held to the
    // ends.
    const double x = std::clamp((i + 0.5) / 2 - 0.5, 0.0, 3.0);
    const int x0 = static_cast<int>(x), x1 = std::min(x0 + 1, 3);
    const double want = 257.0 * (p[x0] + (x - x0) * (p[x1] - p[x0]));
    std::uint16_t got;
    std::memcpy(&got, &dst.At(i, 0, 0), 2);
    // Half a unit of tolerance accepts the nearest integer whichever way a tie is rounded.
    EXPECT_NEAR(got, want, 0.5) << "column " << i;
  }
}

}  // namespace
}  // namespace sw
