// Rectangles, lines and single pixels of TCanvas.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/canvas_pixels.h"
#include "platform/checked_size.h"
#include "platform/font_cache.h"
#include "platform/graphics.h"

namespace sw {

using canvas_detail::ClipToBitmap;
using canvas_detail::PixelEncoder;
using canvas_detail::PixelRows;

namespace {

// Puts pixels of one or two colours, skipping those outside the bitmap.
class PointPainter {
 public:
  PointPainter(TBitmap& target, TColor on, std::optional<TColor> gap) : fRows(target) {
    PixelEncoder encode(target);
    fOn = encode(TColor2TRGB(on));
    fHasGap = gap.has_value();
    if (fHasGap) fGap = encode(TColor2TRGB(*gap));
  }

  void Put(std::int64_t x, std::int64_t y, bool on) {
    if (x < 0 || y < 0 || x >= fRows.Width() || y >= fRows.Height()) return;
    if (on)
      fRows.Put(fRows.Row(int(y)), int(x), fOn);
    else if (fHasGap)
      fRows.Put(fRows.Row(int(y)), int(x), fGap);
  }

  // A square of `width` pixels around (x, y), as a wide pen stamps it.
  void Stamp(std::int64_t x, std::int64_t y, std::int64_t width) {
    const std::int64_t left = x - width / 2, top = y - width / 2;
    const std::int64_t x0 = std::max<std::int64_t>(left, 0);
    const std::int64_t x1 = std::min<std::int64_t>(left + width, fRows.Width());
    const std::int64_t y0 = std::max<std::int64_t>(top, 0);
    const std::int64_t y1 = std::min<std::int64_t>(top + width, fRows.Height());
    for (std::int64_t row = y0; row < y1; ++row)
      fRows.FillSpan(fRows.Row(int(row)), int(x0), int(x1), fOn);
  }

