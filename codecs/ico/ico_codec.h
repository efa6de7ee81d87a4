#pragma once
// The icon and cursor codec (file types 6 and 7): the directory of images, each a bitmap with
// its AND mask or a PNG stream, read one image at a time; icons written with the sizes, depths
// and storage of the parameters. There is no cursor writer. The routines never raise: a
// failure sets the abort flag of the progress record, with the reason.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_mask.h"
#include "imageio/format_registry.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

// One image of an icon or cursor directory as listed there.
struct TICOEntryInfo {
  int Width = 0;  // 0 in the file means 256
  int Height = 0;
  int BitCount = 0;  // listed, else from the colour count; for a PNG the PNG's own depth
  bool PNG = false;
  int HotSpotX = 0;  // cursors
  int HotSpotY = 0;
};

// The images of an icon or cursor file from the stream's position (restored); empty when the
// stream does not hold a directory.
std::vector<TICOEntryInfo> ICOListEntries(TStream& Stream);

// One image of an icon or cursor file, chosen by ICO_ImageIndex (the largest while
// ICO_PickLargest holds). Mask receives the transparency of the AND mask or of the 32-bit
// alpha (null when every pixel is opaque, or with IgnoreAlpha). Cursors give their hot spot.
// A file that begins with "BM" is read as a plain bitmap.
void ICOReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool IgnoreAlpha,
                   std::unique_ptr<TSWMask>& Mask, TProgressRec& Progress, bool ParamsOnly);
// The same for cursor files; CUR_Background stands for ICO_Background.
void CURReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool IgnoreAlpha,
                   std::unique_ptr<TSWMask>& Mask, TProgressRec& Progress, bool ParamsOnly);

// An icon with one image per size listed in ICO_Sizes (the leading entries whose width is
// above 0), each the bitmap resampled to it at the depth of ICO_BitCount, stored as PNG with
// ICO_Format swifPNG. With no size listed, one image at the bitmap's size (fitted into
// 256 x 256): 1 bit for sw1g, else 32 bits when it has transparency and 24 otherwise.
void ICOWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress);

// Registers file types 6 (read and write) and 7 (read).
void RegisterICOCodec(TSWFileFormatRegistry& registry);

}  // namespace sw
