#pragma once
// WebP over libwebp: still pictures (lossy, lossless, with alpha) decoded at a reduced size when
// the parameters ask for a reduced load, animated files composed frame by frame up to
// ImageIndex, and the EXIF, ICC and XMP chunks. Writing is lossy at ImageQuality or lossless
// when Lossless is set. Both report failure through the progress record and never raise.

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

class TSWFileFormatRegistry;

void WebPReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                    bool ParamsOnly);
void WebPWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                     TProgressRec& Progress);

// Registers file type 34 with the registry.
void RegisterWebPCodec(TSWFileFormatRegistry& registry);

}  // namespace sw