 private:
  PixelRows fRows;
  std::uint32_t fOn = 0;
  // A plain pair rather than an optional: GCC 12 at -O3 warns falsely about the optional.
  bool fHasGap = false;
  std::uint32_t fGap = 0;
};

}  // namespace

TCanvas::TCanvas(TBitmap& target) : fTarget(target) {}
TCanvas::~TCanvas() = default;

void TCanvas::FillSolid(const TRect& r, TColor color) {
  PixelRows rows(fTarget);
  const TRect c = ClipToBitmap(r, rows.Width(), rows.Height());
  if (c.IsEmpty()) return;
  PixelEncoder encode(fTarget);
  const std::uint32_t v = encode(TColor2TRGB(color));
  for (int y = c.Top; y < c.Bottom; ++y) rows.FillSpan(rows.Row(y), c.Left, c.Right, v);
}

void TCanvas::FillRect(const TRect& r) {
  if (Brush.Style == bsClear) return;
  FillSolid(r, Brush.Color);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x1 == x2 || y1 == y2) return;
  int inset = 0;
  if (Pen.Style != psClear) {
    const int width = std::max(Pen.Width, 1);
    inset = width;
    if (Pen.Style == psDot && width == 1) {
      DottedFrame(x1, y1, x2, y2);
    } else {
      // int64 keeps x1 + width from overflowing near the ends of the coordinate range.
      const auto clamp = [](std::int64_t v) {
        return int(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
      };
      const int innerTop = clamp(std::int64_t(y1) + width);
      const int innerBottom = clamp(std::int64_t(y2) - width);
      FillSolid(TRect{x1, y1, x2, std::min(innerTop, y2)}, Pen.Color);
      FillSolid(TRect{x1, std::max(innerBottom, y1), x2, y2}, Pen.Color);
      FillSolid(TRect{x1, innerTop, clamp(std::int64_t(x1) + width), innerBottom}, Pen.Color);
      FillSolid(TRect{clamp(std::int64_t(x2) - width), innerTop, x2, innerBottom}, Pen.Color);
    }
  }
  if (Brush.Style != bsClear) {
    const std::int64_t l = std::int64_t(x1) + inset, t = std::int64_t(y1) + inset;
    const std::int64_t r = std::int64_t(x2) - inset, b = std::int64_t(y2) - inset;
    if (l < r && t < b) FillSolid(TRect{int(l), int(t), int(r), int(b)}, Brush.Color);
  }
}

// The one-pixel outline walked clockwise from the top-left corner, every other pixel on. Only
// the parity of a pixel's place on the walk matters, so only the visible part is visited.
void TCanvas::DottedFrame(int x1, int y1, int x2, int y2) {
  std::optional<TColor> gap;
  if (Brush.Style != bsClear) gap = Brush.Color;
  PointPainter paint(fTarget, Pen.Color, gap);
  const std::int64_t w = std::int64_t(x2) - x1, h = std::int64_t(y2) - y1;
  const std::int64_t maxX = fTarget.Width(), maxY = fTarget.Height();
  const auto xs = [&](std::int64_t from, std::int64_t to) {  // clipped half-open range
    return std::pair{std::max<std::int64_t>(from, 0), std::min(to, maxX)};
  };
  const auto ys = [&](std::int64_t from, std::int64_t to) {
    return std::pair{std::max<std::int64_t>(from, 0), std::min(to, maxY)};
  };
  const auto on = [](std::int64_t k) { return k % 2 == 0; };
  if (h == 1 || w == 1) {  // a single row or column, walked once
    if (h == 1)
      for (auto [x, end] = xs(x1, x2); x < end; ++x) paint.Put(x, y1, on(x - x1));
    else
      for (auto [y, end] = ys(y1, y2); y < end; ++y) paint.Put(x1, y, on(y - y1));
    return;
  }
  const std::int64_t right = x2 - 1, bottom = y2 - 1;
  for (auto [x, end] = xs(x1, x2); x < end; ++x) paint.Put(x, y1, on(x - x1));
  for (auto [y, end] = ys(std::int64_t(y1) + 1, y2); y < end; ++y)
    paint.Put(right, y, on(w - 1 + y - y1));
  for (auto [x, end] = xs(x1, right); x < end; ++x)
    paint.Put(x, bottom, on(w - 1 + h - 1 + right - x));
  for (auto [y, end] = ys(std::int64_t(y1) + 1, bottom); y < end; ++y)
    paint.Put(x1, y, on(2 * (w - 1) + h - 1 + bottom - y));
}

void TCanvas::MoveTo(int x, int y) {
  fPenPos = TPoint{x, y};
}

// Steps along the major axis; the minor coordinate of step i is Round(i * minor / major), halves
// up. Steps whose stamp cannot reach the bitmap are skipped in one jump, so the cost follows
// the visible length.
void TCanvas::LineTo(int x, int y) {
  const TPoint from = fPenPos;
  fPenPos = TPoint{x, y};
  if (Pen.Style == psClear) return;
  const std::int64_t dx = std::int64_t(x) - from.X, dy = std::int64_t(y) - from.Y;
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const std::int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  const std::int64_t n = std::llabs(major), a = std::llabs(minor);
  if (n == 0) return;
  const std::int64_t width = std::max(Pen.Width, 1);
  const bool dotted = Pen.Style == psDot && width == 1;
  std::optional<TColor> gap;
  if (dotted && Brush.Style != bsClear) gap = Brush.Color;
  PointPainter paint(fTarget, Pen.Color, gap);

  const std::int64_t m0 = xMajor ? from.X : from.Y, n0 = xMajor ? from.Y : from.X;
  const std::int64_t sMajor = major > 0 ? 1 : -1, sMinor = minor >= 0 ? 1 : -1;
  const std::int64_t extent = xMajor ? fTarget.Width() : fTarget.Height();
  // Major coordinates whose stamp touches 0 .. extent - 1.
  const std::int64_t mLow = width / 2 - width + 1, mHigh = extent + width / 2;
  std::int64_t first = sMajor > 0 ? mLow - m0 : m0 - mHigh + 1;
  std::int64_t last = sMajor > 0 ? mHigh - m0 : m0 - mLow + 1;  // exclusive
  first = std::max<std::int64_t>(first, 0);
  last = std::min(last, n);
  if (first >= last) return;

  // q = floor((2 i a + n) / 2n), carried forward with its remainder.
  auto [q, r] = MulAddDivMod(2 * first, a, n, 2 * n);
  for (std::int64_t i = first; i < last; ++i) {
    const std::int64_t m = m0 + sMajor * i, k = n0 + sMinor * q;
    const std::int64_t px = xMajor ? m : k, py = xMajor ? k : m;
    if (width == 1)
      paint.Put(px, py, !dotted || i % 2 == 0);
    else
      paint.Stamp(px, py, width);
    r += 2 * a;
    if (r >= 2 * n) {  // a <= n: the quotient grows by one at most
      r -= 2 * n;
      ++q;
    }
  }
}

void TCanvas::SetPixel(int x, int y, TColor c) {
  if (x < 0 || y < 0 || x >= fTarget.Width() || y >= fTarget.Height()) return;
  PixelRows rows(fTarget);
  PixelEncoder encode(fTarget);
  rows.Put(rows.Row(y), x, encode(TColor2TRGB(c)));
}

TColor TCanvas::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= fTarget.Width() || y >= fTarget.Height()) return clNone;
  const PixelRows rows(fTarget);
  return TRGB2TColor(rows.Get(rows.Row(y), x));
}

}  // namespace sw
