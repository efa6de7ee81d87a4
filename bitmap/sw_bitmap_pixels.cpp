// TSWBitmap: typed pixel access, filling, the alpha channel, rectangle copies and masks.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_bytes.h"
#include "bitmap/sw_color_rules.h"
#include "bitmap/sw_exception.h"
#include "bitmap/sw_mask.h"
#include "bitmap/sw_messages.h"
#include "bitmap/temp_file.h"

namespace sw {

namespace {

// The bytes of one pixel of value Value (see Fill); answers whether that is the format's white.
bool PixelBytes(TSWPixelFormat pf, double Value, std::uint8_t* out) {
  // The double is truncated toward zero before it is read as a colour, so 0.9 becomes colour 0.
  // Only the sw1g and sw32f cases below use the fraction of Value.
  const auto asColor = static_cast<TColor>(static_cast<std::int64_t>(Value));
  const TRGB rgb = TColor2TRGB(asColor);
  const bool white = rgb == TRGB{255, 255, 255};
  switch (pf) {
    case sw1g:
      // A whole byte stands for eight equal pixels. Fill repeats it along the row, while FillRect
      // just tests it for non-zero and sets single bits.
      out[0] = Value != 0 ? 0xFF : 0x00;
      return Value != 0;
    case sw8p:
    case sw8g:
      // Only the low eight bits are kept, so 300 is stored as 44. For sw8p the number is a palette
      // index, and index 255 is what counts as white.
      out[0] = static_cast<std::uint8_t>(static_cast<std::int64_t>(Value));
      return out[0] == 255;
    case sw16g: {
      const auto v = static_cast<std::uint16_t>(static_cast<std::int64_t>(Value));
      StoreSample(out, v);
      return v == 65535;
    }
    case sw24RGB:
      StoreSample(out, rgb);
      return white;
    case sw32RGB:
      // The fourth byte is the alpha, set to 255 so that filled pixels are opaque.
      StoreSample(out, TRGBA{rgb.b, rgb.g, rgb.r, 255});
      return white;
    case sw32f: {
      const auto v = static_cast<float>(Value);
      StoreSample(out, v);
      return v == 1.0f;
    }
    case swCMYK:
      StoreSample(out, RGBToCMYK(rgb));
      return white;
    case sw48RGB:
      StoreSample(out, RGBTo48(rgb));
      return white;
    case swCIELab:
      StoreSample(out, RGBToLab(rgb));
      return white;
    case swNull:
      break;
  }
  return false;
}

// Must agree with the white answer of PixelBytes, because fFull is set from either of them. It has
// no sw1g case, since several pixels share a byte there; SyncFull tests the bit itself. The fourth
// byte of sw32RGB is ignored.
bool IsWhitePixel(TSWPixelFormat pf, const std::uint8_t* p) {
  switch (pf) {
    case sw8p:
    case sw8g:
      return p[0] == 255;
    case sw16g:
      return LoadSample<std::uint16_t>(p) == 65535;
    case sw24RGB:
    case sw32RGB:
      return p[0] == 255 && p[1] == 255 && p[2] == 255;
    case sw32f:
      return LoadSample<float>(p) == 1.0f;
    case swCMYK:
      return LoadSample<std::uint32_t>(p) == 0xFFFFFFFFu;
    case sw48RGB:
      return LoadSample<TRGB48>(p) == TRGB48{65535, 65535, 65535};
    case swCIELab: {
      std::uint8_t white[4];
      // White in Lab is taken from the same conversion that Fill uses, so a bitmap filled with
      // white is recognised here. Three bytes are compared because a Lab pixel has three, and the
      // fourth byte of the buffer is never set.
      PixelBytes(swCIELab, clWhite, white);
      return std::memcmp(p, white, 3) == 0;
    }
    default:
      return false;
  }
}

// The leftmost pixel is the highest bit of a byte. For x = 10 this is byte 1 shifted right by 5,
// which is mask 0x20.
bool Bit(const std::uint8_t* row, int x) {
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}
// Rewrites one bit and keeps the other seven, so neighbouring pixels survive.
void SetBit(std::uint8_t* row, int x, bool v) {
  const auto mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
  row[x >> 3] = v ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask);
}

// b + floor((c − b) × a ÷ 256), modulo 256.
std::uint8_t MergeSample(int c, int b, int a) {
  // With c = 200, b = 100 and a = 128 the result is 100 + (12800 >> 8) = 150. An a of 0 gives b
  // exactly, whereas 255 gives 199 here, one short of c. The shift rounds downwards for negative
  // differences too.
  return static_cast<std::uint8_t>((b + (((c - b) * a) >> 8)) & 0xFF);
}

// Clips a copy of a w × h rectangle from (sx, sy) of a source to (dx, dy) of a destination.
bool ClipCopy(int srcW, int srcH, int dstW, int dstH, int& sx, int& sy, int& dx, int& dy, int& w,
              int& h) {
  // Cutting the start on one side must move the start on the other side by the same amount, or the
  // copy would shift. With s = -3, d = 0, len = 10 it ends at s = 0, d = 3, len = 7, before the
  // far edges are applied.
  const auto clipAxis = [](int srcSize, int dstSize, int& s, int& d, int& len) {
    if (s < 0) {
      d -= s;
      len += s;
      s = 0;
    }
    if (d < 0) {
      s -= d;
      len += d;
      d = 0;
    }
    // The length can become zero or negative here when the rectangles do not meet; the caller sees
    // that as false from ClipCopy and copies nothing.
    len = std::min({len, srcSize - s, dstSize - d});
  };
  clipAxis(srcW, dstW, sx, dx, w);
  clipAxis(srcH, dstH, sy, dy, h);
  return w > 0 && h > 0;
}

}  // namespace

