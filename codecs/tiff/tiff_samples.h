#pragma once
// Decoded TIFF rows (after decompression and predictor) to bitmap rows: the pixel format a page
// loads into, the stored row lengths, and the per-photometric row converters.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bitmap/sw_types.h"
#include "platform/types.h"

namespace sw {

struct TTIFFSampleLayout {
  int Photometric = 2;  // tag 262: 0 WhiteIsZero, 1 BlackIsZero, 2 RGB, 3 palette, 4 mask,
                        // 5 separated (CMYK), 6 YCbCr, 8 CIELab
  int BitsPerSample = 8;
  int SamplesPerPixel = 1;
  int SampleFormat = 1;  // 1 unsigned, 2 signed, 3 float
  int Planar = 1;        // 1 chunky, 2 planar
  bool BigEndian = false;
  int ExtraSamples = 0;     // tag 338 count
  int ExtraSampleKind = 0;  // first extra sample: 0 unspecified, 1 associated alpha, 2 unassociated
  bool AlphaWanted = true;
  bool Native = false;  // NativePixelFormat
  bool Normalize32f = true;
  int YCbCrSubH = 2, YCbCrSubV = 2;  // tag 530
  bool FromFax = false;      // rows came from a fax decoder (in the stored sense: not needed here)
  bool LookAtMolli = false;  // Software tag begins with "Look@Molli v1.1"
  std::vector<std::uint16_t> ColorMap;  // tag 320 as stored: R..., G..., B... (3 × 2^bits)
  std::array<double, 3> YCbCrCoefficients{0.299, 0.587, 0.114};
  std::array<double, 6> ReferenceBlackWhite{0, 255, 128, 255, 128, 255};
};

// The bitmap pixel format the page loads into; swNull when the layout is not decoded (whyNot
// then tells why). Float gray loads as sw32f either way; TIFFFinalFormat tells what it becomes.
TSWPixelFormat TIFFTargetFormat(const TTIFFSampleLayout&, std::string* whyNot = nullptr);

// The format the page ends in: TIFFTargetFormat, except sw24RGB for float gray without Native
// (the caller normalises first when Normalize32f is set, then converts).
TSWPixelFormat TIFFFinalFormat(const TTIFFSampleLayout&);

// Bytes of one stored row of `width` pixels: all samples for chunky data, one plane for planar
// data; for subsampled YCbCr one row of subsampling blocks (YCbCrSubV image rows). nullopt on
// overflow or a non-positive width.
std::optional<std::size_t> TIFFStoredRowBytes(const TTIFFSampleLayout&, int width);

// Image rows covered by one stored row: YCbCrSubV for subsampled YCbCr, else 1.
int TIFFImageRowsPerStoredRow(const TTIFFSampleLayout&);

// True when the layout's rows are given to ConvertPlanarRow (one stored row per plane).
bool TIFFIsPlanarLayout(const TTIFFSampleLayout&);

// Number of planes ConvertPlanarRow expects (SamplesPerPixel for planar data, else 1).
int TIFFPlaneCount(const TTIFFSampleLayout&);

// Swaps the first and third byte of each 3-byte pixel (RGB <-> BGR), in place, with the
// widest shuffles the processor has.
void SwapRedBlue(std::uint8_t* row, std::size_t pixels);
// The same one way: 0 plain, 1 SSSE3; false (nothing done) when the processor lacks it.
bool SwapRedBlueBy(int way, std::uint8_t* row, std::size_t pixels);

class TTIFFRowConverter {
 public:
  explicit TTIFFRowConverter(const TTIFFSampleLayout&);

  TSWPixelFormat Format() const { return fFormat; }
  bool HasAlpha() const { return fHasAlpha; }
  // The colour map as a bitmap palette (for sw8p targets), 256 entries.
  const std::vector<TRGB>& Palette() const { return fPalette; }

  // One stored chunky row to TIFFImageRowsPerStoredRow() bitmap rows of `width` pixels.
  // dst[i]: the first destination pixel of image row i (byte-aligned), nullptr for rows past the
  // image bottom; alpha[i]: an 8-bit alpha row or nullptr. A short `stored` row is treated as
  // zero-padded. 1-bit rows are in the stored sense (a set bit is black for white-is-zero).
  // Associated alpha is divided out of the colour (rounded); unassociated alpha is kept as is.
  // Layouts with several planes are converted by ConvertPlanarRow only.
  void ConvertRow(std::span<const std::uint8_t> stored, std::span<std::uint8_t* const> dst,
                  std::span<std::uint8_t* const> alpha, int width) const;
  // Planar data: one stored row per plane (TIFFPlaneCount of them); short planes read as zeros.
  void ConvertPlanarRow(std::span<const std::span<const std::uint8_t>> planes, std::uint8_t* dst,
                        std::uint8_t* alpha, int width) const;
  // Whether a stored row is as long as its bitmap row and turns into it in place (8-bit RGB,
  // 8-bit gray into 8-bit gray, bilevel; no alpha): the rows can be decoded into the bitmap.
  bool ConvertsInPlace() const { return fInPlace; }
  // A full stored row of `width` pixels, decoded where the bitmap row is, made that row.
  void ConvertInPlace(std::uint8_t* row, int width) const;

 private:
  void ConvertChunky(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* alpha,
                     int width) const;
  void ConvertYCbCrBlocks(const std::uint8_t* src, std::span<std::uint8_t* const> dst,
                          int width) const;
  void BuildYCbCrTables();

  TTIFFSampleLayout fLayout;
  TSWPixelFormat fFormat = swNull;
  bool fHasAlpha = false;
  bool fInPlace = false;
  int fKind = 0;
  int fAlphaSample = -1;              // index of the alpha sample within a pixel
  std::vector<TRGB> fPalette;         // the colour map (256 entries, 65536 for 16-bit indices)
  std::vector<std::uint8_t> fLevels;  // sub-byte gray value → 8-bit level
  std::vector<std::int32_t> fCrR, fCbB, fCrG, fCbG;  // YCbCr chroma terms, 16.16 fixed point
  std::vector<std::int32_t> fLuma;                   // Y through ReferenceBlackWhite, 16.16
};

}  // namespace sw
