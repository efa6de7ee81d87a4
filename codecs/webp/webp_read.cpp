/*
 * Decodes the rest of a stream as a WebP picture into a bitmap. WebPReadStream loads the bytes and
 * hands them to a TWebPReader, whose Run parses the header, fills the parameters and collects the
 * metadata, then checks the frame index and the pixel limit before it decodes. Stills go step by
 * step through libwebp's incremental decoder, animations through its animation decoder from the
 * first frame to the chosen one. The reader holds only a span and references to its inputs, so the
 * data, bitmap, parameters and progress record must outlive it.
 */
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "bitmap/sw_globals.h"
#include "codecs/fieldlib/field_codec_util.h"
#include "codecs/webp/webp_codec.h"
#include "imageio/exif.h"
#include "platform/checked_size.h"

namespace sw {

namespace {

// The decoder is fed this much more data per step, so that progress and abort are polled.
constexpr std::size_t kFeedStep = std::size_t{256} * 1024;

// Suspended means that the incremental decoder still waits for bytes, so once the input is used up
// it counts as a truncated file. Codes without a case, such as a bitstream error, become
// iosInvalid.
TSWIOStatus StatusOf(VP8StatusCode code) {
  switch (code) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return iosOutOfMemory;
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return iosUnsupported;
    case VP8_STATUS_NOT_ENOUGH_DATA:
    case VP8_STATUS_SUSPENDED:
      return iosTruncated;
    case VP8_STATUS_USER_ABORT:
      return iosAborted;
    default:
      return iosInvalid;
  }
}

// FeedDecoder passes one code to both StatusOf and this function, so the two switches must agree
// on which codes mean a short file.
std::string ReasonOf(VP8StatusCode code) {
  switch (code) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "not enough memory to decode the WebP image";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "the WebP file uses a feature the decoder does not support";
    case VP8_STATUS_NOT_ENOUGH_DATA:
    case VP8_STATUS_SUSPENDED:
      return "the WebP file ends before its image data";
    case VP8_STATUS_INVALID_PARAM:
      return "the WebP decoder refused its parameters";
    default:
      return "the WebP data is corrupt";
  }
}

// With these deleters unique_ptr frees the libwebp objects on early returns and exceptions too.
struct TDemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct TIDecDeleter {
  void operator()(WebPIDecoder* d) const { WebPIDelete(d); }
};
struct TAnimDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// The bytes of a RIFF file as its header declares them; 0 when the header says nothing usable.
std::size_t DeclaredFileSize(std::span<const std::uint8_t> data) {
  if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0) return 0;
  // The size field is little-endian and leaves out the tag and itself, eight bytes together: a
  // field of 1000 means a file of 1008 bytes.
  const std::uint32_t riff =
      data[4] | (data[5] << 8) | (data[6] << 16) | (std::uint32_t{data[7]} << 24);
  return static_cast<std::size_t>(riff) + 8;
}

// A view of the chunk, not a copy, so ReadChunks uses it before it releases the iterator.
std::span<const std::uint8_t> ChunkBytes(const WebPChunkIterator& it) {
  return {it.chunk.bytes, it.chunk.size};
}

// The EXIF, ICC and XMP chunks, and the number of frames (1 for a still picture).
int ReadChunks(std::span<const std::uint8_t> data, TIOParams& params) {
  const WebPData wd{data.data(), data.size()};
  WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
  // The partial demuxer accepts a file that is cut short, so the chunks that did arrive can still
  // be read; the frame count then covers only the frames found. Without a demuxer the file counts
  // as one frame, and reporting an error is left to the decoding step.
  std::unique_ptr<WebPDemuxer, TDemuxDeleter> demux(WebPDemuxPartial(&wd, &state));
  if (!demux) return 1;
  WebPChunkIterator it;
  // The profile decides how the colours are read, so it is loaded whether or not GetMetaData is
  // set.
  if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &it)) {
    if (MetadataFits(it.chunk.size)) params.InputICCProfile.LoadFromBuffer(ChunkBytes(it));
    WebPDemuxReleaseChunkIterator(&it);
  }
  if (params.GetMetaData && WebPDemuxGetChunk(demux.get(), "EXIF", 1, &it)) {
    const auto block = ChunkBytes(it);
    // Some writers keep the prefix of the JPEG marker in the chunk.
    if (MetadataFits(block.size()) && !LoadEXIFFromAPP1(block, params))
      LoadEXIFFromTIFF(block, params);
    WebPDemuxReleaseChunkIterator(&it);
  }
  if (params.GetMetaData && WebPDemuxGetChunk(demux.get(), "XMP ", 1, &it)) {
    if (MetadataFits(it.chunk.size))
      params.XMP_Info.assign(reinterpret_cast<const char*>(it.chunk.bytes), it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
  }
  // A count of 0 is raised to 1, so that index 0 stays valid.
  return std::max<int>(1, static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT)));
}

