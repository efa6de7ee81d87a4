#pragma once
// The portable bitmap, graymap and pixmap codec (file type 12): P1 to P6, plain and raw, with
// maximum sample values up to 65535, and writing of the raw forms P4, P5 and P6. The routines
// never raise: a failure sets the abort flag of the progress record, with the reason.

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/format_registry.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

// Samples below the file's maximum are scaled to 0..255 (0..65535 for the native 16-bit
// formats) for every form, rounded to the nearest level. PXM_Comments receives the header's
// comments. A file cut short keeps the rows read; the rest are white.
void PXMReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                   TProgressRec& Progress);
// P4 for sw1g or a depth of 1 bit, P5 for 8 × 1, P6 with maximum 65535 for 16 × 3, else P6
// with maximum 255; PXM_Comments are written after the magic.
void PXMWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress);

// Registers read and write for file type 12.
void RegisterPXMCodec(TSWFileFormatRegistry& registry);

}  // namespace sw
