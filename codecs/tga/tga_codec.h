#pragma once
// The Truevision targa codec (file type 11): colour-mapped, true-colour (15, 16, 24 and 32 bits)
// and gray images, uncompressed or run-length encoded, in any of the four origins, with the
// version 2 extension area and footer. The routines never raise: a failure sets the flag that
// the progress record's Aborting points to and records the reason.

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/format_registry.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

// Reads one image from the stream's position to its end. The alpha of 32-bit pixels, of 32-bit
// colour map entries and of gray-and-alpha pixels goes into the bitmap's alpha channel unless
// IgnoreAlpha; an alpha that is 0 everywhere is dropped. A picture cut short keeps the rows
// decoded, the others white, and reports iosTruncated.
void TGAReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                   TProgressRec& Progress, bool IgnoreAlpha = false);

// Writes one image at the stream's position: 1 bit, 16 or 256 colours from the quantizer, 8-bit
// gray (TGA_GrayLevel), 24 bits, or 32 bits when the bitmap has an alpha channel; run-length
// encoded with TGA_Compressed, followed by the extension area and the footer.
void TGAWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress);

// Registers read and write for file type 11.
void RegisterTGACodec(TSWFileFormatRegistry& registry);

}  // namespace sw
