/*
 * Scales rows of pixels either in two passes, horizontal then vertical, or by picking source
 * pixels directly. The two-pass filters first build a table per axis with source indexes and their
 * counts, fractions or weights. The horizontal pass then turns a source row into an intermediate
 * row kept in a small ring, and a destination row is made as soon as the ring holds its last
 * input. That hand-over relies on the tables' index ranges never moving backwards from one
 * destination index to the next. The nearest and projection kernels keep no intermediate rows and
 * walk the destination from the top.
 */
#include "bitmap/sw_resample_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "bitmap/sw_bytes.h"

namespace sw {

namespace {

// Calling an empty std::function throws, so the test here is what lets callers leave the progress
// callback out.
void Report(const TRowsDone& progress, int done) {
  if (progress) progress(done);
}

// Truncated quotient through the precomputed reciprocal; exact while x * n < 2^32.
inline std::uint32_t DivideBy(std::uint64_t x, std::uint64_t reciprocal, int n) {
  // For n = 3 the reciprocal is 1431655766, and 765 * 1431655766 >> 32 gives 255. Without the + 1
  // in the reciprocal the product would fall just short of 255 * 2^32 and the result would be 254.
  // A reciprocal of 0 marks a span too long for this shortcut and selects the real division.
  return reciprocal ? static_cast<std::uint32_t>((x * reciprocal) >> 32)
                    : static_cast<std::uint32_t>(x / static_cast<std::uint64_t>(n));
}

inline std::uint8_t ClampByte(long v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// ---- rfFastLinear ---------------------------------------------------------------------------

// The horizontal pass keeps integer samples: averages stay within 0..255, but interpolation
// at the leading edge may overshoot slightly, so 16 bits are kept and clamped at the end.
using TFastSample = std::int16_t;

// Sums the samples of one channel-interleaved span; scalar accumulators keep the sums in
// registers (an accumulator array ends up in memory).
template <int C>
inline void SumSpan(const std::uint8_t* p, int count, std::uint32_t* sum) {
  if constexpr (C == 1) {
    std::uint32_t s0 = 0;
    for (int k = 0; k < count; ++k) s0 += p[k];
    sum[0] = s0;
  } else if constexpr (C == 3) {
    // Two pixels per 64-bit load, their six bytes split into 16-bit lanes: even bytes (b0, r0,
    // g1) and odd bytes (g0, b1, r1). A lane takes one byte per pair, so it cannot overflow
    // within 257 pairs. The load reaches two bytes into the pixel after the pair, which must
    // therefore lie inside the span.
    constexpr std::uint64_t kLanes = 0x0000FF00FF00FFull;
    std::uint64_t even = 0, odd = 0;
    int k = 0;
    // 257 pairs of 255 add up to 65535, exactly what a 16-bit lane holds. The scalar loop below
    // takes the last one or two pixels (count = 5 leaves one, count = 4 leaves two) and whatever a
    // span has beyond 514 pixels.
    for (; k + 2 < count && k < 2 * 257; k += 2, p += 6) {
      const std::uint64_t v = LoadSample<std::uint64_t>(p);
      even += v & kLanes;
      odd += (v >> 8) & kLanes;
    }
    // A pixel is three bytes, so the second pixel of a pair lands in lanes of the opposite parity.
    // Each channel total therefore joins one lane of even with a different lane of odd: b0 is in
    // the low lane of even, b1 in the middle lane of odd.
    std::uint32_t s0 = static_cast<std::uint32_t>((even & 0xFFFF) + ((odd >> 16) & 0xFFFF));
    std::uint32_t s1 = static_cast<std::uint32_t>((odd & 0xFFFF) + ((even >> 32) & 0xFFFF));
    std::uint32_t s2 = static_cast<std::uint32_t>(((even >> 16) & 0xFFFF) + ((odd >> 32) & 0xFFFF));
    for (; k < count; ++k, p += 3) {
      s0 += p[0];
      s1 += p[1];
      s2 += p[2];
    }
    sum[0] = s0;
    sum[1] = s1;
    sum[2] = s2;
  } else {
    static_assert(C == 4);
    std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int k = 0; k < count; ++k, p += 4) {
      s0 += p[0];
      s1 += p[1];
      s2 += p[2];
      s3 += p[3];
    }
    sum[0] = s0;
    sum[1] = s1;
    sum[2] = s2;
    sum[3] = s3;
  }
}

// Box average of each span, truncated rather than rounded. Source and result both lie in 0..255,
// so this pass cannot overshoot; values outside that range come only from FastRowEnlarge.
template <int C>
void FastRowReduce(const std::uint8_t* row, const TFastLinearAxis& ax, TFastSample* out) {
  const int n = static_cast<int>(ax.First.size());
  for (int i = 0; i < n; ++i) {
    const int count = ax.Count[i];
    const std::uint64_t reciprocal = ax.Reciprocal[i];
    std::uint32_t sum[C];
    SumSpan<C>(row + static_cast<std::ptrdiff_t>(ax.First[i]) * C, count, sum);
    for (int c = 0; c < C; ++c)
      out[i * C + c] = static_cast<TFastSample>(DivideBy(sum[c], reciprocal, count));
  }
}

template <int C>
void FastRowEnlarge(const std::uint8_t* row, const TFastLinearAxis& ax, TFastSample* out) {
  const int n = static_cast<int>(ax.First.size());
  for (int i = 0; i < n; ++i) {
    // The index is widened to ptrdiff_t before it is multiplied by C, so the byte offset is not
    // computed in int. At the trailing edge Next equals First, the difference is 0 and the edge
    // sample comes out unchanged whatever the fraction.
    const std::uint8_t* p0 = row + static_cast<std::ptrdiff_t>(ax.First[i]) * C;
    const std::uint8_t* p1 = row + static_cast<std::ptrdiff_t>(ax.Next[i]) * C;
    const double f = ax.Frac[i];
    // A negative fraction extrapolates: with samples 0 and 90 and f = -1/3 the result is -30. It
    // is stored as it is and clamped only after the vertical pass.
    for (int c = 0; c < C; ++c)
      out[i * C + c] = static_cast<TFastSample>(std::lrint(p0[c] + f * (p1[c] - p0[c])));
  }
}

// The rows of the horizontal pass that are still needed. Destination row j is made from
// intermediate rows Lo[j] .. Hi[j], both non-decreasing in j, so a ring of the widest such
// range is enough: no intermediate image of full height is ever held.
template <typename S>
class TRowWindow {
 public:
  TRowWindow(int rows, std::size_t rowLen)
      : fRows(rows), fRowLen(rowLen), fData(static_cast<std::size_t>(rows) * rowLen) {}
  // Row y shares its slot with y - fRows and y + fRows, so making a new row overwrites the one
  // fRows away. A pointer obtained here is good only until that happens.
  S* Row(int y) { return fData.data() + static_cast<std::size_t>(y % fRows) * fRowLen; }

