#pragma once
// A bitmap reduced to the colour indexes and table of one GIF frame, and the blocks that carry
// it; shared by the writer and the frame insertion.

#include <cstdint>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/gif/gif_format.h"
#include "imageio/progress.h"

namespace sw::gif {

struct TEncodedFrame {
  int width = 0, height = 0;
  int bits = 8;
  std::vector<TRGB> table;  // 2^bits entries
  std::vector<std::uint8_t> indexes;
  int transparentIndex = 0;
  int backgroundIndex = 0;
};

// Reduces the bitmap to 2^bits colours (one fewer with an alpha channel, whose translucent
// pixels take the last index, the transparent one; GIF_FlagTranspColor is then set).
bool EncodeFrame(const TSWBitmap& bitmap, TIOParams& params, TEncodedFrame& frame,
                 TProgressRec& progress);

// The graphic control extension of the frame.
void AppendGraphicControl(const TEncodedFrame& frame, const TIOParams& params,
                          std::vector<std::uint8_t>& out);
// The image descriptor (with the frame's table as a local one when localTable), then the LZW
// data, rows in interlaced order when GIF_Interlaced.
void AppendImage(const TEncodedFrame& frame, const TIOParams& params, bool localTable,
                 std::vector<std::uint8_t>& out);
void AppendTable(const std::vector<TRGB>& table, std::vector<std::uint8_t>& out);

}  // namespace sw::gif
