#pragma once
// Camera raw files over LibRaw, read only. The RAW_ options of the parameters are LibRaw's
// development options. Which picture a load gives:
// - RAW_GetEmbeddedJpeg: the camera's embedded preview when it is at least
//   RAW_EmbeddedJpegMinWidth × RAW_EmbeddedJpegMinHeight, else the developed picture;
// - a reduced load (LoadToWidth × LoadToHeight given: thumbnails, fast sheets): the preview when
//   it covers the box, else a development at half size when that covers it, else a full one;
// - otherwise the full development, and the preview when development fails and
//   RAW_FallbackToEmbeddedJpeg is set.
// Pictures come upright in every case (developed ones by LibRaw, previews turned here), so
// EXIF_Orientation is 1 afterwards.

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
