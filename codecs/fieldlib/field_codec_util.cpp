/*
 * Shared steps around decoders that work on memory buffers. On the way in, the rest of the stream
 * is gathered into one vector and a reduced size is worked out from the requested box. Decoded
 * rows are then split into a 24-bit bitmap and its alpha channel, rows that never arrived are
 * whitened, and the picture is turned upright last, when its size may still change. On the way
 * out, a bitmap is packed into a buffer without padding.
 */
#include "codecs/fieldlib/field_codec_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_globals.h"
#include "imageio/exif_orientation.h"

namespace sw {

std::optional<std::vector<std::uint8_t>> ReadRestOfStream(TStream& stream, TProgressRec& progress,
                                                          std::string_view format) {
  try {
    // A negative remainder counts as zero, so a stream already at its end gives an empty vector,
    // which is a success and not nullopt.
    const std::int64_t left = std::max<std::int64_t>(0, stream.Remaining());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(left));
    std::int64_t got = 0;
    // A read may return fewer bytes than asked for, so reading goes on until the count is met or a
    // read gives nothing.
    while (got < left) {
      const std::int64_t n = stream.Read(bytes.data() + got, left - got);
      if (n <= 0) break;
      got += n;
    }
    // A stream that ends early is no failure here: the vector shrinks to what arrived, and the
    // caller sees only a shorter file.
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
  } catch (const std::bad_alloc&) {
    FailWith(progress, iosOutOfMemory,
             "not enough memory to hold the " + std::string(format) + " file");
  } catch (const std::exception& e) {
    FailWith(progress, iosIOError, std::string("cannot read: ") + e.what());
  }
  return std::nullopt;
}

TSize RequestedBox(const TIOParams& params) {
  if (params.LoadToWidth <= 0 || params.LoadToHeight <= 0) return {};
  return {params.LoadToWidth, params.LoadToHeight};
}

TSize ReducedLoadSize(TSize box, int width, int height) {
  if (box.cx <= 0 || box.cy <= 0 || width <= 0 || height <= 0) return {width, height};
  // The tighter side decides: a 400 x 300 picture in a 100 x 100 box gives min(0.25, 0.33) = 0.25,
  // so 100 x 75.
  const double factor =
      std::min(static_cast<double>(box.cx) / width, static_cast<double>(box.cy) / height);
  if (factor >= 1.0) return {width, height};
  // The lower bound matters for thin pictures: 1000 x 2 at factor 0.1 would round to a height of
  // 0, and becomes 100 x 1.
  const int w = std::clamp(static_cast<int>(std::lround(width * factor)), 1, width);
  const int h = std::clamp(static_cast<int>(std::lround(height * factor)), 1, height);
  return {w, h};
}

void WhitenRowsFrom(TSWBitmap& bitmap, int from) {
  const auto bytes = static_cast<std::size_t>(bitmap.RowLen());
  // A negative start means the whole picture; a start at or past the height leaves it untouched.
  for (int y = std::max(from, 0); y < bitmap.Height(); ++y)
    std::memset(bitmap.ScanLine(y), 255, bytes);
  if (TSWBitmap* alpha = bitmap.GetAlphaChannelOpt()) {
    const auto alphaBytes = static_cast<std::size_t>(alpha->RowLen());
    for (int y = std::max(from, 0); y < alpha->Height(); ++y)
      std::memset(alpha->ScanLine(y), 255, alphaBytes);
  }
}

void StoreBGRARows(TSWBitmap& bitmap, const std::uint8_t* bgra, std::int64_t stride, int firstRow,
                   int rowCount) {
  TSWBitmap* alpha = bitmap.GetAlphaChannel();
  if (alpha != nullptr) alpha->SetFull(false);
  const int width = bitmap.Width();
  for (int r = 0; r < rowCount; ++r) {
    // The source pointer stands at the first row to store, not at the top of the picture, so only
    // the destination adds firstRow.
    const std::uint8_t* in = bgra + r * stride;
    std::uint8_t* out = bitmap.ScanLine(firstRow + r);
    std::uint8_t* a = alpha != nullptr ? alpha->ScanLine(firstRow + r) : nullptr;
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      if (a != nullptr) a[x] = in[3];
    }
  }
}

void ApplyOrientationIfAsked(TSWBitmap& bitmap, TIOParams& params) {
  const int orientation = params.EXIF_Orientation();
  if (!params.EnableAdjustOrientation() || orientation < 2 || orientation > 8 || bitmap.IsEmpty())
    return;
  // When the turn fails, the parameters keep the old orientation and size, which still describe
  // the bitmap.
  if (!ApplyEXIFOrientation(bitmap, orientation)) return;
  // With the orientation at 1, a second call returns early instead of turning the picture again.
  // The size is read back because some orientations swap width and height.
  params.SetEXIF_Orientation(1);
  params.SetWidth(bitmap.Width());
  params.SetHeight(bitmap.Height());
}

std::vector<std::uint8_t> TopDownBGR(TSWBitmap& bitmap, bool withAlpha) {
  const int width = bitmap.Width();
  const int channels = withAlpha ? 4 : 3;
  // Converting the width first makes the whole product a size_t, so a large picture does not
  // overflow int.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * channels * bitmap.Height());
  TSWBitmap* alpha = withAlpha ? bitmap.GetAlphaChannel() : nullptr;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* in = bitmap.ScanLine(y);
    std::uint8_t* o = out.data() + static_cast<std::size_t>(y) * width * channels;
    if (!withAlpha) {
      std::memcpy(o, in, static_cast<std::size_t>(width) * 3);
      continue;
    }
    const std::uint8_t* a = alpha->ScanLine(y);
    for (int x = 0; x < width; ++x, in += 3, o += 4) {
      o[0] = in[0];
      o[1] = in[1];
      o[2] = in[2];
      o[3] = a[x];
    }
  }
  return out;
}

void ForRowBands(int rows, std::int64_t pixels, const std::function<void(int, int)>& work) {
  constexpr std::int64_t kPixelsPerThread = 1 << 20;
  const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // One band per full 2^20 pixels, at most 8 or the hardware's thread count: 12,000,000 pixels
  // give 11, cut to 4 on four hardware threads. Below 2^21 pixels everything stays on the calling
  // thread.
  const int bands = static_cast<int>(
      std::clamp<std::int64_t>(pixels / kPixelsPerThread, 1, std::min(hardware, 8)));
  if (bands <= 1 || rows < bands) {
    work(0, rows);
    return;
  }
  std::vector<std::thread> threads;
  // Each band starts where the one before ends: 10 rows in 4 bands are 0-2, 2-5, 5-7 and 7-10, the
  // end excluded. The bands run at the same time, so work must not write to anything they share.
  try {
    for (int b = 1; b < bands; ++b)
      threads.emplace_back(work, static_cast<int>(std::int64_t{rows} * b / bands),
                           static_cast<int>(std::int64_t{rows} * (b + 1) / bands));
  } catch (const std::system_error&) {
    // No more threads: this one does the rest.
    const int done =
        static_cast<int>(std::int64_t{rows} * (static_cast<int>(threads.size()) + 1) / bands);
    // Started threads hold the bands from 1 up, so the rest begins after them: with one of three
    // started for those 10 rows, done is 10 * 2 / 4 = 5.
    work(done, rows);
  }
  work(0, rows / bands);
  for (std::thread& t : threads) t.join();
}

bool MetadataFits(std::size_t bytes) {
  const std::int64_t limit = SWGlobalSettings().MaxMetadataBytes();
  // A limit of zero or less means no limit.
  return limit <= 0 || static_cast<std::int64_t>(bytes) <= limit;
}

}  // namespace sw
