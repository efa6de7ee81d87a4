// Editing the frames of a GIF file: insertion, removal and the loop count.

#include "bitmap/sw_globals.h"
#include "codecs/gif/gif_codec.h"
#include "codecs/gif/gif_encode.h"
#include "imageio/safe_file_writer.h"

namespace sw {

using namespace gif;

namespace {

// Offset just past the fixed 13-byte header and the global table, if there is one. With globalBits
// 2 the table holds 4 entries of 3 bytes, so the result is 13 + 12 = 25; without a table it is 13.
std::size_t GlobalTableEnd(const TGifStructure& gif) {
  return kHeaderSize + (gif.globalTable ? 3 * (std::size_t{1} << gif.globalBits) : 0);
}

std::size_t At(std::int64_t offset) {
  return static_cast<std::size_t>(offset);
}

// Where the trailer is (or would be): the end of the blocks.
std::size_t BlocksEnd(std::span<const std::uint8_t> bytes, const TGifStructure& gif) {
  // gif.end lies past the trailer when there is one and at the end of the bytes otherwise.
  // Stepping back over the trailer here lets each edit copy up to this point and push exactly one
  // trailer of its own.
  const std::size_t end = At(gif.end);
  if (end > 0 && end <= bytes.size() && bytes[end - 1] == kTrailer) return end - 1;
  return end;
}

// Copies the half-open range [from, to) onto the end of out. Nothing is checked here: from must
// not exceed to, and to must not exceed bytes.size().
void Append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes, std::size_t from,
            std::size_t to) {
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
             bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// Overwrites only bytes 3 to 5, the version after the three signature letters, so the length and
// all later offsets stay as they were.
void SetVersion89a(std::vector<std::uint8_t>& out) {
  if (out.size() < 6) return;
  out[3] = '8';
  out[4] = '9';
  out[5] = 'a';
}

// Parses a whole file that must be intact; false when it is no GIF or is cut.
bool ParseIntact(std::span<const std::uint8_t> bytes, TGifStructure& gif, TProgressRec& progress) {
  TSpanStream stream(bytes);
  TGifSource source(stream);
  if (!ParseStructure(source, SWGlobalSettings().MaxFrames(), 0, gif, progress)) return false;
  // The parse accepts a file that ends inside a block, but the edits copy whole ranges by the
  // recorded offsets, so a cut file is refused rather than rewritten.
  if (gif.cut) return FailWith(progress, iosTruncated, "the GIF file is cut short");
  return true;
}

// Turns an exception from opening or reading into false, so callers need only one failure path.
bool ReadFile(const std::string& fileName, std::vector<std::uint8_t>& bytes) {
  try {
    TFileStream file(fileName, fmOpenRead);
    bytes = ReadRemaining(file);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool ReplaceFile(const std::string& fileName, const std::vector<std::uint8_t>& bytes) {
  try {
    TSafeFileWriter writer(fileName);
    const std::int64_t n =
        writer.Stream().Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // A short write must not replace the original, so the writer is discarded; only a complete
    // write reaches Commit, whose result becomes the answer.
    if (n != static_cast<std::int64_t>(bytes.size())) {
      writer.Discard();
      return false;
    }
    return writer.Commit();
  } catch (const std::exception&) {
    return false;
  }
}

// The record keeps a pointer to aborting, so the caller's flag must outlive it; callers declare it
// as a local just before the call.
TProgressRec SilentProgress(std::atomic<bool>& aborting) {
  TProgressRec progress;
  progress.Aborting = &aborting;
  return progress;
}

}  // namespace

// Splices the encoded frame into a copy of the source bytes, in front of the frame now at the
// requested index. Nothing reaches Dest until parsing, the range check and encoding have all
// succeeded; failures go through Progress.
void GIFInsertFrame(TStream& Source, TStream& Dest, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress) {
  if (!ProgressStep(Progress, 0)) return;
  const std::vector<std::uint8_t> bytes = ReadRemaining(Source);
  TGifStructure gif;
  if (!ParseIntact(bytes, gif, Progress)) return;
  const int count = static_cast<int>(gif.frames.size());
  const int index = IOParams.GIF_ImageIndex();
  // An index equal to count is valid and appends after the last block. With 3 frames, 0 to 3 are
  // accepted.
  if (index < 0 || index > count) {
    FailWith(Progress, iosInvalid,
             "cannot insert frame " + std::to_string(index) + " in a file of " +
                 std::to_string(count) + " frames");
    return;
  }
  TEncodedFrame frame;
  if (!EncodeFrame(Bitmap, IOParams, frame, Progress)) return;
  // A frame's start includes its graphic control extension, so inserting there keeps that
  // extension attached to the old frame instead of letting it apply to the new one.
  const std::size_t at =
      index < count ? At(gif.frames[static_cast<std::size_t>(index)].start) : BlocksEnd(bytes, gif);
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size() + frame.indexes.size() + 1024);
  Append(out, bytes, 0, at);
  SetVersion89a(out);  // the graphic control block needs it
  AppendGraphicControl(frame, IOParams, out);
  AppendImage(frame, IOParams, true, out);
  // The rest is copied without the old trailer, because one is added next.
  Append(out, bytes, at, BlocksEnd(bytes, gif));
  out.push_back(kTrailer);
  if (!CheckedWrite(Dest, Progress, out.data(), static_cast<std::int64_t>(out.size()))) return;
  ProgressStep(Progress, 100);
}

// Rebuilds the file with a single looping block directly after the global table and drops the
// looping blocks it had. Returns false, with the file not replaced, if reading, parsing or writing
// fails.
bool GIFSetLoopCount(const std::string& FileName, int LoopCount) {
  std::vector<std::uint8_t> bytes;
  if (!ReadFile(FileName, bytes)) return false;
  std::atomic<bool> aborting{false};
  TProgressRec progress = SilentProgress(aborting);
  TGifStructure gif;
  if (!ParseIntact(bytes, gif, progress)) return false;
  const std::size_t tableEnd = GlobalTableEnd(gif);
  std::vector<std::uint8_t> out;
  // The new block takes 19 bytes: 3 to open it, 11 for the name, 2 for the sub-block's length and
  // id, 2 for the count and 1 terminator.
  out.reserve(bytes.size() + 19);
  Append(out, bytes, 0, tableEnd);
  SetVersion89a(out);
  out.insert(out.end(), {kExtensionIntroducer, kApplicationLabel, 11});
  out.insert(out.end(), {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'});
  out.insert(out.end(), {3, 1});
  // The count is stored in 16 bits, so out-of-range values are clamped instead of wrapping: -5
  // becomes 0 and 70000 becomes 65535.
  Put16(out, std::clamp(LoopCount, 0, 65535));
  out.push_back(0);
  std::size_t pos = tableEnd;
  // Copies the stretches between the old looping blocks and skips the blocks themselves. This
  // relies on loopBlocks being in file order and lying past the global table.
  for (const auto& [start, length] : gif.loopBlocks) {
    Append(out, bytes, pos, At(start));
    pos = At(start + length);
  }
  Append(out, bytes, pos, BlocksEnd(bytes, gif));
  out.push_back(kTrailer);
  return ReplaceFile(FileName, out);
}

// Cuts the bytes from the frame's start to its end, which takes its graphic control extension
// along. Returns the count after removal, or -1 on failure; with Save false the same count comes
// back and the file is not touched.
int GIFDeleteFrame(const std::string& FileName, int FrameIndex, bool Save) {
  std::vector<std::uint8_t> bytes;
  if (!ReadFile(FileName, bytes)) return -1;
  std::atomic<bool> aborting{false};
  TProgressRec progress = SilentProgress(aborting);
  TGifStructure gif;
  if (!ParseIntact(bytes, gif, progress)) return -1;
  const int count = static_cast<int>(gif.frames.size());
  if (FrameIndex < 0 || FrameIndex >= count) return -1;
  const TFrameRecord& frame = gif.frames[static_cast<std::size_t>(FrameIndex)];
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size());
  Append(out, bytes, 0, At(frame.start));
  Append(out, bytes, At(frame.end), BlocksEnd(bytes, gif));
  out.push_back(kTrailer);
  if (Save && !ReplaceFile(FileName, out)) return -1;
  return count - 1;
}

}  // namespace sw
