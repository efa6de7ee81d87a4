#pragma once
// Decompression and compression of one TIFF strip or tile (or one plane of a planar strip),
// row by row, with the predictor. The sample layout of the rows is the file's; converting
// samples into bitmap rows is the caller's.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imageio/io_status.h"

namespace sw {

struct TTIFFChunkCoding {
  // Tag 259: 1, 2, 3, 4, 5, 8, 32773, 32946 (6 and 7 JPEG are not handled here).
  int Compression = 1;
  int FillOrder = 1;  // tag 266
  std::uint32_t T4Options = 0, T6Options = 0;
  int Predictor = 1;  // tag 317: 1, 2, 3
  int BitsPerSample = 8;
  int SamplesPerPixel = 1;   // samples per pixel in this chunk (1 for one plane of planar data)
  int SampleFormat = 1;      // tag 339
  bool BigEndian = false;    // byte order of the file (16-bit / float predictor)
  int Width = 0;             // pixels per row of the chunk (tile width for tiles)
  std::size_t RowBytes = 0;  // bytes of one decoded row (the caller computes it)
  int Rows = 0;              // rows in the chunk
  // Fax rows out with a set bit black (WhiteIsZero storage); false: inverted.
  bool FaxBlackIsSet = true;
  int DeflateLevel = 1;  // encoding: 0 fastest, 1 default, 2 maximum
};

class TTIFFChunkDecoder {
 public:
  virtual ~TTIFFChunkDecoder() = default;
  // The next row, RowBytes bytes, in the file's stored sample layout with the predictor undone.
  // False when the data ended early or is corrupt: Error() tells which; the row keeps what was
  // decoded.
  virtual bool NextRow(std::span<std::uint8_t> row) = 0;
  const TSWIOError& Error() const { return fError; }

 protected:
  TSWIOError fError;
};

// nullptr when the compression is not one of the above (the caller reports iosUnsupported).
std::unique_ptr<TTIFFChunkDecoder> MakeTIFFChunkDecoder(const TTIFFChunkCoding&,
                                                        std::span<const std::uint8_t> data);

class TTIFFChunkEncoder {
 public:
  virtual ~TTIFFChunkEncoder() = default;
  // A row in the stored layout; the encoder applies the predictor.
  virtual void AddRow(std::span<const std::uint8_t> row) = 0;
  virtual void Finish() = 0;  // flush: LZW end code, fax flush, deflate end
};

// nullptr when the compression is not one the encoders write.
std::unique_ptr<TTIFFChunkEncoder> MakeTIFFChunkEncoder(const TTIFFChunkCoding&,
                                                        std::vector<std::uint8_t>& out);

}  // namespace sw
