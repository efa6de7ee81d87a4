// The quantizers' building blocks on plain pixel arrays: the distinct colour scan, the network's
// sampling rules and training, the histogram boxes and their look-up table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <random>
#include <set>

#include "bitmap/sw_boxquant.h"
#include "bitmap/sw_color_list.h"
#include "bitmap/sw_neuquant.h"
#include "tests/bitmap/quantizer_test_images.h"

namespace sw {
namespace {

using quanttest::Picture;

// Bytes are promoted to int before the subtraction, so differences may be negative; the result
// lies between 0 and 765.
int Manhattan(TRGB a, TRGB b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The standard fixes the output of mt19937, so a seed gives the same colours on each platform.
// Repeats are possible, and callers that need distinct colours must check for them.
std::vector<TRGB> RandomColors(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<TRGB> colors(count);
  for (TRGB& c : colors) c = TRGB{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())};
  return colors;
}

TEST(QuantizerColorList, StopsOnceMoreThanTheLimitIsFound) {
  // 64 × 64 pixels drawn from 40 colours, with runs and repeats.
  const std::vector<TRGB> palette = RandomColors(40, 7);
  std::mt19937 rng(11);
  Picture pic{64, 64, std::vector<TRGB>(std::size_t{64} * 64)};
  // About a third of the pixels take the entry numbered i / 5, which is the same for five
  // neighbours and so favours runs; the rest are drawn at random.
  for (std::size_t i = 0; i < pic.pixels.size(); ++i)
    pic.pixels[i] = palette[(rng() % 3 == 0 ? i / 5 : rng()) % palette.size()];
  // A plain linear search gives the reference order, independent of the look-up structure under
  // test.
  std::vector<TRGB> firstSeen;
  for (const TRGB& c : pic.pixels)
    if (std::find(firstSeen.begin(), firstSeen.end(), c) == firstSeen.end()) firstSeen.push_back(c);
  // The limits below straddle 40, so the test means something only if the palette has no repeats
  // and each entry was drawn.
  ASSERT_EQ(firstSeen.size(), 40u);

  const TSWPixelSource source = PixelSourceOf(pic.pixels, pic.width, pic.height);
  for (int limit : {1, 10, 39, 40, 41, 256}) {
    SCOPED_TRACE(limit);
    const std::vector<TRGB> found = CollectDistinctColors(source, limit);
    // The scan returns one colour more than the limit, which tells the caller that there are too
    // many: limit 10 gives 11 colours, limit 39 gives 40. Limits of 40 and above also give 40, the
    // full set.
    const std::size_t expected = std::min<std::size_t>(firstSeen.size(), std::size_t(limit) + 1);
    EXPECT_EQ(found, std::vector<TRGB>(firstSeen.begin(), firstSeen.begin() + long(expected)));
  }
}

TEST(QuantizerColorList, IndexMapKeepsFirstPositionsAndRefusesWhenFull) {
  const std::vector<TRGB> colors = RandomColors(400, 3);
  TSWColorIndexMap map;
  std::vector<TRGB> stored;
  for (const TRGB& c : colors) {
    // Repeats are skipped, because only a new colour may take the next position.
    if (std::find(stored.begin(), stored.end(), c) != stored.end()) continue;
    const int position = map.Insert(c, int(stored.size()));
    // Once the map is full a new colour is refused with -1 and must not become findable.
    if (stored.size() == std::size_t(TSWColorIndexMap::kMaxColors)) {
      EXPECT_EQ(position, -1);
      EXPECT_EQ(map.Find(c), -1);
    } else {
      EXPECT_EQ(position, int(stored.size()));
      stored.push_back(c);
    }
  }
  // Makes sure the random colours really filled the map; otherwise the refusal above would never
  // have been tried.
  ASSERT_EQ(stored.size(), std::size_t(TSWColorIndexMap::kMaxColors));
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(map.Find(stored[i]), int(i));
    // This runs on a full map, so it also shows that a known colour is answered, not refused, and
    // that the offered 999 is ignored.
    EXPECT_EQ(map.Insert(stored[i], 999), int(i)) << "an existing colour keeps its position";
  }
}

TEST(QuantizerNetwork, SamplingRules) {
  struct StepCase {
    std::int64_t pixels;
    int step;
  };
  // The byte count is three bytes a pixel; 499, 491 and 487 are tried in turn, then 503.
  for (const StepCase& c :
       {StepCase{65536, 499}, StepCase{499, 491}, StepCase{std::int64_t{499} * 491, 487},
        StepCase{std::int64_t(499) * 491 * 487, 503}}) {
    // For 65536 pixels the 196608 bytes are not a multiple of 499, so 499 is taken; 499 pixels
    // are, so 491 follows. A prime that does not divide the length shares no factor with it, so
    // stepping round the picture reaches every pixel before one repeats.
    EXPECT_EQ(TSWNeuQuant::PixelStep(c.pixels), c.step) << c.pixels;
  }

  struct FactorCase {
    int quality;
    std::int64_t pixels;
    int factor;
  };
  // Quality q: 1 + Trunc((100 − q) ÷ 100 × 29). Automatic: 1 under 2000 pixels, else
  // Round((pixels × 13 − 26000) ÷ 148000 + 2), clamped to 1..30.
  // clang-format off
  const FactorCase factors[] = {
      {100, 10'000'000, 1}, {0, 10, 30},   {50, 100, 15},  {96, 100, 2},   {97, 100, 1},
      {-1, 1999, 1},        {-1, 2000, 2}, {-1, 65536, 8},
      {-1, 76000, 8},    // 8.5: ties go to the even neighbour
      {-1, 224000, 22},  // 21.5
      {-1, 300000, 28},  // 28.18
      {-1, 340000, 30},  // 31.69, clamped
      {-1, 1000000, 30}, // 89.66, clamped
      {150, 100, 1},     // out-of-range qualities are clamped too
  };
  // clang-format on
  for (const FactorCase& c : factors) {
    // For quality 50, 14.5 is cut to 14, giving 15; for 96, 1.16 is cut to 1, giving 2. Automatic
    // for 65536 pixels is 825968 ÷ 148000 + 2 = 7.58, rounded to 8. A given quality ignores the
    // pixel count, as the ten million pixels at quality 100 show.
    EXPECT_EQ(TSWNeuQuant::SamplingFactor(c.quality, c.pixels), c.factor)
        << "quality " << c.quality << ", " << c.pixels << " pixels";
  }

  // The division is between integers: factors 1 and 3 both give 30, 4 gives 31 and 30 gives 39.
  for (int factor : {1, 3, 4, 30}) {
    EXPECT_EQ(TSWNeuQuant::AlphaDecrement(factor), 30 + (factor - 1) / 3);
  }
}

TEST(QuantizerNetwork, LearnsSeparatedClusters) {
  // Four clusters of noisy colours, one neuron each: every neuron must settle inside a cluster
  // and every cluster must get a neuron.
  const TRGB centres[] = {{20, 30, 200}, {200, 40, 40}, {60, 220, 90}, {230, 230, 230}};
  std::mt19937 rng(5);
  // The centres' channels run from 20 to 230, so a shift of 6 stays within 14 to 236 and the byte
  // conversions below cannot wrap.
  std::uniform_int_distribution<int> jitter(-6, 6);
  Picture pic{200, 150, std::vector<TRGB>(std::size_t{200} * 150)};
  for (std::size_t i = 0; i < pic.pixels.size(); ++i) {
    // Seven neighbouring pixels share a cluster before the next one follows, which gives the four
    // clusters nearly equal shares.
    const TRGB& c = centres[(i / 7) % 4];
    pic.pixels[i] = TRGB{std::uint8_t(c.b + jitter(rng)), std::uint8_t(c.g + jitter(rng)),
                         std::uint8_t(c.r + jitter(rng))};
  }
  for (int factor : {1, 10}) {
    TSWNeuQuant network(4);
    network.Learn(PixelSourceOf(pic.pixels, pic.width, pic.height), factor);
    std::set<int> claimed;
    for (const TRGB& neuron : network.Palette()) {
      int nearest = 0;
      for (int k = 1; k < 4; ++k)
        if (Manhattan(neuron, centres[k]) < Manhattan(neuron, centres[nearest])) nearest = k;
      // A pixel can lie up to 18 from its centre, 6 in each channel, so a neuron within 12 has
      // settled well inside the cloud.
      EXPECT_LE(Manhattan(neuron, centres[nearest]), 12) << "factor " << factor;
      claimed.insert(nearest);
    }
    // Being close to some centre is not enough: two neurons in one cluster would leave another
    // unclaimed and the set with fewer than four entries.
    EXPECT_EQ(claimed.size(), 4u) << "factor " << factor;
  }
}

TEST(QuantizerNetwork, IndexFindsTheNearestNeuron) {
  const Picture pic = quanttest::MakePhotoLike(2, 96, 96);
  // Random probes fall mostly outside the picture's colours, so the search is also tried far from
  // any neuron.
  const std::vector<TRGB> probes = RandomColors(3000, 9);
  for (int neurons : {1, 2, 16, 100, 256}) {
    TSWNeuQuant network(neurons);
    network.Learn(PixelSourceOf(pic.pixels, pic.width, pic.height), 1);
    const std::vector<TRGB>& palette = network.Palette();
    ASSERT_EQ(palette.size(), std::size_t(neurons));
    for (const TRGB& c : probes) {
      int best = std::numeric_limits<int>::max();
      for (const TRGB& p : palette) best = std::min(best, Manhattan(p, c));
      const int index = network.IndexOf(c);
      // Checked first because the index is used on the palette in the next statement.
      ASSERT_TRUE(index >= 0 && index < neurons);
      // Distances are compared, not indexes, since two neurons may be equally near and either
      // answer is right.
      ASSERT_EQ(Manhattan(palette[std::size_t(index)], c), best) << neurons << " neurons";
    }
  }
}

// Bin of a colour computed from the rule: the top five bits of each channel.
bool BoxHolds(const TSWBoxQuant::Box& box, TRGB c) {
  // Axis 0 is red, 1 green and 2 blue, each bin running from 0 to 31; both box limits are
  // inclusive.
  const int bin[3] = {c.r >> 3, c.g >> 3, c.b >> 3};
  for (std::size_t a = 0; a < 3; ++a)
    if (bin[a] < box.lo[a] || bin[a] > box.hi[a]) return false;
  return true;
}

TEST(QuantizerBoxes, BoxesPartitionColourSpaceAndTheTableFindsThem) {
  const Picture pic = quanttest::MakePhotoLike(0, 128, 128);
  const TSWPixelSource source = PixelSourceOf(pic.pixels, pic.width, pic.height);
  for (int count : {1, 2, 16, 255, 256}) {
    const TSWBoxQuant boxes(source, count);
    ASSERT_EQ(boxes.Boxes().size(), std::size_t(count));
    ASSERT_EQ(boxes.Palette().size(), std::size_t(count));
    std::int64_t volume = 0;
    for (const auto& box : boxes.Boxes()) {
      std::int64_t v = 1;
      for (std::size_t a = 0; a < 3; ++a) v *= box.hi[a] - box.lo[a] + 1;
      volume += v;
    }
    // The sum alone could balance an overlap against a gap. Together with the loops below, which
    // find a box around each bin, it proves that the boxes cover colour space exactly once.
    EXPECT_EQ(volume, TSWBoxQuant::kBins) << "boxes overlap or leave gaps";
    // The steps 3, 5 and 7 are all smaller than a bin's eight levels, so no bin is stepped over on
    // any axis.
    for (int r = 0; r < 256; r += 3)
      for (int g = 0; g < 256; g += 5)
        for (int b = 0; b < 256; b += 7) {
          const TRGB c{std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)};
          const int index = boxes.IndexOf(c);
          ASSERT_TRUE(index >= 0 && index < count);
          ASSERT_TRUE(BoxHolds(boxes.Boxes()[std::size_t(index)], c)) << count << " boxes";
        }
  }
}

