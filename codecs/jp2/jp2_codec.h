#pragma once
// JPEG 2000 over OpenJPEG: JP2 files (type 13) and bare code streams (type 14), told apart by
// content when reading. Gray, gray with alpha, RGB and RGBA of any precision up to 16 bits are
// read as 8-bit bitmaps (gray as sw8g, or sw16g with NativePixelFormat); subsampled and sYCC
// components are brought to full-size RGB. A reduced load decodes at the smallest resolution
// level that still covers the box asked for (J2000_Reduce asks for a level of its own). The JP2
// colour box's ICC profile goes to InputICCProfile. Writing is lossless with Lossless or a
// J2000_Rate of 1 or more, else irreversible at the compression ratio 1 / J2000_Rate.

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

class TSWFileFormatRegistry;

void JP2ReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                   bool ParamsOnly);
// Writes a JP2 file (codeStreamOnly false) or a bare code stream.
void JP2WriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                    bool codeStreamOnly);

// The threads OpenJPEG decodes one file with: none besides the caller's, since a sheet decodes
// several files at once and each keeps to its own core.
constexpr int kJP2DecodingThreads = 0;

// Registers file types 13 and 14 with the registry.
void RegisterJP2Codec(TSWFileFormatRegistry& registry);

}  // namespace sw
