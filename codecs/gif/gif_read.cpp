// Reading one frame of a GIF file.

#include <algorithm>
#include <cstring>
#include <string>

#include "bitmap/sw_globals.h"
#include "codecs/gif/gif_codec.h"
#include "codecs/gif/gif_frame.h"
#include "codecs/gif/gif_lzw.h"
#include "platform/checked_size.h"

namespace sw {

namespace gif {

namespace {

// The most pixels one byte of LZW data can give (a 12-bit code stands for at most 4096 pixels),
// and the frame size allowed whatever the data: a frame claiming more than its data could hold
// is refused before its buffer is allocated.
constexpr std::int64_t kPixelsPerDataByte = 4096;
// Frames up to 16,777,216 pixels skip the check against the data size. A 5000 x 5000 frame
// (25,000,000 pixels) is above that and needs at least 6104 bytes of image data.
constexpr std::int64_t kPixelsAlwaysAllowed = std::int64_t{1} << 24;
// A colour frame this wide or high needs this much data after it.
constexpr int kHugeSide = 65000;
constexpr std::int64_t kHugeSideMinBytes = 2000;

}  // namespace

// Takes everything from the frame record and its table, without decoding pixels, so it also serves
// reads that want parameters only. The index is not checked here; ReadSelected does that first.
void FillFrameParams(TGifSource& bytes, const TGifStructure& gif, int index, TIOParams& params) {
  const TFrameRecord& f = gif.frames[static_cast<std::size_t>(index)];
  const TColorTable table = FrameTable(bytes, gif, f);
  const int bits = std::clamp(f.tableBits, 1, 8);
  // Filled in even when the frame has no transparency; GIF_FlagTranspColor tells whether the
  // colour counts.
  params.GIF_TranspColor = table[static_cast<std::size_t>(f.control.transparentIndex)];
  params.GIF_XPos = f.left;
  params.GIF_YPos = f.top;
  params.SetWidth(f.width);
  params.SetHeight(f.height);
  params.SetOriginalWidth(f.width);
  params.SetOriginalHeight(f.height);
  params.GIF_DelayTime = f.control.delay;
  params.GIF_FlagTranspColor = f.control.present && f.control.transparent;
  params.GIF_Interlaced = f.interlaced;
  // Only the low two bits of the disposal are kept, so 5 is reported as 1.
  params.GIF_Action =
      static_cast<TSWGIFAction>(f.control.present ? f.control.disposal & 3 : ioGIF_None);
  // A frame without a local or global table is described as 8 bits, matching DecodeFrame, and its
  // colour map then has 256 entries.
  params.BitsPerSample = f.tableBits > 0 ? bits : 8;
  params.SamplesPerPixel = 1;
  params.ColorMap.assign(table.begin(), table.begin() + (1 << params.BitsPerSample));
}

// Checks the frame's size and code size before allocating, then decodes in stream order and
// records which stream row holds each bitmap row. The index must already be valid.
bool DecodeFrame(TGifSource& bytes, const TGifStructure& gif, int index, TDecodedFrame& frame,
                 TProgressRec& progress) {
  const TFrameRecord& f = gif.frames[static_cast<std::size_t>(index)];
  frame.width = f.width;
  frame.height = f.height;
  frame.bits = f.tableBits > 0 ? std::clamp(f.tableBits, 1, 8) : 8;
  frame.table = FrameTable(bytes, gif, f);
  frame.transparent = f.control.present && f.control.transparent;
  frame.transparentIndex = f.control.transparentIndex;
  const std::string size = std::to_string(f.width) + " x " + std::to_string(f.height);
  if (f.width == 0 || f.height == 0) {
    return FailWith(progress, iosInvalid, "frame " + std::to_string(index) + " has no pixels");
  }
  if (!CheckPixelLimit(progress, f.width, f.height)) return false;

  std::uint8_t codeSize = 0;
  // If the byte is not there, codeSize keeps its 0 and the check below refuses the frame, so the
  // result of the read needs no test of its own.
  bytes.Byte(f.data, codeSize);
  const int minCodeSize = codeSize;
  if (!ValidMinCodeSize(minCodeSize)) {
    return FailWith(progress, iosInvalid,
                    "LZW minimum code size " + std::to_string(minCodeSize) + " is not 2..9");
  }
  std::vector<std::uint8_t> data = JoinDataBlocks(bytes, f);
  const std::int64_t pixels = std::int64_t{f.width} * f.height;
  // If the product overflows, the data is plentiful, and falling back to pixels makes the
  // comparison below pass.
  const std::int64_t justified =
      CheckedMul(static_cast<std::int64_t>(data.size()), kPixelsPerDataByte).value_or(pixels);
  if (pixels > kPixelsAlwaysAllowed && pixels > justified) {
    return FailWith(progress, iosInvalid,
                    "a frame of " + size + " pixels cannot come from " +
                        std::to_string(data.size()) + " bytes of image data");
  }
  // Counts everything from the code-size byte to the reported end of the stream, not just this
  // frame's data. One-bit frames are exempt from the test that uses it.
  const std::int64_t after = bytes.Size() - f.data;
  if (frame.bits > 1 && (f.width > kHugeSide || f.height > kHugeSide) &&
      after < kHugeSideMinBytes) {
    return FailWith(progress, iosInvalid, "a frame of " + size + " pixels with too little data");
  }
  try {
    // The buffer is left uninitialised to avoid clearing a large area, so readers must stay within
    // decoded, as DecodedInRow lets them.
    frame.pixels = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(pixels));
    frame.pixelCount = static_cast<std::size_t>(pixels);
  } catch (const std::bad_alloc&) {
    return ReportAllocationFailure(progress, f.width, f.height);
  }
  const std::vector<int> order = StreamRowOrder(f.height, f.interlaced);
  frame.streamLineOfRow.assign(static_cast<std::size_t>(f.height), 0);
  // Inverts the order, from stream row to bitmap row, so that rows can be looked up top to bottom.
  // In an interlaced frame of height 8 the stream's second row is bitmap row 4, so
  // streamLineOfRow[4] is 1.
  for (int k = 0; k < f.height; ++k) frame.streamLineOfRow[static_cast<std::size_t>(order[k])] = k;