class TWebPReader {
 public:
  TWebPReader(std::span<const std::uint8_t> data, TSWBitmap& bitmap, TIOParams& params,
              TProgressRec& progress)
      : fData(data),
        fBitmap(bitmap),
        fParams(params),
        fProgress(progress),
        fBox(RequestedBox(params)) {}

  void Run(bool paramsOnly);

 private:
  bool ReadStill();
  bool LossyDataCanHoldThePicture();
  bool ReadAnimationFrame(int index, int frameCount);
  // rowsDone is meaningful after a failure too: it tells the caller how many rows from the top
  // hold pixels.
  bool FeedDecoder(WebPIDecoder& decoder, int height, int& rowsDone);
  void DescribeFeatures();

  std::span<const std::uint8_t> fData;
  TSWBitmap& fBitmap;
  TIOParams& fParams;
  TProgressRec& fProgress;
  TSize fBox;
  WebPBitstreamFeatures fFeatures{};
};

// Needs fFeatures filled by WebPGetFeatures. Format 2 is libwebp's code for lossless, 1 is lossy
// and 0 is undefined or mixed. ReadStill later replaces the width and height with the reduced
// size, while the original size stays as set here.
void TWebPReader::DescribeFeatures() {
  fParams.SetOriginalWidth(fFeatures.width);
  fParams.SetOriginalHeight(fFeatures.height);
  fParams.SetWidth(fFeatures.width);
  fParams.SetHeight(fFeatures.height);
  fParams.BitsPerSample = 8;
  fParams.SamplesPerPixel = fFeatures.has_alpha ? 4 : 3;
  fParams.SetLossless(fFeatures.format == 2);
  fParams.ColorMap.clear();
}

void TWebPReader::Run(bool paramsOnly) {
  const VP8StatusCode code = WebPGetFeatures(fData.data(), fData.size(), &fFeatures);
  if (code != VP8_STATUS_OK) {
    FailWith(fProgress, StatusOf(code),
             code == VP8_STATUS_NOT_ENOUGH_DATA ? "the WebP file ends within its header"
                                                : "not a WebP file the decoder can read");
    return;
  }
  DescribeFeatures();
  // Runs before the paramsOnly return, so that a caller who wants only the parameters also gets
  // the metadata and the number of frames.
  const int frameCount = ReadChunks(fData, fParams);
  fParams.SetImageCount(frameCount);
  if (paramsOnly) return;

  // Frames count from 0: a file with 5 frames takes 0 to 4, a still picture only 0.
  const int index = fParams.ImageIndex();
  if (index < 0 || index >= frameCount) {
    FailWith(fProgress, iosInvalid,
             "the WebP file has no frame " + std::to_string(index) + " (it has " +
                 std::to_string(frameCount) + ")");
    return;
  }
  // The canvas is what the library allocates first, whatever the size asked for.
  if (!CheckPixelLimit(fProgress, fFeatures.width, fFeatures.height)) return;
  if (!fFeatures.has_animation && !LossyDataCanHoldThePicture()) return;
  const bool done = fFeatures.has_animation ? ReadAnimationFrame(index, frameCount) : ReadStill();
  // The bitmap is turned only when the read reports success; after a failure it keeps the
  // orientation of the file.
  if (done) ApplyOrientationIfAsked(fBitmap, fParams);
}