 private:
  int fRows;
  std::size_t fRowLen;
  std::vector<S> fData;
};

// Runs the horizontal pass over the source rows in order and makes each destination row as
// soon as its last intermediate row exists. Every source row and every destination row counts
// one step of progress.
template <typename S, typename MakeRow, typename EmitRow>
void StreamPasses(int sourceHeight, const std::vector<int>& lo, const std::vector<int>& hi,
                  std::size_t rowLen, MakeRow makeRow, EmitRow emitRow, const TRowsDone& progress,
                  TRowOrder order) {
  const int destHeight = static_cast<int>(lo.size());
  int window = 1;
  // The widest range decides the ring size for the whole run. Starting from 1 keeps at least one
  // slot, and more slots than source rows would never be filled.
  for (int j = 0; j < destHeight; ++j) window = std::max(window, hi[j] - lo[j] + 1);
  TRowWindow<S> rows(std::min(window, sourceHeight), rowLen);
  int done = 0;
  if (order == roTopDown) {
    int j = 0;
    for (int y = 0; y < sourceHeight; ++y) {
      makeRow(y, rows.Row(y));
      Report(progress, ++done);
      // Because hi never decreases, row j is made exactly when y reaches hi[j]. The ring then
      // holds the last rows up to y, which still include lo[j]. One source row may complete no
      // destination row or several, hence the loop.
      for (; j < destHeight && hi[j] <= y; ++j) {
        emitRow(j, rows);
        Report(progress, ++done);
      }
    }
  } else {
    // Mirror image of the branch above: rows arrive from the bottom, so the lowest index lo[j] is
    // the last to come and completes row j. This direction relies on lo being non-decreasing in
    // the same way as the other relies on hi.
    int j = destHeight - 1;
    for (int y = sourceHeight - 1; y >= 0; --y) {
      makeRow(y, rows.Row(y));
      Report(progress, ++done);
      for (; j >= 0 && lo[j] >= y; --j) {
        emitRow(j, rows);
        Report(progress, ++done);
      }
    }
  }
}

// Adds whole rows into acc, then divides once per sample. The rows must be fetched one by one
// through the ring, since neighbouring indexes may wrap around to its start. acc belongs to the
// caller and is reused, so it is cleared first, and its size sets the number of samples.
template <int C, int OutC>
void FastColumnReduce(TRowWindow<TFastSample>& rows, int first, int count, std::uint64_t reciprocal,
                      std::vector<std::int32_t>& acc, std::uint8_t* out) {
  std::fill(acc.begin(), acc.end(), 0);
  const std::size_t n = acc.size();
  std::int32_t* a = acc.data();
  for (int r = 0; r < count; ++r) {
    const TFastSample* q = rows.Row(first + r);
    for (std::size_t e = 0; e < n; ++e) a[e] += q[e];
  }
  for (std::size_t e = 0; e < n; ++e) {
    // An intermediate row from FastRowEnlarge can hold values below 0 or above 255. Negative sums
    // must be caught before the cast to unsigned, where they would become huge; the upper end is
    // cut after the division.
    const std::int32_t s = a[e];
    const std::uint32_t v =
        s <= 0 ? 0u : DivideBy(static_cast<std::uint64_t>(s), reciprocal, count);
    const std::uint8_t b = static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255));
    // OutC / C is 1 for plain output and 3 when gray is expanded, so gray sample e fills bytes 3e
    // to 3e + 2.
    for (int k = 0; k < OutC / C; ++k) out[e * (OutC / C) + k] = b;
  }
}

