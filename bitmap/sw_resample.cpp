/*
 * Resizes bitmaps by choosing, from pixel format and filter, the kernel routine that turns source
 * rows into destination rows. TSWBitmap::Resample works out the target size and calls
 * ResampleBitmap, which settles the filter, allocates the destination and then fills its pixels
 * and alpha. ResampledFormat picks the destination format and ResamplePixels writes rows in that
 * format, so their branches must be changed together. GetAtSize keeps one resized copy inside the
 * bitmap and hands it out again while size and format match.
 */
#include "bitmap/sw_resample.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_globals.h"
#include "bitmap/sw_resample_kernels.h"

namespace sw {

// Reaches the GetAtSize cache of TSWBitmap.
struct SWResampleAccess {
  static std::unique_ptr<TSWBitmap>& Cache(TSWBitmap& b) { return b.fTempSWBitmap; }
};

namespace {

bool IsProjection(TResampleFilter f) {
  return f == rfProjectBW || f == rfProjectWB;
}
bool IsInterpolation(TResampleFilter f) {
  return f == rfBilinear || f == rfBicubic;
}

// Lists the formats whose sample type and channel count the interpolation branch of ResamplePixels
// can work out. sw1g is absent because its rows are expanded in a branch of their own.
bool HasInterpolationPath(TSWPixelFormat pf) {
  return pf == sw8g || pf == sw24RGB || pf == sw32RGB || pf == sw16g || pf == sw48RGB;
}

// The library default as a filter that works on any format.
TResampleFilter DefaultFilter() {
  const TResampleFilter f = SWGlobalSettings().DefaultResampleFilter();
  // Any default that is not a kernel filter gives way to rfFastLinear, which ResamplePixels can
  // run on other formats through a 24-bit copy.
  return IsKernelFilter(f) ? f : rfFastLinear;
}

// Rows of a bitmap for the kernels (ScanLine is called once per row, as the kernels require).
TRowReader ReaderOf(const TSWBitmap& b) {
  // The reader holds a reference, so the bitmap must outlive it.
  return [&b](int y) { return b.ScanLine(y); };
}
TRowWriter WriterOf(TSWBitmap& b) {
  return [&b](int y) { return b.ScanLine(y); };
}

// A 1-bit source seen as 8-bit gray or 24-bit rows, one row buffer at a time.
TRowReader ExpandedReader(const TSWBitmap& b, int bytesPerPixel) {
  // The shared pointer lets copies of the reader use one buffer and keeps it alive as long as they
  // exist. Each call overwrites the row returned before, so a kernel must be done with one row
  // before asking for the next.
  auto buffer = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(b.Width()) *
                                                            bytesPerPixel);
  return [&b, buffer, bytesPerPixel](int y) -> const std::uint8_t* {
    if (bytesPerPixel == 1)
      ExpandBitsToGray(b.ScanLine(y), b.Width(), buffer->data());
    else
      ExpandBitsToRGB(b.ScanLine(y), b.Width(), buffer->data());
    return buffer->data();
  };
}

// Rows stored bottom-up in memory are read from the bottom, so that memory is read upwards.
TRowOrder OrderOf(const TSWBitmap& b) {
  // Row addresses are compared only for images held in memory, and a single row has no direction.
  if (b.Location() == swFile || b.Height() < 2) return roTopDown;
  return b.ScanLine(0) > b.ScanLine(b.Height() - 1) ? roBottomUp : roTopDown;
}

TRowsDone PercentReporter(const TResamplePercent& progress, int totalRows) {
  if (!progress) return {};
  // Starting at -1 makes the first report go out even at 0 percent; the value is shared so that
  // copies of the callback do not repeat a percentage.
  auto last = std::make_shared<int>(-1);
  return [progress, totalRows, last](int done) {
    // The extra 0.5 avoids a division by zero and keeps the last row below 100: with 200 rows, row
    // 100 gives 49 and row 200 gives 99.
    const int percent = static_cast<int>(100.0 * done / (totalRows + 0.5));
    if (percent != *last) {
      *last = percent;
      progress(percent);
    }
  };
}

// Settings of source that the pixels of dest must share before they are written.
void PrepareLike(TSWBitmap& dest, const TSWBitmap& source) {
  dest.SetOrigin(source.Origin());
  dest.SetBitAlignment(source.BitAlignment());
  dest.SetMinFileSize(source.MinFileSize());
  dest.SetMemoryAllocator(source.MemoryAllocator());
}

// Writes dest's rows only: fetching them from a temporary file first would be wasted work.
class WriteOnlyScope {
 public:
  // The destructor puts the earlier access mode back, also when a kernel throws. The bitmap must
  // outlive the scope.
  explicit WriteOnlyScope(TSWBitmap& b) : fBitmap(b), fSaved(b.Access()) { b.SetAccess(swdWrite); }
  ~WriteOnlyScope() { fBitmap.SetAccess(fSaved); }
  WriteOnlyScope(const WriteOnlyScope&) = delete;
  WriteOnlyScope& operator=(const WriteOnlyScope&) = delete;

