#pragma once
// One frame decoded to colour indexes, shared by the raw reader and the composition.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_mask.h"
#include "codecs/gif/gif_format.h"
#include "imageio/progress.h"

namespace sw::gif {

struct TDecodedFrame {
  int width = 0, height = 0;
  int bits = 0;  // bits of the table in use, 1..8
  TColorTable table{};
  bool transparent = false;
  int transparentIndex = 0;
  // Stream order, row k of the stream first; only the decoded pixels are ever read.
  std::unique_ptr<std::uint8_t[]> pixels;
  std::size_t pixelCount = 0;
  std::vector<int> streamLineOfRow;  // bitmap row -> stream row
  std::int64_t decoded = 0;          // pixels decoded, in stream order

  const std::uint8_t* Row(int y) const {
    return pixels.get() + static_cast<std::size_t>(streamLineOfRow[y]) * width;
  }
  // Pixels of bitmap row y that were decoded (the rest are white).
  int DecodedInRow(int y) const {
    const std::int64_t start = std::int64_t{streamLineOfRow[y]} * width;
    return static_cast<int>(std::clamp<std::int64_t>(decoded - start, 0, width));
  }
  // Black and white table of two entries: the frame is sw1g.
  bool BlackAndWhite() const {
    return bits == 1 && table[0] == TRGB{0, 0, 0} && table[1] == TRGB{255, 255, 255};
  }
};

// The fields the header, the global table and the extensions give.
void FillFileParams(const TGifStructure& gif, TIOParams& params);
// Frame index into bitmap (or only its parameters, with infoOnly), the fields of the file and
// the frame set; false on failure (a frame cut short answers true, reported truncated).
bool ReadSelected(TGifSource& bytes, const TGifStructure& gif, int index, TSWBitmap& bitmap,
                  bool ignoreTransparency, std::unique_ptr<TSWMask>& mask, bool infoOnly,
                  TProgressRec& progress, TIOParams& params);

// The GIF_ fields and common fields of frame index as the reader sets them.
void FillFrameParams(TGifSource& bytes, const TGifStructure& gif, int index, TIOParams& params);

// Decodes frame index; false on a failure that leaves no pixels. A frame cut short answers true
// with decoded below its size, reported truncated.
bool DecodeFrame(TGifSource& bytes, const TGifStructure& gif, int index, TDecodedFrame& frame,
                 TProgressRec& progress);

// The frame as a bitmap (sw1g, sw8p with native formats, else sw24RGB) and its transparency mask.
bool BuildFrameBitmap(const TDecodedFrame& frame, bool nativePixelFormat, bool ignoreTransparency,
                      TSWBitmap& bitmap, std::unique_ptr<TSWMask>& mask, TProgressRec& progress);
// The pixel format BuildFrameBitmap gives.
TSWPixelFormat FramePixelFormat(const TDecodedFrame& frame, bool nativePixelFormat);

}  // namespace sw::gif
