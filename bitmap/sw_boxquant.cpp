/*
 * Reduces an image's colours to a palette of at most 256 entries. The constructor starts from one
 * box over all histogram bins and keeps replacing the box of largest squared error by the two
 * halves of its best cut. Cuts are chosen on 5-bit bin coordinates, while the palette averages the
 * pixels' full 8-bit values. The boxes never overlap and together cover every bin, so each bin
 * maps to exactly one box. Boxes, palette and table share one index, so the order of the boxes
 * must stay fixed once the palette is filled.
 */
#include "bitmap/sw_boxquant.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace sw {

namespace {

using Box = TSWBoxQuant::Box;
using Histogram = TSWBoxQuant::Histogram;
constexpr int kSide = TSWBoxQuant::kSide;

// Must give the same layout as BinOf, with coordinates 0..31: (1, 2, 3) is 1024 + 64 + 3 = 1091.
int BinAt(int r, int g, int b) {
  return r << 10 | g << 5 | b;
}

// Pixel count, coordinate sums and Σ|coordinates|² of a set of bins.
struct Moments {
  // The fields are sums of whole numbers, exact in a double up to 2^53, so adding slices and
  // subtracting halves loses nothing below that.
  double weight = 0;
  std::array<double, 3> sum{0, 0, 0};
  double sumSquares = 0;

  void AddBin(int r, int g, int b, double count) {
    weight += count;
    sum[0] += count * r;
    sum[1] += count * g;
    sum[2] += count * b;
    sumSquares += count * double(r * r + g * g + b * b);
  }
  void Add(const Moments& m) {
    weight += m.weight;
    for (std::size_t i = 0; i < 3; ++i) sum[i] += m.sum[i];
    sumSquares += m.sumSquares;
  }
  // m must describe a subset of these pixels; the result then describes the rest.
  Moments Minus(const Moments& m) const {
    Moments d = *this;
    d.weight -= m.weight;
    for (std::size_t i = 0; i < 3; ++i) d.sum[i] -= m.sum[i];
    d.sumSquares -= m.sumSquares;
    return d;
  }
};

Box MakeBox(const std::array<int, 3>& lo, const std::array<int, 3>& hi, const Moments& m) {
  Box box;
  box.lo = lo;
  box.hi = hi;
  box.weight = m.weight;
  box.sum = m.sum;
  box.sumSquares = m.sumSquares;
  return box;
}

Moments MomentsOf(const Box& box) {
  Moments m;
  m.weight = box.weight;
  m.sum = box.sum;
  m.sumSquares = box.sumSquares;
  return m;
}

// The moments of every slice of the box perpendicular to each axis, in one pass over its bins.
using Slices = std::array<std::array<Moments, kSide>, 3>;

// Slices are indexed by absolute coordinate, not by distance from box.lo, and those outside the
// box stay zero.
Slices SlicesOf(const Histogram& histogram, const Box& box) {
  Slices slices;
  for (int r = box.lo[0]; r <= box.hi[0]; ++r)
    for (int g = box.lo[1]; g <= box.hi[1]; ++g)
      for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
        const std::uint64_t count = histogram.count[std::size_t(BinAt(r, g, b))];
        if (count == 0) continue;
        const double w = double(count);
        slices[0][std::size_t(r)].AddBin(r, g, b, w);
        slices[1][std::size_t(g)].AddBin(r, g, b, w);
        slices[2][std::size_t(b)].AddBin(r, g, b, w);
      }
  return slices;
}

// An axis of -1 means that no cut exists, and the boxes are then meaningless.
struct Cut {
  int axis = -1;
  Box lower, upper;
  double error = std::numeric_limits<double>::max();
};

// On one axis, the cut maximising (lower weight ÷ upper weight) × (lower mean − box mean)²,
// which is the cut that leaves the least variance along that axis. Answers an axis of -1 when
// the box holds pixels in one slice only.
Cut BestCutOnAxis(const Box& box, const std::array<Moments, kSide>& slices, int axis) {
  const std::size_t a = std::size_t(axis);
  const Moments total = MomentsOf(box);
  const double boxMean = box.Mean(axis);
  Moments lower;
  Moments bestLower;
  double bestScore = -1;
  int bestPosition = -1;
  // The cut falls after slice c, so c stops before hi to leave the upper half at least one slice.
  for (int c = box.lo[a]; c < box.hi[a]; ++c) {
    lower.Add(slices[std::size_t(c)]);
    const double upperWeight = total.weight - lower.weight;
    // A cut with an empty half separates nothing and would divide by zero.
    if (lower.weight <= 0 || upperWeight <= 0) continue;
    const double d = lower.sum[a] / lower.weight - boxMean;
    // With 3 pixels at 0 and 1 at 4 the box mean is 1, and the cut after 0 scores 3 / 1 × 1 = 3.
    // Times the 4 pixels that is 12, the squared error removed. Cuts after 1, 2 and 3 score the
    // same, and the strict comparison keeps the first.
    const double score = lower.weight / upperWeight * d * d;
    if (score > bestScore) {
      bestScore = score;
      bestPosition = c;
      bestLower = lower;
    }
  }
  Cut cut;
  if (bestPosition < 0) return cut;
  std::array<int, 3> lowerHi = box.hi;
  std::array<int, 3> upperLo = box.lo;
  lowerHi[a] = bestPosition;
  upperLo[a] = bestPosition + 1;
  cut.axis = axis;
  cut.lower = MakeBox(box.lo, lowerHi, bestLower);
  cut.upper = MakeBox(upperLo, box.hi, total.Minus(bestLower));
  // The score looked at one axis; this error covers all three, so that BestCut can compare axes.
  cut.error = cut.lower.SquaredError() + cut.upper.SquaredError();
  return cut;
}

