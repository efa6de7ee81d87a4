/*
 * Turns bitmap rows into the sample bytes that a TIFF file stores. TIFFPackLayoutFor settles
 * photometric, depth and sample count from the pixel format and the caller's wishes. The packer's
 * constructor reduces that layout to one mode, a row size and, for palette output, a colour map;
 * PackRow then only follows the mode. The layout must therefore have been made for the same bitmap
 * that the packer gets. The bitmap is held by reference and read again during PackRow, so it has
 * to outlive the packer.
 */
#include "codecs/tiff/tiff_pack.h"

#include <algorithm>
#include <cstring>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_color_rules.h"
#include "bitmap/sw_quantizer.h"

namespace sw {

namespace {

bool IsColor(TSWPixelFormat f) {
  return f == sw24RGB || f == sw32RGB;
}

bool AlphaCompression(int compression) {
  return compression == 1 || compression == 5 || compression == 32773;
}

bool IsFax(int compression) {
  return compression >= 2 && compression <= 4;
}

// With the fallback of 8 used here, a wish of 0 or 3 gives 8. The accepted depths all divide 8,
// which PackBits relies on.
int SubByteDepth(int bits, int fallback) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 ? bits : fallback;
}

// Colour of pixel x of a 24- or 32-bit row.
inline TRGB ColorAt(const std::uint8_t* row, int x, int bytes) {
  const std::uint8_t* p = row + static_cast<std::size_t>(x) * bytes;
  return TRGB{p[0], p[1], p[2]};
}

// Packs `bits`-bit values (most significant bit first) of a byte row into out.
void PackBits(const std::uint8_t* values, int width, int bits, std::uint8_t* out) {
  unsigned acc = 0;
  int filled = 0;
  for (int x = 0; x < width; ++x) {
    acc = (acc << bits) | (values[x] & ((1u << bits) - 1));
    filled += bits;
    // Since the depth divides 8, filled lands exactly on 8: at 2 bits the values 1, 2, 3, 0 gather
    // as 01 10 11 00 and leave as 0x6C. A depth of 3 would step from 6 to 9 and miss this test.
    if (filled == 8) {
      *out++ = static_cast<std::uint8_t>(acc);
      acc = 0;
      filled = 0;
    }
  }
  // A part-filled last byte is moved to the high end with zero bits below it: three 2-bit values
  // 1, 2, 3 gather as 27 and are stored as 0x6C.
  if (filled > 0) *out = static_cast<std::uint8_t>(acc << (8 - filled));
}

}  // namespace