 private:
  TSWBitmap& fBitmap;
  TSWDataAccess fSaved;
};

// Kernel filters and interpolation on samples of one type and channel count.
void Convolve(TResampleFilter filter, TSampleType type, int channels, bool expandGray,
              TPlaneSize from, const TRowReader& src, TPlaneSize to, const TRowWriter& dst,
              const TRowsDone& progress, TRowOrder order) {
  const TKernelInfo kernel = KernelOf(filter);
  const bool interpolate = IsInterpolation(filter);
  // Each axis gets its own table of contributions, so width and height may scale by different
  // factors, even one up and the other down.
  const TContributions h = interpolate
                               ? MakeInterpolationContributions(from.Width, to.Width, kernel)
                               : MakeFilterContributions(from.Width, to.Width, kernel);
  const TContributions v = interpolate
                               ? MakeInterpolationContributions(from.Height, to.Height, kernel)
                               : MakeFilterContributions(from.Height, to.Height, kernel);
  ConvolveResample(type, channels, expandGray, from, src, to, dst, h, v, progress, order);
}

// An 8-bit single channel (the alpha channel) with the filter's own single-channel method.
void ResampleGray8(TResampleFilter filter, TPlaneSize from, const TRowReader& src, TPlaneSize to,
                   const TRowWriter& dst, TRowOrder order) {
  // Projection filters end in the last branch with fast linear: the alpha channel stays 8-bit gray
  // even when the pixels become 1-bit.
  if (filter == rfNone)
    NearestResample(8, from, src, to, dst);
  else if (IsKernelFilter(filter) || IsInterpolation(filter))
    Convolve(filter, stByte, 1, false, from, src, to, dst, {}, order);
  else
    FastLinearResample(1, false, from, src, to, dst, {}, order);
}

void ResampleAlpha(const TSWBitmap& source, TSWBitmap& dest, TResampleFilter filter) {
  TSWBitmap* alpha = source.GetAlphaChannelOpt();
  if (!alpha) {
    // dest may still carry an alpha channel from earlier use, which would not belong to the new
    // pixels.
    dest.RemoveAlphaChannel(false);
    return;
  }
  TSWBitmap* out = dest.AlphaChannel();
  WriteOnlyScope writeOnly(*out);
  // The target size is read from out, so dest must already be allocated at its new size.
  ResampleGray8(filter, {alpha->Width(), alpha->Height()}, ReaderOf(*alpha),
                {out->Width(), out->Height()}, WriterOf(*out), OrderOf(*alpha));
  // The flag travels with the samples; drawing relies on it to skip blending when the channel is
  // marked full.
  out->SetFull(alpha->Full());
}

void ResamplePixels(const TSWBitmap& source, TSWBitmap& dest, TResampleFilter filter,
                    const TResamplePercent& progress) {
  const TPlaneSize from{source.Width(), source.Height()};
  const TPlaneSize to{dest.Width(), dest.Height()};
  const TSWPixelFormat pf = source.PixelFormat();
  // Two-pass methods count source rows and then destination rows, so shrinking 100 rows to 50 runs
  // through 150 steps. One-pass methods count destination rows only.
  const TRowsDone twoPass = PercentReporter(progress, from.Height + to.Height);
  const TRowsDone onePass = PercentReporter(progress, to.Height);
  const TRowWriter dst = WriterOf(dest);
  const TRowOrder order = OrderOf(source);

  // Nearest copies whole pixels by their bit count without mixing them, so it works on palette
  // indexes and packed bits too.
  if (filter == rfNone) {
    NearestResample(source.BitCount(), from, ReaderOf(source), to, dst, onePass);
    return;
  }
  // Bits are expanded first because filtering needs values between black and white. Projection
  // reads 24-bit rows; the other two read gray and spread it to 24 bits on output, matching
  // ResampledFormat.
  if (pf == sw1g) {
    if (IsProjection(filter))
      ProjectResample(filter == rfProjectBW, from, ExpandedReader(source, 3), to, dst, onePass);
    else if (IsKernelFilter(filter))
      Convolve(filter, stByte, 1, true, from, ExpandedReader(source, 1), to, dst, twoPass, order);
    else
      FastLinearResample(1, true, from, ExpandedReader(source, 1), to, dst, twoPass, order);
    return;
  }
  if (IsInterpolation(filter)) {
    const bool words = pf == sw16g || pf == sw48RGB;
    // EffectiveFilter has already replaced interpolation for formats without a path, so what is
    // left is gray with 1 channel, sw32RGB with 4, and sw24RGB or sw48RGB with 3.
    const int channels = pf == sw8g || pf == sw16g ? 1 : (pf == sw32RGB ? 4 : 3);
    Convolve(filter, words ? stWord : stByte, channels, false, from, ReaderOf(source), to, dst,
             twoPass, order);
    return;
  }
  // Gray images keep their format and depth under kernel filters, so they are convolved as one
  // channel of bytes or words.
  if (IsKernelFilter(filter) && (pf == sw8g || pf == sw16g)) {
    Convolve(filter, pf == sw16g ? stWord : stByte, 1, false, from, ReaderOf(source), to, dst,
             twoPass, order);
    return;
  }
  if (pf == sw8g && !IsProjection(filter) && !IsKernelFilter(filter)) {
    // Fast linear into 24 bits straight from the gray samples: the same result as on their
    // 24-bit copy, without making one.
    FastLinearResample(1, true, from, ReaderOf(source), to, dst, twoPass, order);
    return;
  }
  // Everything else works on 24-bit pixels.
  std::unique_ptr<TSWBitmap> converted;
  // The readers below refer to the bitmap behind rgb, so converted has to live until the end of
  // the function.
  const TSWBitmap* rgb = &source;
  if (pf != sw24RGB) {
    converted = CopyAs24RGB(source);
    if (!converted) return;
    rgb = converted.get();
  }
  // The row order is asked of rgb, not of source, because the rows of a converted copy may lie the
  // other way round in memory.
  if (IsProjection(filter))
    ProjectResample(filter == rfProjectBW, from, ReaderOf(*rgb), to, dst, onePass);
  else if (IsKernelFilter(filter))
    Convolve(filter, stByte, 3, false, from, ReaderOf(*rgb), to, dst, twoPass, OrderOf(*rgb));
  else
    FastLinearResample(3, false, from, ReaderOf(*rgb), to, dst, twoPass, OrderOf(*rgb));
}

}  // namespace

