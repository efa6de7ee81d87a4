/*
 * Draws a blurred, offset shadow behind a picture, by two routes that share the same kernel,
 * growth and rounding. The general route, AddSoftShadow, keeps a thresholded copy of the alpha,
 * blurs and shifts another copy, and composites the two pixel by pixel. The opaque route,
 * TOpaqueShadowRows, prepares two one-dimensional tables and a colour table in its constructor and
 * then makes each result row on request. MakeShadowedImage chooses between them, so a change to
 * rounding, order of passes or offsets in one route has to be made in the other as well.
 */
#include "sheet/soft_shadow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bitmap/sw_exception.h"
#include "bitmap/sw_messages.h"
#include "bitmap/sw_render.h"
#include "sheet/sheet_layout.h"

namespace sw {

namespace {

// The kernel is sampled at most this far on either side of its centre, 201 samples in all; a wide
// Gaussian is cut there.
constexpr int kMaxDistance = 100;

int BlurResult(std::int64_t weightedSum) {
  // Weights are 16.16 fixed point, so adding 32768 rounds to nearest: a sum of 32767 gives 0 and
  // 32768 gives 1. The cap keeps the result in a byte even when the separately rounded weights add
  // up to more than 65536.
  return static_cast<int>(std::min<std::int64_t>((weightedSum + 32768) >> 16, 255));
}

// Convolves a line of n samples with the kernel, a position outside the line taking the value
// of the nearest end sample. padded has room for n + 2K samples.
void BlurLine(std::uint8_t* line, int n, const TShadowKernel& kernel,
              std::vector<std::uint8_t>& padded) {
  // The samples are read from the padded copy, so the line can be overwritten in place. n must be
  // at least 1, because both end samples are read.
  const int k = kernel.K;
  padded.resize(static_cast<std::size_t>(n) + std::size_t{2} * k);
  std::fill_n(padded.begin(), k, line[0]);
  std::copy_n(line, n, padded.begin() + k);
  std::fill_n(padded.begin() + k + n, k, line[n - 1]);
  const int* w = kernel.Weights.data();
  for (int x = 0; x < n; ++x) {
    // The window starts at padded[x], which puts line[x] at its middle, index k.
    const std::uint8_t* window = padded.data() + x;
    std::int64_t sum = 0;
    for (int i = 0; i <= 2 * k; ++i) sum += std::int64_t{w[i]} * window[i];
    line[x] = static_cast<std::uint8_t>(BlurResult(sum));
  }
}

// An 8-bit plane of width x height, rows top-down.
struct Plane {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Data;