TTIFFPackLayout TIFFPackLayoutFor(const TSWBitmap& bitmap, int photometric, int compression,
                                  int bitsPerSample, bool alphaWanted) {
  TTIFFPackLayout l;
  const TSWPixelFormat f = bitmap.PixelFormat();
  // The early return makes a 1-bit bitmap under fax compression ignore the wanted photometric and
  // depth. Other formats fall through to the switch even when the compression is a fax one.
  if (IsFax(compression) && f == sw1g) {
    l.Photometric = 0;
    l.BitsPerSample = 1;
    l.SamplesPerPixel = 1;
    l.ForFax = true;
    return l;
  }
  switch (f) {
    case sw1g:
      l.Photometric = photometric == 0 ? 0 : 1;
      l.BitsPerSample = 1;
      l.SamplesPerPixel = 1;
      break;
    case sw8p:
      l.Photometric = 3;
      l.BitsPerSample = SubByteDepth(bitsPerSample, 8);
      l.SamplesPerPixel = 1;
      break;
    case sw8g:
      l.Photometric = photometric == 0 ? 0 : 1;
      l.BitsPerSample = SubByteDepth(bitsPerSample, 8);
      l.SamplesPerPixel = 1;
      break;
    case sw16g:
      l.Photometric = 1;
      // Only an explicit 8 lowers the depth; other wishes, 0 included, keep 16.
      l.BitsPerSample = bitsPerSample == 8 ? 8 : 16;
      l.SamplesPerPixel = 1;
      break;
    case sw32f:
      l.Photometric = 1;
      l.BitsPerSample = 32;
      l.SamplesPerPixel = 1;
      l.SampleFormat = 3;
      break;
    case swCMYK:
      l.Photometric = 5;
      l.BitsPerSample = 8;
      l.SamplesPerPixel = 4;
      break;
    case sw48RGB:
      l.Photometric = 2;
      l.BitsPerSample = 16;
      l.SamplesPerPixel = 3;
      break;
    case swCIELab:
      l.Photometric = 8;
      l.BitsPerSample = 8;
      l.SamplesPerPixel = 3;
      break;
    case sw24RGB:
    case sw32RGB:
    default:
      // Branches that do not set BitsPerSample keep the struct's default of 8. A photometric not
      // named here, such as -1, ends as RGB.
      if (photometric == 5) {
        l.Photometric = 5;
        l.SamplesPerPixel = 4;
      } else if (photometric == 8) {
        l.Photometric = 8;
        l.SamplesPerPixel = 3;
      } else if (photometric == 3) {
        l.Photometric = 3;
        l.BitsPerSample = SubByteDepth(bitsPerSample, 8);
        l.SamplesPerPixel = 1;
      } else if (photometric == 0 || photometric == 1) {
        l.Photometric = photometric;
        l.BitsPerSample = SubByteDepth(bitsPerSample, 8);
        l.SamplesPerPixel = 1;
      } else {
        l.Photometric = 2;
        l.SamplesPerPixel = 3;
      }
      break;
  }
  const bool colourSamples = l.SamplesPerPixel == 3 || l.SamplesPerPixel == 4;
  // Gray and palette layouts have one sample and so never get here with colourSamples set. The
  // increment makes RGB 4 samples and CMYK 5, and the packer's row size follows from that count.
  if (alphaWanted && colourSamples && l.Photometric != 8 && AlphaCompression(compression) &&
      bitmap.GetAlphaChannelOpt() != nullptr) {
    l.WithAlpha = true;
    ++l.SamplesPerPixel;
  }
  return l;
}

TTIFFRowPacker::TTIFFRowPacker(const TSWBitmap& bitmap, const TTIFFPackLayout& layout,
                               TSWQuantizer* quantizer, std::span<const TRGB> quantizerMap)
    : fBitmap(bitmap), fLayout(layout), fQuantizer(quantizer) {
  const TSWPixelFormat f = bitmap.PixelFormat();
  const int width = bitmap.Width();
  // Computed in 64 bits because width times bits per pixel can exceed an int. Rows end on a whole
  // byte: 10 pixels at 1 bit give (10 + 7) / 8 = 2 bytes.
  const std::int64_t bits =
      std::int64_t{width} * layout.BitsPerSample * std::max(1, layout.SamplesPerPixel);
  fRowBytes = static_cast<std::size_t>((bits + 7) / 8);
  const bool color = IsColor(f);
  switch (f) {
    case sw1g:
      fMode = layout.Photometric == 0 ? pmInvertBits : pmCopy;
      break;
    case sw8p:
      fMode = pmIndexBits;
      break;
    case sw8g:
      // Inverted gray cannot be a plain copy even at 8 bits, so it takes the pmGrayBits path,
      // where the shift is then 0.
      fMode = layout.BitsPerSample == 8 && layout.Photometric != 0 ? pmCopy : pmGrayBits;
      break;
    case sw16g:
      fMode = layout.BitsPerSample == 8 ? pmGray16Bits : pmCopy;
      break;
    case swCMYK:
      fMode = pmCMYK;
      break;
    case sw48RGB:
      fMode = pmRGB48;
      break;
    default:
      fMode = pmCopy;
      break;
  }
  // For colour bitmaps this replaces the pmCopy that the switch above left, since their mode
  // depends on the stored photometric and not on the pixel format.
  if (color) {
    switch (layout.Photometric) {
      case 5:
        fMode = pmRGBToCMYK;
        break;
      case 8:
        fMode = pmRGBToLab;
        break;
      case 3:
        fMode = pmQuantized;
        break;
      case 0:
      case 1:
        fMode = pmGrayOfColor;
        break;
      default:
        fMode = pmRGB;
        break;
    }
  }

  // The cap keeps the shift at 256 entries for 16- and 32-bit layouts, which build no map and do
  // not use the count.
  const int entries = 1 << std::min(layout.BitsPerSample, 8);
  std::vector<TRGB> map;
  if (fMode == pmQuantized) {
    if (fQuantizer == nullptr) {
      map.assign(static_cast<std::size_t>(entries), TRGB{});
      // fOwnQuantizer holds the ownership, while fQuantizer is what PackRow calls in both cases. A
      // quantizer passed in by the caller is not owned and must stay alive as long as rows are
      // packed.
      fOwnQuantizer = std::make_unique<TSWQuantizer>(bitmap, false, entries, map);
      fQuantizer = fOwnQuantizer.get();
    } else {
      map.assign(quantizerMap.begin(), quantizerMap.end());
    }
  } else if (fMode == pmIndexBits) {
    for (int i = 0; i < entries; ++i) map.push_back(bitmap.Palette(i));
  }
  if (!map.empty()) {
    // The colour map must hold exactly 3 × 2^bits values, so a shorter map is padded with default
    // colours and a longer one cut.
    map.resize(static_cast<std::size_t>(entries));
    fColorMap.resize(3 * static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
      // Multiplying by 257 spreads 0..255 over the full 16-bit range: 255 becomes 65535 and 128
      // becomes 32896. The map is planar: with 16 entries, red fills 0..15, green 16..31 and blue
      // 32..47.
      fColorMap[i] = static_cast<std::uint16_t>(map[i].r * 257);
      fColorMap[entries + i] = static_cast<std::uint16_t>(map[i].g * 257);
      fColorMap[2 * entries + i] = static_cast<std::uint16_t>(map[i].b * 257);
    }
  }
}

