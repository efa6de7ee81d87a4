/*
 * Reads the block structure of a GIF without decoding pixels. A windowed source turns offsets
 * counted from the stream's starting position into bytes, and the parser walks the blocks once,
 * recording for each frame where its descriptor, colour table and data lie. The table lookup and
 * the joining of data blocks go back to those offsets later, so they need a source over the same
 * bytes, started at the same position. A file that breaks off after its header and global table
 * still parses, marked as cut, with the frames found so far.
 */
#include "codecs/gif/gif_format.h"

#include <algorithm>
#include <cstring>

#include "platform/checked_size.h"

namespace sw::gif {

namespace {

// The chunk bounds the reads that follow the first one in ReadRemaining; the window bounds what
// TGifSource buffers at a time.
constexpr std::int64_t kReadChunk = std::int64_t{1} << 20;
constexpr std::int64_t kWindow = std::int64_t{1} << 16;

// Walks a chain of data sub-blocks from pos, calling onBlock(offset, length) for each; answers
// the offset after the zero-length block, or where the bytes ended (cut set).
template <typename OnBlock>
std::int64_t WalkSubBlocks(TGifSource& bytes, std::int64_t pos, bool& cut, OnBlock&& onBlock) {
  // Testing only the last byte of a block tells whether the whole block is there. If it is not,
  // the block is not reported and the returned offset stays just after its length byte.
  std::uint8_t length = 0;
  while (bytes.Byte(pos, length)) {
    ++pos;
    if (length == 0) return pos;
    std::uint8_t last = 0;
    if (!bytes.Byte(pos + length - 1, last)) break;
    onBlock(pos, static_cast<int>(length));
    pos += length;
  }
  cut = true;
  return pos;
}

// The table is blackened first, so entries past 2^bits, or the whole table after a failed read,
// are defined. With bits at most 8, the 768 bytes hold the largest table.
bool ReadTable(TGifSource& bytes, std::int64_t at, int bits, TColorTable& table) {
  table.fill(TRGB{0, 0, 0});
  std::uint8_t rgb[768];
  const std::size_t n = std::size_t{1} << bits;
  if (!bytes.Read(at, static_cast<std::int64_t>(3 * n), rgb)) return false;
  for (std::size_t i = 0; i < n; ++i) {
    // The file stores red, green, blue, while TRGB is filled blue first.
    table[i] = TRGB{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]};
  }
  return true;
}

// Three bytes per entry: 3 bits mean 8 colours and 24 bytes.
std::int64_t TableBytes(int bits) {
  return 3 * (std::int64_t{1} << bits);
}

}  // namespace

std::vector<std::uint8_t> ReadRemaining(TStream& stream) {
  // The size the stream reports comes first; a stream that grows or tells less is read on in
  // chunks until it ends.
  std::int64_t chunk = std::clamp<std::int64_t>(stream.Remaining(), 0, kReadChunk * 1024);
  std::vector<std::uint8_t> bytes;
  for (;;) {
    const std::size_t at = bytes.size();
    // At least one byte is asked for even when the stream reports nothing left, because only an
    // empty read ends the loop.
    const std::int64_t want = std::max<std::int64_t>(chunk, 1);
    bytes.resize(at + static_cast<std::size_t>(want));
    const std::int64_t n = stream.Read(bytes.data() + at, want);
    // Cuts the buffer back to what arrived; a negative result counts as nothing.
    bytes.resize(at + static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    if (n <= 0) break;
    chunk = std::min<std::int64_t>(kReadChunk, std::max<std::int64_t>(chunk, 4096));
  }
  return bytes;
}

TGifSource::TGifSource(TStream& stream) : fStream(stream) {
  fStart = stream.Position();
  fSize = std::max<std::int64_t>(stream.Size() - fStart, 0);
  // A small file gets a window of its own size, and an empty one still gets one byte.
  fWindow.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(fSize, 1, kWindow)));
}

bool TGifSource::Fill(std::int64_t pos) {
  // Emptied first, so that a failed fill leaves no old bytes that Read would take as valid.
  fWindowLength = 0;
  if (pos < 0 || pos >= fSize) return false;
  fStream.SetPosition(fStart + pos);
  std::int64_t got = 0;
  const std::int64_t want = std::min(static_cast<std::int64_t>(fWindow.size()), fSize - pos);
  while (got < want) {
    const std::int64_t n = fStream.Read(fWindow.data() + got, want - got);
    if (n <= 0) break;
    got += n;
  }
  fWindowStart = pos;
  fWindowLength = got;
  if (got == 0) fSize = pos;  // the stream ended before its reported size
  return got > 0;
}

