#pragma once
// High Efficiency Image Files (HEIC, AVIF) over libheif. Reading takes the primary image (or,
// by ImageIndex, another top-level image: index 0 is the primary one, the others follow in file
// order), turned as the file's transformation boxes say, with alpha, the ICC profile and the
// EXIF and XMP blocks; pictures of more than 8 bits per sample are reduced to 8. A reduced load
// takes the image's embedded thumbnail when it covers the box asked for. Writing codes HEVC or
// AV1 (HEIF_Codec) at ImageQuality, or lossless when Lossless is set. Both report failure
// through the progress record and never raise.

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

class TSWFileFormatRegistry;

void HEIFReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                    bool ParamsOnly);
void HEIFWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                     TProgressRec& Progress);

// The threads libheif decodes the tiles of one image with (its own default, kept explicit so
// that comparisons can match it); the HEVC and AV1 decoders below it choose their own.
constexpr int kHEIFDecodingThreads = 4;

// Registers file type 33 with the registry.
void RegisterHEIFCodec(TSWFileFormatRegistry& registry);

}  // namespace sw