// --- typed accessors -----------------------------------------------------------------------

bool TSWBitmap::Pixels_ie1g(int x, int y) const {
  // The typed accessors check neither the coordinates nor the pixel format. The caller must know
  // that the bitmap has the format in question and that x and y lie inside it.
  return Bit(ScanLine(y), x);
}
void TSWBitmap::SetPixels_ie1g(int x, int y, bool Value) {
  SetBit(GetScanline(y), x, Value);
}
std::uint8_t TSWBitmap::Pixels_ie8(int x, int y) const {
  return ScanLine(y)[x];
}
void TSWBitmap::SetPixels_ie8(int x, int y, std::uint8_t Value) {
  GetScanline(y)[x] = Value;
}
std::uint16_t TSWBitmap::Pixels_ie16g(int x, int y) const {
  // The offset is computed in 64 bits so that a very wide row cannot overflow an int.
  return LoadSample<std::uint16_t>(ScanLine(y) + 2 * static_cast<std::int64_t>(x));
}
void TSWBitmap::SetPixels_ie16g(int x, int y, std::uint16_t Value) {
  StoreSample(GetScanline(y) + 2 * static_cast<std::int64_t>(x), Value);
}
TRGB TSWBitmap::Pixels_ie24RGB(int x, int y) const {
  return LoadSample<TRGB>(ScanLine(y) + 3 * static_cast<std::int64_t>(x));
}
void TSWBitmap::SetPixels_ie24RGB(int x, int y, TRGB Value) {
  *PPixels_ie24RGB(x, y) = Value;
}
TRGBA TSWBitmap::Pixels_ie32RGB(int x, int y) const {
  return LoadSample<TRGBA>(ScanLine(y) + 4 * static_cast<std::int64_t>(x));
}
void TSWBitmap::SetPixels_ie32RGB(int x, int y, TRGBA Value) {
  *PPixels_ie32RGB(x, y) = Value;
}
float TSWBitmap::Pixels_ie32f(int x, int y) const {
  return LoadSample<float>(ScanLine(y) + 4 * static_cast<std::int64_t>(x));
}
void TSWBitmap::SetPixels_ie32f(int x, int y, float Value) {
  StoreSample(GetScanline(y) + 4 * static_cast<std::int64_t>(x), Value);
}
TCMYK TSWBitmap::Pixels_ieCMYK(int x, int y) const {
  return LoadSample<TCMYK>(ScanLine(y) + 4 * static_cast<std::int64_t>(x));
}
void TSWBitmap::SetPixels_ieCMYK(int x, int y, TCMYK Value) {
  StoreSample(GetScanline(y) + 4 * static_cast<std::int64_t>(x), Value);
}
TCIELab TSWBitmap::Pixels_ieCIELab(int x, int y) const {
  return LoadSample<TCIELab>(ScanLine(y) + 3 * static_cast<std::int64_t>(x));
}
void TSWBitmap::SetPixels_ieCIELab(int x, int y, TCIELab Value) {
  StoreSample(GetScanline(y) + 3 * static_cast<std::int64_t>(x), Value);
}
TRGB48 TSWBitmap::Pixels_ie48RGB(int x, int y) const {
  return LoadSample<TRGB48>(ScanLine(y) + 6 * static_cast<std::int64_t>(x));
}
void TSWBitmap::SetPixels_ie48RGB(int x, int y, TRGB48 Value) {
  *PPixels_ie48RGB(x, y) = Value;
}
// The pointer lies inside the row returned by GetScanline, so it must not be kept beyond the life
// of that row. Adding x after the cast moves by whole pixels, not bytes.
TRGB* TSWBitmap::PPixels_ie24RGB(int x, int y) {
  return reinterpret_cast<TRGB*>(GetScanline(y)) + x;
}
TRGBA* TSWBitmap::PPixels_ie32RGB(int x, int y) {
  return reinterpret_cast<TRGBA*>(GetScanline(y)) + x;
}
TRGB48* TSWBitmap::PPixels_ie48RGB(int x, int y) {
  return reinterpret_cast<TRGB48*>(GetScanline(y)) + x;
}

