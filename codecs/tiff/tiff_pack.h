#pragma once
// Bitmap rows to stored TIFF rows on writing: the stored layout chosen for a bitmap, and the
// packer that lays each row out (before the predictor and the compression).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/types.h"

namespace sw {

class TSWBitmap;
class TSWQuantizer;

struct TTIFFPackLayout {
  int Photometric = 2;  // tag 262
  int BitsPerSample = 8;
  int SamplesPerPixel = 3;  // alpha included
  bool WithAlpha = false;   // the last sample is unassociated alpha (ExtraSamples = 2)
  bool ForFax = false;      // a fax compression: 1 bit, white-is-zero
  int SampleFormat = 1;     // tag 339: 3 for sw32f
};

// The stored layout for a bitmap, the wanted photometric (tag value; -1 or an unusable one
// takes the bitmap's natural one), the compression (tag 259) and the wanted bits per sample
// (0: the natural depth). Alpha becomes an extra sample only with 3 or 4 colour samples and
// compression none, LZW or PackBits, and only when alphaWanted and the bitmap has alpha.
TTIFFPackLayout TIFFPackLayoutFor(const TSWBitmap&, int photometric, int compression,
                                  int bitsPerSample, bool alphaWanted);

class TTIFFRowPacker {
 public:
  // quantizer: the palette indices of a colour bitmap written as palette, with quantizerMap its
  // colour map; when null and needed, the packer makes its own (2^bits colours).
  TTIFFRowPacker(const TSWBitmap&, const TTIFFPackLayout&, TSWQuantizer* quantizer,
                 std::span<const TRGB> quantizerMap = {});
  ~TTIFFRowPacker();
  TTIFFRowPacker(const TTIFFRowPacker&) = delete;
  TTIFFRowPacker& operator=(const TTIFFRowPacker&) = delete;

  std::size_t RowBytes() const { return fRowBytes; }
  // Stored row y (0 = top) into out (at least RowBytes()); the predictor is not applied.
  // Multi-byte samples are little-endian (the writer's byte order).
  void PackRow(int y, std::span<std::uint8_t> out) const;
  // Tag 320 for palette layouts (R..., G..., B..., 3 × 2^bits values), else empty.
  const std::vector<std::uint16_t>& ColorMap() const { return fColorMap; }

 private:
  enum TMode {
    pmCopy,         // the row's bytes as they are (sw1g black-is-zero, sw8g, sw16g, sw32f, ...)
    pmInvertBits,   // sw1g as white-is-zero
    pmGrayBits,     // sw8g at fewer bits, or inverted
    pmIndexBits,    // sw8p indices at 1..8 bits
    pmQuantized,    // colour through the quantizer
    pmGrayOfColor,  // colour to gray levels
    pmRGB,          // colour (+alpha)
    pmRGBToCMYK,    // colour to inks (+alpha)
    pmRGBToLab,     // colour to L*a*b*
    pmCMYK,         // swCMYK to inks (+alpha)
    pmRGB48,        // sw48RGB (+alpha × 257)
    pmGray16Bits,   // sw16g at 8 bits
  };

  const TSWBitmap& fBitmap;
  TTIFFPackLayout fLayout;
  TMode fMode = pmCopy;
  std::size_t fRowBytes = 0;
  TSWQuantizer* fQuantizer = nullptr;
  std::unique_ptr<TSWQuantizer> fOwnQuantizer;
  std::vector<std::uint16_t> fColorMap;
};

}  // namespace sw
