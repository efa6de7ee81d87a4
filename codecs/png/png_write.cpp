// PNGWriteStream: the colour type, depth and palette chosen from the parameters and the bitmap,
// rows built for libpng pass by pass.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "bitmap/sw_globals.h"
#include "bitmap/sw_quantizer.h"
#include "codecs/png/png_codec.h"
#include "codecs/png/png_engine.h"
#include "codecs/png/png_messages.h"

namespace sw {

namespace {

// Turns a bitmap and its output parameters into one PNG stream through a libpng wrapper. Run fixes
// the order: depth is normalised, a source bitmap and colour type are chosen, a palette is built
// if needed, then header, text and rows go out. The early stages leave their decisions in fields
// such as fSource, fColorType, fBitDepth and fPalette, which the later ones read, so they cannot
// be swapped. Conversions go into a private copy, while transparency is still read from the
// caller's bitmap. A refused engine call throws, and the entry point records the failure.
class EInvalidGraphic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// libpng's own words when it gave any.
void Check(bool ok, const TSWNativePngW& engine) {
  if (ok) return;
  const std::string reason = engine.LastError();
  throw EInvalidGraphic(reason.empty() ? std::string(msg::ErrorOnCreatingPNG)
                                       : std::string(msg::ErrorOnCreatingPNG) + ": " + reason);
}

// The table is indexed by the enum's numeric value, so its order must follow TIOPNGFilter. A value
// outside the table gives no filtering instead of a read past its end.
int FilterMask(TIOPNGFilter filter) {
  static constexpr int kMasks[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_PAETH,
                                   PNG_FILTER_UP,   PNG_FILTER_AVG, PNG_ALL_FILTERS};
  const int i = static_cast<int>(filter);
  return i >= 0 && i < static_cast<int>(std::size(kMasks)) ? kMasks[i] : PNG_FILTER_NONE;
}

// The weights are percentages from the global settings, and the integer division drops the
// fraction.
int GrayOf(TRGB c) {
  const TSWGlobalSettings& s = SWGlobalSettings();
  return (c.r * s.RedToGrayCoef() + c.g * s.GreenToGrayCoef() + c.b * s.BlueToGrayCoef()) / 100;
}

// Leaving out the square root keeps the order of distances, which is enough for finding the
// nearest colour.
int SquaredDistance(TRGB a, TRGB b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// The caller's bitmap stays as it is. The copy loses its alpha channel before the conversion, and
// the rows take transparency from the original through fAlpha.
std::unique_ptr<TSWBitmap> OpaqueCopyAs(const TSWBitmap& bitmap, TSWPixelFormat pf) {
  auto copy = std::make_unique<TSWBitmap>(bitmap);
  copy->RemoveAlphaChannel(false);
  copy->SetPixelFormat(pf);
  return copy;
}

void StoreBigEndian16(std::uint8_t* out, unsigned v) {
  out[0] = static_cast<std::uint8_t>(v >> 8);
  out[1] = static_cast<std::uint8_t>(v & 0xFF);
}

class TPngWriter {
 public:
  TPngWriter(TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress)
      : fStream(stream), fBitmap(bitmap), fParams(params), fProgress(progress) {}

  // May be called once per object, since the fields it fills are not reset.
  void Run();

 private:
  void NormaliseDepth();
  void ChooseSource();
  void ReduceToOneBit();
  void BuildPalette();
  void SetHeader();
  void SetText();
  void WriteRows();
  const std::uint8_t* MakeRow(int y);
  void MakePaletteRow(int y, std::uint8_t* out);
  void MakeGrayRow(int y, std::uint8_t* out);
  void MakeRGB16Row(int y, std::uint8_t* out);
  TRGB SourceColor(const std::uint8_t* row, int x) const;
  int SamplesOfWrittenPixel() const;

  TStream& fStream;
  TSWBitmap& fBitmap;
  TIOParams& fParams;
  TProgressRec& fProgress;
  TSWNativePngW fEngine;

  int fBitsPerSample = 8;
  int fSamplesPerPixel = 3;
  // Points either at fBitmap or at the bitmap owned by fCopy; it is not owned itself.
  const TSWBitmap* fSource = nullptr;
  std::unique_ptr<TSWBitmap> fCopy;
  TSWBitmap* fAlpha = nullptr;  // the bitmap's channel when it is not fully opaque

  int fColorType = PNG_COLOR_TYPE_RGB;
  int fBitDepth = 8;
  std::vector<TRGB> fPalette;
  // Set when palette entry 0 is reserved for transparent pixels. It decides the tRNS chunk and how
  // MakePaletteRow numbers the opaque ones.
  bool fTransparentPalette = false;
  std::array<TRGB, 256> fColorMap{};
  // Stays null for one-bit, gray with alpha and RGB output, so SetHeader tests it before use.
  std::unique_ptr<TSWQuantizer> fQuantizer;
  int fNearestToEntry0 = 0;  // replaces index 0 of an sw8p source with transparency
  // One packed output row, reused for each line; a pointer returned by MakeRow is good only until
  // the next call.
  std::vector<std::uint8_t> fRow;
};

void TPngWriter::Run() {
  if (fBitmap.Width() < 1 || fBitmap.Height() < 1) throw EInvalidGraphic(msg::InvalidBitmap);
  Check(fEngine.Comp_create(), fEngine);
  fEngine.Comp_setWriteFunction(fStream, fProgress);
  NormaliseDepth();
  // This has to precede ChooseSource, which picks between colour types with and without alpha by
  // testing fAlpha.
  if (fBitmap.HasAlphaChannel(true)) fAlpha = fBitmap.GetAlphaChannel();
  ChooseSource();
  // One-bit output is skipped here because ReduceToOneBit has already settled its palette, if it
  // has one.
  if (fSamplesPerPixel == 1 && fBitsPerSample >= 2) BuildPalette();
  SetHeader();
  SetText();
  Check(fEngine.Comp_writeInfo(), fEngine);
  WriteRows();
  // A cancelled write also returns normally from WriteRows, so the flag is tested here to avoid
  // closing a PNG whose rows are incomplete.
  if (IsAborting(fProgress)) return;
  Check(fEngine.Comp_writeEnd(), fEngine);
  fEngine.Flush();
}

void TPngWriter::NormaliseDepth() {
  fBitsPerSample = fParams.BitsPerSample;
  fSamplesPerPixel = fParams.SamplesPerPixel;
  // Depths above 8 become 16, so 12 bits per sample are written as 16. With one sample per pixel,
  // other depths than 1, 8 and 16 become 8, for example 4.
  if (fBitsPerSample >= 9) fBitsPerSample = 16;
  if (fSamplesPerPixel == 1 && fBitsPerSample != 1 && fBitsPerSample != 8 && fBitsPerSample != 16)
    fBitsPerSample = 8;
}

// RGB rows are always taken from 24-bit pixels, whatever the bitmap holds; one sample per pixel
// goes through a palette, a gray ramp or one bit.
void TPngWriter::ChooseSource() {
  const TSWPixelFormat pf = fBitmap.PixelFormat();
  fSource = &fBitmap;
  // Gray with alpha is written with 8 bits per sample whatever depth was asked for. Without an
  // alpha channel MakeRow fills in 255.
  if (fSamplesPerPixel == 2) {
    if (pf != sw8g) fCopy = OpaqueCopyAs(fBitmap, sw8g);
    fColorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    fBitDepth = 8;
  } else if (fSamplesPerPixel != 1 && fBitsPerSample == 16 && pf == sw48RGB) {
    fColorType = fAlpha != nullptr ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    fBitDepth = 16;
  } else if (fSamplesPerPixel != 1) {
    // A sw48RGB bitmap also lands here when fewer than 16 bits are asked for, and is then reduced
    // to 24 bits.
    if (pf != sw24RGB) fCopy = OpaqueCopyAs(fBitmap, sw24RGB);
    fColorType = fAlpha != nullptr ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    fBitDepth = 8;
  } else if (fBitsPerSample == 1) {
    fColorType = PNG_COLOR_TYPE_GRAY;
    fBitDepth = 1;
    if (pf != sw1g) ReduceToOneBit();
  } else {
    // These are the formats SourceColor can read in place; the rest are brought to 24 bits first.
    const bool direct = pf == sw8p || pf == sw8g || pf == sw16g || pf == sw24RGB;
    if (!direct) fCopy = OpaqueCopyAs(fBitmap, sw24RGB);
    // Palette is provisional, and so is a depth of 16, which a palette cannot have. BuildPalette
    // changes the type to gray or lowers the depth to 8.
    fColorType = PNG_COLOR_TYPE_PALETTE;
    fBitDepth = fBitsPerSample;
  }
  if (fCopy) fSource = fCopy.get();
}

// Two colours keep their colours in a two-entry palette, the darker first; anything else
// becomes black and white by the bitmap's own conversion.
void TPngWriter::ReduceToOneBit() {
  std::optional<TRGB> first, second;
  bool more = false;
  // The scan stops at the third distinct colour, so a photograph usually costs a few pixels, while
  // a true two-colour image is read in full.
  for (int y = 0; y < fBitmap.Height() && !more; ++y) {
    for (int x = 0; x < fBitmap.Width(); ++x) {
      const TRGB c = fBitmap.Pixels(x, y);
      if (!first) {
        first = c;
      } else if (c != *first && !second) {
        second = c;
      } else if (c != *first && c != *second) {
        more = true;
        break;
      }
    }
  }
  // An image of one single colour has no second entry for the palette and takes the plain
  // conversion too.
  if (!second || more) {
    fCopy = OpaqueCopyAs(fBitmap, sw1g);
    return;
  }
  TRGB dark = *first, light = *second;
  // Brightness decides which colour gets index 0. On equal gray levels the colour met first keeps
  // it.
  if (GrayOf(light) < GrayOf(dark)) std::swap(dark, light);
  fCopy = std::make_unique<TSWBitmap>(fBitmap.Width(), fBitmap.Height(), sw1g);
  for (int y = 0; y < fBitmap.Height(); ++y)
    for (int x = 0; x < fBitmap.Width(); ++x)
      fCopy->SetPixels_ie1g(x, y, fBitmap.Pixels(x, y) == light);
  // The order must match the bits set above: a set bit means light and so selects entry 1.
  fPalette = {dark, light};
  fColorType = PNG_COLOR_TYPE_PALETTE;
}

void TPngWriter::BuildPalette() {
  const TSWPixelFormat pf = fSource->PixelFormat();
  if (fAlpha != nullptr) {
    fTransparentPalette = true;
    fBitDepth = 8;
    const std::int64_t n = std::int64_t{1} << fBitsPerSample;
    // One of the 256 entries is kept for transparency, so both 8 and 16 bits per sample give 255
    // colours here, not 256 or 65536.
    const int count = static_cast<int>(std::min<std::int64_t>(n, 255));
    fQuantizer = std::make_unique<TSWQuantizer>(*fSource, false, count, fColorMap);
    // An indexed source keeps its own entries and numbering. Opaque pixels using index 0 must move
    // elsewhere, so the entry closest in colour to entry 0 is looked up once; on a tie the lowest
    // index wins.
    if (pf == sw8p) {
      fPalette.assign(256, TRGB{});
      for (int i = 0; i < std::min(256, fSource->GetPaletteLen()); ++i)
        fPalette[std::size_t(i)] = fSource->Palette(i);
      int best = std::numeric_limits<int>::max();
      for (int i = 1; i < 256; ++i) {
        const int d = SquaredDistance(fPalette[std::size_t(i)], fPalette[0]);
        if (d < best) {
          best = d;
          fNearestToEntry0 = i;
        }
      }
    } else {
      // With 8 bits n is 256, and n + 1 is capped to 256 entries: the transparent one plus 255
      // colours.
      fPalette.assign(static_cast<std::size_t>(std::min<std::int64_t>(n + 1, 256)), TRGB{});
      // The transparent entry carries the background colour, so a viewer that ignores transparency
      // shows the background there.
      fPalette[0] = fParams.PNG_Background;
      // The quantizer's colours move up by one place; MakePaletteRow adds the same 1 to each
      // index.
      if (pf == sw24RGB) {
        std::copy_n(fColorMap.begin(), count, fPalette.begin() + 1);
      } else {
        // Gray pixels are written as their own level, so entry i must be gray i.
        for (std::size_t i = 1; i < fPalette.size(); ++i) {
          const auto v = static_cast<std::uint8_t>(i);
          fPalette[i] = TRGB{v, v, v};
        }
      }
    }
    return;
  }
  fQuantizer = std::make_unique<TSWQuantizer>(*fSource, false, 256, fColorMap);
  // A gray image needs no palette. The type changes to gray and fBitDepth stays at 8 or 16, so
  // this is the one-sample path that can write 16 bits.
  if (fQuantizer->IsGrayscale()) {
    fColorType = PNG_COLOR_TYPE_GRAY;
    return;
  }
  fPalette.assign(fColorMap.begin(), fColorMap.end());
  // PNG allows at most 8 bits for a palette index.
  if (fBitDepth == 16) fBitDepth = 8;
}

void TPngWriter::SetHeader() {
  const int interlace = fParams.PNG_Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
  Check(fEngine.setIHDR(static_cast<std::uint32_t>(fBitmap.Width()),
                        static_cast<std::uint32_t>(fBitmap.Height()), PNG_FILTER_TYPE_BASE,
                        PNG_COMPRESSION_TYPE_BASE, interlace, fColorType, fBitDepth),
        fEngine);
  // The palette goes in before tRNS and the background, both of which refer to its entries.
  if (fColorType == PNG_COLOR_TYPE_PALETTE) Check(fEngine.setPalette(fPalette), fEngine);
  // A single alpha value covers entry 0 alone; PNG treats palette entries without a value as
  // opaque.
  if (fTransparentPalette) Check(fEngine.setTRNS({0}), fEngine);
  // Converts dots per inch to whole dots per metre: 96 * 100 / 2.54 is 3779.5, stored as 3780. A
  // negative resolution becomes 0.
  const auto perMetre = [](int dpi) {
    return static_cast<std::uint32_t>(std::max(0L, std::lround(dpi * 100.0 / 2.54)));
  };
  Check(fEngine.setPHYS(perMetre(fParams.DpiX()), perMetre(fParams.DpiY()), PNG_RESOLUTION_METER),
        fEngine);
  Check(fEngine.setFilter(PNG_FILTER_TYPE_BASE, FilterMask(fParams.PNG_Filter)), fEngine);

  const TRGB background = fParams.PNG_Background;
  if (fColorType == PNG_COLOR_TYPE_PALETTE) {
    // Index 0 is already right when transparency was added to a gray or 24-bit source, because
    // BuildPalette put the background colour there.
    int index = 0;
    if (fQuantizer && (!fTransparentPalette || fSource->PixelFormat() == sw8p)) {
      index = fQuantizer->GetRGBIndex(background);
    } else if (!fQuantizer && fPalette.size() == 2) {
      // The comparison itself is the index: 1 if the light entry is nearer to the background, else
      // 0, also on a tie.
      index = SquaredDistance(fPalette[1], background) < SquaredDistance(fPalette[0], background);
    }
    Check(fEngine.setBackground(index, TRGB{}, fBitDepth, 0), fEngine);
  } else if (fColorType == PNG_COLOR_TYPE_GRAY || fColorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    // With a quantizer the image was found to be gray and its index serves as the gray level;
    // otherwise the weighted formula supplies it.
    const unsigned level =
        fQuantizer ? unsigned(fQuantizer->GetRGBIndex(background)) : unsigned(GrayOf(background));
    // The level is brought to the range of the file's depth. Level 200 becomes 1 at one bit, stays
    // 200 at 8 bits and becomes 51400 at 16; the factor 257 takes 255 exactly to 65535.
    const unsigned gray = fBitDepth == 1    ? (level >= 128 ? 1u : 0u)
                          : fBitDepth == 16 ? level * 257u
                                            : level;
    Check(fEngine.setBackground(0, TRGB{}, fBitDepth, static_cast<std::uint16_t>(gray)), fEngine);
  } else {
    Check(fEngine.setBackground(0, background, fBitDepth, 0), fEngine);
  }
  Check(fEngine.setCompressionLevel(fParams.PNG_Compression), fEngine);
  // 16-bit rows are built in PNG's own order.
  if (fBitDepth != 16 || fColorType == PNG_COLOR_TYPE_GRAY) Check(fEngine.setBGR(), fEngine);
}

void TPngWriter::SetText() {
  // Keys and values pair up by position, and entries of the longer list without a partner are left
  // out.
  const std::size_t n = std::min(fParams.PNG_TextKeys.size(), fParams.PNG_TextValues.size());
  std::vector<TSWPngText> texts;
  texts.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    texts.emplace_back(fParams.PNG_TextKeys[i], fParams.PNG_TextValues[i]);
  Check(fEngine.Comp_setText(texts), fEngine);
}

void TPngWriter::WriteRows() {
  // Adam7 takes seven passes, and libpng expects the full image in each of them, picking out the
  // pixels it needs. Rows are therefore built again for every pass.
  const int passes = fEngine.Comp_setInterlaceHandling();
  const int height = fBitmap.Height();
  // Progress counts rows over all passes: 200 rows in 7 passes make 1400 steps, and the last
  // brings it to 100.
  const double step = 100.0 / (double(height) * passes);
  // Bits are rounded up to whole bytes, so a one-bit row of 10 pixels takes 2 bytes.
  const std::size_t rowBytes =
      (std::size_t(fBitmap.Width()) * fBitDepth * SamplesOfWrittenPixel() + 7) / 8;
  fRow.assign(rowBytes, 0);
  std::int64_t done = 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      Check(fEngine.Comp_writeRows(MakeRow(y)), fEngine);
      ++done;
      if (!ProgressStep(fProgress, static_cast<int>(double(done) * step))) return;
    }
  }
}

int TPngWriter::SamplesOfWrittenPixel() const {
  if (fColorType == PNG_COLOR_TYPE_RGB) return 3;
  if (fColorType == PNG_COLOR_TYPE_RGB_ALPHA) return 4;
  if (fColorType == PNG_COLOR_TYPE_GRAY_ALPHA) return 2;
  return 1;
}

// Big-endian samples red, green, blue (and alpha, widened to 16 bits) from sw48RGB.
void TPngWriter::MakeRGB16Row(int y, std::uint8_t* out) {
  const auto* src = reinterpret_cast<const TRGB48*>(fSource->ScanLine(y));
  const std::uint8_t* alpha = fAlpha != nullptr ? fAlpha->ScanLine(y) : nullptr;
  for (int x = 0; x < fBitmap.Width(); ++x) {
    // The source must be sw48RGB here. ChooseSource picks 16-bit RGB for that format alone, which
    // makes the cast valid.
    const TRGB48 c = src[x];
    StoreBigEndian16(out, c.r);
    StoreBigEndian16(out + 2, c.g);
    StoreBigEndian16(out + 4, c.b);
    out += 6;
    if (alpha != nullptr) {
      // Multiplying by 257 repeats the byte, so 0x80 becomes 0x8080 and 255 becomes 65535.
      StoreBigEndian16(out, alpha[x] * 257u);
      out += 2;
    }
  }
}

// Returns either the source's own scan line or fRow, depending on whether the stored layout
// already suits libpng.
const std::uint8_t* TPngWriter::MakeRow(int y) {
  const std::uint8_t* src = fSource->ScanLine(y);
  if (fBitDepth == 16 && fColorType != PNG_COLOR_TYPE_GRAY) {
    MakeRGB16Row(y, fRow.data());
    return fRow.data();
  }
  switch (fColorType) {
    case PNG_COLOR_TYPE_RGB:
      return src;  // libpng turns blue-green-red around itself
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
      const std::uint8_t* alpha = fAlpha != nullptr ? fAlpha->ScanLine(y) : nullptr;
      std::uint8_t* out = fRow.data();
      for (int x = 0; x < fBitmap.Width(); ++x, out += 2) {
        out[0] = src[x];
        out[1] = alpha != nullptr ? alpha[x] : 255;
      }
      return fRow.data();
    }
    case PNG_COLOR_TYPE_RGB_ALPHA: {
      // No null test is needed, as this colour type is chosen only when fAlpha is set.
      const std::uint8_t* alpha = fAlpha->ScanLine(y);
      std::uint8_t* out = fRow.data();
      for (int x = 0; x < fBitmap.Width(); ++x, src += 3, out += 4) {
        // Colours keep their blue-green-red order, since setBGR makes libpng turn them; the alpha
        // byte belongs last in either order.
        out[0] = src[0];
        out[1] = src[1];
        out[2] = src[2];
        out[3] = alpha[x];
      }
      return fRow.data();
    }
    default:
      if (fBitDepth == 1) return src;  // sw1g rows are PNG's bit order already
      if (fColorType == PNG_COLOR_TYPE_PALETTE) {
        MakePaletteRow(y, fRow.data());
      } else {
        MakeGrayRow(y, fRow.data());
      }
      return fRow.data();
  }
}