// Of the three axes' best cuts, the one whose halves keep the least total variance.
Cut BestCut(const Histogram& histogram, const Box& box) {
  const Slices slices = SlicesOf(histogram, box);
  Cut best;
  for (int axis = 0; axis < 3; ++axis) {
    Cut cut = BestCutOnAxis(box, slices[std::size_t(axis)], axis);
    if (cut.axis >= 0 && cut.error < best.error) best = cut;
  }
  return best;
}

template <typename F>
void ForEachBin(const Box& box, F f) {
  for (int r = box.lo[0]; r <= box.hi[0]; ++r)
    for (int g = box.lo[1]; g <= box.hi[1]; ++g)
      for (int b = box.lo[2]; b <= box.hi[2]; ++b) f(std::size_t(BinAt(r, g, b)));
}

}  // namespace

// Uses Σw|c|² − |Σwc|² / weight: for 3 pixels at 0 and 1 at 4 on one axis, 16 − 4² / 4 = 12.
// Rounding could leave a tiny negative value, which becomes 0.
double Box::SquaredError() const {
  if (weight <= 0) return 0;
  const double e = sumSquares - (sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / weight;
  return e > 0 ? e : 0;
}

bool Box::Contains(int bin) const {
  const int c[3] = {bin >> 10 & 31, bin >> 5 & 31, bin & 31};
  for (std::size_t i = 0; i < 3; ++i)
    if (c[i] < lo[i] || c[i] > hi[i]) return false;
  return true;
}

TSWBoxQuant::Histogram TSWBoxQuant::BuildHistogram(const TSWPixelSource& source) {
  Histogram histogram;
  std::vector<TRGB> row(std::size_t(source.Width()));
  for (int y = 0; y < source.Height(); ++y) {
    source.ReadRow(y, row);
    for (const TRGB& c : row) histogram.Add(c);
  }
  return histogram;
}

void TSWBoxQuant::Histogram::Add(TRGB c, std::uint64_t n) {
  const std::size_t bin = std::size_t(BinOf(c));
  count[bin] += n;
  colorSum[bin][0] += n * c.r;
  colorSum[bin][1] += n * c.g;
  colorSum[bin][2] += n * c.b;
}

TSWBoxQuant::TSWBoxQuant(const Histogram& histogram, int maxBoxes) {
  if (maxBoxes < 1 || maxBoxes > 256) throw std::invalid_argument("box count must be 1..256");
  // The histogram's vectors are public, so their sizes are checked before bins index them.
  if (histogram.count.size() != std::size_t(kBins) ||
      histogram.colorSum.size() != std::size_t(kBins))
    throw std::invalid_argument("histogram size");

  Moments all;
  for (int r = 0; r < kSide; ++r)
    for (int g = 0; g < kSide; ++g)
      for (int b = 0; b < kSide; ++b) {
        const std::uint64_t count = histogram.count[std::size_t(BinAt(r, g, b))];
        if (count != 0) all.AddBin(r, g, b, double(count));
      }
  // The first box spans empty bins too, so that colours absent from the image also get an index.
  fBoxes.push_back(MakeBox({0, 0, 0}, {kSide - 1, kSide - 1, kSide - 1}, all));
  // Runs parallel to fBoxes; both must grow together.
  std::vector<bool> splittable{true};

  while (int(fBoxes.size()) < maxBoxes) {
    int widest = -1;
    double widestError = 0;
    for (std::size_t i = 0; i < fBoxes.size(); ++i) {
      const double e = fBoxes[i].SquaredError();
      // The strict comparison with 0 passes over boxes without spread, so the loop can end with
      // fewer than maxBoxes.
      if (splittable[i] && e > widestError) {
        widestError = e;
        widest = int(i);
      }
    }
    if (widest < 0) break;
    const Cut cut = BestCut(histogram, fBoxes[std::size_t(widest)]);
    if (cut.axis < 0) {
      // Rounding can leave such a box a positive error; without this mark it would be picked again
      // forever.
      splittable[std::size_t(widest)] = false;  // all its pixels share one bin
      continue;
    }
    // The lower half takes over the old slot, and only the upper half is appended.
    fBoxes[std::size_t(widest)] = cut.lower;
    fBoxes.push_back(cut.upper);
    splittable.push_back(true);
  }

  FillPalette(histogram);
  FillTable();
}

void TSWBoxQuant::FillPalette(const Histogram& histogram) {
  for (const Box& box : fBoxes) {
    double sum[3] = {0, 0, 0};
    ForEachBin(box, [&](std::size_t bin) {
      for (std::size_t i = 0; i < 3; ++i) sum[i] += double(histogram.colorSum[bin][i]);
    });
    auto mean = [&box](double s) {
      // Only an image without pixels leaves a box of weight 0, since cuts never make an empty
      // half; its colour is black.
      return std::uint8_t(box.weight > 0 ? std::min(255L, std::lround(s / box.weight)) : 0);
    };
    // TRGB is laid out blue first, while the sums run red, green, blue.
    fPalette.push_back(TRGB{mean(sum[2]), mean(sum[1]), mean(sum[0])});
  }
}

void TSWBoxQuant::FillTable() {
  // The boxes cover all bins, so each 0 is overwritten.
  fTable.assign(kBins, 0);
  for (std::size_t i = 0; i < fBoxes.size(); ++i)
    ForEachBin(fBoxes[i], [&](std::size_t bin) { fTable[bin] = std::uint16_t(i); });
}

}  // namespace sw