// Clamping happens here, after both interpolations, so an overshoot in the horizontal pass still
// takes part in the vertical one with its true value.
template <int C, int OutC>
void FastColumnEnlarge(const TFastSample* q0, const TFastSample* q1, double f, std::size_t n,
                       std::uint8_t* out) {
  for (std::size_t e = 0; e < n; ++e) {
    const std::uint8_t b = ClampByte(std::lrint(q0[e] + f * (q1[e] - q0[e])));
    for (int k = 0; k < OutC / C; ++k) out[e * (OutC / C) + k] = b;
  }
}

template <int C, int OutC>
void FastLinearImpl(TPlaneSize source, const TRowReader& src, TPlaneSize dest,
                    const TRowWriter& dst, const TRowsDone& progress, TRowOrder order) {
  const TFastLinearAxis h = MakeFastLinearAxis(source.Width, dest.Width);
  const TFastLinearAxis v = MakeFastLinearAxis(source.Height, dest.Height);
  const std::size_t rowLen = static_cast<std::size_t>(dest.Width) * C;
  std::vector<int> hi(dest.Height);
  // Last intermediate row that destination row j needs; v.First serves directly as the matching
  // lower bound. Each axis decides on its own whether it enlarges, so an image can be widened and
  // flattened in one run.
  for (int j = 0; j < dest.Height; ++j) hi[j] = v.Enlarge ? v.Next[j] : v.First[j] + v.Count[j] - 1;
  std::vector<std::int32_t> acc(v.Enlarge ? 0 : rowLen);

  const auto makeRow = [&](int y, TFastSample* out) {
    if (h.Enlarge)
      FastRowEnlarge<C>(src(y), h, out);
    else
      FastRowReduce<C>(src(y), h, out);
  };
  const auto emitRow = [&](int j, TRowWindow<TFastSample>& rows) {
    std::uint8_t* out = dst(j);
    if (v.Enlarge)
      FastColumnEnlarge<C, OutC>(rows.Row(v.First[j]), rows.Row(v.Next[j]), v.Frac[j], rowLen, out);
    else
      FastColumnReduce<C, OutC>(rows, v.First[j], v.Count[j], v.Reciprocal[j], acc, out);
  };
  StreamPasses<TFastSample>(source.Height, v.First, hi, rowLen, makeRow, emitRow, progress, order);
}

// ---- Convolution ----------------------------------------------------------------------------

template <typename T, int C>
void ConvolveRow(const std::uint8_t* row, const TContributions& cx, float* out) {
  // Neither rounds nor clamps. Kernels with negative lobes can give values outside the sample
  // range, and the vertical pass needs them unaltered to weigh them correctly.
  const int n = static_cast<int>(cx.First.size());
  for (int i = 0; i < n; ++i) {
    const float* w = cx.Weights.data() + cx.Offset[i];
    const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(cx.First[i]) * C * sizeof(T);
    float acc[C] = {};
    for (int k = 0; k < cx.Count[i]; ++k, p += C * sizeof(T))
      for (int c = 0; c < C; ++c)
        acc[c] += w[k] * static_cast<float>(LoadSample<T>(p + c * sizeof(T)));
    for (int c = 0; c < C; ++c) out[i * C + c] = acc[c];
  }
}