bool TGifSource::Read(std::int64_t pos, std::int64_t count, std::uint8_t* dst) {
  if (count <= 0) return true;
  // Comparing with what is left, instead of adding pos and count, avoids overflow. A request
  // reaching past the end fails before a byte is copied.
  if (pos < 0 || count > fSize - pos) return false;
  // A request larger than the window goes straight to the destination and leaves the window's
  // contents and bounds as they are.
  if (count > static_cast<std::int64_t>(fWindow.size())) {
    fStream.SetPosition(fStart + pos);
    std::int64_t got = 0;
    while (got < count) {
      const std::int64_t n = fStream.Read(dst + got, count - got);
      if (n <= 0) return false;
      got += n;
    }
    return true;
  }
  while (count > 0) {
    // A request may straddle the window's end: the part inside is copied, then the window is
    // refilled at the new position. A short fill only means more rounds.
    if (pos < fWindowStart || pos >= fWindowStart + fWindowLength) {
      if (!Fill(pos)) return false;
    }
    const std::int64_t n = std::min(count, fWindowStart + fWindowLength - pos);
    std::memcpy(dst, fWindow.data() + (pos - fWindowStart), static_cast<std::size_t>(n));
    dst += n;
    pos += n;
    count -= n;
  }
  return true;
}

bool ParseStructure(TGifSource& bytes, int maxFrames, std::int64_t maxMetadataBytes,
                    TGifStructure& gif, TProgressRec& progress) {
  std::uint8_t h[kHeaderSize] = {};
  std::int64_t present = 0;
  while (present < kHeaderSize && bytes.Byte(present, h[present])) ++present;
  // Fewer than three bytes cannot show the signature, so that is an invalid file; a signature with
  // an incomplete header is a truncated one.
  if (present < 3 || std::memcmp(h, "GIF", 3) != 0) {
    return FailWith(progress, iosInvalid, "not a GIF file (no GIF signature)");
  }
  if (present < kHeaderSize) {
    return FailWith(progress, iosTruncated, "cut short in the GIF header");
  }
  gif.version.assign(reinterpret_cast<const char*>(h), 6);
  gif.screenWidth = Get16(h + 6);
  gif.screenHeight = Get16(h + 8);
  gif.globalTable = (h[10] & 0x80) != 0;
  // The low three bits hold the size less one: a packed byte of 0xF7 means a global table of 8
  // bits, so 256 entries and 768 bytes.
  gif.globalBits = (h[10] & 7) + 1;
  gif.backgroundIndex = h[11];
  gif.aspect = h[12];
  std::int64_t pos = kHeaderSize;
  if (gif.globalTable) {
    if (!ReadTable(bytes, pos, gif.globalBits, gif.global)) {
      return FailWith(progress, iosTruncated, "cut short in the global colour table");
    }
    pos += TableBytes(gif.globalBits);
  }

  std::int64_t metadataBytes = 0;
  // A graphic control block precedes the image it describes, so its values wait here until the
  // next image descriptor takes them.
  TGraphicControl pending;
  std::int64_t pendingStart = 0;
  std::uint8_t introducer = 0;
  std::uint8_t block[256];
  while (bytes.Byte(pos, introducer)) {
    ++pos;
    if (introducer == kTrailer) {
      gif.end = pos;
      return true;
    }
    if (introducer == kExtensionIntroducer) {
      const std::int64_t blockStart = pos - 1;
      std::uint8_t label = 0;
      if (!bytes.Byte(pos, label)) {
        gif.cut = true;
        break;
      }
      ++pos;
      int index = 0;
      bool netscape = false;
      // The index counts sub-blocks within this extension. An application block names itself in
      // the first, and only a looping one has its later sub-blocks read; other labels are stepped
      // over.
      pos = WalkSubBlocks(bytes, pos, gif.cut, [&](std::int64_t at, int length) {
        const bool wanted = label == kGraphicControlLabel || label == kCommentLabel ||
                            (label == kApplicationLabel && (index == 0 || netscape));
        if (wanted && bytes.Read(at, length, block)) {
          const std::span<const std::uint8_t> data(block, static_cast<std::size_t>(length));
          if (label == kGraphicControlLabel && index == 0 && data.size() >= 4) {
            // When several control blocks precede one image, the last one's values win, but the
            // frame's range starts at the first, so it covers them all.
            if (!pending.present) pendingStart = blockStart;
            pending.present = true;
            // A packed byte of 0x09 gives disposal 2 and the transparent flag set.
            pending.disposal = (data[0] >> 2) & 7;
            pending.transparent = (data[0] & 1) != 0;
            pending.delay = Get16(data.data() + 1);
            pending.transparentIndex = data[3];
          } else if (label == kCommentLabel) {
            // Counted even when the comment is dropped, so once the limit is passed no later
            // sub-block is kept either. Each sub-block becomes an entry of its own.
            metadataBytes += length;
            if (maxMetadataBytes <= 0 || metadataBytes <= maxMetadataBytes) {
              gif.comments.emplace_back(reinterpret_cast<const char*>(data.data()), data.size());
            }
          } else if (label == kApplicationLabel) {
            if (index == 0) {
              netscape = data.size() == 11 && (std::memcmp(data.data(), "NETSCAPE2.0", 11) == 0 ||
                                               std::memcmp(data.data(), "ANIMEXTS1.0", 11) == 0);
            } else if (netscape && data.size() >= 3 && data[0] == 1) {
              gif.loopCount = Get16(data.data() + 1);
            }
          }
        }
        ++index;
      });
      // Checked before the loop block is recorded, so the list holds only whole extensions, from
      // introducer to terminator.
      if (gif.cut) break;
      if (netscape) gif.loopBlocks.emplace_back(blockStart, pos - blockStart);
      continue;
    }
    if (introducer != kImageSeparator) continue;  // stray bytes between blocks

    std::uint8_t d[9];
    if (!bytes.Read(pos, 9, d)) {
      gif.cut = true;
      break;
    }
    TFrameRecord frame;
    frame.descriptor = pos - 1;
    frame.left = Get16(d);
    frame.top = Get16(d + 2);
    frame.width = Get16(d + 4);
    frame.height = Get16(d + 6);
    frame.localTable = (d[8] & 0x80) != 0;
    frame.interlaced = (d[8] & 0x40) != 0;
    pos += 9;
    // Zero bits mean that the frame has no table at all; FrameTable then falls back to gray.
    frame.tableBits = gif.globalTable ? gif.globalBits : 0;
    if (frame.localTable) {
      frame.tableBits = (d[8] & 7) + 1;
      std::uint8_t last = 0;
      if (!bytes.Byte(pos + TableBytes(frame.tableBits) - 1, last)) {
        gif.cut = true;
        break;
      }
      frame.table = pos;
      pos += TableBytes(frame.tableBits);
    }
    std::uint8_t codeSize = 0;
    if (!bytes.Byte(pos, codeSize)) {
      gif.cut = true;
      break;
    }
    // The data offset is that of the code size byte; the sub-blocks start one byte later.
    frame.data = pos++;
    pos = WalkSubBlocks(bytes, pos, gif.cut, [](std::int64_t, int) {});
    // A frame whose data broke off is still recorded, so its decoded rows can be shown. One cut in
    // its descriptor, table or code size is not.
    frame.dataComplete = !gif.cut;
    frame.end = pos;
    frame.start = pending.present ? pendingStart : frame.descriptor;
    frame.control = pending;
    // Cleared so that the next frame does not inherit this one's transparency, delay or disposal.
    pending = {};
    // Tested after the walk, so the capped flag is set only when a further frame really exists,
    // not when the file holds exactly the maximum.
    if (maxFrames > 0 && static_cast<int>(gif.frames.size()) >= maxFrames) {
      gif.framesCapped = true;
      break;
    }
    gif.frames.push_back(frame);
    if (gif.cut) break;
  }
  // Reached without a trailer: the end is where the walk stopped, and the result is still true.
  // Callers tell a damaged file by the cut flag.
  gif.end = pos;
  return true;
}