// The imaging-component filters are not available here, and interpolation of other formats
// falls back to the default filter.
TResampleFilter EffectiveFilter(TSWPixelFormat pf, TResampleFilter f) {
  // The test goes by enum order, so every value from rfWICNearestNeighbor upwards becomes fast
  // linear, including one added later.
  if (f >= rfWICNearestNeighbor) return rfFastLinear;
  // Bicubic on sw8p turns into the default filter, while sw8g keeps it. sw1g is let through
  // because ResamplePixels deals with it before interpolation.
  if (IsInterpolation(f) && pf != sw1g && !HasInterpolationPath(pf)) return DefaultFilter();
  return f;
}

// The order of the tests matters: projection gives 1 bit even from sw1g, and sw1g must be caught
// before interpolation, which would keep its format although the kernels write 24 bits. Thus sw8g
// stays sw8g under bicubic but becomes sw24RGB under fast linear.
TSWPixelFormat ResampledFormat(TSWPixelFormat sourceFormat, TResampleFilter filter) {
  if (filter == rfNone) return sourceFormat;
  filter = EffectiveFilter(sourceFormat, filter);
  if (IsProjection(filter)) return sw1g;
  if (sourceFormat == sw1g) return sw24RGB;
  if (IsInterpolation(filter)) return sourceFormat;
  if (IsKernelFilter(filter) && (sourceFormat == sw8g || sourceFormat == sw16g))
    return sourceFormat;
  return sw24RGB;
}

