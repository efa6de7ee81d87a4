#pragma once
// The PNG codec over libpng: reading into a TSWBitmap with its alpha channel, text, background,
// resolution, EXIF, XMP and ICC data, and writing with palette building, transparency, text
// chunks, resolution, filters and compression level. Both routines report failure through the
// progress record's abort flag and never raise.

#include <string>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/format_registry.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

// Alpha at or above this is written as opaque into a palette with one transparent entry.
inline constexpr int kPngAlphaThreshold = 225;

void PNGReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                   TProgressRec& Progress);
void PNGWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress);
// Reads the header as a load without pixels does and answers whether a load with a row sink
// (TProgressRec::Rows) would hand the picture's rows to it rather than fill the bitmap.
bool PNGStreamsRows(TStream& Stream, TIOParams& IOParams);
// Whether the stream's next bytes are a PNG signature; the position is restored.
bool PNGIsSignature(TStream& Stream);

// Registers file type 8 with the registry.
void RegisterPNGCodec(TSWFileFormatRegistry& registry);

}  // namespace sw