// Reads a pixel of any format as 8-bit RGB, which loses precision for the deeper formats. Loops
// that need exact samples have to use the typed accessor instead.
TRGB TSWBitmap::Pixels(int x, int y) const {
  const std::uint8_t* row = ScanLine(y);
  const auto gray = [](std::uint8_t v) { return TRGB{v, v, v}; };
  switch (PixelFormat()) {
    case sw1g:
      return gray(Bit(row, x) ? 255 : 0);
    case sw8p:
      return GetPalette(row[x]);
    case sw8g:
      return gray(row[x]);
    case sw16g:
      // The high byte is the 8-bit grey, so 0x80FF reads as 0x80 with no rounding.
      return gray(
          static_cast<std::uint8_t>(LoadSample<std::uint16_t>(row + 2 * std::int64_t{x}) >> 8));
    case sw24RGB:
      return LoadSample<TRGB>(row + 3 * std::int64_t{x});
    case sw32f:
      return gray(FloatTo8(LoadSample<float>(row + 4 * std::int64_t{x})));
    case swCMYK:
      return CMYKToRGB(LoadSample<TCMYK>(row + 4 * std::int64_t{x}));
    case sw48RGB:
      return RGB48ToRGB(LoadSample<TRGB48>(row + 6 * std::int64_t{x}));
    case swCIELab:
      return LabToRGB(LoadSample<TCIELab>(row + 3 * std::int64_t{x}));
    case sw32RGB:
      // Takes the first three of the four bytes, which have the same order as a TRGB; the alpha is
      // read through Alpha.
      return LoadSample<TRGB>(row + 4 * std::int64_t{x});
    case swNull:
      break;
  }
  return TRGB{};
}

// The counterpart of Pixels: converts an RGB colour into whatever the bitmap stores. It does not
// touch fFull itself.
void TSWBitmap::SetPixels(int x, int y, TRGB Value) {
  std::uint8_t* row = GetScanline(y);
  switch (PixelFormat()) {
    case sw1g:
      // The grey value is cut at the middle: 127 becomes a black bit, 128 a white one.
      SetBit(row, x, Gray8(Value, TGrayCoefs::FromSettings()) >= 128);
      break;
    case sw8p: {
      // Picks the used palette entry with the smallest squared RGB distance. On a tie the lowest
      // index wins, and an empty palette gives index 0. The largest distance is 3 × 255² = 195075,
      // well inside an int. The search runs for each pixel written, which makes large conversions
      // slow.
      int best = 0;
      int bestDistance = std::numeric_limits<int>::max();
      for (int i = 0; i < std::min(PaletteUsed(), GetPaletteLen()); ++i) {
        const TRGB p = GetPalette(i);
        const int d = (p.r - Value.r) * (p.r - Value.r) + (p.g - Value.g) * (p.g - Value.g) +
                      (p.b - Value.b) * (p.b - Value.b);
        if (d < bestDistance) {
          bestDistance = d;
          best = i;
        }
      }
      row[x] = static_cast<std::uint8_t>(best);
      break;
    }
    case sw8g:
      row[x] = Gray8(Value, TGrayCoefs::FromSettings());
      break;
    case sw16g:
      StoreSample(row + 2 * std::int64_t{x}, Gray16(Value));
      break;
    case sw24RGB:
      StoreSample(row + 3 * std::int64_t{x}, Value);
      break;
    case sw32f:
      StoreSample(row + 4 * std::int64_t{x}, GrayFloat(Value));
      break;
    case swCMYK:
      StoreSample(row + 4 * std::int64_t{x}, RGBToCMYK(Value));
      break;
    case sw48RGB:
      StoreSample(row + 6 * std::int64_t{x}, RGBTo48(Value));
      break;
    case swCIELab:
      StoreSample(row + 3 * std::int64_t{x}, RGBToLab(Value));
      break;
    case sw32RGB:
      // Writes three bytes and so leaves the alpha in the fourth as it was.
      StoreSample(row + 4 * std::int64_t{x}, Value);
      break;
    case swNull:
      break;
  }
}

