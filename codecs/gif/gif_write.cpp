// Writing single-frame GIF files.

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "bitmap/sw_quantizer.h"
#include "codecs/gif/gif_codec.h"
#include "codecs/gif/gif_encode.h"
#include "codecs/gif/gif_lzw.h"

namespace sw {

namespace gif {

namespace {

// Adds up the absolute red, green and blue differences and keeps the smallest sum over the first
// count entries. That sum is at most 765, so the first entry always replaces the starting value;
// on a tie the lower index stays because the comparison is strict. A count of 0 gives index 0.
int NearestEntry(const std::vector<TRGB>& table, int count, TRGB c) {
  int best = 0;
  int bestDistance = 1 << 30;
  for (int i = 0; i < count; ++i) {
    const TRGB e = table[static_cast<std::size_t>(i)];
    const int d = std::abs(e.r - c.r) + std::abs(e.g - c.g) + std::abs(e.b - c.b);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// Alpha values of one row, 255 when the bitmap has none.
class TAlphaRows {
 public:
  // A separate alpha channel wins; only without one are the alpha bytes inside sw32RGB pixels
  // used. The object keeps a reference, so the bitmap must outlive it.
  explicit TAlphaRows(const TSWBitmap& bitmap) : fBitmap(bitmap) {
    fChannel = bitmap.GetAlphaChannelOpt();
    fInPixels = fChannel == nullptr && bitmap.PixelFormat() == sw32RGB;
  }
  bool Present() const { return fChannel != nullptr || fInPixels; }
  std::uint8_t At(int x, int y) const {
    if (fChannel != nullptr) return fChannel->ScanLine(y)[x];
    if (fInPixels) return reinterpret_cast<const TRGBA*>(fBitmap.ScanLine(y))[x].a;
    return 255;
  }

 private:
  const TSWBitmap& fBitmap;
  const TSWBitmap* fChannel = nullptr;
  bool fInPixels = false;
};

// The caller owns the copy and has to report the failure itself when the answer is null.
std::unique_ptr<TSWBitmap> CopyAs(const TSWBitmap& src, TSWPixelFormat pf) {
  auto copy = std::make_unique<TSWBitmap>();
  if (!copy->Allocate(src.Width(), src.Height(), pf)) return nullptr;
  CopyAndConvertFormat(src, *copy);
  return copy;
}

}  // namespace

// Turns the picture into one index byte per pixel, rows from top to bottom, plus a colour table.
// It must run before AppendGraphicControl, because it may switch on params.GIF_FlagTranspColor,
// which that routine writes out. On false the reason is already in the progress record.
bool EncodeFrame(const TSWBitmap& bitmap, TIOParams& params, TEncodedFrame& frame,
                 TProgressRec& progress) {
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  if (w <= 0 || h <= 0) return FailWith(progress, iosInvalid, "the picture is empty");
  // Both sides are later written as 16-bit fields, which cannot hold more.
  if (w > 65535 || h > 65535) {
    return FailWith(progress, iosUnsupported, "GIF pictures are at most 65535 pixels a side");
  }
  frame.width = w;
  frame.height = h;
  frame.bits = std::clamp(params.BitsPerSample, 1, 8);
  const TAlphaRows alpha(bitmap);
  const bool hasAlpha = alpha.Present();
  // From here on n is the number of table entries open to colours. With alpha the last entry is
  // set aside for transparent pixels: at 8 bits n becomes 255, so colours use 0 to 254 and index
  // 255 means transparent.
  int n = 1 << frame.bits;
  if (hasAlpha) {
    --n;
    params.GIF_FlagTranspColor = true;
  }
  // The table keeps its full power-of-two length even when n is smaller, since the file states its
  // size only through the bit count. Entries that nothing fills stay black.
  frame.table.assign(static_cast<std::size_t>(1) << frame.bits, TRGB{0, 0, 0});
  frame.indexes.assign(static_cast<std::size_t>(w) * h, 0);

  std::unique_ptr<TSWBitmap> copy;
  const TSWBitmap* source = &bitmap;
  std::optional<TSWQuantizer> quantizer;
  if (frame.bits == 1) {
    if (bitmap.PixelFormat() != sw1g) {
      copy = CopyAs(bitmap, sw1g);
      if (!copy) return ReportAllocationFailure(progress, w, h);
      source = copy.get();
    }
    frame.table[0] = TRGB{0, 0, 0};
    frame.table[1] = TRGB{255, 255, 255};
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = source->ScanLine(y);
      std::uint8_t* dst = frame.indexes.data() + static_cast<std::size_t>(y) * w;
      // Unpacks eight pixels per byte, the leftmost in the highest bit: x = 10 reads byte 1 and
      // shifts it right by 5.
      for (int x = 0; x < w; ++x) dst[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
  } else {
    if (bitmap.PixelFormat() != sw8p && bitmap.PixelFormat() != sw24RGB) {
      copy = CopyAs(bitmap, sw24RGB);
      if (!copy) return ReportAllocationFailure(progress, w, h);
      source = copy.get();
    }
    // The quantizer gets a span of only the first n entries, which keeps the entry reserved for
    // transparency out of its reach.
    quantizer.emplace(*source, false, n, std::span<TRGB>(frame.table.data(), n));
    // Palette indexes can be copied unchanged only if each fits the table and none can collide
    // with the transparent index, hence 8 bits, no alpha and at most n palette colours. The copy
    // relies on the table holding the palette in its own order.
    const bool direct =
        source->PixelFormat() == sw8p && frame.bits == 8 && !hasAlpha && source->PaletteUsed() <= n;
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = source->ScanLine(y);
      std::uint8_t* dst = frame.indexes.data() + static_cast<std::size_t>(y) * w;
      if (direct) {
        std::copy(row, row + w, dst);
      } else if (source->PixelFormat() == sw8p) {
        for (int x = 0; x < w; ++x) {
          dst[x] = static_cast<std::uint8_t>(quantizer->GetRGBIndex(source->Palette(row[x])));
        }
      } else {
        const auto* rgb = reinterpret_cast<const TRGB*>(row);
        for (int x = 0; x < w; ++x) {
          // The clamp keeps a colour pixel off index n, which would make it transparent when alpha
          // is present.
          dst[x] = static_cast<std::uint8_t>(std::clamp(quantizer->GetRGBIndex(rgb[x]), 0, n - 1));
        }
      }
    }
  }
  // GIF transparency is on or off, so every alpha below 255, even 254, makes the pixel fully
  // transparent. This runs after the colour pass because it overwrites indexes set there.
  if (hasAlpha) {
    for (int y = 0; y < h; ++y) {
      std::uint8_t* dst = frame.indexes.data() + static_cast<std::size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        if (alpha.At(x, y) != 255) dst[x] = static_cast<std::uint8_t>(n);
      }
    }
  }
  // For 24-bit sources the quantizer answers, so a given colour gets the same index here as it got
  // as a pixel. Otherwise the table is searched, again only up to n, to leave out the reserved
  // entry.
  auto indexOf = [&](TRGB c) {
    if (quantizer && source->PixelFormat() == sw24RGB) {
      return std::clamp(quantizer->GetRGBIndex(c), 0, n - 1);
    }
    return NearestEntry(frame.table, n, c);
  };
  frame.backgroundIndex = indexOf(params.GIF_Background);
  // Without alpha this index is worked out even if no transparency was asked for; the flag bit in
  // the graphic control block decides whether it counts.
  frame.transparentIndex = hasAlpha ? n : indexOf(params.GIF_TranspColor);
  return true;
}

void AppendTable(const std::vector<TRGB>& table, std::vector<std::uint8_t>& out) {
  for (const TRGB c : table) {
    out.push_back(c.r);
    out.push_back(c.g);
    out.push_back(c.b);
  }
}

// The block has four data bytes: packed flags, a two-byte delay and the transparent index, closed
// by a zero. GIF_Action is masked to three bits and sits above the transparency bit, so action 2
// with transparency gives 2 * 4 + 1 = 9.
void AppendGraphicControl(const TEncodedFrame& frame, const TIOParams& params,
                          std::vector<std::uint8_t>& out) {
  out.insert(out.end(), {kExtensionIntroducer, kGraphicControlLabel, 4});
  out.push_back(static_cast<std::uint8_t>((params.GIF_Action & 7) * 4 +
                                          (params.GIF_FlagTranspColor ? 1 : 0)));
  Put16(out, std::clamp(params.GIF_DelayTime, 0, 65535));
  out.push_back(static_cast<std::uint8_t>(frame.transparentIndex));
  out.push_back(0);
}

// With localTable the image carries its own colours and its flags hold the table size: 8 bits give
// 0x87, or 0xC7 when interlaced. Without it the image depends on a global table written earlier,
// as in GIFWriteStream.
void AppendImage(const TEncodedFrame& frame, const TIOParams& params, bool localTable,
                 std::vector<std::uint8_t>& out) {
  out.push_back(kImageSeparator);
  Put16(out, std::clamp(params.GIF_XPos, 0, 65535));
  Put16(out, std::clamp(params.GIF_YPos, 0, 65535));
  Put16(out, frame.width);
  Put16(out, frame.height);
  std::uint8_t flags = params.GIF_Interlaced ? 0x40 : 0;
  if (localTable) flags |= static_cast<std::uint8_t>(0x80 | (frame.bits - 1));
  out.push_back(flags);
  if (localTable) AppendTable(frame.table, out);
  if (!params.GIF_Interlaced) {
    LZWEncode(frame.indexes, frame.bits, out);
    return;
  }
  // The indexes are stored top to bottom, so for interlacing the rows are first gathered in the
  // order the stream needs and then compressed as one run.
  std::vector<std::uint8_t> ordered;
  ordered.reserve(frame.indexes.size());
  for (const int y : StreamRowOrder(frame.height, true)) {
    const auto* row = frame.indexes.data() + static_cast<std::size_t>(y) * frame.width;
    ordered.insert(ordered.end(), row, row + frame.width);
  }
  LZWEncode(ordered, frame.bits, out);
}

}  // namespace gif

using namespace gif;

// The whole file is built in memory and written with one call, so a failed encoding or an abort on
// the way leaves the stream untouched.
void GIFWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress) {
  if (!ProgressStep(Progress, 0)) return;
  TEncodedFrame frame;
  if (!EncodeFrame(Bitmap, IOParams, frame, Progress)) return;
  if (!ProgressStep(Progress, 30)) return;
  std::vector<std::uint8_t> out;
  std::string version = IOParams.GIF_Version;
  if (version != "GIF87a" && version != "GIF89a") version = "GIF89a";
  out.insert(out.end(), version.begin(), version.end());
  Put16(out, frame.width);
  Put16(out, frame.height);
  // The top bit announces the global table, and bits - 1 goes in twice, as colour resolution and
  // as table size: 8 bits give 0xF7, 4 bits give 0xB3.
  out.push_back(static_cast<std::uint8_t>(0x80 | (frame.bits - 1) << 4 | (frame.bits - 1)));
  out.push_back(static_cast<std::uint8_t>(frame.backgroundIndex));
  out.push_back(0);
  AppendTable(frame.table, out);
  AppendGraphicControl(frame, IOParams, out);
  if (!ProgressStep(Progress, 70)) return;
  AppendImage(frame, IOParams, false, out);
  out.insert(out.end(), {kExtensionIntroducer, kCommentLabel});
  for (const std::string& line : IOParams.GIF_Comments) {
    if (line.empty()) continue;  // a zero length would end the comment
    // The length is a single byte, so a longer line is cut: of 300 bytes the last 45 are dropped.
    const std::size_t length = std::min<std::size_t>(line.size(), 255);
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), line.begin(), line.begin() + static_cast<std::ptrdiff_t>(length));
  }
  // Ends the comment block, which is written even when there are no lines.
  out.push_back(0);
  out.push_back(kTrailer);
  if (!CheckedWrite(Stream, Progress, out.data(), static_cast<std::int64_t>(out.size()))) return;
  ProgressStep(Progress, 100);
}

}  // namespace sw
