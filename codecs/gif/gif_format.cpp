#include "codecs/gif/gif_format.h"

#include <algorithm>
#include <cstring>

#include "platform/checked_size.h"

namespace sw::gif {

namespace {

constexpr std::int64_t kReadChunk = std::int64_t{1} << 20;

// Walks a chain of data sub-blocks from pos; answers the offset after the zero-length block, or
// the end of the bytes when the chain is cut (cut set).
template <typename OnBlock>
std::size_t WalkSubBlocks(std::span<const std::uint8_t> bytes, std::size_t pos, bool& cut,
                          OnBlock&& onBlock) {
  const std::size_t size = bytes.size();
  while (pos < size) {
    const std::size_t length = bytes[pos++];
    if (length == 0) return pos;
    if (length > size - pos) {
      cut = true;
      return size;
    }
    onBlock(bytes.subspan(pos, length));
    pos += length;
  }
  cut = true;
  return size;
}

void ReadTable(std::span<const std::uint8_t> bytes, std::size_t at, int bits, TColorTable& table) {
  table.fill(TRGB{0, 0, 0});
  for (int i = 0; i < (1 << bits); ++i) {
    const std::uint8_t* p = bytes.data() + at + 3 * static_cast<std::size_t>(i);
    table[static_cast<std::size_t>(i)] = TRGB{p[2], p[1], p[0]};
  }
}

std::size_t TableBytes(int bits) {
  return 3 * (std::size_t{1} << bits);
}

}  // namespace

std::vector<std::uint8_t> ReadRemaining(TStream& stream) {
  // The size the stream reports comes first; a stream that grows or tells less is read on in
  // chunks until it ends.
  std::int64_t chunk = std::clamp<std::int64_t>(stream.Remaining(), 0, kReadChunk * 1024);
  std::vector<std::uint8_t> bytes;
  for (;;) {
    const std::size_t at = bytes.size();
    const std::int64_t want = std::max<std::int64_t>(chunk, 1);
    bytes.resize(at + static_cast<std::size_t>(want));
    const std::int64_t n = stream.Read(bytes.data() + at, want);
    bytes.resize(at + static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    if (n <= 0) break;
    chunk = std::min<std::int64_t>(kReadChunk, std::max<std::int64_t>(chunk, 4096));
  }
  return bytes;
}

bool ParseStructure(std::span<const std::uint8_t> bytes, int maxFrames,
                    std::int64_t maxMetadataBytes, TGifStructure& gif, TProgressRec& progress) {
  const std::size_t size = bytes.size();
  if (size < 3 || std::memcmp(bytes.data(), "GIF", 3) != 0) {
    return FailWith(progress, iosInvalid, "not a GIF file (no GIF signature)");
  }
  if (size < kHeaderSize) {
    return FailWith(progress, iosTruncated, "cut short in the GIF header");
  }
  const std::uint8_t* h = bytes.data();
  gif.version.assign(reinterpret_cast<const char*>(h), 6);
  gif.screenWidth = Get16(h + 6);
  gif.screenHeight = Get16(h + 8);
  gif.globalTable = (h[10] & 0x80) != 0;
  gif.globalBits = (h[10] & 7) + 1;
  gif.backgroundIndex = h[11];
  gif.aspect = h[12];
  std::size_t pos = kHeaderSize;
  if (gif.globalTable) {
    if (TableBytes(gif.globalBits) > size - pos) {
      return FailWith(progress, iosTruncated, "cut short in the global colour table");
    }
    ReadTable(bytes, pos, gif.globalBits, gif.global);
    pos += TableBytes(gif.globalBits);
  }

  std::int64_t metadataBytes = 0;
  TGraphicControl pending;
  std::size_t pendingStart = 0;
  while (pos < size) {
    const std::uint8_t introducer = bytes[pos++];
    if (introducer == kTrailer) {
      gif.end = pos;
      return true;
    }
    if (introducer == kExtensionIntroducer) {
      if (pos >= size) {
        gif.cut = true;
        break;
      }
      const std::size_t blockStart = pos - 1;
      const std::uint8_t label = bytes[pos++];
      int block = 0;
      bool netscape = false;
      pos = WalkSubBlocks(bytes, pos, gif.cut, [&](std::span<const std::uint8_t> data) {
        if (label == kGraphicControlLabel && block == 0 && data.size() >= 4) {
          if (!pending.present) pendingStart = blockStart;
          pending.present = true;
          pending.disposal = (data[0] >> 2) & 7;
          pending.transparent = (data[0] & 1) != 0;
          pending.delay = Get16(data.data() + 1);
          pending.transparentIndex = data[3];
        } else if (label == kCommentLabel) {
          metadataBytes += static_cast<std::int64_t>(data.size());
          if (maxMetadataBytes <= 0 || metadataBytes <= maxMetadataBytes) {
            gif.comments.emplace_back(reinterpret_cast<const char*>(data.data()), data.size());
          }
        } else if (label == kApplicationLabel) {
          if (block == 0) {
            netscape = data.size() == 11 && (std::memcmp(data.data(), "NETSCAPE2.0", 11) == 0 ||
                                             std::memcmp(data.data(), "ANIMEXTS1.0", 11) == 0);
          } else if (netscape && data.size() >= 3 && data[0] == 1) {
            gif.loopCount = Get16(data.data() + 1);
          }
        }
        ++block;
      });
      if (gif.cut) break;
      if (netscape) gif.loopBlocks.emplace_back(blockStart, pos - blockStart);
      continue;
    }
    if (introducer != kImageSeparator) continue;  // stray bytes between blocks

    if (9 > size - pos) {
      gif.cut = true;
      break;
    }
    TFrameRecord frame;
    frame.descriptor = pos - 1;
    const std::uint8_t* d = bytes.data() + pos;
    frame.left = Get16(d);
    frame.top = Get16(d + 2);
    frame.width = Get16(d + 4);
    frame.height = Get16(d + 6);
    frame.localTable = (d[8] & 0x80) != 0;
    frame.interlaced = (d[8] & 0x40) != 0;
    pos += 9;
    frame.tableBits = gif.globalTable ? gif.globalBits : 0;
    if (frame.localTable) {
      frame.tableBits = (d[8] & 7) + 1;
      if (TableBytes(frame.tableBits) > size - pos) {
        gif.cut = true;
        break;
      }
      frame.table = pos;
      pos += TableBytes(frame.tableBits);
    }
    if (pos >= size) {
      gif.cut = true;
      break;
    }
    frame.data = pos++;
    pos = WalkSubBlocks(bytes, pos, gif.cut, [](std::span<const std::uint8_t>) {});
    frame.dataComplete = !gif.cut;
    frame.end = pos;
    frame.start = pending.present ? pendingStart : frame.descriptor;
    frame.control = pending;
    pending = {};
    if (maxFrames > 0 && static_cast<int>(gif.frames.size()) >= maxFrames) {
      gif.framesCapped = true;
      break;
    }
    gif.frames.push_back(frame);
    if (gif.cut) break;
  }
  gif.end = pos;
  return true;
}

TColorTable FrameTable(std::span<const std::uint8_t> bytes, const TGifStructure& gif,
                       const TFrameRecord& frame) {
  if (frame.localTable) {
    TColorTable table;
    ReadTable(bytes, frame.table, frame.tableBits, table);
    return table;
  }
  if (gif.globalTable) return gif.global;
  // Without any table the indexes are taken as gray levels.
  TColorTable gray;
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    gray[static_cast<std::size_t>(i)] = TRGB{v, v, v};
  }
  return gray;
}

std::vector<std::uint8_t> JoinDataBlocks(std::span<const std::uint8_t> bytes,
                                         const TFrameRecord& frame) {
  std::vector<std::uint8_t> data;
  bool cut = false;
  WalkSubBlocks(bytes, frame.data + 1, cut, [&](std::span<const std::uint8_t> block) {
    data.insert(data.end(), block.begin(), block.end());
  });
  return data;
}

std::vector<int> StreamRowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  constexpr int kStart[] = {0, 4, 2, 1};
  constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  }
  return rows;
}

}  // namespace sw::gif
