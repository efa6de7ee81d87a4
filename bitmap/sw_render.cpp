/*
 * Draws a bitmap onto a canvas or into another bitmap, either as a packed DIB or after resampling.
 * The long RenderToCanvas does the canvas work: it blends partial alpha over the background, then
 * lets StretchDIBits scale one DIB of the whole image, or resamples to the target size and draws
 * the result in strips. RenderToTSWBitmap and StretchRectTo resample first and then copy with
 * clipping. A packed DIB may borrow the rows of the bitmap it was made from, so that bitmap must
 * stay alive and unchanged until the DIB is drawn.
 */
#include "bitmap/sw_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_exception.h"
#include "bitmap/sw_messages.h"
#include "bitmap/sw_resample.h"

namespace sw {

namespace {

constexpr std::int64_t kMaxStripBytes = 41943040;  // 40 MiB

// Rounds a row up to whole 32-bit words: 5 pixels are 120 bits, (120 + 31) / 32 = 4 words, 16
// bytes.
std::int64_t RowLen24(int width) {
  return (std::int64_t{width} * 24 + 31) / 32 * 4;
}

// The rows of image lie bottom-up in one block with DIB alignment, so a DIB can point at them.
bool RowsAreDibBlock(const TSWBitmap& image) {
  if (image.Location() == swFile || image.FragmentsCount() > 0) return false;
  // A DIB reader steps by 32-bit aligned rows, so an image with another row length would come out
  // skewed and has to be copied instead.
  if (image.RowLen() != ComputeRowLen(image.Width(), image.BitCount(), 32)) return false;
  if (image.Height() == 1) return true;
  const std::uint8_t* top = image.ScanLine(0);
  const std::uint8_t* bottom = image.ScanLine(image.Height() - 1);
  // With 10 rows of 16 bytes the top row must lie exactly 144 bytes above the bottom one. A
  // top-down image fails this test and is copied.
  return top == bottom + (image.Height() - 1) * image.RowLen();
}

void ApplyGammaToRow(std::uint8_t* row, std::size_t bytes, const TGammaTable& t) {
  for (std::size_t i = 0; i < bytes; ++i) row[i] = t[row[i]];
}

// sw24RGB images with a partly transparent alpha channel are drawn flattened over the
// background. The merge goes into a copy: merging into the image itself would blend it again
// on every later drawing.
std::unique_ptr<TSWBitmap> FlattenedOver(const TSWBitmap& image, TColor background) {
  // A null result means that nothing needs blending or that the copy could not be allocated; the
  // callers then use the image itself.
  const TSWBitmap* alpha = image.GetAlphaChannelOpt();
  if (!alpha || alpha->Full() || image.PixelFormat() != sw24RGB) return nullptr;
  auto flat = std::make_unique<TSWBitmap>();
  flat->SetMinFileSize(image.MinFileSize());
  if (!flat->Allocate(image.Width(), image.Height(), sw24RGB)) return nullptr;
  const TRGB b = TColor2TRGB(background);
  for (int y = 0; y < image.Height(); ++y)
    MergeAlphaRow(image.ScanLine(y), alpha->ScanLine(y), image.Width(), b, flat->ScanLine(y));
  return flat;
}

// Copies source (any format) into dest at (left, top), clipped to dest.
void CopyClipped(const TSWBitmap& source, TSWBitmap& dest, int left, int top, bool copyAlpha) {
  // A negative left or top skips source pixels, a positive one shifts the target. With left = -3,
  // a source 10 wide and a dest 5 wide: sx = 3, dx = 0, w = min(7, 5) = 5. Without overlap w or h
  // is not positive and nothing is copied.
  const int sx = std::max(0, -left), sy = std::max(0, -top);
  const int dx = std::max(0, left), dy = std::max(0, top);
  const int w = std::min(source.Width() - sx, dest.Width() - dx);
  const int h = std::min(source.Height() - sy, dest.Height() - dy);
  if (w > 0 && h > 0) source.CopyRectTo(dest, sx, sy, dx, dy, w, h, copyAlpha);
}

// The image resampled to width x height for drawing: 24-bit (and 1-bit) images go through
// the filter, other formats are stretched in their own format.
void ScaledForDrawing(const TSWBitmap& image, int width, int height, TResampleFilter filter,
                      TSWBitmap& out) {
  const TSWPixelFormat pf = image.PixelFormat();
  // rfNone keeps the pixel format, so palette images keep their indexes and palette instead of
  // being mixed into 24 bits.
  const TResampleFilter f = pf == sw24RGB || pf == sw1g ? filter : rfNone;
  ResampleBitmap(image, out, width, height, f, {}, false);
}

void DrawInStrips(TSWBitmap& image, TCanvas& canvas, int x, int y, std::int64_t minFileSize) {
  const int w = image.Width(), h = image.Height();
  const int strip = RenderStripHeight(w, h, minFileSize);
  canvas.SetStretchBltMode(smColorOnColor);
  for (int top = 0; top < h; top += strip) {
    // The image already has its drawn size, so each strip goes out unscaled and only the last may
    // be shorter: 250 rows in strips of 100 give 100, 100 and 50. Rows that cannot be borrowed are
    // copied one strip at a time.
    const int count = std::min(strip, h - top);
    const TPackedDib dib = MakePackedDib(image, top, count);
    canvas.StretchDIBits(Rect(x, y + top, x + w, y + top + count), Rect(0, 0, w, count),
                         dib.View());
  }
}

}  // namespace

// Bits is a plain pointer, so the view must not outlive this DIB or the image whose rows it
// borrows.
TDibView TPackedDib::View() const {
  TDibView v;
  v.Width = Header.biWidth;
  v.Height = Header.biHeight;
  v.BitCount = Header.biBitCount;
  v.Bits = Bits;
  v.Palette = Palette;
  return v;
}

TGammaTable GammaTable(double gamma) {
  TGammaTable t{};
  for (int i = 0; i < 256; ++i) {
    // Gamma must be above 0. A gamma above 1 brightens the middle tones: for gamma 2, entry 64
    // becomes 255 * sqrt(64 / 255) = 127.7, rounded to 128.
    const double v = std::nearbyint(255.0 * std::pow(i / 255.0, 1.0 / gamma));
    t[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
  }
  return t;
}

bool IsDibFormat(TSWPixelFormat pf) {
  return pf == sw1g || pf == sw8g || pf == sw8p || pf == sw24RGB;
}

TPackedDib MakePackedDib(const TSWBitmap& image, int top, int count, const TGammaTable* gamma) {
  TPackedDib dib;
  const TSWPixelFormat pf = image.PixelFormat();
  const int bits = pf == sw1g ? 1 : (pf == sw24RGB ? 24 : 8);
  const std::int64_t rowLen = ComputeRowLen(image.Width(), bits, 32);
  dib.Header.biWidth = image.Width();
  dib.Header.biHeight = count;
  dib.Header.biBitCount = static_cast<std::uint16_t>(bits);
  dib.Header.biSizeImage = static_cast<std::uint32_t>(rowLen * count);
  dib.Header.biXPelsPerMeter = kDibPixelsPerMeter;
  dib.Header.biYPelsPerMeter = kDibPixelsPerMeter;
  if (pf == sw1g) {
    dib.Palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
  } else if (pf == sw8g) {
    dib.Palette.resize(256);
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<std::uint8_t>(i);
      dib.Palette[i] = TRGB{v, v, v};
    }
  } else if (pf == sw8p) {
    dib.Palette.resize(256);
    for (int i = 0; i < 256; ++i) dib.Palette[i] = image.Palette(i);
  }
  dib.Header.biClrUsed = static_cast<std::uint32_t>(dib.Palette.size());
  dib.Header.biClrImportant = dib.Header.biClrUsed;
  // For 1-bit and 8-bit images the palette alone is corrected, so their rows stay untouched and
  // can still be borrowed. A 24-bit image has an empty palette here and gets its samples corrected
  // in the copy below.
  if (gamma)
    for (TRGB& c : dib.Palette) c = TRGB{(*gamma)[c.b], (*gamma)[c.g], (*gamma)[c.r]};

  const bool gammaOnSamples = gamma && pf == sw24RGB;
  if (!gammaOnSamples && RowsAreDibBlock(image)) {
    // Bottom-up rows start with the lowest one: for top = 100 and count = 50 the block begins at
    // row 149.
    dib.Bits = image.ScanLine(top + count - 1);
    return dib;
  }
  // The zero fill gives defined padding where the image's rows are shorter than the DIB's, such as
  // 15 bytes against 16 for 5 pixels of 24 bits.
  dib.OwnedBits.assign(static_cast<std::size_t>(rowLen) * count, 0);
  const std::size_t used = static_cast<std::size_t>(std::min<std::int64_t>(rowLen, image.RowLen()));
  for (int r = 0; r < count; ++r) {
    // Rows are stored in reverse: with count = 3, image row top goes to slot 2 and row top + 2 to
    // slot 0.
    std::uint8_t* out = dib.OwnedBits.data() + static_cast<std::size_t>(count - 1 - r) * rowLen;
    std::memcpy(out, image.ScanLine(top + r), used);
    if (gammaOnSamples) ApplyGammaToRow(out, static_cast<std::size_t>(image.Width()) * 3, *gamma);
  }
  // Moving a vector keeps its buffer, so Bits stays valid when the DIB is moved. A copied
  // TPackedDib would still point into the buffer of its original.
  dib.Bits = dib.OwnedBits.data();
  return dib;
}

int RenderStripHeight(int width, int height, std::int64_t minFileSize) {
  const std::int64_t rowLen = std::max<std::int64_t>(RowLen24(width), 1);
  // For width 1000 a row takes 3000 bytes; minFileSize 1200000 then allows 300000 / 3000 = 100
  // rows. A zero or negative minFileSize gives 0, which the next step raises to 1.
  std::int64_t strip =
      std::min<std::int64_t>(height, std::max<std::int64_t>(minFileSize, 0) / 4 / rowLen);
  strip = std::max<std::int64_t>(strip, 1);
  if (rowLen * strip > kMaxStripBytes) strip = std::max<std::int64_t>(kMaxStripBytes / rowLen, 1);
  return static_cast<int>(strip);
}

void MergeAlphaRow(const std::uint8_t* rgb, const std::uint8_t* alpha, int width, TRGB background,
                   std::uint8_t* out) {
  // Samples lie in memory as blue, green, red, so the background is put in the same order to share
  // the index c.
  const int bg[3] = {background.b, background.g, background.r};
  for (int x = 0; x < width; ++x) {
    const int a = alpha[x];
    // Sample 100 over background 200 with alpha 128 gives 200 + (-12800 >> 8) = 150. The result
    // lies between sample and background, so it fits a byte.
    for (int c = 0; c < 3; ++c) {
      // An arithmetic shift floors negative products, as the rule asks.
      const int v = bg[c] + (((rgb[3 * x + c] - bg[c]) * a) >> 8);
      out[3 * x + c] = static_cast<std::uint8_t>(v & 0xFF);
    }
  }
}

// ---- TSWBitmap members --------------------------------------------------------------------

void TSWBitmap::RenderToCanvas(TCanvas& DestCanvas, const TRect& DestRect, bool MaintainAR,
                               TColor BackgroundColor, double Gamma, TResampleFilter Filter) {
  RenderToCanvas(DestCanvas, DestRect.Left, DestRect.Top, DestRect.Width(), DestRect.Height(),
                 MaintainAR, BackgroundColor, Gamma, Filter);
}

void TSWBitmap::RenderToCanvas(TCanvas& DestCanvas, int x, int y, int width, int height,
                               bool MaintainAR, TColor BackgroundColor, double Gamma,
                               TResampleFilter Filter) {
  if (IsEmpty() || width <= 0 || height <= 0) return;
  if (MaintainAR) {
    // The fitted image is centred in the box: 400 x 200 in a box of 100 x 100 becomes 100 x 50 and
    // moves down by 25.
    const TSize fit = FitInside(Width(), Height(), width, height);
    x += (width - fit.cx) / 2;
    y += (height - fit.cy) / 2;
    width = fit.cx;
    height = fit.cy;
  }
  const std::unique_ptr<TSWBitmap> flat = FlattenedOver(*this, BackgroundColor);
  const TSWBitmap& image = flat ? *flat : *this;
  // A gamma of 0, below 0 or exactly 1 switches the correction off, which also keeps GammaTable
  // from dividing by zero.
  const bool useGamma = Gamma > 0 && Gamma != 1.0;
  const TGammaTable table = useGamma ? GammaTable(Gamma) : TGammaTable{};

  // At the bitmap's own size no filter is needed, so this branch also serves unscaled drawing with
  // any filter.
  if (Filter == rfNone || (width == Width() && height == Height())) {
    // The canvas stretches the whole image itself.
    std::unique_ptr<TSWBitmap> converted;
    const TSWBitmap* source = &image;
    if (!IsDibFormat(image.PixelFormat())) {
      converted = CopyAs24RGB(image);
      if (!converted) return;
      source = converted.get();
    }
    const TPackedDib dib = MakePackedDib(*source, 0, source->Height(), useGamma ? &table : nullptr);
    DestCanvas.SetStretchBltMode(smColorOnColor);
    DestCanvas.StretchDIBits(Rect(x, y, x + width, y + height),
                             Rect(0, 0, source->Width(), source->Height()), dib.View());
    return;
  }

  TSWBitmap scaled;
  ScaledForDrawing(image, width, height, Filter, scaled);
  if (scaled.IsEmpty()) return;
  if (scaled.PixelFormat() == sw24RGB && useGamma)
    for (int r = 0; r < scaled.Height(); ++r)
      ApplyGammaToRow(scaled.ScanLine(r), static_cast<std::size_t>(scaled.Width()) * 3, table);
  // MakePackedDib takes only the DIB formats, so other results are converted after scaling, when
  // only the target's pixels are left to convert.
  if (!IsDibFormat(scaled.PixelFormat())) scaled.SetPixelFormat(sw24RGB);
  DrawInStrips(scaled, DestCanvas, x, y, MinFileSize());
}

void TSWBitmap::DrawToCanvas(TCanvas& DestCanvas, int x, int y) {
  // Passing the bitmap's own size selects the unscaled branch; gamma 0.0 means no correction.
  RenderToCanvas(DestCanvas, x, y, Width(), Height(), false, clWhite, 0.0, rfNone);
}

void TSWBitmap::RenderToTBitmap(TBitmap& Dest, const TRect& DestRect, TResampleFilter Filter) {
  RenderToCanvas(Dest.Canvas(), DestRect, false, clWhite, 0.0, Filter);
}

void TSWBitmap::RenderToTSWBitmap(TSWBitmap& Dest, const TRect& DestRect, TResampleFilter Filter) {
  // Dest is not allocated here: it must already be a 24-bit image, and whatever part of DestRect
  // lies outside it is clipped.
  if (Dest.PixelFormat() != sw24RGB) throw ESWException(msg::DestMustBe24RGB);
  if (IsEmpty() || DestRect.IsEmpty()) return;
  const std::unique_ptr<TSWBitmap> flat = FlattenedOver(*this, clWhite);
  const TSWBitmap& image = flat ? *flat : *this;
  TSWBitmap scaled;
  if (Filter == rfNone)
    ResampleBitmap(image, scaled, DestRect.Width(), DestRect.Height(), rfNone, {}, false);
  else
    ScaledForDrawing(image, DestRect.Width(), DestRect.Height(), Filter, scaled);
  if (scaled.IsEmpty()) return;
  CopyClipped(scaled, Dest, DestRect.Left, DestRect.Top, false);
  Dest.Changed();
}

void TSWBitmap::StretchRectTo(TSWBitmap& Dest, const TRect& SourceRect, const TRect& DestRect,
                              TResampleFilter Filter) {
  if (IsEmpty() || DestRect.IsEmpty()) return;
  // Only the part of SourceRect inside the image is used, and that part fills the whole of
  // DestRect: columns 50 to 150 of an image 100 wide become 50 to 100.
  const TRect clip{std::max(SourceRect.Left, 0), std::max(SourceRect.Top, 0),
                   std::min(SourceRect.Right, Width()), std::min(SourceRect.Bottom, Height())};
  if (clip.IsEmpty()) return;
  std::unique_ptr<TSWBitmap> part;
  const TSWBitmap* source = this;
  // The whole image is used directly, without a copy. The part constructor gets inclusive right
  // and bottom edges, hence the - 1.
  if (clip != Rect(0, 0, Width(), Height())) {
    part = std::make_unique<TSWBitmap>(*this,
                                       Rect(clip.Left, clip.Top, clip.Right - 1, clip.Bottom - 1));
    source = part.get();
  }
  TSWBitmap scaled;
  ResampleBitmap(*source, scaled, DestRect.Width(), DestRect.Height(), Filter);
  if (scaled.IsEmpty()) return;
  // An empty Dest is made just large enough to reach the right and bottom edges of DestRect, in
  // the format of the scaled image.
  if (Dest.IsEmpty() && DestRect.Right > 0 && DestRect.Bottom > 0)
    Dest.Allocate(DestRect.Right, DestRect.Bottom, scaled.PixelFormat(), 0);
  // Copied indexes keep their colours only under the same palette, so Dest takes over the one of
  // the scaled image.
  if (Dest.PixelFormat() == sw8p && scaled.PixelFormat() == sw8p) scaled.CopyPaletteTo(Dest);
  CopyClipped(scaled, Dest, DestRect.Left, DestRect.Top, scaled.GetAlphaChannelOpt() != nullptr);
  Dest.Changed();
}

}  // namespace sw