void ResampleBitmap(const TSWBitmap& source, TSWBitmap& dest, int destWidth, int destHeight,
                    TResampleFilter filter, const TResamplePercent& progress, bool withAlpha) {
  if (source.IsEmpty() || destWidth < 1 || destHeight < 1) return;
  // At equal size the pixels are copied and the filter is ignored, so the format stays that of the
  // source even for a projection filter.
  if (destWidth == source.Width() && destHeight == source.Height()) {
    dest.AssignEx(source, false);
    if (!withAlpha) dest.RemoveAlphaChannel(false);
    return;
  }
  // The filter is settled once here so that format, pixels and alpha agree on it.
  filter = EffectiveFilter(source.PixelFormat(), filter);
  PrepareLike(dest, source);
  if (!dest.Allocate(destWidth, destHeight, ResampledFormat(source.PixelFormat(), filter))) return;
  // A palette destination arises only with rfNone, where indexes are copied unchanged and need the
  // same palette.
  if (dest.PixelFormat() == sw8p) source.CopyPaletteTo(dest);
  {
    // The block ends the write-only mode before the alpha step and before a caller reads dest.
    WriteOnlyScope writeOnly(dest);
    ResamplePixels(source, dest, filter, progress);
  }
  if (withAlpha)
    ResampleAlpha(source, dest, filter);
  else
    dest.RemoveAlphaChannel(false);
}

bool ResampleTargetSize(int width, int height, int NewWidth, int NewHeight,
                        bool MaintainAspectRatio, TSize& target) {
  // -1 derives a side from the other one, 0 keeps the current side, and other negative values
  // count by their size. Two negative sides leave nothing to derive from. The current width and
  // height must be at least 1, as both are divisors.
  if (NewWidth < 0 && NewHeight < 0) return false;
  const std::int64_t w = width, h = height;
  // A zero size stands for the current one, also as the base of a proportional size.
  const std::int64_t heightAsGiven = NewHeight == 0 ? h : std::abs(std::int64_t{NewHeight});
  std::int64_t nw;
  if (NewWidth == -1)
    nw = w * heightAsGiven / h;
  else if (NewWidth == 0)
    nw = w;
  else
    nw = std::abs(std::int64_t{NewWidth});
  // Integer division can reach 0: 1000 x 2 scaled to width 100 gives a height of 2 * 100 / 1000 =
  // 0, so each side is raised to 1.
  nw = std::max<std::int64_t>(nw, 1);
  std::int64_t nh;
  // For 400 x 200 with NewWidth = 100 the height is 200 * 100 / 400 = 50. It uses the final nw, so
  // the width has to be settled first.
  if (NewHeight == -1)
    nh = h * nw / w;
  else
    nh = heightAsGiven;
  nh = std::max<std::int64_t>(nh, 1);
  // A product of two ints fits in 64 bits, but a derived side may exceed an int and is cut before
  // the cast.
  nw = std::min<std::int64_t>(nw, std::numeric_limits<int>::max());
  nh = std::min<std::int64_t>(nh, std::numeric_limits<int>::max());
  target = {static_cast<int>(nw), static_cast<int>(nh)};
  // Only two positive sizes form a box to fit into; 400 x 200 in 100 x 100 then gives 100 x 50.
  if (MaintainAspectRatio && NewWidth > 0 && NewHeight > 0)
    target = FitInside(width, height, NewWidth, NewHeight);
  return true;
}

TSize FitInside(int width, int height, int boxWidth, int boxHeight) {
  // Without a valid source size there is no ratio to keep, so the box itself is returned, at least
  // 1 x 1.
  if (width <= 0 || height <= 0) return {std::max(boxWidth, 1), std::max(boxHeight, 1)};
  // The smaller ratio makes both sides fit: 3 x 2 in 100 x 50 takes min(33.3, 25) = 25 and gives
  // 75 x 50. Thin images keep at least one pixel per side.
  const double scale =
      std::min(static_cast<double>(boxWidth) / width, static_cast<double>(boxHeight) / height);
  const int w = std::max(1, static_cast<int>(std::lrint(width * scale)));
  const int h = std::max(1, static_cast<int>(std::lrint(height * scale)));
  return {std::min(w, std::max(boxWidth, 1)), std::min(h, std::max(boxHeight, 1))};
}