TEST(QuantizerBoxes, BoxColourIsTheMeanOfItsPixels) {
  const Picture pic = quanttest::MakePhotoLike(1, 100, 80);
  const TSWBoxQuant boxes(PixelSourceOf(pic.pixels, pic.width, pic.height), 24);
  // Each entry gathers red, green, blue and the pixel count of one box, as the table assigns them.
  std::vector<std::array<double, 4>> sums(boxes.Palette().size(), {0, 0, 0, 0});
  for (const TRGB& c : pic.pixels) {
    auto& s = sums[std::size_t(boxes.IndexOf(c))];
    s[0] += c.r;
    s[1] += c.g;
    s[2] += c.b;
    s[3] += 1;
  }
  for (std::size_t i = 0; i < sums.size(); ++i) {
    // An empty box has no mean, and the divisions below would be by zero.
    ASSERT_GT(sums[i][3], 0) << "box " << i << " holds no pixel";
    const TRGB& p = boxes.Palette()[i];
    // The palette holds whole bytes, so rounding may move the mean by up to half a level.
    EXPECT_NEAR(p.r, sums[i][0] / sums[i][3], 0.5) << "box " << i;
    EXPECT_NEAR(p.g, sums[i][1] / sums[i][3], 0.5) << "box " << i;
    EXPECT_NEAR(p.b, sums[i][2] / sums[i][3], 0.5) << "box " << i;
  }
}

