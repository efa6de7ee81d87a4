#pragma once
// The icon and cursor codec (file types 6 and 7): the directory of images, each a bitmap with
// its AND mask or a PNG stream, read one image at a time; icons written with the sizes, depths
// and storage of the parameters. There is no cursor writer. The routines never raise: a
// failure sets the abort flag of the progress record, with the reason.

#include <cstdint>
#include <memory>
#include <span>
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

// One image of an icon to write: a bitmap with the parameters it is written with (its depth
// fields and DPI).
struct TICOFrame {
  const TSWBitmap& Bitmap;
  const TIOParams& Params;
};

// An icon with one image per frame, in order, each at the frame's own size without resampling:
// sw1g at 1 bit; an image whose alpha holds values between 0 and 255 at 32 bits; the others at
// the depth of BitsPerSample x SamplesPerPixel (1, 4, 8 or 32 bits, else 24; formats other than
// sw24RGB and sw8p taken as sw24RGB). 4 and 8 bits take an sw8p frame's palette when it fits,
// else the quantizer's 16 or 256 colours. Pixels whose alpha is not 255 are set in the AND
// mask. A side of 256 or more is listed as 0. Never PNG storage.
void ICOWriteFrames(TStream& Stream, std::span<const TICOFrame> Frames, TProgressRec& Progress);
// The same into a file, through a safe writer: a failed save leaves a file there untouched.
// Answers false on failure, the reason in Progress.
bool ICOWriteFramesToFile(const std::string& FileName, std::span<const TICOFrame> Frames,
                          TProgressRec& Progress);

// Registers file types 6 (read and write) and 7 (read).
void RegisterICOCodec(TSWFileFormatRegistry& registry);

}  // namespace sw