template <typename T, int C, int OutC>
void ConvolveImpl(TPlaneSize source, const TRowReader& src, TPlaneSize dest, const TRowWriter& dst,
                  const TContributions& cx, const TContributions& cy, const TRowsDone& progress,
                  TRowOrder order) {
  const std::size_t rowLen = static_cast<std::size_t>(dest.Width) * C;
  std::vector<int> hi(dest.Height);
  for (int j = 0; j < dest.Height; ++j) hi[j] = cy.First[j] + cy.Count[j] - 1;
  constexpr float kMax = static_cast<float>(std::numeric_limits<T>::max());
  std::vector<float> acc(rowLen);

  const auto makeRow = [&](int y, float* out) { ConvolveRow<T, C>(src(y), cx, out); };
  const auto emitRow = [&](int j, TRowWindow<float>& rows) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = cy.Weights.data() + cy.Offset[j];
    for (int k = 0; k < cy.Count[j]; ++k) {
      const float* q = rows.Row(cy.First[j] + k);
      const float wk = w[k];
      for (std::size_t e = 0; e < rowLen; ++e) acc[e] += wk * q[e];
    }
    std::uint8_t* out = dst(j);
    for (std::size_t e = 0; e < rowLen; ++e) {
      // The clamp has to come before the conversion to T, because a value such as 260 or -3 would
      // otherwise wrap around in an unsigned sample. Both 255 and 65535 are exact in float, so the
      // upper limit is not blurred.
      const T s = static_cast<T>(std::lrint(std::clamp(acc[e], 0.0f, kMax)));
      for (int k = 0; k < OutC / C; ++k) StoreSample<T>(out + (e * (OutC / C) + k) * sizeof(T), s);
    }
  };
  StreamPasses<float>(source.Height, cy.First, hi, rowLen, makeRow, emitRow, progress, order);
}

double Sinc(double x) {
  // The quotient below would be 0 / 0 at the centre, where the limit is 1.
  if (x == 0.0) return 1.0;
  const double t = std::numbers::pi * x;
  return std::sin(t) / t;
}

double TriangleKernel(double x) {
  x = std::abs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}
double HermiteKernel(double x) {
  const double a = std::abs(x);
  return a < 1.0 ? (2.0 * a - 3.0) * a * a + 1.0 : 0.0;
}
// The two pieces meet at 0.5 with the same value, 0.5, and the outer one reaches 0 at 1.5.
double BellKernel(double x) {
  const double a = std::abs(x);
  if (a < 0.5) return 0.75 - a * a;
  if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
  return 0.0;
}
// The centre value is 2/3 and the value at distance 1 is 1/6, so a sample is blended with its
// neighbours even at a scale of 1: 1/6 + 2/3 + 1/6 = 1. This filter smooths and does not reproduce
// its input.
double BSplineKernel(double x) {
  const double a = std::abs(x);
  if (a < 1.0) return 0.5 * a * a * a - a * a + 2.0 / 3.0;
  if (a < 2.0) return (2.0 - a) * (2.0 - a) * (2.0 - a) / 6.0;
  return 0.0;
}
double Lanczos3Kernel(double x) {
  return std::abs(x) < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
}
// Negative between the outer part of the first lobe and 2, which sharpens edges and can overshoot.
// At whole distances the weights are 8/9 and twice 1/18, so a slight blur remains at a scale of 1.
double MitchellKernel(double x) {
  const double a = std::abs(x);
  if (a < 1.0) return (7.0 * a * a * a - 12.0 * a * a + 16.0 / 3.0) / 6.0;
  if (a < 2.0) return (-7.0 / 3.0 * a * a * a + 12.0 * a * a - 20.0 * a + 32.0 / 3.0) / 6.0;
  return 0.0;
}
// The interval is open at one end, so of two samples exactly half a pixel away on either side just
// one gets weight 1.
double NearestKernel(double x) {
  return x > -0.5 && x <= 0.5 ? 1.0 : 0.0;
}
double LinearKernel(double x) {
  if (x >= -1.0 && x < 0.0) return 1.0 + x;
  if (x >= 0.0 && x < 1.0) return 1.0 - x;
  return 0.0;
}
// Keys' cubic convolution with a = -0.5.
double KeysCubicKernel(double x) {
  // The value is 1 at 0 and 0 at distances 1 and 2, so samples that are hit exactly pass through
  // unchanged. Halfway between two samples the weights are -0.0625, 0.5625, 0.5625 and -0.0625,
  // which sum to 1.
  constexpr double a = -0.5;
  const double t = std::abs(x);
  if (t < 1.0) return ((a + 2.0) * t - (a + 3.0)) * t * t + 1.0;
  if (t < 2.0) return ((a * t - 5.0 * a) * t + 8.0 * a) * t - 4.0 * a;
  return 0.0;
}

// Appends the entry for the next destination index, so it must be called once per index in
// ascending order, with offset equal to the size of c.Weights before the call. Dividing by the sum
// keeps flat areas at their brightness when a kernel is cut off by the image edge or sampled
// unevenly.
void Normalise(TContributions& c, int first, int count, int offset, std::vector<double>& w) {
  double sum = 0;
  for (int k = 0; k < count; ++k) sum += w[k];
  c.First.push_back(first);
  c.Count.push_back(count);
  c.Offset.push_back(offset);
  // A sum of 0 cannot be divided by; the first sample then gets the full weight, so the entry
  // still sums to 1.
  for (int k = 0; k < count; ++k)
    c.Weights.push_back(static_cast<float>(sum != 0.0 ? w[k] / sum : (k == 0 ? 1.0 : 0.0)));
}