TEST(QuantizerBoxes, WhiteStaysWhite) {
  // Bins are eight levels wide; the pixels' own mean keeps a white area exactly white.
  Picture pic{64, 64, std::vector<TRGB>(std::size_t{64} * 64, TRGB{255, 255, 255})};
  // The upper half becomes a dark gradient, at most 63, 62 and 94 in blue, green and red, far from
  // the white bins that start at 248.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      pic.At(x, y) = TRGB{std::uint8_t(x), std::uint8_t(2 * y), std::uint8_t(x + y)};
  const TSWBoxQuant boxes(PixelSourceOf(pic.pixels, pic.width, pic.height), 16);
  EXPECT_EQ(boxes.Palette()[std::size_t(boxes.IndexOf(TRGB{255, 255, 255}))],
            (TRGB{255, 255, 255}));
}

// Sum of squared deviations of red bin numbers, for a one-dimensional histogram slice.
double SquaredError(const std::vector<double>& weight, int from, int to) {
  // Weight, weighted sum and weighted sum of squares give the squared error in one pass as q − s²
  // ÷ w. With one pixel each in bins 2 and 4 that is 20 − 36 ÷ 2 = 2. An empty range counts as 0,
  // which avoids dividing by zero.
  double w = 0, s = 0, q = 0;
  for (int i = from; i <= to; ++i) {
    w += weight[std::size_t(i)];
    s += weight[std::size_t(i)] * i;
    q += weight[std::size_t(i)] * i * i;
  }
  return w > 0 ? q - s * s / w : 0;
}