// Alpha inside the pixels takes precedence over a separate channel, and a bitmap with neither is
// opaque everywhere.
std::uint8_t TSWBitmap::Alpha(int x, int y) const {
  if (fAlphaLocation == iaRGBA && PixelFormat() == sw32RGB) return ScanLine(y)[4 * x + 3];
  if (fAlphaChannel) return fAlphaChannel->ScanLine(y)[x];
  return 255;
}

void TSWBitmap::SetAlpha(int x, int y, std::uint8_t Value) {
  if (fAlphaLocation == iaRGBA && PixelFormat() == sw32RGB) {
    GetScanline(y)[4 * x + 3] = Value;
    return;
  }
  // Creates the channel if there is none yet, even when Value is 255. On a bitmap that is itself
  // an alpha channel the result is null and the write is dropped.
  TSWBitmap* alpha = GetAlphaChannel();
  if (!alpha) return;
  alpha->GetScanline(y)[x] = Value;
  // The flag can only be lowered here. Writing 255 says nothing about the other pixels, so it
  // takes SyncFull to raise it again.
  if (Value != 255) alpha->fFull = false;
}

// --- filling -------------------------------------------------------------------------------

void TSWBitmap::Fill(double Value) {
  if (IsEmpty()) return;
  TSWPixelFormat pf = PixelFormat();
  // Large enough for the widest pixel, the six bytes of sw48RGB.
  std::uint8_t pixel[8];
  const bool white = PixelBytes(pf, Value, pixel);
  const std::int64_t rowLen = RowLen();
  // One complete row is built once and copied to each line. Padding that cannot hold a whole pixel
  // stays zero: with 8 bytes per row and 3 per pixel, bytes 6 and 7 are left.
  std::vector<std::uint8_t> pattern(static_cast<std::size_t>(rowLen));
  if (pf == sw1g) {
    std::fill(pattern.begin(), pattern.end(), pixel[0]);
  } else {
    const int bytes = BitCount() / 8;
    for (std::int64_t x = 0; x + bytes <= rowLen; x += bytes)
      std::memcpy(pattern.data() + x, pixel, static_cast<std::size_t>(bytes));
  }
  const TSWDataAccess saved = Access();
  // Each row is replaced in full, so its old content is not needed. The rows are flushed before
  // the caller's access mode is put back.
  SetAccess(swdWrite);
  for (int r = 0; r < Height(); ++r) std::memcpy(RawRow(r, true), pattern.data(), pattern.size());
  FlushAllRows();
  SetAccess(saved);
  // All pixels now have the same value, so the flag can be set exactly in both directions.
  fFull = white;
}

