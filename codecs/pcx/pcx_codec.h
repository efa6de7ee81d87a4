#pragma once
// The PC Paintbrush codec (file type 4) and its multi-page container (file type 19): 1-bit,
// 2- and 4-bit (one plane, or up to four planes of 1 bit), 8-bit with the palette at the end of
// the file, 24-bit in three planes and 32-bit in four, uncompressed or run-length encoded. The
// routines never raise: a failure sets the flag that the progress record's Aborting points to
// and records the reason.

#include <cstdint>
#include <string>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/format_registry.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

// Reads one image from the stream's position. ByteCount is the number of bytes that belong to
// the image (0: up to the stream's end); the 256-colour palette is looked for at its end. A
// picture cut short keeps the rows decoded, the others white, and reports iosTruncated.
void PCXReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                   TProgressRec& Progress, std::int64_t ByteCount = 0);

// Writes one image at the stream's position: the depth follows BitsPerSample × SamplesPerPixel
// (1, 4, 8 or 24), the header PCX_Version, the encoding PCX_Compression. Palette depths take
// their colours from the quantizer; IOParams.ColorMap receives them.
void PCXWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress);

// Reads page IOParams.ImageIndex of a multi-page file; ImageCount receives the page count. An
// index outside the pages fails.
void DCXReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                   TProgressRec& Progress);

// Rewrites the stream (empty, or holding a multi-page file) with the bitmap inserted as page
// IOParams.ImageIndex (0 .. page count); the pages after it move up by one. On failure the
// stream is left as it was.
void DCXInsertPage(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress);

// DCXInsertPage on a file, which is created when missing; the new file replaces the old one only
// once it is complete.
bool DCXInsertPageIntoFile(const std::string& FileName, TSWBitmap& Bitmap, TIOParams& IOParams,
                           TProgressRec& Progress);

// The pages of a multi-page file at the stream's position (restored); 0 when it is not one.
int DCXCountPages(TStream& Stream);

// Registers read and write for file types 4 and 19.
void RegisterPCXCodec(TSWFileFormatRegistry& registry);

}  // namespace sw