// With the size known at compile time memcpy can become a plain load and store, and the pixels
// need no alignment.
template <int Bytes>
void CopyPixels(const std::uint8_t* row, const std::vector<int>& columns, std::uint8_t* out) {
  for (std::size_t i = 0; i < columns.size(); ++i)
    std::memcpy(out + i * Bytes, row + static_cast<std::ptrdiff_t>(columns[i]) * Bytes, Bytes);
}

void CopyPixelsAnySize(const std::uint8_t* row, const std::vector<int>& columns, int bytes,
                       std::uint8_t* out) {
  for (std::size_t i = 0; i < columns.size(); ++i)
    std::memcpy(out + i * bytes, row + static_cast<std::ptrdiff_t>(columns[i]) * bytes, bytes);
}

void CopyBits(const std::uint8_t* row, const std::vector<int>& columns, std::uint8_t* out) {
  const std::size_t n = columns.size();
  // The loop only ever sets bits, so the row has to start out cleared. Bit order is most
  // significant first: column 10 is byte 1, mask 0x20.
  std::memset(out, 0, (n + 7) / 8);
  for (std::size_t i = 0; i < n; ++i) {
    const int x = columns[i];
    if (row[x >> 3] & (0x80 >> (x & 7))) out[i >> 3] |= static_cast<std::uint8_t>(0x80 >> (i & 7));
  }
}

}  // namespace

TFastLinearAxis MakeFastLinearAxis(int sourceSize, int destSize) {
  TFastLinearAxis ax;
  const double a = static_cast<double>(destSize) / sourceSize;
  // Equal sizes take the reducing branch, where every span is a single pixel and the axis becomes
  // a plain copy.
  ax.Enlarge = a > 1.0;
  ax.First.resize(destSize);
  if (ax.Enlarge) {
    ax.Next.resize(destSize);
    ax.Frac.resize(destSize);
    // Half-pixel centring: sample centres map onto each other, rounded to whole pixels.
    const long shift = std::lrint(a * 0.5 - 0.5);
    for (int i = 0; i < destSize; ++i) {
      // For 2 to 6 pixels a is 3 and shift is 1, so i = 0 gives x = -1/3: First 0, Next 1, Frac
      // -1/3. At i = 5, x is 4/3 and both indexes are 1. The shift is at most a / 2, so x stays at
      // or above -0.5 and the cast, which cuts towards zero, cannot give a negative index.
      const double x = static_cast<double>(i - shift) / a;
      const int s = std::min(static_cast<int>(x), sourceSize - 1);
      ax.First[i] = s;
      ax.Next[i] = std::min(s + 1, sourceSize - 1);
      ax.Frac[i] = x - s;
    }
    return ax;
  }
  ax.Count.resize(destSize);
  ax.Reciprocal.resize(destSize);
  for (int i = 0; i < destSize; ++i) {
    // For 10 to 4 pixels the spans are 0..1, 2..4, 5..6 and 7..9, lengths 2, 3, 2 and 3. Spans
    // have whole-pixel borders, with no partial weights, and the max below keeps at least one
    // pixel in each.
    const int s = std::min(static_cast<int>(i / a), sourceSize - 1);
    // The small bias keeps the last destination pixel reaching the last source pixel.
    const int e = std::max(s, std::min(static_cast<int>((i + 1) / a + 1e-10), sourceSize) - 1);
    // At the limit of 3000 used below, 383 * 3000 * 3000 is 3447000000, still under 2^32 =
    // 4294967296.
    const int n = e - s + 1;
    ax.First[i] = s;
    ax.Count[i] = n;
    // Sums reach at most 383 * n (enlarged intermediates); the reciprocal is exact while
    // sum * n < 2^32, larger spans fall back to a division per pixel.
    ax.Reciprocal[i] = n <= 3000 ? (std::uint64_t{1} << 32) / static_cast<std::uint64_t>(n) + 1 : 0;
  }
  return ax;
}

