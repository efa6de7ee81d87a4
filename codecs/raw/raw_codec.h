#pragma once
// Camera raw files over LibRaw, read only. The RAW_ options of the parameters are LibRaw's
// development options; RAW_AutoAdjustColors adds LibRaw's automatic white balance (the grey
// world of the whole picture) and automatic brightness, the two adjustments LibRaw makes from
// the picture itself; RAW_ExtraParams takes dcraw-style switches over all of them
// (raw_options.h: a fixed table, anything else fails the load with the reason).
//
// The previews are LibRaw's own (the largest it finds; the LibRaw of Debian 12 names only that
// one) and the JPEG previews in the file's directories (raw_previews.h). RAW_EmbeddedJpegLoading
// says which one serves when several qualify: swrlDefault LibRaw's, swrlLargest the one with the
// most pixels, swrlSmallest the one with the fewest. Which picture a load gives:
// - RAW_GetExifThumbnail: the EXIF thumbnail (the small JPEG of the second directory), or the
//   smallest preview of a file without one, whatever its size;
// - RAW_GetEmbeddedJpeg: a preview of at least RAW_EmbeddedJpegMinWidth ×
//   RAW_EmbeddedJpegMinHeight, else the developed picture;
// - a reduced load (LoadToWidth × LoadToHeight given: thumbnails, fast sheets): a preview that
//   covers the box, else a development at half size when that covers it, else a full one;
// - otherwise the full development, and a preview when development fails and
//   RAW_FallbackToEmbeddedJpeg is set.
// Pictures come upright in every case (developed ones by LibRaw, previews turned here), so
// EXIF_Orientation is 1 afterwards. A 16-bit development (-4, -6) gives sw48RGB with
// NativePixelFormat, else 24 bits.

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

class TSWFileFormatRegistry;

void RawReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                   bool ParamsOnly);
// Whether LibRaw takes the stream for a raw file; the position is restored.
bool RawProbe(TStream& Stream);

// Registers file type 20 with the registry.
void RegisterRawCodec(TSWFileFormatRegistry& registry);

}  // namespace sw
