// ICOWriteStream: one image per listed size, each resampled from the bitmap and stored as a
// bitmap with its AND mask or as a PNG stream, behind the header and directory. ICOWriteFrames:
// one image per frame, at the frame's own size and depth.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bitmap/sw_globals.h"
#include "bitmap/sw_quantizer.h"
#include "codecs/ico/ico_codec.h"
#include "codecs/ico/ico_format.h"
#include "codecs/png/png_codec.h"
#include "imageio/safe_file_writer.h"
#include "platform/checked_size.h"

namespace sw {

namespace {

using namespace ico;
using Bytes = std::vector<std::uint8_t>;

constexpr int kMaxSide = 256;

struct TPlan {
  TSize size;
  int bitCount = 0;  // as listed: 0 takes the bitmap's depth fields
};

struct TStored {
  Bytes data;
  int width = 0;
  int height = 0;
  int bits = 0;
  bool png = false;
};

bool HasTransparency(const TSWBitmap& bitmap) {
  const TSWBitmap* alpha = bitmap.GetAlphaChannelOpt();
  if (alpha == nullptr) return false;
  for (int y = 0; y < alpha->Height(); ++y) {
    const std::uint8_t* row = alpha->ScanLine(y);
    for (int x = 0; x < alpha->Width(); ++x) {
      if (row[x] != 255) return true;
    }
  }
  return false;
}

// The sizes listed, or, when none is, one at the bitmap's size fitted into 256 x 256 (an icon
// without images shows nothing anywhere), deep enough to keep the picture and its alpha.
std::vector<TPlan> PlanImages(const TSWBitmap& bitmap, const TIOParams& params) {
  std::vector<TPlan> plans;
  for (int i = 0; i < kIOICOEntries; ++i) {
    const TSize s = params.ICO_Sizes[static_cast<std::size_t>(i)];
    if (s.cx <= 0) break;
    plans.push_back({s, params.ICO_BitCount[static_cast<std::size_t>(i)]});
  }
  if (!plans.empty()) return plans;
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  const double scale = std::min(1.0, static_cast<double>(kMaxSide) / std::max(w, h));
  const TSize fitted{std::max(1, static_cast<int>(std::lround(w * scale))),
                     std::max(1, static_cast<int>(std::lround(h * scale)))};
  const int bits = bitmap.PixelFormat() == sw1g ? 1 : HasTransparency(bitmap) ? 32 : 24;
  plans.push_back({fitted, bits});
  return plans;
}

// Bits per pixel of a listed bit count (0: the depth fields).
int StoredBits(int listed, const TIOParams& params) {
  switch (listed) {
    case 0: {
      const int bits = params.BitsPerSample * params.SamplesPerPixel;
      return bits == 1 || bits == 4 || bits == 8 || bits == 32 ? bits : 24;
    }
    case 1:
    case 4:
    case 8:
    case 32:
      return listed;
    default:
      return 24;
  }
}

// How an image is stored as a bitmap. The single-image writer keeps palette entry 0 for the
// pixels that are not opaque; frames give every pixel its quantizer index and list the size of
// 24-bit data too.
struct TDibRules {
  bool reserveClearEntry = true;
  bool list24BitSize = false;
  int dpiX = 0;
  int dpiY = 0;
};

// The pixel format the bitmap rows are taken from at a depth.
TSWPixelFormat FormatFor(const TSWBitmap& bitmap, int bits) {
  if (bits == 1) return sw1g;
  if (bits <= 8 && bitmap.PixelFormat() == sw8p && bitmap.PaletteUsed() <= (1 << bits)) return sw8p;
  return sw24RGB;
}

// The palette and indices of a 4- or 8-bit image: the bitmap's own of an sw8p picture that
// fits, else the quantizer's colours (after entry 0, black, when it is kept for transparent
// pixels).
template <typename Opaque>
std::array<TRGB, 256> Indices(const TSWBitmap& frame, int bits, const TDibRules& rules,
                              Opaque opaque, std::vector<std::uint8_t>& indices) {
  const int w = frame.Width();
  const int h = frame.Height();
  const int entries = 1 << bits;
  std::array<TRGB, 256> palette{};
  indices.assign(static_cast<std::size_t>(w) * h, 0);
  if (frame.PixelFormat() == sw8p) {
    for (int i = 0; i < frame.PaletteUsed(); ++i)
      palette[static_cast<std::size_t>(i)] = frame.Palette(i);
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* src = frame.ScanLine(y);
      std::copy_n(src, w, indices.begin() + static_cast<std::ptrdiff_t>(y) * w);
    }
    return palette;
  }
  const int first = rules.reserveClearEntry ? 1 : 0;
  std::vector<TRGB> colors(static_cast<std::size_t>(entries - first));
  const TSWQuantizer quantizer(frame, false, entries - first, colors);
  std::copy(colors.begin(), colors.end(), palette.begin() + first);
  for (int y = 0; y < h; ++y) {
    const auto* rgb = reinterpret_cast<const TRGB*>(frame.ScanLine(y));
    std::uint8_t* dst = indices.data() + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const bool clear = rules.reserveClearEntry && !opaque(x, y);
      dst[x] = clear ? 0 : static_cast<std::uint8_t>(quantizer.GetRGBIndex(rgb[x]) + first);
    }
  }
  return palette;
}