void FastLinearResample(int channels, bool expandGray, TPlaneSize source, const TRowReader& src,
                        TPlaneSize dest, const TRowWriter& dst, const TRowsDone& progress,
                        TRowOrder order) {
  // Empty planes return before the axis tables are built, which would otherwise divide by a zero
  // source size. A channel count other than 1, 3 or 4 likewise returns with no row read or
  // written, and expandGray has no effect on 3 or 4 channels.
  if (source.Width <= 0 || source.Height <= 0 || dest.Width <= 0 || dest.Height <= 0) return;
  if (channels == 1 && expandGray)
    FastLinearImpl<1, 3>(source, src, dest, dst, progress, order);
  else if (channels == 1)
    FastLinearImpl<1, 1>(source, src, dest, dst, progress, order);
  else if (channels == 3)
    FastLinearImpl<3, 3>(source, src, dest, dst, progress, order);
  else if (channels == 4)
    FastLinearImpl<4, 4>(source, src, dest, dst, progress, order);
}

// Holds between calls what StreamPasses keeps in local variables. The members are initialised in
// the order they are declared, and WindowRows reads To, V, Hi and From, so Window must stay
// declared after them and after RowLen.
struct TFastLinearRows::TState {
  TState(TPlaneSize source, TPlaneSize dest, TRowWriter writer)
      : From(source),
        To(dest),
        H(MakeFastLinearAxis(source.Width, dest.Width)),
        V(MakeFastLinearAxis(source.Height, dest.Height)),
        RowLen(static_cast<std::size_t>(dest.Width) * 3),
        Hi(dest.Height),
        Acc(V.Enlarge ? 0 : RowLen),
        Dst(std::move(writer)),
        Window(WindowRows(), RowLen) {}

  // Fills Hi as a side effect of measuring the ring, so Push depends on this having run in the
  // constructor.
  int WindowRows() {
    int window = 1;
    for (int j = 0; j < To.Height; ++j) {
      Hi[j] = V.Enlarge ? V.Next[j] : V.First[j] + V.Count[j] - 1;
      window = std::max(window, Hi[j] - V.First[j] + 1);
    }
    return std::min(window, From.Height);
  }

  TPlaneSize From;
  TPlaneSize To;
  TFastLinearAxis H;
  TFastLinearAxis V;
  std::size_t RowLen;
  std::vector<int> Hi;
  std::vector<std::int32_t> Acc;
  TRowWriter Dst;
  TRowWindow<TFastSample> Window;
  // Pushed is the index of the next source row and Emitted that of the next destination row; both
  // only grow.
  int Pushed = 0;
  int Emitted = 0;
};

TFastLinearRows::TFastLinearRows(TPlaneSize source, TPlaneSize dest, TRowWriter dst)
    : fState(std::make_unique<TState>(source, dest, std::move(dst))) {}

// Defined here because the header only declares TState, and unique_ptr needs the complete type to
// delete it.
TFastLinearRows::~TFastLinearRows() = default;

int TFastLinearRows::RowsPushed() const {
  return fState->Pushed;
}

// The row is reduced or enlarged into the ring before the call returns, so the caller may reuse
// its buffer at once. Destination rows are written from inside this call: enlarging 2 rows to 6,
// the first push writes none and the second writes all six, since each of them needs source row 1.
void TFastLinearRows::Push(const std::uint8_t* row) {
  TState& s = *fState;
  if (s.Pushed >= s.From.Height) return;
  const int y = s.Pushed++;
  TFastSample* out = s.Window.Row(y);
  if (s.H.Enlarge)
    FastRowEnlarge<3>(row, s.H, out);
  else
    FastRowReduce<3>(row, s.H, out);
  for (; s.Emitted < s.To.Height && s.Hi[s.Emitted] <= y; ++s.Emitted) {
    const int j = s.Emitted;
    std::uint8_t* dest = s.Dst(j);
    if (s.V.Enlarge)
      FastColumnEnlarge<3, 3>(s.Window.Row(s.V.First[j]), s.Window.Row(s.V.Next[j]), s.V.Frac[j],
                              s.RowLen, dest);
    else
      FastColumnReduce<3, 3>(s.Window, s.V.First[j], s.V.Count[j], s.V.Reciprocal[j], s.Acc, dest);
  }
}

// Support is the distance from the centre beyond which the kernel is 0, and the contribution
// builders use it to limit the samples they visit. If it is set too small the kernel is cut off;
// if too large, zero weights are merely computed.
TKernelInfo KernelOf(TResampleFilter filter) {
  switch (filter) {
    case rfTriangle:
      return {TriangleKernel, 1.0};
    case rfHermite:
      return {HermiteKernel, 1.0};
    case rfBell:
      return {BellKernel, 1.5};
    case rfBSpline:
      return {BSplineKernel, 2.0};
    case rfLanczos3:
      return {Lanczos3Kernel, 3.0};
    case rfMitchell:
      return {MitchellKernel, 2.0};
    case rfNearest:
      return {NearestKernel, 1.0};
    case rfLinear:
      return {LinearKernel, 1.0};
    case rfBilinear:
      return {TriangleKernel, 1.0};
    case rfBicubic:
      return {KeysCubicKernel, 2.0};
    default:
      return {};
  }
}

