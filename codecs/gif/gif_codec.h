#pragma once
// The GIF codec (file type 2): reads one frame of a GIF87a or GIF89a file in its own rectangle,
// writes single-frame files, composes the frames of an animation on the logical screen for the
// front end, and edits the frames of a file. The routines never raise: a failure sets the flag
// that the progress record's Aborting points to, with the reason.

#include <memory>
#include <string>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_mask.h"
#include "imageio/format_registry.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

class TImageIO;

// Reads frame IOParams.GIF_ImageIndex from the stream's position; FrameCount receives the
// number of frames in the file. Unless IgnoreTransparency, a frame with a transparent index
// gets Mask (8 bits, 0 on the transparent pixels; reset when no pixel is transparent).
// InfoOnly fills IOParams without pixels. A frame cut short keeps its decoded rows, the rest
// white, and is reported truncated. The stream is left after the trailer.
void GIFReadStream(TStream& Stream, TSWBitmap& Bitmap, int& FrameCount, bool IgnoreTransparency,
                   std::unique_ptr<TSWMask>& Mask, bool InfoOnly, TProgressRec& Progress,
                   TIOParams& IOParams);

// Writes Bitmap as a single-frame file: depth IOParams.BitsPerSample (1..8), the GIF_ fields
// for version, disposal, delay, transparency, interlacing, background and comments.
void GIFWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress);

// Copies the file of Source into Dest with Bitmap inserted as frame IOParams.GIF_ImageIndex
// (appended when that equals the frame count), with a local colour table of its own.
void GIFInsertFrame(TStream& Source, TStream& Dest, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress);
// Rewrites the file as GIF89a with a looping block holding LoopCount (0: for ever) after the
// global table, replacing one that was there. False when the file could not be rewritten; the
// old file is then left as it was.
bool GIFSetLoopCount(const std::string& FileName, int LoopCount);
// Removes frame FrameIndex with its graphic control block; with Save, replaces the file. Answers
// the number of frames kept, or -1 when the file is no GIF, has no such frame or cannot be
// rewritten (the old file then stays as it was).
int GIFDeleteFrame(const std::string& FileName, int FrameIndex, bool Save = true);

// The front end's reader: the raw frame with its transparency as the alpha channel.
void GIFReadImage(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                  bool ParamsOnly);
// The front end's load of a GIF: frame GIF_ImageIndex composed on the logical screen with the
// disposal of the frames before it (raw with GIF_RAWLoad), using the component's frame cache.
// Answers the number of frames (0 or less on failure).
int GIFComposeImage(TImageIO& IO, TStream& Stream, TProgressRec& Progress);
// The number of frames of the GIF at the stream's position (restored); 0 when it is no GIF.
int GIFCountImages(TStream& Stream);

// Registers read, write, count and composition for file type 2.
void RegisterGIFCodec(TSWFileFormatRegistry& registry);

}  // namespace sw