// The 40-byte header, the palette, the XOR rows and the AND mask, all bottom-up, of a bitmap
// in FormatFor(frame, bits).
void StoreDib(const TSWBitmap& frame, int bits, const TDibRules& rules, Bytes& out) {
  const int w = frame.Width();
  const int h = frame.Height();
  const std::int64_t stride = (std::int64_t{w} * bits + 31) / 32 * 4;
  const std::int64_t andStride = (std::int64_t{w} + 31) / 32 * 4;
  const TSWBitmap* alpha = frame.GetAlphaChannelOpt();
  auto opaque = [&](int x, int y) { return alpha == nullptr || alpha->ScanLine(y)[x] == 255; };

  std::int64_t imageSize = 0;
  if (bits <= 8) imageSize = h * stride + std::int64_t{w} * h / 8;
  if (bits == 24 && rules.list24BitSize) imageSize = h * stride;
  Put32(out, kDibHeaderSize);
  Put32(out, static_cast<std::uint32_t>(w));
  Put32(out, static_cast<std::uint32_t>(h * 2));
  Put16(out, 1);
  Put16(out, static_cast<std::uint32_t>(bits));
  Put32(out, 0);
  Put32(out, static_cast<std::uint32_t>(imageSize));
  auto ppm = [](int dpi) { return static_cast<std::uint32_t>(std::lround(dpi / 2.54 * 100)); };
  Put32(out, ppm(rules.dpiX));
  Put32(out, ppm(rules.dpiY));
  Put32(out, 0);
  Put32(out, 0);

  std::vector<std::uint8_t> indices;  // one a pixel, top row first, for 4 and 8 bits
  if (bits == 1) {
    for (std::uint8_t v : {0, 0, 0, 0, 255, 255, 255, 0}) out.push_back(v);
  } else if (bits <= 8) {
    const std::array<TRGB, 256> palette = Indices(frame, bits, rules, opaque, indices);
    for (int i = 0; i < (1 << bits); ++i) {
      const TRGB c = palette[static_cast<std::size_t>(i)];
      for (std::uint8_t v : {c.b, c.g, c.r, std::uint8_t{0}}) out.push_back(v);
    }
  }

  std::vector<std::uint8_t> row(static_cast<std::size_t>(stride));
  for (int y = h - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), 0);
    const std::uint8_t* src = frame.ScanLine(y);
    const auto* rgb = reinterpret_cast<const TRGB*>(src);
    switch (bits) {
      case 1:
        std::copy_n(src, (w + 7) / 8, row.begin());
        if (w % 8 != 0) row[static_cast<std::size_t>(w / 8)] &= std::uint8_t(0xFF00 >> (w % 8));
        break;
      case 4:
      case 8: {
        const std::uint8_t* idx = indices.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
          if (bits == 8) {
            row[static_cast<std::size_t>(x)] = idx[x];
          } else {
            row[static_cast<std::size_t>(x / 2)] |=
                static_cast<std::uint8_t>(idx[x] << (x % 2 ? 0 : 4));
          }
        }
        break;
      }
      case 24:
        for (int x = 0; x < w; ++x) {
          row[3 * static_cast<std::size_t>(x)] = rgb[x].b;
          row[3 * static_cast<std::size_t>(x) + 1] = rgb[x].g;
          row[3 * static_cast<std::size_t>(x) + 2] = rgb[x].r;
        }
        break;
      default: {
        const std::uint8_t* a = alpha != nullptr ? alpha->ScanLine(y) : nullptr;
        for (int x = 0; x < w; ++x) {
          std::uint8_t* p = row.data() + 4 * static_cast<std::size_t>(x);
          p[0] = rgb[x].b;
          p[1] = rgb[x].g;
          p[2] = rgb[x].r;
          p[3] = a != nullptr ? a[x] : 255;
        }
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }

  std::vector<std::uint8_t> andRow(static_cast<std::size_t>(andStride));
  for (int y = h - 1; y >= 0; --y) {
    std::fill(andRow.begin(), andRow.end(), 0);
    for (int x = 0; x < w; ++x) {
      if (!opaque(x, y)) andRow[static_cast<std::size_t>(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
    }
    out.insert(out.end(), andRow.begin(), andRow.end());
  }
}

// The bytes StoreDib gives, or nothing when they could not be counted in a directory entry.
std::optional<std::int64_t> DibBytes(int w, int h, int bits) {
  const std::int64_t stride = (std::int64_t{w} * bits + 31) / 32 * 4;
  const std::int64_t andStride = (std::int64_t{w} + 31) / 32 * 4;
  const std::int64_t palette = bits <= 8 ? 4 << bits : 0;
  const auto rows = CheckedMul(stride + andStride, h);
  if (!rows) return std::nullopt;
  return CheckedAdd(*rows, kDibHeaderSize + palette);
}

// The header and directory. Frames write a side of 256 or more as 0 in both bytes, so that
// readers take the size from the bitmap header; the single-image writer its low 8 bits.
Bytes Directory(const std::vector<TStored>& images, bool zeroLargeSides) {
  Bytes file;
  Put16(file, 0);
  Put16(file, kIconType);
  Put16(file, static_cast<std::uint32_t>(images.size()));
  std::uint32_t offset = kHeaderSize + kEntrySize * static_cast<std::uint32_t>(images.size());
  for (const TStored& s : images) {
    const bool direct = s.bits > 8;
    const bool large = zeroLargeSides && (s.width >= kMaxSide || s.height >= kMaxSide);
    file.push_back(large ? 0 : static_cast<std::uint8_t>(s.width & 0xFF));
    file.push_back(large ? 0 : static_cast<std::uint8_t>(s.height & 0xFF));
    file.push_back(direct ? 0 : static_cast<std::uint8_t>(std::min(1 << s.bits, 255)));
    file.push_back(0);
    // A PNG image names its real depth, so that readers choosing by depth see it.
    Put16(file, direct || s.png ? 1 : 0);
    Put16(file, direct || s.png ? static_cast<std::uint32_t>(s.bits) : 0);
    Put32(file, static_cast<std::uint32_t>(s.data.size()));
    Put32(file, offset);
    offset += static_cast<std::uint32_t>(s.data.size());
  }
  return file;
}

bool WriteIcon(TStream& stream, TProgressRec& progress, const std::vector<TStored>& images,
               bool zeroLargeSides) {
  const Bytes directory = Directory(images, zeroLargeSides);
  if (!CheckedWrite(stream, progress, directory.data(),
                    static_cast<std::int64_t>(directory.size())))
    return false;
  for (const TStored& s : images) {
    if (!CheckedWrite(stream, progress, s.data.data(), static_cast<std::int64_t>(s.data.size())))
      return false;
  }
  return ProgressStep(progress, 100);
}

class TICOWriter {
 public:
  TICOWriter(TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress)
      : fStream(stream), fBitmap(bitmap), fParams(params), fProgress(progress) {}

  void Run() {
    if (fBitmap.PixelFormat() != sw24RGB) {
      fParams.BitsPerSample = 1;
      fParams.SamplesPerPixel = 1;
    }
    const std::vector<TPlan> plans = PlanImages(fBitmap, fParams);
    std::vector<TStored> images;
    const int count = static_cast<int>(plans.size());
    for (int i = 0; i < count; ++i) {
      if (!ProgressStep(fProgress, i * 100 / count)) return;
      TStored stored;
      if (!Store(plans[static_cast<std::size_t>(i)], stored)) return;
      images.push_back(std::move(stored));
    }
    WriteIcon(fStream, fProgress, images, false);
  }

 private:
  std::unique_ptr<TSWBitmap> Frame(TSize size) const {
    auto frame = std::make_unique<TSWBitmap>(fBitmap);
    if (frame->Width() != size.cx || frame->Height() != size.cy) {
      const TResampleFilter filter =
          frame->PixelFormat() == sw1g ? rfNone : SWGlobalSettings().DefaultResampleFilter();
      frame->Resample(size.cx, size.cy, filter);
    }
    return frame;
  }

  bool Store(const TPlan& plan, TStored& stored) {
    std::unique_ptr<TSWBitmap> frame = Frame(plan.size);
    stored.bits = StoredBits(plan.bitCount, fParams);
    stored.width = frame->Width();
    stored.height = frame->Height();
    if (fParams.ICO_Format == swifPNG) return StorePng(*frame, stored);
    const TSWPixelFormat format = FormatFor(*frame, stored.bits);
    if (frame->PixelFormat() != format) frame->SetPixelFormat(format);
    StoreDib(*frame, stored.bits, TDibRules{true, false, fParams.DpiX(), fParams.DpiY()},
             stored.data);
    return true;
  }

  bool StorePng(TSWBitmap& frame, TStored& stored) {
    TIOParams params;
    params.Assign(fParams);
    params.BitsPerSample = stored.bits >= 24 ? 8 : stored.bits;
    params.SamplesPerPixel = stored.bits == 32 ? 4 : stored.bits == 24 ? 3 : 1;
    if (stored.bits == 24) frame.RemoveAlphaChannel(false);
    if (stored.bits == 1 && frame.PixelFormat() != sw1g) frame.SetPixelFormat(sw1g);
    TMemoryStream out;
    TProgressRec sub = fProgress;
    PNGWriteStream(out, frame, params, sub);
    if (IsAborting(fProgress)) return false;
    stored.data = out.TakeBytes();
    stored.png = true;
    return true;
  }

  TStream& fStream;
  TSWBitmap& fBitmap;
  TIOParams& fParams;
  TProgressRec& fProgress;
};

bool HasPartialAlpha(const TSWBitmap& bitmap) {
  const TSWBitmap* alpha = bitmap.GetAlphaChannelOpt();
  if (alpha == nullptr) return false;
  for (int y = 0; y < alpha->Height(); ++y) {
    const std::uint8_t* row = alpha->ScanLine(y);
    for (int x = 0; x < alpha->Width(); ++x) {
      if (row[x] != 0 && row[x] != 255) return true;
    }
  }
  return false;
}

// A bilevel frame is stored at 1 bit and a frame with graded alpha at 32, so that neither
// loses what it holds; the depth fields choose for the rest. Frames of formats other than
// sw24RGB and sw8p are taken as sw24RGB.
int FrameBits(const TSWBitmap& bitmap, const TIOParams& params) {
  if (bitmap.PixelFormat() == sw1g) return 1;
  if (bitmap.PixelFormat() != sw8p && HasPartialAlpha(bitmap)) return 32;
  return StoredBits(0, params);
}

void WriteFrames(TStream& stream, std::span<const TICOFrame> frames, TProgressRec& progress) {
  if (frames.empty()) {
    FailWith(progress, iosInvalid, "no frames to write");
    return;
  }
  if (frames.size() > 0xFFFF) {
    FailWith(progress, iosOverLimit,
             std::to_string(frames.size()) + " frames, at most 65535 fit in one icon");
    return;
  }
  const int count = static_cast<int>(frames.size());
  std::int64_t fileSize = kHeaderSize + std::int64_t{kEntrySize} * count;
  std::vector<TStored> images;
  for (int i = 0; i < count; ++i) {
    if (!ProgressStep(progress, i * 100 / count)) return;
    const TICOFrame& f = frames[static_cast<std::size_t>(i)];
    TStored stored;
    stored.width = f.Bitmap.Width();
    stored.height = f.Bitmap.Height();
    if (stored.width <= 0 || stored.height <= 0) {
      FailWith(progress, iosInvalid, "frame " + std::to_string(i + 1) + " is empty");
      return;
    }
    stored.bits = FrameBits(f.Bitmap, f.Params);
    const auto bytes = DibBytes(stored.width, stored.height, stored.bits);
    const auto total = bytes ? CheckedAdd(fileSize, *bytes) : std::nullopt;
    if (!total || *total > std::int64_t{0xFFFFFFFF}) {
      FailWith(progress, iosOverLimit, "the frames need more than the 4 GiB an icon can hold");
      return;
    }
    fileSize = *total;
    std::unique_ptr<TSWBitmap> converted;
    const TSWBitmap* frame = &f.Bitmap;
    const TSWPixelFormat format = FormatFor(f.Bitmap, stored.bits);
    if (f.Bitmap.PixelFormat() != format) {
      converted = std::make_unique<TSWBitmap>(f.Bitmap);
      converted->SetPixelFormat(format);
      frame = converted.get();
    }
    stored.data.reserve(static_cast<std::size_t>(*bytes));
    StoreDib(*frame, stored.bits, TDibRules{false, true, f.Params.DpiX(), f.Params.DpiY()},
             stored.data);
    images.push_back(std::move(stored));
  }
  WriteIcon(stream, progress, images, true);
}

template <typename Body>
void Guarded(TProgressRec& progress, Body body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    FailWith(progress, iosOutOfMemory, "not enough memory");
  } catch (const std::exception& e) {
    FailWith(progress, iosIOError, e.what());
  }
}

}  // namespace

void ICOWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress) {
  Guarded(Progress, [&] { TICOWriter(Stream, Bitmap, IOParams, Progress).Run(); });
}

void ICOWriteFrames(TStream& Stream, std::span<const TICOFrame> Frames, TProgressRec& Progress) {
  Guarded(Progress, [&] { WriteFrames(Stream, Frames, Progress); });
}

bool ICOWriteFramesToFile(const std::string& FileName, std::span<const TICOFrame> Frames,
                          TProgressRec& Progress) {
  // The answer must not depend on the caller having given an abort flag.
  std::atomic<bool> ownFlag{false};
  TProgressRec progress = Progress;
  if (progress.Aborting == nullptr) progress.Aborting = &ownFlag;
  Guarded(progress, [&] {
    TSafeFileWriter file(FileName);
    WriteFrames(file.Stream(), Frames, progress);
    if (IsAborting(progress)) {
      file.Discard();
      return;
    }
    if (!file.Commit()) FailWith(progress, iosIOError, file.ErrorText());
  });
  return !IsAborting(progress);
}

}  // namespace sw