// Both corners are inclusive and may come in any order: 5 and 2 cover the four columns 2 to 5.
// Parts outside the bitmap are cut off.
void TSWBitmap::FillRect(int x1, int y1, int x2, int y2, double Value) {
  if (IsEmpty()) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Width() - 1);
  y2 = std::min(y2, Height() - 1);
  if (x1 > x2 || y1 > y2) return;
  // A rectangle over the whole bitmap goes to Fill, which can also raise fFull; a partial fill
  // cannot.
  if (x1 == 0 && y1 == 0 && x2 == Width() - 1 && y2 == Height() - 1) {
    Fill(Value);
    return;
  }
  const TSWPixelFormat pf = PixelFormat();
  std::uint8_t pixel[8];
  const bool white = PixelBytes(pf, Value, pixel);
  const int bytes = BitCount() / 8;
  for (int y = y1; y <= y2; ++y) {
    std::uint8_t* row = GetScanline(y);
    for (int x = x1; x <= x2; ++x) {
      if (pf == sw1g) {
        // Bits are set one at a time because a byte at the edge also holds pixels outside the
        // rectangle. The variable bytes is 0 for this format and must not be used for offsets.
        SetBit(row, x, pixel[0] != 0);
      } else {
        std::memcpy(row + static_cast<std::int64_t>(x) * bytes, pixel,
                    static_cast<std::size_t>(bytes));
      }
    }
  }
  // White in one part proves nothing about the rest, so the flag then keeps its value.
  if (!white) fFull = false;
}

