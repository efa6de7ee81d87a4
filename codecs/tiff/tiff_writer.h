#pragma once
// The settings of one TIFF write and the strip writer that lays the rows out.

#include <cstdint>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/tiff/tiff_ifd_writer.h"
#include "imageio/progress.h"

namespace sw {

struct TTIFFWriterContext {
  int Compression = 1;  // tag 259
  std::uint32_t T4Options = 0;
  int FillOrder = 1;
  TIOTIFFPhotometInterpret Photomet = ioTIFF_RGB;
  int Predictor = 1;
  int BitsPerSample = 8;
  int jpegquality = 80;
  TIOJPEGColorspace jpegcolorspace = ioJPEG_YCbCr;
  int StripCount = 0;  // TIFF_StripCount: 0 = automatic
  int ZIPLevel = 1;
  bool hasalpha = false;
};

// Writes the pixel data of bitmap as strips and adds their tags (273, 278, 279) and those of
// the stored layout (258, 259, 262, 277, 338, 317, 320, fax options); false on failure.
bool WriteTIFFStrips(TSWTIFFIFDWriter& writer, TSWBitmap& bitmap, TIOParams& params,
                     TTIFFWriterContext& context, TProgressRec& progress);

// Strips of a page: the count asked for, or about 512 KiB each; rows per strip so that the
// last strip holds the rest.
struct TTIFFStripLayout {
  int RowsPerStrip = 1;
  int Strips = 1;
};
TTIFFStripLayout TIFFStripLayout(int height, std::int64_t rowBytes, int requestedStrips);

}  // namespace sw