// A lossy key frame codes the prediction modes of every 16 x 16 macroblock with fixed
// probabilities, which costs more than a bit and a half each; a file with far fewer bytes than
// that is refused before the picture is allocated (lossless data have no such floor).
bool TWebPReader::LossyDataCanHoldThePicture() {
  if (fFeatures.format != 1) return true;
  // Both sides are rounded up to whole macroblocks: 17 x 16 pixels make 2 x 1 of them.
  const std::int64_t macroblocks =
      (std::int64_t{fFeatures.width} + 15) / 16 * ((std::int64_t{fFeatures.height} + 15) / 16);
  // Allows 64 macroblocks per byte, where a bit and a half each would allow about 5, so the test
  // is a loose one. A 16000 x 16000 picture has 1000 x 1000 macroblocks and needs at least 15625
  // bytes.
  if (static_cast<std::int64_t>(fData.size()) * 64 >= macroblocks) return true;
  const std::string size =
      std::to_string(fFeatures.width) + " x " + std::to_string(fFeatures.height);
  // A header that declares more bytes than arrived means a cut file; otherwise the picture size
  // does not match the data.
  if (DeclaredFileSize(fData) > fData.size())
    return FailWith(fProgress, iosTruncated,
                    "the WebP file ends long before the data of its " + size + " picture");
  return FailWith(fProgress, iosInvalid,
                  "a WebP file of " + std::to_string(fData.size()) + " bytes cannot hold a " +
                      size + " picture");
}

bool TWebPReader::FeedDecoder(WebPIDecoder& decoder, int height, int& rowsDone) {
  std::size_t fed = 0;
  VP8StatusCode code = VP8_STATUS_SUSPENDED;
  while (fed < fData.size() && code == VP8_STATUS_SUSPENDED) {
    // WebPIUpdate takes the data from the start each time with a growing length, so fed is a
    // total, not a step. A file of 600 KiB goes in as 256, 512 and then 600 KiB.
    fed = std::min(fData.size(), fed + kFeedStep);
    code = WebPIUpdate(&decoder, fData.data(), fed);
    int lastY = 0;
    // The answer is null until rows are ready, and rowsDone then keeps its value. lastY counts the
    // finished rows from the top.
    if (WebPIDecGetRGB(&decoder, &lastY, nullptr, nullptr, nullptr) != nullptr) rowsDone = lastY;
    // With 300 of 600 rows done this reports 50. A stop leaves rowsDone as it is, so ReadStill
    // still keeps those rows.
    if (!ProgressStep(fProgress, static_cast<int>(MulDiv64(rowsDone, 100, std::max(height, 1)))))
      return false;
  }
  if (code == VP8_STATUS_OK) {
    rowsDone = height;
    return true;
  }
  if (code == VP8_STATUS_SUSPENDED) {
    // Without a single row there is no picture to keep, so this is a plain failure; with some
    // rows, ReportTruncated decides the result.
    if (rowsDone == 0) return FailWith(fProgress, iosTruncated, ReasonOf(code));
    return ReportTruncated(fProgress, rowsDone, height);
  }
  return FailWith(fProgress, StatusOf(code), ReasonOf(code));
}

bool TWebPReader::ReadStill() {
  const TSize size = ReducedLoadSize(fBox, fFeatures.width, fFeatures.height);
  const bool alpha = fFeatures.has_alpha != 0;
  if (!fBitmap.Allocate(size.cx, size.cy, sw24RGB))
    return ReportAllocationFailure(fProgress, size.cx, size.cy);
  fParams.SetWidth(size.cx);
  fParams.SetHeight(size.cy);

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config))
    return FailWith(fProgress, iosUnsupported, "libwebp version mismatch");
  // Scaling is switched on only when the size differs, and the decoder then delivers rows of the
  // reduced size; size.cy is therefore the height to count against.
  if (size.cx != fFeatures.width || size.cy != fFeatures.height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = size.cx;
    config.options.scaled_height = size.cy;
  }
  // Opaque pictures go straight into the bitmap's rows when they are one block (stored bottom
  // row first, hence the flip); the others through a buffer of blue, green, red, alpha rows.
  const std::uint8_t* block = fBitmap.PixelBlock();
  const bool direct = !alpha && block != nullptr;
  std::vector<std::uint8_t> buffer;
  const int channels = alpha ? 4 : 3;
  // Direct rows use the bitmap's own row length. Buffer rows are packed: a width of 101 gives 303
  // bytes, or 404 with alpha.
  const std::int64_t stride = direct ? fBitmap.RowLen() : std::int64_t{size.cx} * channels;
  if (!direct) {
    try {
      buffer.resize(static_cast<std::size_t>(stride * size.cy));
    } catch (const std::bad_alloc&) {
      return ReportAllocationFailure(fProgress, size.cx, size.cy);
    }
  }
  config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
  // External memory makes libwebp write into the block given here and never free it; the bitmap or
  // the buffer stays the owner.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = direct ? const_cast<std::uint8_t*>(block) : buffer.data();
  config.output.u.RGBA.stride = static_cast<int>(stride);
  config.output.u.RGBA.size = static_cast<std::size_t>(stride * size.cy);
  config.options.flip = direct ? 1 : 0;

  // Created without data, which FeedDecoder supplies. The decoder keeps a pointer to the options
  // in config, so config must live until the decoder is deleted.
  std::unique_ptr<WebPIDecoder, TIDecDeleter> decoder(WebPIDecode(nullptr, 0, &config));
  if (!decoder) return FailWith(fProgress, iosOutOfMemory, ReasonOf(VP8_STATUS_OUT_OF_MEMORY));
  int rows = 0;
  const bool whole = FeedDecoder(*decoder, size.cy, rows);
  decoder.reset();
  if (!direct) {
    // Only finished rows are copied, and this happens after a failure or a stop as well.
    for (int y = 0; y < rows; ++y) {
      const std::uint8_t* in = buffer.data() + y * stride;
      if (alpha)
        StoreBGRARows(fBitmap, in, stride, y, 1);
      else
        std::memcpy(fBitmap.ScanLine(y), in, static_cast<std::size_t>(size.cx) * 3);
    }
  }
  // Applies to both paths: rows the decoder did not reach would otherwise show whatever the memory
  // held.
  if (rows < size.cy) WhitenRowsFrom(fBitmap, rows);
  return whole;
}