TEST(QuantizerBoxes, FirstCutLeavesTheLeastVarianceOnOneAxis) {
  // Colours on the red axis only: the best cut must leave the two halves with the least summed
  // squared error of all possible cuts (checked by trying every cut).
  std::mt19937 rng(21);
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<double> weight(32, 0);
    TSWBoxQuant::Histogram histogram;
    // Between 2 and 11 draws, which may hit the same bin; the weights then add up on both sides.
    const int used = 2 + int(rng() % 10);
    for (int k = 0; k < used; ++k) {
      const int bin = int(rng() % 32);
      const std::uint64_t n = 1 + rng() % 500;
      weight[std::size_t(bin)] += double(n);
      // The lowest level of the bin stands for it: bin 31 becomes red 248. Blue and green stay 0,
      // so only the red axis can be cut.
      histogram.Add(TRGB{0, 0, std::uint8_t(bin * 8)}, n);
    }
    int occupied = 0;
    for (double w : weight) occupied += w > 0;
    // With a single occupied bin there is nothing to divide and no second box to expect.
    if (occupied < 2) continue;

    const TSWBoxQuant boxes(histogram, 2);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    const auto& lower = boxes.Boxes()[0];
    // The upper limit is inclusive, so the cut bin belongs to the lower half and the other half
    // starts at the next bin. This relies on the first box being the lower one.
    const int cut = lower.hi[0];
    double best = std::numeric_limits<double>::max();
    for (int c = 0; c < 31; ++c)
      best = std::min(best, SquaredError(weight, 0, c) + SquaredError(weight, c + 1, 31));
    // Errors are compared, not cut positions, because cuts anywhere in a run of empty bins are
    // equally good. The small constant covers a best error of 0, where a relative margin would
    // vanish.
    EXPECT_NEAR(SquaredError(weight, 0, cut) + SquaredError(weight, cut + 1, 31), best,
                1e-6 * best + 1e-9)
        << "trial " << trial;
  }
}

TEST(QuantizerBoxes, StopsWhenEveryBoxHoldsOneBin) {
  // Five occupied bins, several colours each: asking for 16 boxes gives five, one bin apiece.
  const TRGB bases[] = {{0, 0, 0}, {8, 64, 200}, {120, 16, 40}, {200, 200, 8}, {248, 248, 248}};
  Picture pic{50, 10, std::vector<TRGB>(500)};
  for (std::size_t i = 0; i < pic.pixels.size(); ++i) {
    const TRGB& b = bases[i % 5];
    // The offset runs from 0 to 7 and the bases are multiples of 8, so adding it never leaves the
    // bin; 248 + 7 = 255 also stays within a byte.
    const auto d = std::uint8_t(i / 5 % 8);
    pic.pixels[i] = TRGB{std::uint8_t(b.b + d), std::uint8_t(b.g + d / 2), std::uint8_t(b.r + d)};
  }
  const TSWBoxQuant boxes(PixelSourceOf(pic.pixels, pic.width, pic.height), 16);
  ASSERT_EQ(boxes.Boxes().size(), 5u);
  std::set<int> indexes;
  // Each base must reach a box of its own, which rules out two bins sharing one box.
  for (const TRGB& b : bases) indexes.insert(boxes.IndexOf(b));
  EXPECT_EQ(indexes.size(), 5u);
}

}  // namespace
}  // namespace sw