bool IsKernelFilter(TResampleFilter filter) {
  // The range test depends on the order in which TResampleFilter declares its values, so moving or
  // inserting one there changes the answer.
  return filter >= rfTriangle && filter <= rfLinear;
}

TContributions MakeFilterContributions(int sourceSize, int destSize, TKernelInfo kernel) {
  TContributions c;
  const double scale = static_cast<double>(sourceSize) / destSize;  // source pixels per dest
  const double filterScale = std::max(1.0, scale);
  const double support = kernel.Support * filterScale;
  std::vector<double> w;
  for (int i = 0; i < destSize; ++i) {
    const double center = (i + 0.5) * scale;
    // Sample k has its centre at k + 0.5; lo is the first sample whose centre lies inside the
    // support and hi is one past the last. For 10 to 4 with the triangle, i = 0 has centre 1.25
    // and support 2.5, giving samples 0..3 with raw weights 0.7, 0.9, 0.5 and 0.1, then divided by
    // 2.2.
    const int lo = std::max(static_cast<int>(std::floor(center - support + 0.5)), 0);
    const int hi = std::min(static_cast<int>(std::floor(center + support + 0.5)), sourceSize);
    // At least one sample is kept, and first is held inside the image, so the range stays readable
    // even if rounding leaves it empty.
    const int count = std::max(hi - lo, 1);
    const int first = std::min(lo, sourceSize - 1);
    w.assign(count, 0.0);
    for (int k = 0; k < count; ++k) w[k] = kernel.Kernel((first + k + 0.5 - center) / filterScale);
    Normalise(c, first, count, static_cast<int>(c.Weights.size()), w);
  }
  return c;
}

TContributions MakeInterpolationContributions(int sourceSize, int destSize, TKernelInfo kernel) {
  TContributions c;
  const double scale = static_cast<double>(sourceSize) / destSize;
  const int reach = static_cast<int>(std::ceil(kernel.Support));
  std::vector<double> w;
  for (int i = 0; i < destSize; ++i) {
    // Here x is in units of sample indexes, whole at a sample's centre, hence the - 0.5. The
    // kernel is not widened, so a strong reduction passes over source samples between the ones it
    // reads.
    const double x = (i + 0.5) * scale - 0.5;
    const int base = static_cast<int>(std::floor(x));
    const int first = std::clamp(base - reach + 1, 0, sourceSize - 1);
    const int last = std::clamp(base + reach, 0, sourceSize - 1);
    w.assign(last - first + 1, 0.0);
    // Positions outside the image are folded onto the edge sample, so the weights must be added,
    // not assigned. For 2 to 4 with the triangle, i = 0 gives x = -0.25: position -1 brings 0.25
    // and position 0 brings 0.75, both to sample 0, which ends with weight 1.
    for (int j = base - reach + 1; j <= base + reach; ++j)
      w[std::clamp(j, 0, sourceSize - 1) - first] += kernel.Kernel(x - j);
    Normalise(c, first, last - first + 1, static_cast<int>(c.Weights.size()), w);
  }
  return c;
}

void ConvolveResample(TSampleType sampleType, int channels, bool expandGray, TPlaneSize source,
                      const TRowReader& src, TPlaneSize dest, const TRowWriter& dst,
                      const TContributions& horizontal, const TContributions& vertical,
                      const TRowsDone& progress, TRowOrder order) {
  // Both contribution tables must have been built for these same sizes, horizontal from the widths
  // and vertical from the heights; nothing here compares them. Only single-channel byte samples
  // honour expandGray.
  if (source.Width <= 0 || source.Height <= 0 || dest.Width <= 0 || dest.Height <= 0) return;
  const auto& h = horizontal;
  const auto& v = vertical;
  if (sampleType == stByte) {
    if (channels == 1 && expandGray)
      ConvolveImpl<std::uint8_t, 1, 3>(source, src, dest, dst, h, v, progress, order);
    else if (channels == 1)
      ConvolveImpl<std::uint8_t, 1, 1>(source, src, dest, dst, h, v, progress, order);
    else if (channels == 3)
      ConvolveImpl<std::uint8_t, 3, 3>(source, src, dest, dst, h, v, progress, order);
    else if (channels == 4)
      ConvolveImpl<std::uint8_t, 4, 4>(source, src, dest, dst, h, v, progress, order);
  } else {
    if (channels == 1)
      ConvolveImpl<std::uint16_t, 1, 1>(source, src, dest, dst, h, v, progress, order);
    else if (channels == 3)
      ConvolveImpl<std::uint16_t, 3, 3>(source, src, dest, dst, h, v, progress, order);
  }
}