  const TLZWResult result =
      LZWDecode(data, minCodeSize, std::span<std::uint8_t>(frame.pixels.get(), frame.pixelCount));
  frame.decoded = result.Pixels;
  if (result.Stop == TLZWStop::Complete) return true;
  // Missing data, an early end code and a bad code all end here: the pixels so far are kept, and
  // the number of complete rows is reported. The answer stays true so that the caller still builds
  // a picture.
  ReportTruncated(progress, result.Pixels / f.width, f.height);
  return true;
}

TSWPixelFormat FramePixelFormat(const TDecodedFrame& frame, bool nativePixelFormat) {
  // A black and white table gives sw1g whether or not native formats were asked for.
  if (frame.BlackAndWhite()) return sw1g;
  return nativePixelFormat ? sw8p : sw24RGB;
}

namespace {

// The palette entry nearest to white, for the pixels a cut frame never received.
std::uint8_t WhitestIndex(const TDecodedFrame& frame) {
  int best = 0;
  // Starting below zero makes entry 0 win even in an all-black table; among equally bright entries
  // the first is kept.
  int bestSum = -1;
  for (int i = 0; i < (1 << frame.bits); ++i) {
    const TRGB c = frame.table[static_cast<std::size_t>(i)];
    const int sum = c.r + c.g + c.b;
    if (sum > bestSum) {
      bestSum = sum;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

}  // namespace

// Converts the rows to the chosen pixel format, fills whatever was not decoded with white, and
// then builds the mask in a second pass. The mask is left null when transparency is ignored, not
// declared, or not used by a decoded pixel.
bool BuildFrameBitmap(const TDecodedFrame& frame, bool nativePixelFormat, bool ignoreTransparency,
                      TSWBitmap& bitmap, std::unique_ptr<TSWMask>& mask, TProgressRec& progress) {
  const int w = frame.width;
  const int h = frame.height;
  const TSWPixelFormat pf = FramePixelFormat(frame, nativePixelFormat);
  if (!bitmap.Allocate(w, h, pf)) return ReportAllocationFailure(progress, w, h);
  if (pf == sw8p) {
    // All 256 entries are set, although only 1 << bits count as used, so an index beyond the
    // frame's table still has a defined colour.
    for (int i = 0; i < 256; ++i) bitmap.SetPalette(i, frame.table[static_cast<std::size_t>(i)]);
    bitmap.SetPaletteUsed(1 << frame.bits);
  }
  const std::uint8_t white = WhitestIndex(frame);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = frame.Row(y);
    // In a cut interlaced frame the missing pixels are scattered over the height. With width 10,
    // height 8 and 25 pixels decoded, rows 0 and 4 are complete, row 2 has 5 pixels and the others
    // have none.
    const int decoded = frame.DecodedInRow(y);
    std::uint8_t* dst = bitmap.ScanLine(y);
    switch (pf) {
      case sw1g: {
        // The loop only sets bits, so the row has to start at zero.
        std::memset(dst, 0, static_cast<std::size_t>(bitmap.RowLen()));
        for (int x = 0; x < w; ++x) {
          const bool one = x < decoded ? (src[x] & 1) != 0 : true;
          // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
          if (one) dst[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
        }
        break;
      }
      case sw8p:
        std::memcpy(dst, src, static_cast<std::size_t>(decoded));
        // An indexed row cannot hold white directly, so the rest of it gets the palette entry
        // closest to white.
        std::memset(dst + decoded, white, static_cast<std::size_t>(w - decoded));
        break;
      default: {
        auto* rgb = reinterpret_cast<TRGB*>(dst);
        // The table has 256 entries, so any index byte stays inside it; those past the frame's own
        // table give the padding colour.
        for (int x = 0; x < decoded; ++x) rgb[x] = frame.table[src[x]];
        std::fill(rgb + decoded, rgb + w, TRGB{255, 255, 255});
      }
    }
  }
  mask.reset();
  if (ignoreTransparency || !frame.transparent) return true;
  auto alpha = std::make_unique<TSWMask>();
  if (!alpha->Allocate(w, h, 8)) return ReportAllocationFailure(progress, w, h);
  bool any = false;
  const auto key = static_cast<std::uint8_t>(frame.transparentIndex);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = frame.Row(y);
    const int decoded = frame.DecodedInRow(y);
    std::uint8_t* dst = alpha->ScanLine(y);
    for (int x = 0; x < w; ++x) {
      // Pixels that never arrived count as opaque, so the white fill shows. Testing x first also
      // keeps uninitialised bytes from being read.
      const bool clear = x < decoded && src[x] == key;
      dst[x] = clear ? 0 : 255;
      any |= clear;
    }
  }
  // A frame that declares a transparent index but never uses it gets no mask, which spares callers
  // a fully opaque one.
  if (any) mask = std::move(alpha);
  return true;
}

void FillFileParams(const TGifStructure& gif, TIOParams& params) {
  params.GIF_Version = gif.version;
  params.GIF_WinWidth = gif.screenWidth;
  params.GIF_WinHeight = gif.screenHeight;
  params.GIF_Ratio = gif.aspect;
  params.UpdateDpi(dpiResetToDefault);
  params.SamplesPerPixel = 1;
  // The background is an index into the global table, so without that table the field is left as
  // it was.
  if (gif.globalTable) {
    params.GIF_Background = gif.global[static_cast<std::size_t>(gif.backgroundIndex)];
  }
  params.GIF_Comments = gif.comments;
  params.GIF_LoopCount = gif.loopCount;
}

// Fills the file's fields before checking the index, so they are available even when the requested
// frame does not exist. With infoOnly it stops after the frame's parameters and leaves bitmap and
// mask alone.
bool ReadSelected(TGifSource& bytes, const TGifStructure& gif, int index, TSWBitmap& bitmap,
                  bool ignoreTransparency, std::unique_ptr<TSWMask>& mask, bool infoOnly,
                  TProgressRec& progress, TIOParams& params) {
  FillFileParams(gif, params);
  const int count = static_cast<int>(gif.frames.size());
  if (index < 0 || index >= count) {
    // The reason depends on why the frame is missing: frames beyond the cap were not recorded, a
    // cut file may have lost exactly the next frame, and any other index is simply invalid.
    if (gif.framesCapped && index >= count) {
      return FailWith(progress, iosOverLimit,
                      "frame " + std::to_string(index) + " is past the limit of " +
                          std::to_string(count) + " frames");
    }
    if (gif.cut && index == count) {
      return FailWith(progress, iosTruncated,
                      "cut short before frame " + std::to_string(index) + " was complete");
    }
    return FailWith(progress, iosInvalid,
                    "there is no frame " + std::to_string(index) + " (the file has " +
                        std::to_string(count) + ")");
  }
  if (!ProgressStep(progress, 30)) return false;
  FillFrameParams(bytes, gif, index, params);
  if (infoOnly) return true;
  TDecodedFrame frame;
  if (!DecodeFrame(bytes, gif, index, frame, progress)) return false;
  ProgressStep(progress, 70);
  return BuildFrameBitmap(frame, params.NativePixelFormat, ignoreTransparency, bitmap, mask,
                          progress);
}

}  // namespace gif

using namespace gif;

// Parses the structure, reads the frame that IOParams selects and leaves the stream just past the
// GIF data. Failures are reported through Progress, and FrameCount stays 0 if the parse fails.
void GIFReadStream(TStream& Stream, TSWBitmap& Bitmap, int& FrameCount, bool IgnoreTransparency,
                   std::unique_ptr<TSWMask>& Mask, bool InfoOnly, TProgressRec& Progress,
                   TIOParams& IOParams) {
  FrameCount = 0;
  Mask.reset();
  if (!ProgressStep(Progress, 0)) return;
  TGifSource bytes(Stream);
  TGifStructure gif;
  const TSWGlobalSettings& settings = SWGlobalSettings();
  const bool parsed =
      ParseStructure(bytes, settings.MaxFrames(), settings.MaxMetadataBytes(), gif, Progress);
  if (parsed) {
    // Set before the frame is read, so the caller learns the count even when the selected frame
    // fails.
    FrameCount = static_cast<int>(gif.frames.size());
    IOParams.SetImageCount(FrameCount);
    if (ReadSelected(bytes, gif, IOParams.GIF_ImageIndex(), Bitmap, IgnoreTransparency, Mask,
                     InfoOnly, Progress, IOParams) &&
        !IsAborting(Progress)) {
      ProgressStep(Progress, 100);
    }
  }
  // The source reads ahead through its window, so the stream's own position says nothing about
  // where the GIF ends. It is set from the parsed end, whether or not the frame could be read.
  Stream.SetPosition(bytes.Start() + gif.end);
}

// Wraps GIFReadStream for callers that want transparency inside the bitmap: a mask, if one was
// made, is turned into the alpha channel. Without a mask the bitmap gets no alpha channel here.
void GIFReadImage(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                  bool ParamsOnly) {
  std::unique_ptr<TSWMask> mask;
  int frames = 0;
  GIFReadStream(Stream, Bitmap, frames, false, mask, ParamsOnly, Progress, IOParams);
  if (!mask || ParamsOnly) return;
  auto alpha = std::make_unique<TSWBitmap>();
  alpha->CopyFromTSWMask(*mask);
  Bitmap.ReplaceAlphaChannel(std::move(alpha));
}

// Counts by parsing the blocks, without decoding any pixels. The result cannot exceed the
// configured frame limit, and a failed parse or an exception gives 0.
int GIFCountImages(TStream& Stream) {
  try {
    TGifSource bytes(Stream);
    TGifStructure gif;
    std::atomic<bool> aborting{false};
    TProgressRec silent;
    silent.Aborting = &aborting;
    const bool parsed = ParseStructure(bytes, SWGlobalSettings().MaxFrames(), 0, gif, silent);
    // Puts the stream back where it was, even after a failed parse, so the caller can go on to
    // read the image from the same place.
    Stream.SetPosition(bytes.Start());
    return parsed ? static_cast<int>(gif.frames.size()) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace sw
