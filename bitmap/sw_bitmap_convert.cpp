// Pixel-format conversion: the row rules between formats, reduction to one bit and to a palette,
// the PixelFormat setter and CheckFormat.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_bytes.h"
#include "bitmap/sw_color_rules.h"
#include "bitmap/sw_exception.h"
#include "bitmap/sw_messages.h"
#include "bitmap/sw_quantizer.h"
#include "bitmap/temp_file.h"

namespace sw {

// --- CIE L*a*b* ----------------------------------------------------------------------------

namespace {

// RGBToLab divides by these values and LabToRGB multiplies by them. They equal the row sums of the
// matrix in RGBToLab, so white gives x, y and z of 1 and comes out with a and b at 0.
constexpr double kWhiteX = 0.95047, kWhiteY = 1.0, kWhiteZ = 1.08883;  // D65
// The two constants multiply to 8, so the cube root and the straight line in LabF meet at the same
// value, 24 / 116, and the curve has no step there.
constexpr double kEpsilon = 216.0 / 24389.0, kKappa = 24389.0 / 27.0;

double ToLinear(std::uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// Out-of-gamut Lab colours can give negative or over-range input. Negative values take the linear
// branch, so pow never sees them, and the clamp does the rest: -0.01 becomes about -33 and is
// stored as 0.
std::uint8_t FromLinear(double c) {
  const double v = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
}
double LabF(double t) {
  return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}
// The branch is chosen on the cube, the value LabF compared, so both directions switch at the same
// point.
double LabFInverse(double f) {
  const double t = f * f * f;
  return t > kEpsilon ? t : (116.0 * f - 16.0) / kKappa;
}

}  // namespace

// Goes from sRGB bytes to linear light, then to XYZ relative to white, then to Lab. Lightness
// 0..100 is stretched over the whole byte, so white is stored as 255, while a and b are rounded to
// whole units and clamped to a signed byte.
TCIELab RGBToLab(TRGB c) {
  const double r = ToLinear(c.r), g = ToLinear(c.g), b = ToLinear(c.b);
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / kWhiteX;
  const double y = (0.2126729 * r + 0.7151522 * g + 0.0721750 * b) / kWhiteY;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / kWhiteZ;
  const double fx = LabF(x), fy = LabF(y), fz = LabF(z);
  const double l = 116.0 * fy - 16.0;
  TCIELab out;
  out.l = static_cast<std::uint8_t>(std::clamp(std::lround(l * 255.0 / 100.0), 0L, 255L));
  out.a = static_cast<std::int8_t>(std::clamp(std::lround(500.0 * (fx - fy)), -128L, 127L));
  out.b = static_cast<std::int8_t>(std::clamp(std::lround(200.0 * (fy - fz)), -128L, 127L));
  return out;
}

// Undoes the steps of RGBToLab in reverse, first bringing l back from 0..255 to 0..100. Both
// directions round to 8 bits, so a round trip can shift a colour slightly.
TRGB LabToRGB(TCIELab c) {
  const double fy = (c.l * 100.0 / 255.0 + 16.0) / 116.0;
  const double fx = fy + c.a / 500.0;
  const double fz = fy - c.b / 200.0;
  const double x = LabFInverse(fx) * kWhiteX, y = LabFInverse(fy) * kWhiteY,
               z = LabFInverse(fz) * kWhiteZ;
  TRGB out;
  out.r = FromLinear(3.2404542 * x - 1.5371385 * y - 0.4985314 * z);
  out.g = FromLinear(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z);
  out.b = FromLinear(0.0556434 * x - 0.2040259 * y + 1.0572252 * z);
  return out;
}

namespace {

// The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1, shifted right by 5.
// SetBit uses the same order.
bool Bit(const std::uint8_t* row, int x) {
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// --- row rules -----------------------------------------------------------------------------

void RowToRGB(TSWPixelFormat pf, std::span<const TRGB> palette, const std::uint8_t* src, TRGB* dst,
              int w) {
  const auto gray = [](std::uint8_t v) { return TRGB{v, v, v}; };
  for (int x = 0; x < w; ++x) {
    // The 64-bit copy of x keeps byte offsets such as 6 * i out of int arithmetic.
    const std::int64_t i = x;
    switch (pf) {
      case sw1g:
        dst[x] = gray(Bit(src, x) ? 255 : 0);
        break;
      case sw8p:
        // An index beyond the palette gives black instead of reading past its end.
        dst[x] = std::size_t{src[x]} < palette.size() ? palette[src[x]] : TRGB{};
        break;
      case sw8g:
        dst[x] = gray(src[x]);
        break;
      case sw16g:
        // Keeps the high byte. Since DirectRow widens 8-bit gray by 257, this returns such values
        // exactly: 128 becomes 32896 and then 128 again.
        dst[x] = gray(static_cast<std::uint8_t>(LoadSample<std::uint16_t>(src + 2 * i) >> 8));
        break;
      case sw24RGB:
        dst[x] = LoadSample<TRGB>(src + 3 * i);
        break;
      case sw32f:
        dst[x] = gray(FloatTo8(LoadSample<float>(src + 4 * i)));
        break;
      case swCMYK:
        dst[x] = CMYKToRGB(LoadSample<TCMYK>(src + 4 * i));
        break;
      case sw48RGB:
        dst[x] = RGB48ToRGB(LoadSample<TRGB48>(src + 6 * i));
        break;
      case swCIELab:
        dst[x] = LabToRGB(LoadSample<TCIELab>(src + 3 * i));
        break;
      case sw32RGB:
        // Reads just the first three bytes of the four-byte pixel, which hold the colour in TRGB
        // order; the fourth byte is dropped.
        dst[x] = LoadSample<TRGB>(src + 4 * i);
        break;
      case swNull:
        dst[x] = TRGB{};
        break;
    }
  }
}

// Has no case for sw1g or sw8p, which need a threshold or palette worked out over the whole image;
// CopyAndConvertFormat handles those itself. Such a target would leave dst untouched here.
void RowFromRGB(TSWPixelFormat pf, const TRGB* src, std::uint8_t* dst, int w,
                const TGrayCoefs& coefs) {
  for (int x = 0; x < w; ++x) {
    const std::int64_t i = x;
    const TRGB c = src[x];
    switch (pf) {
      case sw8g:
        dst[x] = Gray8(c, coefs);
        break;
      case sw16g:
        StoreSample(dst + 2 * i, Gray16(c));
        break;
      case sw24RGB:
        StoreSample(dst + 3 * i, c);
        break;
      case sw32f:
        StoreSample(dst + 4 * i, GrayFloat(c));
        break;
      case swCMYK:
        StoreSample(dst + 4 * i, RGBToCMYK(c));
        break;
      case sw48RGB:
        StoreSample(dst + 6 * i, RGBTo48(c));
        break;
      case swCIELab:
        StoreSample(dst + 3 * i, RGBToLab(c));
        break;
      case sw32RGB:
        // The 24-bit source carries no alpha, so the pixel is made opaque.
        StoreSample(dst + 4 * i, TRGBA{c.b, c.g, c.r, 255});
        break;
      default:
        break;
    }
  }
}

// Pairs with a rule of their own, finer than going through 8-bit RGB.
bool DirectRow(TSWPixelFormat from, TSWPixelFormat to, const std::uint8_t* src, std::uint8_t* dst,
               int w) {
  const auto each = [&](auto&& f) {
    for (int x = 0; x < w; ++x) f(static_cast<std::int64_t>(x));
  };
  const auto gray48 = [](std::uint16_t v) { return TRGB48{v, v, v}; };
  // Packs both formats into one switch key. Keys stay distinct only while every format value is
  // below 16.
  switch (from * 16 + to) {
    case sw1g * 16 + sw8g:
    case sw1g * 16 + sw8p:  // index 1 is the white entry
      // The same bit becomes 255 as a gray level but 1 as a palette index. The latter relies on
      // the palette that CopyAndConvertFormat sets up for this pair.
      each([&](std::int64_t x) { dst[x] = Bit(src, int(x)) ? (to == sw8g ? 255 : 1) : 0; });
      return true;
    case sw1g * 16 + sw16g:
      each([&](std::int64_t x) {
        StoreSample<std::uint16_t>(dst + 2 * x, Bit(src, int(x)) ? 65535 : 0);
      });
      return true;
    case sw1g * 16 + sw32f:
      each(
          [&](std::int64_t x) { StoreSample<float>(dst + 4 * x, Bit(src, int(x)) ? 1.0f : 0.0f); });
      return true;
    case sw8g * 16 + sw16g:
      // Multiplying by 257 repeats the byte in both halves, so 255 reaches exactly 65535, where a
      // shift by 8 would stop at 65280.
      each([&](std::int64_t x) { StoreSample<std::uint16_t>(dst + 2 * x, src[x] * 257); });
      return true;
    case sw8g * 16 + sw32f:
      each([&](std::int64_t x) { StoreSample<float>(dst + 4 * x, src[x] / 255.0f); });
      return true;
    case sw8g * 16 + sw48RGB:
      each([&](std::int64_t x) { StoreSample(dst + 6 * x, gray48(std::uint16_t(src[x] * 257))); });
      return true;
    case sw16g * 16 + sw8g:
      each([&](std::int64_t x) {
        dst[x] = std::uint8_t(LoadSample<std::uint16_t>(src + 2 * x) >> 8);
      });
      return true;
    case sw16g * 16 + sw32f:
      each([&](std::int64_t x) {
        StoreSample<float>(dst + 4 * x, LoadSample<std::uint16_t>(src + 2 * x) / 65535.0f);
      });
      return true;
    case sw16g * 16 + sw48RGB:
      each([&](std::int64_t x) {
        StoreSample(dst + 6 * x, gray48(LoadSample<std::uint16_t>(src + 2 * x)));
      });
      return true;
    case sw32f * 16 + sw8g:
      each([&](std::int64_t x) { dst[x] = FloatTo8(LoadSample<float>(src + 4 * x)); });
      return true;
    case sw32f * 16 + sw16g:
      each([&](std::int64_t x) {
        StoreSample(dst + 2 * x, FloatTo16(LoadSample<float>(src + 4 * x)));
      });
      return true;
    case sw32f * 16 + sw48RGB:
      each([&](std::int64_t x) {
        StoreSample(dst + 6 * x, gray48(FloatTo16(LoadSample<float>(src + 4 * x))));
      });
      return true;
    case sw48RGB * 16 + sw16g:
      // Gray is computed from the 16-bit channels; the route through RowToRGB would first cut them
      // to 8 bits.
      each([&](std::int64_t x) {
        StoreSample(dst + 2 * x, Gray16(LoadSample<TRGB48>(src + 6 * x)));
      });
      return true;
    case sw48RGB * 16 + sw32f:
      each([&](std::int64_t x) {
        StoreSample(dst + 4 * x, GrayFloat(LoadSample<TRGB48>(src + 6 * x)));
      });
      return true;
    default:
      // Nothing has been written to dst at this point, so the caller can still take the route
      // through RGB.
      return false;
  }
}

// An 8 × 8 Bayer matrix: thresholds spread evenly over 0..63.
constexpr std::uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// Changes a single bit and keeps the other seven, so pixels of a byte can be set one after
// another.
void SetBit(std::uint8_t* row, int x, bool v) {
  const auto mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
  row[x >> 3] = v ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask);
}

}  // namespace

// --- whole-image conversion ----------------------------------------------------------------

namespace {

std::vector<TRGB> PaletteOf(const TSWBitmap& b) {
  std::vector<TRGB> palette(static_cast<std::size_t>(b.GetPaletteLen()));
  for (int i = 0; i < b.GetPaletteLen(); ++i) palette[i] = b.GetPalette(i);
  return palette;
}

}  // namespace

// Converts the top-left area common to both sizes. Rows are taken with RawRow, counted from the
// top of the stored image, so the Origin settings play no part. Alpha channels are not touched,
// and a caller that needs one has to carry it over.
void CopyAndConvertFormat(const TSWBitmap& Source, TSWBitmap& Dest) {
  const TSWPixelFormat from = Source.PixelFormat();
  const TSWPixelFormat to = Dest.PixelFormat();
  const int w = std::min(Source.Width(), Dest.Width());
  const int h = std::min(Source.Height(), Dest.Height());
  if (w <= 0 || h <= 0 || from == swNull || to == swNull) return;
  if (from == to) {
    Source.CopyPaletteTo(Dest);
    Dest.CopyRowsFrom(Source);
    return;
  }
  const TSWDataAccess savedAccess = Dest.Access();
  // The caller's access setting is kept aside and put back after the rows have been flushed.
  Dest.SetAccess(swdWrite);
  const std::vector<TRGB> palette = PaletteOf(Source);
  const TGrayCoefs coefs = TGrayCoefs::FromSettings();
  std::vector<TRGB> rgb(static_cast<std::size_t>(w));

  if (to == sw1g) {
    const TSWDitherMethod method = Dest.DefaultDitherMethod();
    int threshold = 128;
    // The threshold method needs an extra pass over the image: the cut-off is the gray level of
    // its mean colour. Two gray pixels of 10 and 201 average to 105, so the first turns black and
    // the second white. The other methods do not use the threshold.
    if (method == swThreshold) {
      std::uint64_t sum[3] = {0, 0, 0};
      for (int y = 0; y < h; ++y) {
        RowToRGB(from, palette, Source.RawRow(y, false), rgb.data(), w);
        for (const TRGB& c : rgb) {
          sum[0] += c.r;
          sum[1] += c.g;
          sum[2] += c.b;
        }
      }
      const std::uint64_t n = static_cast<std::uint64_t>(w) * h;
      // The initializers run b, g, r, the field order of TRGB, hence the reversed sums.
      const TRGB mean{std::uint8_t(sum[2] / n), std::uint8_t(sum[1] / n), std::uint8_t(sum[0] / n)};
      threshold = Gray8(mean, coefs);
    }
    // Errors are held in sixteenths, with pixel x at index x + 1. The spare slot at each end takes
    // what would fall outside the row, so the diffusion needs no edge tests.
    std::vector<int> error(static_cast<std::size_t>(w) + 2), nextError(error.size());
    for (int y = 0; y < h; ++y) {
      RowToRGB(from, palette, Source.RawRow(y, false), rgb.data(), w);
      std::uint8_t* dst = Dest.RawRow(y, true);
      std::fill(nextError.begin(), nextError.end(), 0);
      for (int x = 0; x < w; ++x) {
        const int g = Gray8(rgb[x], coefs);
        bool white = false;
        if (method == swThreshold) {
          white = g >= threshold;
        } else if (method == swOrdered) {
          // Maps matrix entries 0..63 to cut-offs 1..253, so pure black stays black and pure white
          // stays white. A flat gray of 128 passes entries 0 to 31, which makes half of each 8 × 8
          // tile white.
          white = g >= (2 * kBayer[y & 7][x & 7] + 1) * 255 / 128;
        } else {  // Floyd–Steinberg error diffusion
          const int v = g + error[x + 1] / 16;
          white = v >= 128;
          // The error is passed on in shares of 7, 3, 5 and 1 sixteenths: right, below left, below
          // and below right. A first pixel of 100 turns black with e = 100, adding 700 to its
          // right neighbour, which is then raised by 700 / 16 = 43.
          const int e = v - (white ? 255 : 0);
          error[x + 2] += 7 * e;
          nextError[x] += 3 * e;
          nextError[x + 1] += 5 * e;
          nextError[x + 2] += e;
        }
        SetBit(dst, x, white);
      }
      // The errors gathered for the row below become current; the old buffer is cleared at the
      // start of the next row.
      std::swap(error, nextError);
    }
  } else if (to == sw8p && from == sw1g) {
    // Two colours need no quantizer. Entries 0 and 1 must be black and white in this order,
    // because DirectRow writes the bit itself as the index.
    Dest.SetPalette(0, TRGB{0, 0, 0});
    Dest.SetPalette(1, TRGB{255, 255, 255});
    for (int i = 2; i < Dest.GetPaletteLen(); ++i) Dest.SetPalette(i, TRGB{0, 0, 0});
    Dest.SetPaletteUsed(2);
    for (int y = 0; y < h; ++y)
      DirectRow(from, to, Source.RawRow(y, false), Dest.RawRow(y, true), w);
  } else if (to == sw8p) {
    // The quantizer reads the 24-bit image; other formats reach it as a 24-bit copy.
    std::unique_ptr<TSWBitmap> rgbCopy;
    const TSWBitmap* colourSource = &Source;
    // The nested call targets sw24RGB, so it cannot come back to this branch. A source that is
    // already 24-bit is used directly, without a copy.
    if (from != sw24RGB) {
      rgbCopy = Source.NewScratch();
      if (!rgbCopy->AllocateStorage(w, h, sw24RGB)) throw ESWException(msg::NotEnoughMemory);
      CopyAndConvertFormat(Source, *rgbCopy);
      colourSource = rgbCopy.get();
    }
    std::vector<TRGB> map(256);
    TSWQuantizer quantizer(*colourSource, false, 256, map);
    for (int i = 0; i < 256 && i < Dest.GetPaletteLen(); ++i) Dest.SetPalette(i, map[i]);
    // At least one entry is reported as used, even if the quantizer counts none.
    Dest.SetPaletteUsed(std::max(quantizer.FoundColorCount(), 1));
    for (int y = 0; y < h; ++y) {
      const auto* src = reinterpret_cast<const TRGB*>(colourSource->RawRow(y, false));
      std::copy(src, src + w, rgb.begin());
      std::uint8_t* dst = Dest.RawRow(y, true);
      for (int x = 0; x < w; ++x) dst[x] = static_cast<std::uint8_t>(quantizer.GetRGBIndex(rgb[x]));
    }
  } else {
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* src = Source.RawRow(y, false);
      std::uint8_t* dst = Dest.RawRow(y, true);
      // Direct rules come first because they keep more precision; all other pairs, such as sw16g
      // to sw24RGB, pass through the 8-bit RGB row.
      if (DirectRow(from, to, src, dst, w)) continue;
      RowToRGB(from, palette, src, rgb.data(), w);
      RowFromRGB(to, rgb.data(), dst, w, coefs);
    }
  }
  // Rows of a file-located Dest may still be in buffers, so they are written back before the
  // access setting is restored.
  Dest.FlushAllRows();
  Dest.SetAccess(savedAccess);
}

void TSWBitmap::SetPixelFormat(TSWPixelFormat Value) {
  ConvertTo(Value);
}

// Moves the old pixels into a scratch bitmap, allocates this one in the target format and converts
// back from the scratch. Raises ESWException when the new storage cannot be had, after putting the
// old pixels back.
void TSWBitmap::ConvertTo(TSWPixelFormat target) {
  const TSWPixelFormat current = PixelFormat();
  if (target == current) return;
  // Only sw32RGB has a fourth byte for alpha, so alpha stored there moves to the separate channel
  // before the pixels lose that byte.
  if (target != sw32RGB && AlphaLocation() == iaRGBA) SetAlphaLocation(iaAlphaChannel);
  const int w = Width(), h = Height();
  // With no pixels to convert, only the format changes; width and height were read before the
  // release and are kept.
  if (IsEmpty()) {
    ReleaseStorage(/*keepTBitmap=*/true);
    if (!AllocateStorage(w, h, target)) throw ESWException(msg::NotEnoughMemory);
    Changed();
    return;
  }
  auto old = NewScratch();
  if (fLocation == swTBitmap) {
    // The platform bitmap is reused in the new format, so its pixels are copied out first.
    old->fBitAlignment = 32;
    if (!old->AllocateStorage(w, h, current)) throw ESWException(msg::NotEnoughMemory);
    CopyPaletteTo(*old);
    old->CopyRowsFrom(*this);
    ReleaseStorage(/*keepTBitmap=*/true);
  } else {
    // Swapping hands the old storage to the scratch without copying pixels and leaves this bitmap
    // with the scratch's own store.
    std::swap(fStore, old->fStore);
    // The location has to travel with the storage it describes; the failure path below also
    // restores it from here.
    old->fLocation = fLocation;
  }
  if (!AllocateStorage(w, h, target)) {
    // Put the old pixels back where they can go, then report.
    ReleaseStorage(true);
    // Outside swTBitmap the old storage is simply swapped back. For swTBitmap the old format is
    // allocated again and refilled; if that fails too, this bitmap takes over the scratch storage
    // and its location, so the pixels survive elsewhere.
    if (fLocation != swTBitmap || !AllocateStorage(w, h, current)) {
      std::swap(fStore, old->fStore);
      fLocation = old->fLocation;
    } else {
      CopyRowsFrom(*old);
    }
    throw ESWException(msg::NotEnoughMemory);
  }
  CopyAndConvertFormat(*old, *this);
  // Conversion can change values, so the flag is dropped rather than carried over; SyncFull can
  // establish it again.
  fFull = false;
  // The cached GetAtSize result was made from the pixels before conversion.
  fTempSWBitmap.reset();
  Changed();
}

// --- CheckFormat ---------------------------------------------------------------------------

namespace {

// Preferred replacements of each format, best first.
const std::vector<TSWPixelFormat>& Preferences(TSWPixelFormat pf) {
  // Indexed by the format value, so the rows must stay in enum order and a new format needs its
  // own row. sw1g and sw32RGB appear in no list and can be chosen only by the fallback loop in
  // CheckFormat.
  static const std::vector<TSWPixelFormat> table[] = {
      /* swNull   */ {},
      /* sw1g     */ {sw8g, sw16g, sw32f, sw24RGB},
      /* sw8p     */ {sw24RGB, swCMYK, sw48RGB, swCIELab},
      /* sw8g     */ {sw16g, sw32f, sw24RGB, swCMYK, sw48RGB},
      /* sw16g    */ {sw32f, sw8g, sw48RGB, sw24RGB, swCMYK},
      /* sw24RGB  */ {swCMYK, swCIELab, sw48RGB, sw8p, sw16g, sw8g},
      /* sw32f    */ {sw16g, sw8g, sw24RGB, sw48RGB, swCIELab},
      /* swCMYK   */ {sw24RGB, sw48RGB, swCIELab, sw8g},
      /* sw48RGB  */ {sw24RGB, swCMYK, swCIELab, sw16g},
      /* swCIELab */ {sw24RGB, swCMYK, sw48RGB, sw8g},
      /* sw32RGB  */ {sw24RGB, swCMYK, sw48RGB, sw8g},
  };
  return table[pf];
}

}  // namespace

// Returns true when the format is allowed or has been made so. Running out of memory during
// conversion surfaces as the exception from ConvertTo, not as false.
bool TSWBitmap::CheckFormat(TSWPixelFormatSet AllowedFormats, bool AutoConvert) {
  const TSWPixelFormat current = PixelFormat();
  if (AllowedFormats == 0 || (AllowedFormats & PixelFormatBit(current))) return true;
  if (!AutoConvert) return false;
  for (TSWPixelFormat pf : Preferences(current)) {
    if (AllowedFormats & PixelFormatBit(pf)) {
      SetPixelFormat(pf);
      return true;
    }
  }
  // No preferred format is allowed, so any allowed one is taken, from the highest format value
  // down. An sw8p image with only sw8g allowed ends up here, since sw8g is not in its list.
  for (int pf = sw32RGB; pf > swNull; --pf) {
    if (AllowedFormats & PixelFormatBit(static_cast<TSWPixelFormat>(pf))) {
      SetPixelFormat(static_cast<TSWPixelFormat>(pf));
      return true;
    }
  }
  // Reached only when the set is not empty yet holds no bit of a real format.
  return false;
}

std::unique_ptr<TSWBitmap> ConvertedCopy(const TSWBitmap& Source, TSWPixelFormat pf) {
  auto copy = std::make_unique<TSWBitmap>();
  // Must precede the conversion, which takes the dither method from the destination. Besides this
  // setting the copy receives pixels and palette, but no alpha channel or parameters.
  copy->SetDefaultDitherMethod(Source.DefaultDitherMethod());
  if (!copy->Allocate(Source.Width(), Source.Height(), pf)) return nullptr;
  CopyAndConvertFormat(Source, *copy);
  return copy;
}

}  // namespace sw
