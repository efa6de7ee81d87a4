// ICOWriteStream: one image per listed size, each resampled from the bitmap and stored as a
// bitmap with its AND mask or as a PNG stream, behind the header and directory.

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bitmap/sw_globals.h"
#include "bitmap/sw_quantizer.h"
#include "codecs/ico/ico_codec.h"
#include "codecs/ico/ico_format.h"
#include "codecs/png/png_codec.h"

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
    const Bytes file = Assemble(images);
    if (CheckedWrite(fStream, fProgress, file.data(), static_cast<std::int64_t>(file.size())))
      ProgressStep(fProgress, 100);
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
    StoreDib(*frame, stored);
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

  // The 40-byte header, the palette, the XOR rows and the AND mask, all bottom-up.
  void StoreDib(TSWBitmap& frame, TStored& stored) {
    const int bits = stored.bits;
    if (bits == 1 && frame.PixelFormat() != sw1g) frame.SetPixelFormat(sw1g);
    if (bits != 1 && frame.PixelFormat() == sw1g) frame.SetPixelFormat(sw24RGB);
    const int w = frame.Width();
    const int h = frame.Height();
    const std::int64_t stride = (std::int64_t{w} * bits + 31) / 32 * 4;
    const std::int64_t andStride = (std::int64_t{w} + 31) / 32 * 4;
    const TSWBitmap* alpha = frame.GetAlphaChannelOpt();
    auto opaque = [&](int x, int y) { return alpha == nullptr || alpha->ScanLine(y)[x] == 255; };

    Bytes& out = stored.data;
    Put32(out, kDibHeaderSize);
    Put32(out, static_cast<std::uint32_t>(w));
    Put32(out, static_cast<std::uint32_t>(h * 2));
    Put16(out, 1);
    Put16(out, static_cast<std::uint32_t>(bits));
    Put32(out, 0);
    Put32(out, bits <= 8 ? static_cast<std::uint32_t>(h * stride + std::int64_t{w} * h / 8) : 0);
    auto ppm = [](int dpi) { return static_cast<std::uint32_t>(std::lround(dpi / 2.54 * 100)); };
    Put32(out, ppm(fParams.DpiX()));
    Put32(out, ppm(fParams.DpiY()));
    Put32(out, 0);
    Put32(out, 0);

    std::vector<std::uint8_t> indices;  // one a pixel, top row first, for 4 and 8 bits
    if (bits == 1) {
      for (std::uint8_t v : {0, 0, 0, 0, 255, 255, 255, 0}) out.push_back(v);
    } else if (bits <= 8) {
      const std::array<TRGB, 256> palette = Indices(frame, bits, opaque, indices);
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

  // The palette and indices of a 4- or 8-bit image: the bitmap's own of an sw8p picture that
  // fits, else entry 0 black for transparent pixels and the quantizer's colours after it.
  template <typename Opaque>
  std::array<TRGB, 256> Indices(TSWBitmap& frame, int bits, Opaque opaque,
                                std::vector<std::uint8_t>& indices) {
    const int w = frame.Width();
    const int h = frame.Height();
    const int entries = 1 << bits;
    std::array<TRGB, 256> palette{};
    indices.assign(static_cast<std::size_t>(w) * h, 0);
    if (frame.PixelFormat() == sw8p && frame.PaletteUsed() <= entries) {
      for (int i = 0; i < frame.PaletteUsed(); ++i)
        palette[static_cast<std::size_t>(i)] = frame.Palette(i);
      for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = frame.ScanLine(y);
        std::copy_n(src, w, indices.begin() + static_cast<std::ptrdiff_t>(y) * w);
      }
      return palette;
    }
    if (frame.PixelFormat() != sw24RGB) frame.SetPixelFormat(sw24RGB);
    std::vector<TRGB> colors(static_cast<std::size_t>(entries - 1));
    const TSWQuantizer quantizer(frame, false, entries - 1, colors);
    std::copy(colors.begin(), colors.end(), palette.begin() + 1);
    for (int y = 0; y < h; ++y) {
      const auto* rgb = reinterpret_cast<const TRGB*>(frame.ScanLine(y));
      std::uint8_t* dst = indices.data() + static_cast<std::size_t>(y) * w;
      for (int x = 0; x < w; ++x)
        dst[x] = opaque(x, y) ? static_cast<std::uint8_t>(quantizer.GetRGBIndex(rgb[x]) + 1) : 0;
    }
    return palette;
  }

  static Bytes Assemble(const std::vector<TStored>& images) {
    Bytes file;
    Put16(file, 0);
    Put16(file, kIconType);
    Put16(file, static_cast<std::uint32_t>(images.size()));
    std::uint32_t offset = kHeaderSize + kEntrySize * static_cast<std::uint32_t>(images.size());
    for (const TStored& s : images) {
      const bool direct = s.bits > 8;
      file.push_back(static_cast<std::uint8_t>(s.width & 0xFF));
      file.push_back(static_cast<std::uint8_t>(s.height & 0xFF));
      // A PNG image names its real depth, so that readers choosing by depth see it.
      if (s.png) {
        file.push_back(direct ? 0 : static_cast<std::uint8_t>(std::min(1 << s.bits, 255)));
        file.push_back(0);
        Put16(file, 1);
        Put16(file, static_cast<std::uint32_t>(s.bits));
      } else {
        file.push_back(direct ? 0 : static_cast<std::uint8_t>(std::min(1 << s.bits, 255)));
        file.push_back(0);
        Put16(file, direct ? 1 : 0);
        Put16(file, direct ? static_cast<std::uint32_t>(s.bits) : 0);
      }
      Put32(file, static_cast<std::uint32_t>(s.data.size()));
      Put32(file, offset);
      offset += static_cast<std::uint32_t>(s.data.size());
    }
    for (const TStored& s : images) file.insert(file.end(), s.data.begin(), s.data.end());
    return file;
  }

  TStream& fStream;
  TSWBitmap& fBitmap;
  TIOParams& fParams;
  TProgressRec& fProgress;
};

}  // namespace

void ICOWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress) {
  try {
    TICOWriter(Stream, Bitmap, IOParams, Progress).Run();
  } catch (const std::bad_alloc&) {
    FailWith(Progress, iosOutOfMemory, "not enough memory");
  } catch (const std::exception& e) {
    FailWith(Progress, iosIOError, e.what());
  }
}

}  // namespace sw