// Reduces a pixel to 8 bits per channel for the quantizer. The default case takes the row as
// 24-bit pixels, so other formats must have been converted by ChooseSource.
TRGB TPngWriter::SourceColor(const std::uint8_t* row, int x) const {
  switch (fSource->PixelFormat()) {
    case sw8p:
      return fSource->Palette(row[x]);
    case sw8g:
      return TRGB{row[x], row[x], row[x]};
    case sw16g: {
      const std::uint8_t v = row[2 * x + 1];  // the high byte of a little-endian sample
      return TRGB{v, v, v};
    }
    default:
      return reinterpret_cast<const TRGB*>(row)[x];
  }
}

void TPngWriter::MakePaletteRow(int y, std::uint8_t* out) {
  const std::uint8_t* src = fSource->ScanLine(y);
  const int width = fBitmap.Width();
  const TSWPixelFormat pf = fSource->PixelFormat();
  if (!fTransparentPalette) {
    if (pf == sw8p) {
      // The indices go out unchanged, which relies on the written palette having the same order as
      // the source's.
      std::memcpy(out, src, std::size_t(width));
      return;
    }
    for (int x = 0; x < width; ++x)
      out[x] = static_cast<std::uint8_t>(fQuantizer->GetRGBIndex(SourceColor(src, x)));
    return;
  }
  // Index 0 is the transparent entry; the opaque pixels keep away from it.
  const std::uint8_t* alpha = fAlpha->ScanLine(y);
  for (int x = 0; x < width; ++x) {
    int index;
    // A palette pixel is either fully transparent or fully opaque here, so the threshold decides
    // and partial alpha is lost.
    if (alpha[x] < kPngAlphaThreshold) {
      index = 0;
    } else if (pf == sw8p) {
      index = src[x] != 0 ? src[x] : fNearestToEntry0;
    } else if (pf == sw24RGB) {
      // The quantizer was limited to 255 colours, so its highest index, 254, becomes 255 and still
      // fits a byte.
      index = fQuantizer->GetRGBIndex(SourceColor(src, x)) + 1;
    } else {
      // Black would be entry 0, the transparent one, so it moves to entry 1, the darkest gray
      // left.
      index = std::max<int>(SourceColor(src, x).r, 1);  // gray value is its own entry
    }
    out[x] = static_cast<std::uint8_t>(index);
  }
}