// Stretches the float samples linearly to 0..1 in two passes, first finding the range and then
// rescaling. With a range of 2 to 6, a sample of 3 becomes 0.25.
void TSWBitmap::Normalize() {
  if (PixelFormat() != sw32f || IsEmpty()) return;
  float lo = std::numeric_limits<float>::max();
  float hi = std::numeric_limits<float>::lowest();
  for (int y = 0; y < Height(); ++y) {
    const std::uint8_t* row = ScanLine(y);
    for (int x = 0; x < Width(); ++x) {
      const float v = LoadSample<float>(row + 4 * std::int64_t{x});
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  // A flat image would divide by zero, and one that already spans 0..1 needs no change. Both leave
  // without calling Changed.
  if (!(hi > lo) || (lo == 0.0f && hi == 1.0f)) return;
  const double scale = 1.0 / (static_cast<double>(hi) - lo);
  for (int y = 0; y < Height(); ++y) {
    std::uint8_t* row = GetScanline(y);
    for (int x = 0; x < Width(); ++x) {
      const float v = LoadSample<float>(row + 4 * std::int64_t{x});
      StoreSample(row + 4 * std::int64_t{x}, static_cast<float>((v - lo) * scale));
    }
  }
  // The lowest sample is now 0, so the image cannot be entirely white.
  fFull = false;
  Changed();
}

// Recomputes fFull from the pixels and stops at the first one that is not white. An empty bitmap
// counts as not full.
bool TSWBitmap::SyncFull() {
  fFull = !IsEmpty();
  const TSWPixelFormat pf = PixelFormat();
  const int bytes = BitCount() / 8;
  for (int y = 0; y < Height() && fFull; ++y) {
    const std::uint8_t* row = ScanLine(y);
    for (int x = 0; x < Width(); ++x) {
      const bool white = pf == sw1g ? Bit(row, x) : IsWhitePixel(pf, row + std::int64_t{x} * bytes);
      if (!white) {
        fFull = false;
        break;
      }
    }
  }
  return fFull;
}

// --- alpha ---------------------------------------------------------------------------------

TSWBitmap* TSWBitmap::GetAlphaChannel() {
  // A channel never gets a channel of its own, which keeps the nesting one level deep. Callers
  // must be ready for null.
  if (fIsAlpha) return nullptr;
  if (fAlphaLocation == iaRGBA) {
    if (PixelFormat() == sw32RGB) {
      MergeRGBAIntoChannel();
      return fAlphaChannel.get();
    }
    // Alpha inside the pixels exists only in sw32RGB, so with another format the setting is out of
    // date and is corrected here.
    fAlphaLocation = iaAlphaChannel;
  }
  if (!fAlphaChannel) {
    auto alpha = NewScratch();
    alpha->fIsAlpha = true;
    alpha->fBitAlignment = 32;
    alpha->fLocation = fLocation == swTBitmap ? swMemory : fLocation;
    // A new channel starts at 255, so adding it does not change how the image looks. Failure to
    // allocate is accepted for an empty bitmap, which has no pixels to cover.
    if (!alpha->Allocate(Width(), Height(), sw8g, 255) && !IsEmpty())
      throw ESWException(msg::NotEnoughMemory);
    alpha->fModified = false;
    fAlphaChannel = std::move(alpha);
  }
  return fAlphaChannel.get();
}

void TSWBitmap::MergeRGBAIntoChannel() {
  // The location must change before GetAlphaChannel is called. With iaRGBA still set, that method
  // would call back into this one without end.
  fAlphaLocation = iaAlphaChannel;
  TSWBitmap* alpha = GetAlphaChannel();
  for (int y = 0; y < Height(); ++y) {
    const std::uint8_t* src = ScanLine(y);
    std::uint8_t* dst = alpha->GetScanline(y);
    for (int x = 0; x < Width(); ++x) dst[x] = src[4 * std::int64_t{x} + 3];
  }
  // The values were written straight into the rows, so the channel's fFull has to be worked out
  // afterwards.
  alpha->SyncFull();
}

void TSWBitmap::SetAlphaLocation(TSWAlphaLocation Value) {
  if (Value == iaAlphaChannel) {
    if (fAlphaLocation == iaRGBA && PixelFormat() == sw32RGB) MergeRGBAIntoChannel();
    fAlphaLocation = iaAlphaChannel;
    return;
  }
  // A request for iaRGBA is ignored without an error unless the format is sw32RGB.
  if (PixelFormat() != sw32RGB || fAlphaLocation == iaRGBA) return;
  // Without a channel the fourth bytes already are the alpha (a reader filled them).
  if (fAlphaChannel) {
    for (int y = 0; y < Height(); ++y) {
      const std::uint8_t* alpha = fAlphaChannel->ScanLine(y);
      std::uint8_t* row = GetScanline(y);
      for (int x = 0; x < Width(); ++x) row[4 * std::int64_t{x} + 3] = alpha[x];
    }
    // The channel is dropped once its values are in the pixels, so that the alpha is held in one
    // place.
    fAlphaChannel.reset();
  }
  fAlphaLocation = iaRGBA;
}

// Without Validate it is enough that alpha storage exists. With it the values are examined, and
// alpha that is 255 throughout is discarded, so the question itself can change the bitmap.
bool TSWBitmap::HasAlphaChannel(bool Validate) {
  if (fAlphaLocation == iaRGBA && PixelFormat() == sw32RGB) {
    if (!Validate) return true;
    for (int y = 0; y < Height(); ++y) {
      const std::uint8_t* row = ScanLine(y);
      for (int x = 0; x < Width(); ++x)
        if (row[4 * std::int64_t{x} + 3] != 255) return true;
    }
    fAlphaLocation = iaAlphaChannel;
    return false;
  }
  if (!fAlphaChannel) return false;
  // SyncFull answers false for an empty channel, so such a channel is kept and reported as
  // present.
  if (Validate && fAlphaChannel->SyncFull()) {
    fAlphaChannel.reset();
    return false;
  }
  return true;
}

void TSWBitmap::RemoveAlphaChannel(bool Merge, TColor BackgroundColor) {
  if (fIsAlpha) return;
  // Moves alpha held in the pixels into a channel first, so the rest has one case to handle.
  if (fAlphaLocation == iaRGBA && PixelFormat() == sw32RGB) MergeRGBAIntoChannel();
  if (!fAlphaChannel) return;
  // Blending is done for sw24RGB alone; with other formats the channel is dropped and the colours
  // stay as they are.
  if (Merge && PixelFormat() == sw24RGB) {
    const TRGB bg = TColor2TRGB(BackgroundColor);
    for (int y = 0; y < Height(); ++y) {
      const std::uint8_t* a = fAlphaChannel->ScanLine(y);
      auto* px = reinterpret_cast<TRGB*>(GetScanline(y));
      for (int x = 0; x < Width(); ++x) {
        // The background is the base value: alpha 0 gives the background exactly. A pixel of 0
        // over 255 with alpha 128 gives 255 - 128 = 127.
        px[x].r = MergeSample(px[x].r, bg.r, a[x]);
        px[x].g = MergeSample(px[x].g, bg.g, a[x]);
        px[x].b = MergeSample(px[x].b, bg.b, a[x]);
      }
    }
  }
  fAlphaChannel.reset();
  Changed();
}

void TSWBitmap::ReplaceAlphaChannel(std::unique_ptr<TSWBitmap> NewAlpha) {
  if (fIsAlpha) return;
  // Without this switch, Alpha would go on reading the fourth bytes of an sw32RGB bitmap and
  // ignore the new channel.
  if (fAlphaLocation == iaRGBA) fAlphaLocation = iaAlphaChannel;
  // The bitmap takes ownership and forces the new channel into the shape the other methods rely
  // on: sw8g, no nested alpha, and the same size. A null argument just removes the current
  // channel.
  if (NewAlpha) {
    NewAlpha->fAlphaChannel.reset();
    if (NewAlpha->PixelFormat() != sw8g) NewAlpha->SetPixelFormat(sw8g);
    NewAlpha->fIsAlpha = true;
    NewAlpha->Reshape(Width(), Height());
  }
  fAlphaChannel = std::move(NewAlpha);
  Changed();
}

std::unique_ptr<TSWBitmap> TSWBitmap::DetachAlphaChannel() {
  if (fAlphaLocation == iaRGBA && PixelFormat() == sw32RGB) MergeRGBAIntoChannel();
  // The caller becomes the owner and the member is left null, so the bitmap then reads as opaque.
  // The result is null if there was no alpha.
  return std::move(fAlphaChannel);
}

void TSWBitmap::SyncAlphaChannel() {
  if (!fAlphaChannel) return;
  // Brings the channel to the bitmap's present size. The flag is worked out after that, since
  // reshaping can change which pixels exist.
  fAlphaChannel->Reshape(Width(), Height());
  fAlphaChannel->SyncFull();
}

// --- rectangles ----------------------------------------------------------------------------

void TSWBitmap::CopyRectTo(TSWBitmap& Dest, int SrcX, int SrcY, int DstX, int DstY, int RectWidth,
                           int RectHeight, bool CopyAlpha) const {
  if (&Dest == this) {
    // One fetched file row cannot serve as source and destination at once.
    TSWBitmap copy(*this);
    // The copy is a different object from Dest, so this call goes no deeper. It also makes
    // overlapping rectangles come out right.
    copy.CopyRectTo(Dest, SrcX, SrcY, DstX, DstY, RectWidth, RectHeight, CopyAlpha);
    return;
  }
  int sx = SrcX, sy = SrcY, dx = DstX, dy = DstY, w = RectWidth, h = RectHeight;
  if (!ClipCopy(Width(), Height(), Dest.Width(), Dest.Height(), sx, sy, dx, dy, w, h)) return;
  const TSWPixelFormat pf = PixelFormat();
  bool sameFormat = pf == Dest.PixelFormat();
  // Equal indexes mean equal colours only if the palettes match; otherwise the pixels are
  // converted through RGB.
  if (sameFormat && pf == sw8p) {
    for (int i = 0; i < GetPaletteLen() && sameFormat; ++i)
      sameFormat = GetPalette(i) == Dest.GetPalette(i);
  }
  const int bytes = BitCount() / 8;
  for (int j = 0; j < h; ++j) {
    const std::uint8_t* src = ScanLine(sy + j);
    std::uint8_t* dst = Dest.GetScanline(dy + j);
    if (sameFormat && pf == sw1g) {
      // Source and destination may start at different bits within a byte, so whole bytes cannot be
      // copied.
      for (int i = 0; i < w; ++i) SetBit(dst, dx + i, Bit(src, sx + i));
    } else if (sameFormat) {
      std::memcpy(dst + std::int64_t{dx} * bytes, src + std::int64_t{sx} * bytes,
                  static_cast<std::size_t>(w) * bytes);
    } else {
      // Conversion goes through 8-bit RGB, so going from sw16g to sw48RGB keeps no more than the
      // high byte of each sample.
      for (int i = 0; i < w; ++i) Dest.SetPixels(dx + i, dy + j, Pixels(sx + i, sy + j));
    }
  }
  if (!CopyAlpha || Dest.fIsAlpha) return;
  if (fAlphaChannel || (fAlphaLocation == iaRGBA && pf == sw32RGB)) {
    TSWBitmap* alpha = Dest.GetAlphaChannel();
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) alpha->GetScanline(dy + j)[dx + i] = Alpha(sx + i, sy + j);
    // The channel stays full only if both channels were full before. Alpha taken from sw32RGB
    // pixels counts as not full without a scan, so false here can also mean unknown.
    alpha->fFull = alpha->fFull && (fAlphaChannel ? fAlphaChannel->fFull : false);
  } else if (TSWBitmap* alpha = Dest.GetAlphaChannelOpt()) {
    // A source without alpha is opaque, so an existing channel in Dest is set to 255 over the
    // copied area, and none is created. FillRect takes inclusive corners, hence the - 1.
    alpha->FillRect(dx, dy, dx + w - 1, dy + h - 1, 255);
  }
}

void TSWBitmap::MergeRectTo(TSWBitmap& Dest, int SrcX, int SrcY, int DstX, int DstY, int RectWidth,
                            int RectHeight) const {
  if (&Dest == this) return;
  int sx = SrcX, sy = SrcY, dx = DstX, dy = DstY, w = RectWidth, h = RectHeight;
  if (!ClipCopy(Width(), Height(), Dest.Width(), Dest.Height(), sx, sy, dx, dy, w, h)) return;
  // When both sides are sw24RGB the typed accessors skip the format switch for each pixel; the
  // colours are the same either way.
  const bool fast = PixelFormat() == sw24RGB && Dest.PixelFormat() == sw24RGB;
  std::vector<std::uint8_t> alphaRow(static_cast<std::size_t>(w));
  std::vector<TRGB> srcRow(static_cast<std::size_t>(w));
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      // Gathers the alpha and colour of a whole source row before any pixel of the destination row
      // is written.
      alphaRow[i] = Alpha(sx + i, sy + j);
      srcRow[i] = fast ? Pixels_ie24RGB(sx + i, sy + j) : Pixels(sx + i, sy + j);
    }
    for (int i = 0; i < w; ++i) {
      const TRGB b = fast ? Dest.Pixels_ie24RGB(dx + i, dy + j) : Dest.Pixels(dx + i, dy + j);
      const TRGB c = srcRow[i];
      const int a = alphaRow[i];
      const TRGB merged{MergeSample(c.b, b.b, a), MergeSample(c.g, b.g, a),
                        MergeSample(c.r, b.r, a)};
      if (fast) {
        Dest.SetPixels_ie24RGB(dx + i, dy + j, merged);
      } else {
        Dest.SetPixels(dx + i, dy + j, merged);
      }
    }
  }
  // Lowered without looking at the pixels; SyncFull can raise it again if the result is white.
  Dest.fFull = false;
}

