#pragma once
// The wireless bitmap codec (file type 16): type 0, one bit per pixel, 1 white, read and
// written. The format has no signature, so it is known by its extension only. The routines
// never raise: a failure sets the abort flag of the progress record, with the reason.

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/format_registry.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

// Into an sw1g bitmap; a file cut short keeps the rows read, the rest are white.
void WBMPReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                    TProgressRec& Progress);
// The whole picture at any size (the size fields hold any width and height); a bitmap other
// than sw1g is converted to black and white on a copy.
void WBMPWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                     TProgressRec& Progress);

// Registers read and write for file type 16.
void RegisterWBMPCodec(TSWFileFormatRegistry& registry);

}  // namespace sw