TTIFFRowPacker::~TTIFFRowPacker() = default;

void TTIFFRowPacker::PackRow(int y, std::span<std::uint8_t> out) const {
  // A short buffer or a row outside the bitmap leaves out untouched, and the caller gets no sign
  // of it.
  if (out.size() < fRowBytes || y < 0 || y >= fBitmap.Height()) return;
  const int width = fBitmap.Width();
  const std::uint8_t* row = fBitmap.ScanLine(y);
  const TSWBitmap* alphaMap = fLayout.WithAlpha ? fBitmap.GetAlphaChannelOpt() : nullptr;
  const std::uint8_t* alpha = alphaMap != nullptr ? alphaMap->ScanLine(y) : nullptr;
  // Matters only to the colour modes; pmCMYK and pmRGB48 step by their own fixed pixel sizes.
  const int bpp = fBitmap.PixelFormat() == sw32RGB ? 4 : 3;
  std::uint8_t* o = out.data();
  const int bits = fLayout.BitsPerSample;

  switch (fMode) {
    case pmCopy:
      std::memcpy(o, row, fRowBytes);
      return;
    case pmInvertBits:
      // Whole bytes are flipped, so the padding bits after the last pixel are flipped too.
      for (std::size_t i = 0; i < fRowBytes; ++i) o[i] = static_cast<std::uint8_t>(~row[i]);
      return;
    case pmGrayBits: {
      std::vector<std::uint8_t> v(static_cast<std::size_t>(width));
      for (int x = 0; x < width; ++x) {
        const std::uint8_t g =
            fLayout.Photometric == 0 ? static_cast<std::uint8_t>(255 - row[x]) : row[x];
        // The top bits are kept: gray 200 at 4 bits becomes 200 >> 4 = 12, or, as white-is-zero,
        // 55 >> 4 = 3.
        v[x] = static_cast<std::uint8_t>(g >> (8 - bits));
      }
      PackBits(v.data(), width, bits, o);
      return;
    }
    case pmIndexBits:
      if (bits == 8) {
        std::memcpy(o, row, fRowBytes);
      } else {
        // PackBits masks each index to its low bits, so index 5 at 2 bits would be stored as 1;
        // the indices have to fit the depth already.
        PackBits(row, width, bits, o);
      }
      return;
    case pmQuantized: {
      std::vector<std::uint8_t> v(static_cast<std::size_t>(width));
      for (int x = 0; x < width; ++x)
        v[x] = static_cast<std::uint8_t>(fQuantizer->GetRGBIndex(ColorAt(row, x, bpp)));
      if (bits == 8) {
        std::memcpy(o, v.data(), v.size());
      } else {
        PackBits(v.data(), width, bits, o);
      }
      return;
    }
    case pmGrayOfColor: {
      // Fetched once per row, outside the pixel loop.
      const TGrayCoefs k = TGrayCoefs::FromSettings();
      std::vector<std::uint8_t> v(static_cast<std::size_t>(width));
      for (int x = 0; x < width; ++x) {
        const std::uint8_t g = Gray8(ColorAt(row, x, bpp), k);
        v[x] = static_cast<std::uint8_t>((fLayout.Photometric == 0 ? 255 - g : g) >> (8 - bits));
      }
      if (bits == 8) {
        std::memcpy(o, v.data(), v.size());
      } else {
        PackBits(v.data(), width, bits, o);
      }
      return;
    }
    case pmRGB:
      // The bitmap keeps blue first while TIFF wants red first, hence the reversed reads. Stepping
      // by bpp passes over the fourth byte of sw32RGB.
      for (int x = 0; x < width; ++x, row += bpp) {
        *o++ = row[2];
        *o++ = row[1];
        *o++ = row[0];
        // The row size already counts the alpha sample, so a missing alpha map still has to yield
        // a byte; 255 means opaque.
        if (fLayout.WithAlpha) *o++ = alpha != nullptr ? alpha[x] : 255;
      }
      return;
    case pmRGBToCMYK:
      for (int x = 0; x < width; ++x) {
        const TCMYK c = RGBToCMYK(ColorAt(row, x, bpp));
        *o++ = static_cast<std::uint8_t>(255 - c.c);
        *o++ = static_cast<std::uint8_t>(255 - c.m);
        *o++ = static_cast<std::uint8_t>(255 - c.y);
        *o++ = static_cast<std::uint8_t>(255 - c.k);
        if (fLayout.WithAlpha) *o++ = alpha != nullptr ? alpha[x] : 255;
      }
      return;
    case pmRGBToLab:
      for (int x = 0; x < width; ++x) {
        const TCIELab c = RGBToLab(ColorAt(row, x, bpp));
        *o++ = c.l;
        *o++ = static_cast<std::uint8_t>(c.a);
        *o++ = static_cast<std::uint8_t>(c.b);
      }
      return;
    case pmCMYK:
      for (int x = 0; x < width; ++x, row += 4) {
        // The stored samples are the complement of the bitmap's: 0 becomes 255, which TIFF reads
        // as full ink.
        for (int s = 0; s < 4; ++s) *o++ = static_cast<std::uint8_t>(255 - row[s]);
        if (fLayout.WithAlpha) *o++ = alpha != nullptr ? alpha[x] : 255;
      }
      return;
    case pmRGB48:
      for (int x = 0; x < width; ++x, row += 6) {
        std::memcpy(o, row, 6);
        o += 6;
        if (fLayout.WithAlpha) {
          // Alpha 128 becomes 0x8080, matching the 16-bit depth of the colour samples beside it.
          const std::uint16_t a =
              static_cast<std::uint16_t>((alpha != nullptr ? alpha[x] : 255) * 257);
          *o++ = static_cast<std::uint8_t>(a);
          *o++ = static_cast<std::uint8_t>(a >> 8);
        }
      }
      return;
    case pmGray16Bits:
      // The odd byte is the high one of a little-endian sample, so 0x12FF is stored as 0x12: cut,
      // not rounded.
      for (int x = 0; x < width; ++x) o[x] = row[2 * x + 1];
      return;
  }
}

}  // namespace sw