void NearestResample(int bitsPerPixel, TPlaneSize source, const TRowReader& src, TPlaneSize dest,
                     const TRowWriter& dst, const TRowsDone& progress) {
  if (source.Width <= 0 || source.Height <= 0 || dest.Width <= 0 || dest.Height <= 0) return;
  std::vector<int> columns(dest.Width);
  // The column map is the same for every row, so it is worked out once. The product is taken in 64
  // bits because i * Width can exceed an int. For 10 to 4 the columns are 0, 2, 5 and 7.
  for (int i = 0; i < dest.Width; ++i)
    columns[i] = static_cast<int>(
        std::min<std::int64_t>(std::int64_t{i} * source.Width / dest.Width, source.Width - 1));
  const int bytes = bitsPerPixel / 8;
  for (int j = 0; j < dest.Height; ++j) {
    const int y = static_cast<int>(
        std::min<std::int64_t>(std::int64_t{j} * source.Height / dest.Height, source.Height - 1));
    // When enlarging, the same source row is requested several times in a row; when reducing, rows
    // in between are never requested.
    const std::uint8_t* row = src(y);
    std::uint8_t* out = dst(j);
    switch (bitsPerPixel) {
      case 1:
        CopyBits(row, columns, out);
        break;
      case 8:
        CopyPixels<1>(row, columns, out);
        break;
      case 16:
        CopyPixels<2>(row, columns, out);
        break;
      case 24:
        CopyPixels<3>(row, columns, out);
        break;
      case 32:
        CopyPixels<4>(row, columns, out);
        break;
      default:
        CopyPixelsAnySize(row, columns, bytes, out);
        break;
    }
    Report(progress, j + 1);
  }
}

void ProjectResample(bool blackOnWhite, TPlaneSize source, const TRowReader& src, TPlaneSize dest,
                     const TRowWriter& dst, const TRowsDone& progress) {
  if (source.Width <= 0 || source.Height <= 0 || dest.Width <= 0 || dest.Height <= 0) return;
  // Destination column k covers source columns edge[k - 1] .. edge[k] (column 0: just 0).
  std::vector<int> edge(dest.Width);
  for (int k = 0; k < dest.Width; ++k)
    edge[k] = static_cast<int>(
        std::min<std::int64_t>(std::int64_t{k} * source.Width / dest.Width, source.Width - 1));
  const double r = static_cast<double>(source.Height) / dest.Height;
  std::vector<std::uint8_t> hit(source.Width);
  for (int j = 0; j < dest.Height; ++j) {
    // The range includes both ends, so the bottom row of one destination row is read again as the
    // top row of the next. A thin horizontal line on that border marks both.
    const int top = j == 0 ? 0 : std::min(static_cast<int>(r * (j - 1)), source.Height - 1);
    const int bottom = j == 0 ? 0 : std::min(static_cast<int>(r * j), source.Height - 1);
    std::fill(hit.begin(), hit.end(), 0);
    for (int y = top; y <= bottom; ++y) {
      const std::uint8_t* p = src(y);
      for (int x = 0; x < source.Width; ++x, p += 3) {
        // All three samples must pass, so a saturated colour such as (0, 0, 255) marks in neither
        // mode, and a sample of exactly 128 never counts.
        const bool marks = blackOnWhite ? (p[0] < 128 && p[1] < 128 && p[2] < 128)
                                        : (p[0] > 128 && p[1] > 128 && p[2] > 128);
        // Marks are gathered over the covered rows first; one marking pixel anywhere in a column
        // of the range is enough.
        hit[x] |= marks;
      }
    }
    std::uint8_t* out = dst(j);
    std::memset(out, 0, (static_cast<std::size_t>(dest.Width) + 7) / 8);
    for (int k = 0; k < dest.Width; ++k) {
      const int from = k == 0 ? 0 : edge[k - 1];
      bool any = false;
      for (int x = from; x <= edge[k] && !any; ++x) any = hit[x] != 0;
      // A set bit means white, so with blackOnWhite a hit leaves the cleared bit at 0.
      const bool white = blackOnWhite ? !any : any;
      if (white) out[k >> 3] |= static_cast<std::uint8_t>(0x80 >> (k & 7));
    }
    Report(progress, j + 1);
  }
}

// The result has the layout of a one-channel byte row, which the averaging kernels can read,
// unlike packed bits. Both buffers belong to the caller, and gray needs width bytes.
void ExpandBitsToGray(const std::uint8_t* bits, int width, std::uint8_t* gray) {
  for (int x = 0; x < width; ++x) gray[x] = (bits[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
}

void ExpandBitsToRGB(const std::uint8_t* bits, int width, std::uint8_t* rgb) {
  for (int x = 0; x < width; ++x, rgb += 3) {
    const std::uint8_t v = (bits[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    rgb[0] = rgb[1] = rgb[2] = v;
  }
}

}  // namespace sw