bool TWebPReader::ReadAnimationFrame(int index, int frameCount) {
  const int maxFrames = SWGlobalSettings().MaxFrames();
  // A limit of 0 or less means no limit.
  if (maxFrames > 0 && frameCount > maxFrames)
    return FailWith(fProgress, iosOverLimit,
                    "the WebP file has " + std::to_string(frameCount) +
                        " frames, more than the limit of " + std::to_string(maxFrames));
  // WebPAnimDecoderNew answers a cut file with a bare null, so a short file is detected first and
  // gets its own reason.
  const std::size_t declared = DeclaredFileSize(fData);
  if (declared > fData.size())
    return FailWith(fProgress, iosTruncated, ReasonOf(VP8_STATUS_NOT_ENOUGH_DATA));

  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options))
    return FailWith(fProgress, iosUnsupported, "libwebp version mismatch");
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  const WebPData wd{fData.data(), fData.size()};
  std::unique_ptr<WebPAnimDecoder, TAnimDeleter> decoder(WebPAnimDecoderNew(&wd, &options));
  if (!decoder) return FailWith(fProgress, iosInvalid, "the animated WebP file is corrupt");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info))
    return FailWith(fProgress, iosInvalid, "the animated WebP file is corrupt");
  const int width = static_cast<int>(info.canvas_width);
  const int height = static_cast<int>(info.canvas_height);

  // The decoder owns the canvas and reuses it for the next frame, so the pixels must be copied out
  // before the decoder is deleted.
  std::uint8_t* canvas = nullptr;
  // A frame may cover only part of the canvas and blend with what is there, so the earlier frames
  // are decoded as well: index 3 takes four frames and reports 25, 50, 75 and 100.
  for (int frame = 0; frame <= index; ++frame) {
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
      return FailWith(fProgress, iosInvalid,
                      "frame " + std::to_string(frame) + " of the animated WebP file is corrupt");
    if (!ProgressStep(fProgress, static_cast<int>(MulDiv64(frame + 1, 100, index + 1))))
      return false;
  }
  // Allocated after the frames are decoded, so a corrupt frame leaves the bitmap untouched. fBox
  // plays no part here: the bitmap gets the full canvas size.
  if (!fBitmap.Allocate(width, height, sw24RGB))
    return ReportAllocationFailure(fProgress, width, height);
  StoreBGRARows(fBitmap, canvas, std::int64_t{width} * 4, 0, height);
  return true;
}

}  // namespace

void WebPReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                    bool ParamsOnly) {
  const auto data = ReadRestOfStream(Stream, Progress, "WebP");
  if (!data) return;
  // Exceptions end here, since the reader must not raise. bad_alloc is caught ahead of its base
  // std::exception, or a lack of memory would be reported as invalid data.
  try {
    TWebPReader(*data, Bitmap, IOParams, Progress).Run(ParamsOnly);
  } catch (const std::bad_alloc&) {
    FailWith(Progress, iosOutOfMemory, "not enough memory to decode the WebP image");
  } catch (const std::exception& e) {
    FailWith(Progress, iosInvalid, e.what());
  }
}

}  // namespace sw
