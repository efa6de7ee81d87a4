#pragma once
// The TIFF codec (file type 1): reads a page (or a sub-directory of one) of a classic or
// BigTIFF file in either byte order, writes little-endian classic TIFF, inserts pages into an
// existing file, and lists the pages of a file. The routines never raise: a failure sets the
// flag that the progress record's Aborting points to, with the reason.

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/format_registry.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

// Reads page IOParams.TIFF_ImageIndex (its sub-directory TIFF_SubIndex when that is 0 or more)
// of the TIFF at the stream's position; offsets count from there. ImageCount is set to the
// number of pages also when the page cannot be read. ParamsOnly fills IOParams without pixels.
void TIFFReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                    bool ParamsOnly);

// Writes Bitmap as one page. Without Insert the stream receives a new file at its position;
// with Insert the stream holds a little-endian classic file (read and written in place) and
// the page is appended to it and linked in as page IOParams.TIFF_ImageIndex (the last page
// when the index is past the chain). Answers the number of pages of the file afterwards, 0
// after a failure (nothing is linked in then).
int TIFFWriteStream(TStream& Stream, bool Insert, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress);

// The insertion on a file, which is created when missing. The new file replaces the old one
// only once it is complete, so a failure leaves the old file byte-identical. Answers the page
// count afterwards, 0 on failure.
int TIFFInsertPageIntoFile(const std::string& FileName, TSWBitmap& Bitmap, TIOParams& IOParams,
                           TProgressRec& Progress);

// What one directory of the chain says of its page.
struct TTIFFPageInfo {
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  int BitsPerSample = 0;
  int SamplesPerPixel = 0;
  int Compression = 1;  // tag 259
  int Photometric = 0;  // tag 262
  bool Tiled = false;
};
// Every page of the TIFF at the stream's position, in chain order; empty when it is no TIFF.
std::vector<TTIFFPageInfo> TIFFListPages(TStream& Stream);
// The number of pages of the TIFF at the stream's position (restored); 0 when it is no TIFF.
int TIFFCountImages(TStream& Stream);

// Names of compression and photometric values, as the info command shows them.
std::string TIFFCompressionName(int compression);
std::string TIFFPhotometricName(int photometric);

// Registers read, write, count and insertion for file type 1.
void RegisterTIFFCodec(TSWFileFormatRegistry& registry);

}  // namespace sw