std::unique_ptr<TSWBitmap> CopyAs24RGB(const TSWBitmap& source) {
  auto copy = std::make_unique<TSWBitmap>();
  PrepareLike(*copy, source);
  if (!copy->Allocate(source.Width(), source.Height(), sw24RGB)) return nullptr;
  CopyAndConvertFormat(source, *copy);
  return copy;
}

// ---- TSWBitmap members --------------------------------------------------------------------

void TSWBitmap::Resample(int NewWidth, int NewHeight, TResampleFilter FilterType, bool ShrinkOnly,
                         bool MaintainAspectRatio) {
  if (IsEmpty()) return;
  TSize size;
  if (!ResampleTargetSize(Width(), Height(), NewWidth, NewHeight, MaintainAspectRatio, size))
    return;
  if (size.cx == Width() && size.cy == Height()) return;
  // One growing side is enough to refuse: 100 x 100 to 50 x 120 leaves the bitmap as it is.
  if (ShrinkOnly && (size.cx > Width() || size.cy > Height())) return;

  TSWBitmap result;
  const TResamplePercent progress =
      OnProgress ? TResamplePercent([this](int percent) { OnProgress(this, percent); })
                 : TResamplePercent();
  ResampleBitmap(*this, result, size.cx, size.cy, FilterType, progress);
  // The work is done in a separate bitmap, so an empty result leaves this one untouched and
  // Changed() is not called.
  if (result.IsEmpty()) return;
  if (Location() == swTBitmap)
    AssignEx(result, false);  // keeps the platform bitmap (and any canvas) of this one
  else
    SwapImage(result);
  Changed();
}

void TSWBitmap::Resample(TResampleFilter FilterType, double ScaleBy) {
  // Written as a negation so that NaN is refused along with zero and negative factors.
  if (!(ScaleBy > 0)) return;
  // A tiny factor still gives at least one pixel: 0 would mean "keep the current size".
  const auto scaled = [ScaleBy](int n) {
    const double v = std::nearbyint(ScaleBy * n);
    return static_cast<int>(std::clamp(v, 1.0, double(std::numeric_limits<int>::max())));
  };
  Resample(scaled(Width()), scaled(Height()), FilterType);
}

// The result is this bitmap or a copy owned by it, so callers must not delete it. A copy stays
// valid only until the cache is replaced.
TSWBitmap* TSWBitmap::GetAtSize(int aWidth, int aHeight, bool ApplyFilter, bool Recreate,
                                TSWPixelFormat aPixelFormat) {
  if (IsEmpty() || aWidth < 1 || aHeight < 1) return this;
  if (Width() == aWidth && Height() == aHeight && PixelFormat() == aPixelFormat) return this;
  std::unique_ptr<TSWBitmap>& cache = SWResampleAccess::Cache(*this);
  // Only size and format are compared, not ApplyFilter; Recreate forces a new copy.
  if (cache && !Recreate && cache->Width() == aWidth && cache->Height() == aHeight &&
      cache->PixelFormat() == aPixelFormat)
    return cache.get();

  // Bicubic keeps sw8g in 8 bits, whereas fast linear would produce 24-bit pixels.
  const TResampleFilter filter =
      !ApplyFilter ? rfNone : (PixelFormat() == sw8g ? rfBicubic : rfFastLinear);
  auto result = std::make_unique<TSWBitmap>();
  ResampleBitmap(*this, *result, aWidth, aHeight, filter);
  if (result->IsEmpty()) return this;
  if (result->PixelFormat() != aPixelFormat && aPixelFormat != swNull)
    result->SetPixelFormat(aPixelFormat);
  // Assigned only after success, so a failed attempt keeps the earlier copy. The assignment
  // destroys that copy and ends the life of pointers to it.
  cache = std::move(result);
  return cache.get();
}

}  // namespace sw
