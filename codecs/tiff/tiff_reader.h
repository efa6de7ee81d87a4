#pragma once
// The state of one TIFF read: the directories of the page (main, EXIF, GPS, interoperability)
// and the tag values decoded from the main one, which the pixel decoder works from.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/progress.h"
#include "imageio/tiff_ifd.h"
#include "platform/stream.h"

namespace sw {

class TTIFFReaderContext {
 public:
  TTIFFReaderContext(TStream& stream, TIOParams& params, TProgressRec& progress);

  // Reads page TIFF_ImageIndex (sub-IFD TIFF_SubIndex) of the TIFF at the stream's position:
  // the parameters, then (unless paramsOnly) the pixels. numi receives the number of pages.
  // False on failure, with the reason in the progress record; rows decoded before a failure
  // stay in the bitmap.
  bool ReadStream(TSWBitmap& bitmap, int& numi, bool paramsOnly, bool ignoreAlpha = false,
                  bool isEXIFData = false);

  // Decoded values of the main directory, with the defaults of a missing tag.
  std::int64_t ImageWidth = 0;
  std::int64_t ImageHeight = 0;
  int SamplesPerPixel = 1;
  int BitsPerSample = 1;
  std::int64_t RowsPerStrip = 0;
  std::int64_t TileWidth = -1;
  std::int64_t TileLength = -1;
  int PhotometricInterpretation = 2;
  int PlanarConfiguration = 1;
  int Orientation = 1;
  int Compression = 1;
  int SampleFormat = 1;
  int Predictor = 1;
  std::uint32_t T4Options = 0;
  std::uint32_t T6Options = 0;
  int FillOrder = 1;
  std::string Software;
  std::vector<std::uint64_t> StripOffsets;
  std::vector<std::uint64_t> StripByteCounts;
  std::vector<std::uint64_t> TileOffsets;
  std::vector<std::uint64_t> TileByteCounts;
  std::vector<std::uint16_t> ColorMap;  // as stored: all reds, then greens, then blues
  std::vector<std::uint16_t> TransferFunction;
  TIOByteBlock JPEGTables;
  std::array<int, 2> YCbCrSubSampling{2, 2};
  std::array<double, 3> YCbCrCoefficients{0.299, 0.587, 0.114};
  std::array<double, 6> ReferenceBlackWhite{0, 255, 128, 255, 128, 255};
  int JPEGProc = 0;
  std::uint64_t JPEGInterchangeFormat = 0;
  std::uint64_t JPEGInterchangeFormatLength = 0;
  int JPEGRestartInterval = 0;
  std::vector<std::int64_t> JPEGLosslessPredictors;
  std::vector<std::int64_t> JPEGPointTransforms;
  std::vector<std::int64_t> JPEGQTables;
  std::vector<std::int64_t> JPEGDCTables;
  std::vector<std::int64_t> JPEGACTables;
  bool LittleEndian = true;
  bool IgnoreAlpha = false;
  int ExtraSamples = 0;  // the first value of tag 338
  int ExtraSamplesCount = 0;
  std::vector<int> ExtraSamplesVal;  // at most 10

  std::optional<TSWTIFFIFDReader> MainIFD;
  std::optional<TSWTIFFIFDReader> ExifIFD;
  std::optional<TSWTIFFIFDReader> GpsIFD;
  std::optional<TSWTIFFIFDReader> InteropIFD;

  TStream& Stream() const { return fStream; }
  TIOParams& Params() const { return fParams; }
  TProgressRec& Progress() const { return fProgress; }
  std::int64_t StreamBase() const { return fBase; }
  bool Tiled() const { return TileWidth > 0 && TileLength > 0; }

 private:
  bool SelectDirectory(int& numi, bool isEXIFData);
  bool DecodeTags();
  void ReadSubDirectories(bool isEXIFData);
  void FillParams();
  bool Fail(TSWIOStatus status, const std::string& message);

  TStream& fStream;
  TIOParams& fParams;
  TProgressRec& fProgress;
  std::int64_t fBase = 0;
  TTIFFHeader fHeader;
};

// Decodes the strips or tiles of the page the context holds into bitmap (allocated here).
bool ReadTIFFPixels(TTIFFReaderContext& context, TSWBitmap& bitmap);

}  // namespace sw
