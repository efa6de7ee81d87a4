#pragma once
// The Windows and OS/2 bitmap codec (file type 5): uncompressed 1, 4, 8, 16, 24 and 32 bits per
// pixel, RLE4 and RLE8, bit fields. The routines never raise: a failure sets the flag that the
// progress record's Aborting points to, and its reason in the record's Error.

#include <cstdint>
#include <memory>
#include <string>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_mask.h"
#include "imageio/format_registry.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

// Reads one image from the stream's position. DataLength is the number of bytes that belong to
// the image (0 when unknown). AlphaMask receives the alpha plane of a 32-bit image as an 8-bit
// mask (created when null; reset when the image has no usable alpha). NoFileHeader says that the
// stream begins with the information header (a DIB in memory). ParamsOnly fills IOParams
// without pixels. Rows decoded before a failure stay in the bitmap; the rows after it are white.
// A file cut short records iosTruncated with the rows done; every failure records its reason.
void BMPReadStream(TStream& Stream, TSWBitmap& Bitmap, std::int64_t DataLength,
                   std::unique_ptr<TSWMask>& AlphaMask, bool NoFileHeader, bool ParamsOnly,
                   TProgressRec& Progress, TIOParams& IOParams);

// Reads the headers as a load without pixels does and answers whether a load with a row sink
// (TProgressRec::Rows) would hand the picture's rows to it rather than fill the bitmap.
bool BMPStreamsRows(TStream& Stream, TIOParams& IOParams);

// Writes one image at the stream's position; the depth follows IOParams.BitsPerSample and
// SamplesPerPixel, the header form BMP_Version, the compression BMP_Compression. Without
// KeepAlpha an alpha channel is flattened over white. IOParams.ColorMap receives the palette
// written. The bitmap itself is not changed.
void BMPWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool KeepAlpha,
                    TProgressRec& Progress);

// The front end's reader: BMPReadStream over a whole file or DIB (IOParams.IsResource), with a
// returned alpha mask moved into the bitmap's alpha channel and BMP_HandleTransparency set.
void BMPReadImage(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                  bool ParamsOnly);
// The front end's writer: BMPWriteStream keeping alpha when BMP_HandleTransparency is set.
void BMPWriteImage(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress);
// 1 when the stream (from its position, which is restored) begins with "BM", else 0.
int BMPCountImages(TStream& Stream);

// Registers read, write and count for file type 5.
void RegisterBMPCodec(TSWFileFormatRegistry& registry);

}  // namespace sw