TColorTable FrameTable(TGifSource& bytes, const TGifStructure& gif, const TFrameRecord& frame) {
  if (frame.localTable) {
    TColorTable table;
    // A local table that can no longer be read comes back black, since ReadTable clears it before
    // reading.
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

std::vector<std::uint8_t> JoinDataBlocks(TGifSource& bytes, const TFrameRecord& frame) {
  std::vector<std::uint8_t> data;
  // The parse walked these blocks: their size is known to within the file.
  data.reserve(static_cast<std::size_t>(std::max<std::int64_t>(frame.end - frame.data, 0)));
  // The flag is local because the parse has already recorded whether the data is complete.
  bool cut = false;
  WalkSubBlocks(bytes, frame.data + 1, cut, [&](std::int64_t at, int length) {
    const std::size_t size = data.size();
    data.resize(size + static_cast<std::size_t>(length));
    // A block that cannot be read is taken off again, so no zero filler gets into the compressed
    // data.
    if (!bytes.Read(at, length, data.data() + size)) data.resize(size);
  });
  return data;
}

// Entry i is the picture row that the i-th row of the data belongs to. Each row occurs once in
// either order.
std::vector<int> StreamRowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  constexpr int kStart[] = {0, 4, 2, 1};
  constexpr int kStep[] = {8, 8, 4, 2};
  // Four passes fill the gaps: for a height of 10 the order is 0, 8, then 4, then 2, 6, then 1, 3,
  // 5, 7, 9. In a low picture a pass may add no rows.
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  }
  return rows;
}

}  // namespace sw::gif