  std::uint8_t* Row(int y) { return Data.data() + static_cast<std::size_t>(y) * Width; }
};

Plane ReadAlpha(TSWBitmap& alpha) {
  Plane p{alpha.Width(), alpha.Height(), {}};
  // The plane is packed, Width bytes to a row, so the rows are copied one by one through ScanLine
  // instead of as a single block.
  p.Data.resize(static_cast<std::size_t>(p.Width) * p.Height);
  for (int y = 0; y < p.Height; ++y) std::memcpy(p.Row(y), alpha.ScanLine(y), p.Width);
  return p;
}

// The two-dimensional blur is done as a row pass and then a column pass over the already rounded
// row results. TOpaqueShadowRows rounds at the same two points, so swapping the passes could make
// the two routes differ.
void BlurPlane(Plane& p, const TShadowKernel& kernel) {
  std::vector<std::uint8_t> padded, column(p.Height);
  for (int y = 0; y < p.Height; ++y) BlurLine(p.Row(y), p.Width, kernel, padded);
  for (int x = 0; x < p.Width; ++x) {
    for (int y = 0; y < p.Height; ++y) column[y] = p.Row(y)[x];
    BlurLine(column.data(), p.Height, kernel, padded);
    for (int y = 0; y < p.Height; ++y) p.Row(y)[x] = column[y];
  }
}

// Moves the plane by (dx, dy); the uncovered part becomes 0.
void ShiftPlane(Plane& p, int dx, int dy) {
  // A second plane is needed because moving in place would overwrite samples that are still to be
  // read.
  Plane shifted{p.Width, p.Height, std::vector<std::uint8_t>(p.Data.size(), 0)};
  for (int y = 0; y < p.Height; ++y) {
    // Each target pixel looks back to its source; long long keeps the subtraction from overflowing
    // with extreme offsets.
    const long long sy = static_cast<long long>(y) - dy;
    if (sy < 0 || sy >= p.Height) continue;
    for (int x = 0; x < p.Width; ++x) {
      const long long sx = static_cast<long long>(x) - dx;
      if (sx >= 0 && sx < p.Width) shifted.Row(y)[x] = p.Row(static_cast<int>(sy))[sx];
    }
  }
  p = std::move(shifted);
}

// Maps intensity to the divisor ShadowAlpha uses: 100 gives 1.0, 50 gives 2.0 and 0 gives 3.0.
// Even intensity 0 therefore leaves a third of the shadow.
double IntensityExponent(int intensity) {
  return 3.0 - 2.0 * std::clamp(intensity, 0, 100) / 100.0;
}

// With intensity 50, an alpha of 255 becomes 127, as the quotient 127.5 is truncated.
int ShadowAlpha(int a, double e) {
  return e != 1.0 ? TruncToInt(a / e) : a;
}

// One pixel of the composite where the threshold copy is t and the shifted blur a.
void CompositePixel(int t, int& a, TRGB& p, TRGB c, double e) {
  // Outside the picture the pixel becomes pure shadow colour and its strength goes into the alpha.
  // Where the blur is 0 too, colour and alpha stay untouched.
  if (t == 0) {
    if (a != 0) {
      p = c;
      a = ShadowAlpha(a, e);
    }
    return;
  }
  if (t == 255) {
    a = 255;
    return;
  }
  // A partly transparent picture pixel is laid over the shadow: l is the picture's share, m the
  // shadow's. With t = 128, a = 255, s = 200 and a black shadow, the inner mix is 0 and the
  // channel becomes 100. The divisor e plays no part here.
  const double l = t / 255.0;
  const double m = a / 255.0;
  const auto channel = [&](std::uint8_t s, std::uint8_t cs) {
    return static_cast<std::uint8_t>(
        TruncToInt((1 - l) * TruncToInt((1 - m) * s + m * cs) + l * s));
  };
  p = {channel(p.b, c.b), channel(p.g, c.g), channel(p.r, c.r)};
  a = TruncToInt((l + (1 - l) * m) * 255);
}

bool IsOpaque(const TSWBitmap& image) {
  const TSWBitmap* alpha = image.GetAlphaChannelOpt();
  if (alpha == nullptr || alpha->Full()) return true;
  // An alpha channel not flagged as full can still hold 255 throughout, so its values are checked
  // before the opaque route is ruled out.
  for (int y = 0; y < alpha->Height(); ++y) {
    const std::uint8_t* row = alpha->ScanLine(y);
    if (std::any_of(row, row + alpha->Width(), [](std::uint8_t v) { return v != 255; }))
      return false;
  }
  return true;
}

// Sum of the kernel weights over the window around each position of a line of n samples whose
// positions start .. start + length - 1 are inside the picture (ends clamped).
std::vector<std::int64_t> InsideWeights(int n, int start, int length, const TShadowKernel& k) {
  // Clamping pos repeats the end padding of BlurLine. With n = 5, start = 1, length = 3 and K = 1,
  // position 0 collects just Weight(1), while position 2 collects all three weights.
  std::vector<std::int64_t> sums(n, 0);
  for (int x = 0; x < n; ++x) {
    std::int64_t sum = 0;
    for (int d = -k.K; d <= k.K; ++d) {
      const int pos = std::clamp(x + d, 0, n - 1);
      if (pos >= start && pos < start + length) sum += k.Weight(d);
    }
    sums[x] = sum;
  }
  return sums;
}

// The shadow of an opaque picture as MakeShadowedImage makes it, row by row.
void OpaqueShadow(const TSWBitmap& src, const TSoftShadowParams& params, TColor background,
                  TSWBitmap& out) {
  // The source rows are read after out has been allocated, so src and out must be different
  // bitmaps.
  const TOpaqueShadowRows rows(src.Width(), src.Height(), params, background);
  if (!out.Allocate(rows.Width(), rows.Height(), sw24RGB)) throw ESWException(msg::NotEnoughMemory);
  out.RemoveAlphaChannel();
  const int top = rows.PictureTop();
  for (int y = 0; y < rows.Height(); ++y) {
    const bool inside = y >= top && y < top + src.Height();
    rows.MakeRow(y, inside ? src.ScanLine(y - top) : nullptr, out.ScanLine(y));
  }
  out.Changed();
}

}  // namespace

TShadowKernel ShadowKernel(double radius) {
  TShadowKernel kernel;
  // Written as a negation so that NaN lands here too. The single weight 65536 makes the blur
  // return its input unchanged.
  if (!(radius > 0)) {
    kernel.Weights = {0, 65536, 0};
    return kernel;
  }
  std::array<double, 2 * kMaxDistance + 1> raw{};
  double total = 0;
  for (int d = -kMaxDistance; d <= kMaxDistance; ++d) {
    const double q = d / radius;
    raw[d + kMaxDistance] = std::exp(-(q * q) / 2);
    total += raw[d + kMaxDistance];
  }
  std::array<int, 2 * kMaxDistance + 1> weights{};
  // Dividing by the total of the sampled values keeps the weights near 65536 in sum even when the
  // Gaussian is cut at kMaxDistance.
  for (std::size_t i = 0; i < raw.size(); ++i) weights[i] = RoundToInt(raw[i] / total * 65536);
  kernel.K = 1;
  // Searches inwards for the farthest weight that did not round to 0, which spares BlurLine
  // useless multiplications. Radius 3 ends with K = 13, since the weight at 14 rounds to 0.
  for (int d = kMaxDistance; d >= 1; --d) {
    if (weights[kMaxDistance + d] != 0 || weights[kMaxDistance - d] != 0) {
      kernel.K = d;
      break;
    }
  }
  kernel.Weights.assign(weights.begin() + (kMaxDistance - kernel.K),
                        weights.begin() + (kMaxDistance + kernel.K + 1));
  return kernel;
}

int ShadowGrowth(const TSoftShadowParams& p) {
  if (!p.Growth) return 0;
  // The growth covers both sides together, hence twice the larger offset. The defaults give 2 * 3
  // + 15 = 21.
  const long long offset = std::max(std::llabs(p.OffsetX), std::llabs(p.OffsetY));
  return static_cast<int>(std::max<long long>(2 * offset + TruncToInt(5 * p.Radius), 1));
}

// The picture's alpha is 255 on its rectangle and 0 around it, so the row pass of the blur
// gives the same profile on every picture row and 0 elsewhere, and the blur is
// (profile(x) x column weights(y) + 32768) >> 16 exactly. Inside the rectangle the threshold
// copy is 255 and the pixels stay as they are; only the frame around it needs the blurred alpha.
TOpaqueShadowRows::TOpaqueShadowRows(int width, int height, const TSoftShadowParams& params,
                                     TColor background)
    : fPictureWidth(width), fOffsetX(params.OffsetX), fOffsetY(params.OffsetY) {
  const int growth = ShadowGrowth(params);
  // The sums are formed in 64 bits so that an oversized canvas is refused before the int additions
  // below could overflow.
  if (static_cast<long long>(width) + growth > INT32_MAX ||
      static_cast<long long>(height) + growth > INT32_MAX)
    throw ESWException(msg::NotEnoughMemory);
  fWidth = width + growth;
  fHeight = height + growth;
  // An odd growth leaves the extra pixel on the right and at the bottom: 21 gives 10 on the left
  // and 11 on the right.
  fLeft = (fWidth - width) / 2;
  fTop = (fHeight - height) / 2;

  const TShadowKernel kernel = ShadowKernel(params.Radius);
  fProfile.resize(fWidth);
  const std::vector<std::int64_t> across = InsideWeights(fWidth, fLeft, width, kernel);
  // The profile is rounded to 0..255 as after a row pass, whereas fDown keeps raw weight sums;
  // Blurred multiplies the two and rounds once more.
  for (int x = 0; x < fWidth; ++x) fProfile[x] = BlurResult(255 * across[x]);
  fDown = InsideWeights(fHeight, fTop, height, kernel);

  // The merged colour of a pixel outside the picture for each blurred alpha.
  fBackground = TColor2TRGB(background);
  const TRGB shadow = TColor2TRGB(params.Color);
  const double e = IntensityExponent(params.Intensity);
  // A frame pixel's colour depends on nothing but its blurred alpha, so 256 entries replace a
  // merge for each pixel.
  for (int a = 0; a < 256; ++a) {
    const std::uint8_t alpha = static_cast<std::uint8_t>(a == 0 ? 0 : ShadowAlpha(a, e));
    MergeAlphaRow(&shadow.b, &alpha, 1, fBackground, &fMerged[a].b);
  }
  if (!(fBackground == TRGB{255, 255, 255})) fOpaqueRow.assign(width, 255);
}

// Positions off the canvas count as 0, as the part uncovered by ShiftPlane does.
int TOpaqueShadowRows::Blurred(long long x, long long y) const {
  if (x < 0 || x >= fWidth || y < 0 || y >= fHeight) return 0;
  return BlurResult(fProfile[x] * fDown[y]);
}

void TOpaqueShadowRows::Frame(TRGB* row, int y, int from, int to) const {
  for (int x = from; x < to; ++x)
    row[x] = fMerged[Blurred(static_cast<long long>(x) - fOffsetX,
                             static_cast<long long>(y) - fOffsetY)];
}

// Rows can be asked for in any order, since nothing is carried from one to the next. out needs
// room for Width() pixels of three bytes, and picture, when given, must hold a full picture row.
void TOpaqueShadowRows::MakeRow(int y, const std::uint8_t* picture, std::uint8_t* out) const {
  auto* row = reinterpret_cast<TRGB*>(out);
  if (picture == nullptr) {
    Frame(row, y, 0, fWidth);
    return;
  }
  Frame(row, y, 0, fLeft);
  std::uint8_t* inside = reinterpret_cast<std::uint8_t*>(row + fLeft);
  std::memcpy(inside, picture, static_cast<std::size_t>(fPictureWidth) * 3);
  // Merging an opaque pixel onto white leaves it as it is.
  if (!fOpaqueRow.empty())
    MergeAlphaRow(inside, fOpaqueRow.data(), fPictureWidth, fBackground, inside);
  Frame(row, y, fLeft + fPictureWidth, fWidth);
}

void AddSoftShadow(TSWBitmap& image, const TSoftShadowParams& params) {
  if (image.IsEmpty()) return;
  if (image.PixelFormat() != sw24RGB) image.SetPixelFormat(sw24RGB);
  // The channel is requested before the canvas grows, and fetched again afterwards instead of
  // keeping a pointer across the resize.
  image.AlphaChannel();
  if (params.Growth) {
    const int growth = ShadowGrowth(params);
    image.Resize(image.Width() + growth, image.Height() + growth, 0, 0, swvaCenter, swhaCenter);
  }
  TSWBitmap& alpha = *image.AlphaChannel();
  Plane a = ReadAlpha(alpha);
  Plane t = a;
  // With 128, an alpha of 127 is treated as outside while 128 stays partly transparent. Values
  // above 255 would put even opaque pixels outside.
  const int threshold = params.AlphaThreshold;
  for (std::uint8_t& v : t.Data)
    if (v < threshold) v = 0;
  // Blurring before shifting lets pixels that the offset pushes over the edge still contribute to
  // their neighbours.
  BlurPlane(a, ShadowKernel(params.Radius));
  ShiftPlane(a, params.OffsetX, params.OffsetY);

  const TRGB c = TColor2TRGB(params.Color);
  const double e = IntensityExponent(params.Intensity);
  for (int y = 0; y < image.Height(); ++y) {
    auto* px = reinterpret_cast<TRGB*>(image.ScanLine(y));
    const std::uint8_t* tRow = t.Row(y);
    std::uint8_t* aRow = a.Row(y);
    for (int x = 0; x < image.Width(); ++x) {
      int value = aRow[x];
      CompositePixel(tRow[x], value, px[x], c, e);
      // The blur plane is reused for the final alpha and is written back once the loop has
      // finished.
      aRow[x] = static_cast<std::uint8_t>(value);
    }
  }
  for (int y = 0; y < alpha.Height(); ++y) std::memcpy(alpha.ScanLine(y), a.Row(y), a.Width);
  alpha.SyncFull();
  image.Changed();
}

void MakeShadowedImage(const TSWBitmap& source, const TSoftShadowParams& params, TColor background,
                       TSWBitmap& out) {
  const TSWBitmap* src = &source;
  TSWBitmap converted;
  if (source.PixelFormat() != sw24RGB) {
    converted.AssignEx(source, false);
    converted.SetPixelFormat(sw24RGB);
    src = &converted;
  }
  // A threshold above 255 would clear opaque pixels as well, which the opaque route does not
  // model, so such parameters take the general one.
  if (!src->IsEmpty() && params.AlphaThreshold <= 255 && IsOpaque(*src)) {
    OpaqueShadow(*src, params, background, out);
    return;
  }
  // The converted copy is private to this call, so it is swapped into out instead of being copied
  // again.
  if (src == &converted)
    out.SwapImage(converted);
  else
    out.AssignEx(source, false);
  AddSoftShadow(out, params);
  out.RemoveAlphaChannel(true, background);
}

}  // namespace sw