void TPngWriter::MakeGrayRow(int y, std::uint8_t* out) {
  const std::uint8_t* src = fSource->ScanLine(y);
  const int width = fBitmap.Width();
  const TSWPixelFormat pf = fSource->PixelFormat();
  if (fBitDepth == 16) {
    for (int x = 0; x < width; ++x) {
      const std::ptrdiff_t i = 2 * std::ptrdiff_t{x};
      // Only sw16g has true 16-bit samples: stored bytes 34 12 are read as 0x1234 and written as
      // 12 34. Other sources have 8-bit levels, which are widened by 257.
      const unsigned v = pf == sw16g
                             ? unsigned(src[i]) | (unsigned(src[i + 1]) << 8)
                             : unsigned(fQuantizer->GetRGBIndex(SourceColor(src, x))) * 257u;
      StoreBigEndian16(out + i, v);
    }
    return;
  }
  if (pf == sw8g) {
    std::memcpy(out, src, std::size_t(width));
    return;
  }
  for (int x = 0; x < width; ++x)
    out[x] = static_cast<std::uint8_t>(fQuantizer->GetRGBIndex(SourceColor(src, x)));
}

}  // namespace

void PNGWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress) {
  // The allocation handler comes first because bad_alloc is itself a std::exception and would
  // otherwise be reported as an invalid graphic. The temporary writer, with its engine and copies,
  // is destroyed before either handler runs.
  try {
    TPngWriter(Stream, Bitmap, IOParams, Progress).Run();
  } catch (const std::bad_alloc&) {
    ReportAllocationFailure(Progress, Bitmap.Width(), Bitmap.Height());
  } catch (const std::exception& e) {
    FailWith(Progress, iosInvalid, e.what());
  }
}

}  // namespace sw
