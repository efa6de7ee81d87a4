#pragma once
// The block structure of a GIF file held in memory: the logical screen, the global table, and
// one record per image descriptor with the graphic control extension that precedes it. The
// parse checks every length against the bytes present; the pixel data is decoded later, frame by
// frame.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_types.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw::gif {

constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::uint8_t kGraphicControlLabel = 0xF9;
constexpr std::uint8_t kCommentLabel = 0xFE;
constexpr std::uint8_t kApplicationLabel = 0xFF;
constexpr int kHeaderSize = 13;

using TColorTable = std::array<TRGB, 256>;

struct TGraphicControl {
  bool present = false;
  int disposal = 0;
  bool transparent = false;
  int delay = 0;
  int transparentIndex = 0;
};

struct TFrameRecord {
  std::size_t start = 0;       // offset of its graphic control extension, else its descriptor
  std::size_t descriptor = 0;  // offset of the image separator
  std::size_t end = 0;         // just past its data
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  bool localTable = false;
  int tableBits = 0;        // bits of the table in use (local, else global; 0 with none)
  std::size_t table = 0;    // offset of the local table
  std::size_t data = 0;     // offset of the code-size byte
  bool dataComplete = false;  // the sub-blocks end with their zero-length block
  TGraphicControl control;
};

struct TGifStructure {
  std::string version;
  int screenWidth = 0, screenHeight = 0;
  int backgroundIndex = 0;
  int aspect = 0;
  bool globalTable = false;
  int globalBits = 0;
  TColorTable global{};
  std::vector<std::string> comments;
  int loopCount = -1;
  // Offsets and lengths of the looping application blocks.
  std::vector<std::pair<std::size_t, std::size_t>> loopBlocks;
  std::vector<TFrameRecord> frames;
  std::size_t end = 0;  // just past the trailer, or the end of the bytes
  bool cut = false;     // the bytes ended inside a block
  bool framesCapped = false;
};

// The bytes of a stream from its position to its end.
std::vector<std::uint8_t> ReadRemaining(TStream& stream);

// Parses bytes; false (with the reason recorded) when there is no GIF header or the header or
// global table is cut. Frames beyond maxFrames are not recorded.
bool ParseStructure(std::span<const std::uint8_t> bytes, int maxFrames,
                    std::int64_t maxMetadataBytes, TGifStructure& gif, TProgressRec& progress);

// The colour table a frame uses, padded with black.
TColorTable FrameTable(std::span<const std::uint8_t> bytes, const TGifStructure& gif,
                       const TFrameRecord& frame);

// The data sub-blocks of a frame joined (without the code-size byte).
std::vector<std::uint8_t> JoinDataBlocks(std::span<const std::uint8_t> bytes,
                                         const TFrameRecord& frame);

// The stream row of each bitmap row order: row k of the stream is bitmap row RowOfLine(k).
std::vector<int> StreamRowOrder(int height, bool interlaced);

inline std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline void Put16(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace sw::gif