// --- masks ---------------------------------------------------------------------------------

void TSWBitmap::CopyFromTSWMask(const TSWMask& Mask) {
  const bool oneBit = Mask.BitsPerPixel() == 1;
  // An alpha channel must stay sw8g, so a one-bit mask is expanded to 0 and 255 in that case.
  const TSWPixelFormat pf = (oneBit && !fIsAlpha) ? sw1g : sw8g;
  fFullReallocate = true;
  if (!Allocate(Mask.Width(), Mask.Height(), pf)) throw ESWException(msg::NotEnoughMemory);
  for (int y = 0; y < Height(); ++y) {
    const std::uint8_t* src = Mask.ScanLine(y);
    std::uint8_t* dst = GetScanline(y);
    if (oneBit == (pf == sw1g)) {
      // Depths match here, so rows are copied as bytes. The shorter length is used because the two
      // row lengths may differ.
      std::memcpy(dst, src, static_cast<std::size_t>(std::min(RowLen(), Mask.RowLen())));
    } else {
      for (int x = 0; x < Width(); ++x) dst[x] = Bit(src, x) ? 255 : 0;
    }
  }
  FlushAllRows();
  SyncFull();
}

void TSWBitmap::CopyToTSWMask(TSWMask& Mask) const {
  const bool oneBit = PixelFormat() == sw1g;
  if (!Mask.Allocate(Width(), Height(), oneBit ? 1 : 8)) throw ESWException(msg::NotEnoughMemory);
  const bool gray8 = PixelFormat() == sw8g;
  // The grey coefficients are fetched once for the whole copy instead of for each pixel.
  const TGrayCoefs coefs = TGrayCoefs::FromSettings();
  for (int y = 0; y < Height(); ++y) {
    const std::uint8_t* src = ScanLine(y);
    std::uint8_t* dst = Mask.ScanLine(y);
    if (oneBit || gray8) {
      std::memcpy(dst, src, static_cast<std::size_t>(std::min(RowLen(), Mask.RowLen())));
    } else {
      // Other formats are reduced to the grey of their colour. For sw8p the mask thus receives the
      // brightness of the palette entry, not the index.
      for (int x = 0; x < Width(); ++x) dst[x] = Gray8(Pixels(x, y), coefs);
    }
  }
  Mask.SyncRect();
  Mask.SyncFull();
}

}  // namespace sw
