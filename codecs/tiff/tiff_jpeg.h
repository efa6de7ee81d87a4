#pragma once
// JPEG-compressed TIFF data: one strip or tile (compression 7) through the JPEG adapter, the
// whole page as one JPEG stream on writing, and the assembly of decodable streams from the
// scattered pieces of old-style JPEG pages (compression 6).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "imageio/io_status.h"

namespace sw {

class TSWBitmap;
class TSWGenericJPEG;

// One strip or tile with the page's JPEGTables (may be empty) into `out`, at the stream's own
// size: sw24RGB, sw8g for one component, swCMYK (inks inverted as the bitmap keeps them) for
// four. Photometric RGB (2) takes the data without colour conversion, YCbCr (6) converts.
bool DecodeTIFFJPEGChunk(std::span<const std::uint8_t> chunk, std::span<const std::uint8_t> tables,
                         int photometric, TSWBitmap& out, TSWIOError& err);

// The strips or tiles of one page through one decompressor, which keeps its state and the
// page's JPEGTables from one chunk to the next.
class TTIFFJPEGDecoder {
 public:
  TTIFFJPEGDecoder(std::span<const std::uint8_t> tables, int photometric);
  ~TTIFFJPEGDecoder();
  TTIFFJPEGDecoder(const TTIFFJPEGDecoder&) = delete;
  TTIFFJPEGDecoder& operator=(const TTIFFJPEGDecoder&) = delete;

  // One chunk as DecodeTIFFJPEGChunk decodes it. Where its rows are the page's own pixels
  // (an sw24RGB page) they go straight into `page` from (x, y), at most maxWidth × maxHeight
  // of them and clipped to the page, and `piece` is left empty; otherwise they land in
  // `piece` for the caller to place. After a failure the page rows it wrote are white again.
  bool Decode(std::span<const std::uint8_t> chunk, TSWBitmap& page, int x, int y, int maxWidth,
              int maxHeight, TSWBitmap& piece, TSWIOError& err);
  // The pixels of the page the last successful Decode wrote from (x, y): 0 x 0 when it left
  // them in `piece`.
  int PageWidth() const { return fPageWidth; }
  int PageHeight() const { return fPageHeight; }

 private:
  std::span<const std::uint8_t> fTables;
  int fPhotometric;
  std::unique_ptr<TSWGenericJPEG> fEngine;
  int fPageWidth = 0, fPageHeight = 0;
};

// The whole bitmap as one JPEG stream (TIFF_JPEGQuality; TIFF_JPEGColorSpace as a
// TIOJPEGColorspace value). YCbCr streams are sampled 2×2 (tag 530 = 2, 2).
std::vector<std::uint8_t> EncodeTIFFJPEGChunk(const TSWBitmap&, int quality, int jpegColorSpace,
                                              TSWIOError& err);
// The tags that describe such a stream: photometric and samples per pixel.
struct TTIFFJPEGLayout {
  int Photometric = 6;
  int SamplesPerPixel = 3;
  int SubH = 2, SubV = 2;
};
TTIFFJPEGLayout TIFFJPEGLayoutFor(const TSWBitmap&, int jpegColorSpace);

// Old-style JPEG: the tag values the stream assembly needs. Offsets are relative to the TIFF
// stream's base.
struct TOldJPEGTags {
  int JPEGProc = 1;
  std::uint64_t InterchangeFormat = 0;        // tag 513
  std::uint64_t InterchangeFormatLength = 0;  // tag 514
  std::vector<std::uint64_t> StripOffsets, StripByteCounts;
  std::vector<std::uint64_t> TileOffsets, TileByteCounts;
  std::vector<std::uint64_t> QTables, DCTables, ACTables;  // tags 519, 520, 521
  int Width = 0, Height = 0;
  int RowsPerStrip = 0;
};

// Reads up to `length` bytes at `offset`; a short answer means the stream ended. The lengths
// come from tag values: the reader answers at most what the stream holds and allocates no more.
using TOldJPEGReader =
    std::function<std::vector<std::uint8_t>(std::uint64_t offset, std::uint64_t length)>;

// True when the page's strips are decoded one stream per strip (StripByteCounts present).
bool OldJPEGPerStrip(const TOldJPEGTags&);

// The stream of one strip (each decoded as RowsPerStrip rows into sw24RGB, placed at row
// RowsPerStrip × strip): the JPEGInterchangeFormatLength bytes at JPEGInterchangeFormat, then
// the strip's bytes. Empty when the strip has no bytes.
std::vector<std::uint8_t> OldJPEGStripStream(const TOldJPEGTags&, std::size_t strip,
                                             const TOldJPEGReader& read);

// The one stream of a page without StripByteCounts: built from the Q/DC/AC tables and the
// first tile, or found from JPEGInterchangeFormat (or the first strip) by walking the markers
// to the end of image. nullopt with err when there is none.
std::optional<std::vector<std::uint8_t>> OldJPEGPageStream(const TOldJPEGTags&,
                                                           const TOldJPEGReader& read,
                                                           TSWIOError& err);

}  // namespace sw
