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
  std::int64_t start = 0;       // offset of its graphic control extension, else its descriptor
  std::int64_t descriptor = 0;  // offset of the image separator
  std::int64_t end = 0;         // just past its data
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  bool localTable = false;
  int tableBits = 0;          // bits of the table in use (local, else global; 0 with none)
  std::int64_t table = 0;     // offset of the local table
  std::int64_t data = 0;      // offset of the code-size byte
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
  std::vector<std::pair<std::int64_t, std::int64_t>> loopBlocks;
  std::vector<TFrameRecord> frames;
  std::int64_t end = 0;  // just past the trailer, or the end of the bytes
  bool cut = false;      // the bytes ended inside a block
  bool framesCapped = false;
};

// The bytes of a stream from its position to its end.
std::vector<std::uint8_t> ReadRemaining(TStream& stream);

// The bytes of a stream from its position on, read through a window, so that a file is neither
// held whole in memory nor read a byte at a time. Offsets count from that position.
class TGifSource {
 public:
  explicit TGifSource(TStream& stream);
  // An upper bound of the bytes there are (a stream may end before its reported size).
  std::int64_t Size() const { return fSize; }
  // False past the end.
  bool Byte(std::int64_t pos, std::uint8_t& b) {
    if (pos < fWindowStart || pos >= fWindowStart + fWindowLength) {
      if (!Fill(pos)) return false;
    }
    b = fWindow[static_cast<std::size_t>(pos - fWindowStart)];
    return true;
  }
  // Copies count bytes at pos; false when they are not all there.
  bool Read(std::int64_t pos, std::int64_t count, std::uint8_t* dst);
  // Where the stream's position was.
  std::int64_t Start() const { return fStart; }

 private:
  bool Fill(std::int64_t pos);

  TStream& fStream;
  std::int64_t fStart = 0;
  std::int64_t fSize = 0;
  std::vector<std::uint8_t> fWindow;
  std::int64_t fWindowStart = 0;
  std::int64_t fWindowLength = 0;
};

// Parses the blocks; false (with the reason recorded) when there is no GIF header or the header
// or global table is cut. Frames beyond maxFrames are not recorded.
bool ParseStructure(TGifSource& bytes, int maxFrames, std::int64_t maxMetadataBytes,
                    TGifStructure& gif, TProgressRec& progress);

// The colour table a frame uses, padded with black.
TColorTable FrameTable(TGifSource& bytes, const TGifStructure& gif, const TFrameRecord& frame);

// The data sub-blocks of a frame joined (without the code-size byte).
std::vector<std::uint8_t> JoinDataBlocks(TGifSource& bytes, const TFrameRecord& frame);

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
