// BMPWriteStream: the output depth, the headers, the palette from the quantizer, the row
// encoders of every depth and the header rewrite once the sizes are known.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/sw_color_index_cache.h"
#include "bitmap/sw_color_rules.h"
#include "bitmap/sw_quantizer.h"
#include "codecs/bmp/bmp_codec.h"
#include "codecs/bmp/bmp_format.h"
#include "codecs/bmp/bmp_rle.h"
#include "platform/checked_size.h"

namespace sw {

namespace {

using namespace bmp;

// Width and height are 16-bit fields in the OS/2 1.x header; 65536 would be stored as 0.
constexpr int kCoreMaxSide = 65535;

// Where the alpha values of a bitmap are read from.
class TAlphaSource {
 public:
  // Alpha lies either in the fourth byte of each pixel or in a separate one-byte-per-pixel bitmap.
  // When the bitmap reports alpha but hands out no channel, Present() is false and Row() gives
  // 255.
  explicit TAlphaSource(TSWBitmap& bitmap) : fBitmap(bitmap) {
    if (!bitmap.HasAlphaChannel()) return;
    fInPixels = bitmap.AlphaLocation() == iaRGBA;
    fChannel = fInPixels ? nullptr : bitmap.GetAlphaChannelOpt();
  }
  bool Present() const { return fInPixels || fChannel != nullptr; }
  // Alpha of row y into out[0 .. width-1]; 255 where there is none.
  void Row(int y, std::uint8_t* out) const {
    const int w = fBitmap.Width();
    if (fInPixels) {
      const std::uint8_t* p = fBitmap.ScanLine(y);
      for (int x = 0; x < w; ++x) out[x] = p[4 * x + 3];
    } else if (fChannel != nullptr) {
      std::memcpy(out, fChannel->ScanLine(y), static_cast<std::size_t>(w));
    } else {
      std::memset(out, 255, static_cast<std::size_t>(w));
    }
  }

 private:
  TSWBitmap& fBitmap;
  bool fInPixels = false;
  const TSWBitmap* fChannel = nullptr;
};

// Writes one bitmap in a single call of Run(). The source is first brought to a form the row
// encoders can read, then placeholder headers, palette and rows go out in file order, and at last
// the headers are written again with the real sizes. fSource is what the palette and colour steps
// read; each preparation step may point it at a converted copy, so no step after them should read
// colours from fBitmap directly.
class TBMPWriter {
 public:
  TBMPWriter(TStream& stream, TSWBitmap& bitmap, TIOParams& params, bool keepAlpha,
             TProgressRec& progress)
      : fStream(stream),
        fBitmap(bitmap),
        fParams(params),
        fKeepAlpha(keepAlpha),
        fProgress(progress),
        fAlpha(bitmap) {}

  bool Run() {
    fWidth = fBitmap.Width();
    fHeight = fBitmap.Height();
    if (fWidth <= 0 || fHeight <= 0 || fBitmap.PixelFormat() == swNull)
      return FailWith(fProgress, iosInvalid, "the bitmap is empty");
    if (!PrepareSource()) return OutOfMemory();
    // The order matters: the depth depends on fHasAlpha, which PrepareSource() settles, and the
    // colour conversion depends on the depth. For 8 bits and below, the conversion waits until
    // WritePalette().
    ChooseDepth();
    if (fBits > 8 && !PrepareColorSource()) return OutOfMemory();
    fCore = fParams.BMP_Version == ioBMP_BMOS2V1;
    if (fCore && (fWidth > kCoreMaxSide || fHeight > kCoreMaxSide)) {
      return FailWith(
          fProgress, iosOverLimit,
          "an OS/2 1.x bitmap holds at most " + std::to_string(kCoreMaxSide) + " pixels a side");
    }
    // The OS/2 1.x header has no compression field, so that version is written uncompressed
    // whatever the parameters ask for.
    fRLE = !fCore && fParams.BMP_Compression == ioBMP_RLE && (fBits == 4 || fBits == 8);
    fStride = StoredRowSize(fWidth, fBits);
    // Sizes and offsets are 32-bit fields; RLE data may still grow past this, caught at the end.
    const auto pixelBytes = CheckedMul(fStride, fHeight);
    if (!pixelBytes || *pixelBytes > kMaxFileBytes) return TooLarge();

    // The bitmap may start anywhere in the stream, so the sizes and offsets stored in it are
    // counted from here.
    fStart = fStream.Position();
    // The zeros hold the place of values not known yet. The second pass must produce headers of
    // the same length, which holds because it depends only on the chosen version.
    if (!Put(FileHeader(0, 0)) || !Put(InfoHeader(0))) return false;
    // False comes from a failed conversion as well as from a failed write. If the progress record
    // is already aborting, no memory error is reported on top.
    if (fBits <= 8 && !WritePalette()) return IsAborting(fProgress) ? false : OutOfMemory();
    fDataStart = fStream.Position();
    if (!WriteRows()) return false;
    // EncodeRLERow() ends each row with 0, 0; this is the end-of-bitmap code after the last one,
    // and it counts towards the image size.
    if (fRLE && !Put({0, 1})) return false;
    const std::int64_t end = fStream.Position();
    if (end - fStart > kMaxFileBytes) return TooLarge();
    fStream.SetPosition(fStart);
    if (!Put(FileHeader(end - fStart, fDataStart - fStart)) || !Put(InfoHeader(end - fDataStart)))
      return false;
    // Leaves the stream behind the bitmap rather than behind the rewritten headers, so that
    // whatever is written next does not overwrite the pixels.
    fStream.SetPosition(end);
    return true;
  }

 private:
  // The largest value of the 32-bit file size field.
  static constexpr std::int64_t kMaxFileBytes = 0xFFFFFFFF;

  bool OutOfMemory() { return ReportAllocationFailure(fProgress, fWidth, fHeight); }
  bool TooLarge() {
    return FailWith(fProgress, iosOverLimit,
                    std::to_string(fWidth) + " \u00d7 " + std::to_string(fHeight) +
                        " pixels make a bitmap file larger than 4 GiB");
  }

  bool Put(const std::vector<std::uint8_t>& bytes) {
    return CheckedWrite(fStream, fProgress, bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }

  // Without keep-alpha the colours are flattened over white in a copy; the bitmap stays as is.
  bool PrepareSource() {
    fSource = &fBitmap;
    fHasAlpha = fAlpha.Present();
    if (!fHasAlpha || fKeepAlpha) return true;
    // The alpha is fetched through fAlpha from the untouched original and attached to the copy as
    // a separate channel, which is then removed against white. Clearing fHasAlpha makes
    // ChooseDepth() pick 24 bits instead of 32.
    fFlat = ConvertedCopy(fBitmap, sw24RGB);
    auto alpha = std::make_unique<TSWBitmap>();
    if (!fFlat || !alpha->Allocate(fWidth, fHeight, sw8g)) return false;
    for (int y = 0; y < fHeight; ++y) fAlpha.Row(y, alpha->ScanLine(y));
    fFlat->ReplaceAlphaChannel(std::move(alpha));
    fFlat->RemoveAlphaChannel(true, clWhite);
    fSource = fFlat.get();
    fHasAlpha = false;
    return true;
  }

  // 24 and 32 bits read sw24RGB rows (32 bits also sw32RGB ones).
  bool PrepareColorSource() {
    const TSWPixelFormat pf = fSource->PixelFormat();
    if (pf == sw24RGB || (fBits == 32 && pf == sw32RGB)) return true;
    fCopy = ConvertedCopy(*fSource, sw24RGB);
    fSource = fCopy.get();
    return fCopy != nullptr;
  }

  // A sample size of 1 or 4 bits wins over the sample count, and one sample per pixel gives 8
  // bits. Alpha is stored only at 32 bits, so in the other cases it is left out even when it was
  // to be kept.
  void ChooseDepth() {
    const int bps = fParams.BitsPerSample;
    if (bps == 1 || bps == 4) {
      fBits = bps;
    } else if (fParams.SamplesPerPixel == 1) {
      fBits = 8;
    } else {
      fBits = fHasAlpha ? 32 : 24;
    }
  }

  // --- headers ---------------------------------------------------------------------------

  std::vector<std::uint8_t> FileHeader(std::int64_t fileSize, std::int64_t dataOffset) const {
    std::vector<std::uint8_t> h(kFileHeaderSize, 0);
    PutU16(&h[0], kSignature);
    PutU32(&h[2], static_cast<std::uint32_t>(fileSize));
    PutU32(&h[10], static_cast<std::uint32_t>(dataOffset));
    return h;
  }

  std::vector<std::uint8_t> InfoHeader(std::int64_t imageSize) const {
    if (fCore) {
      std::vector<std::uint8_t> h(kCoreHeaderSize, 0);
      PutU32(&h[0], kCoreHeaderSize);
      PutU16(&h[4], static_cast<std::uint32_t>(fWidth));
      PutU16(&h[6], static_cast<std::uint32_t>(fHeight));
      PutU16(&h[8], 1);
      PutU16(&h[10], static_cast<std::uint32_t>(fBits));
      return h;
    }
    const int size = fParams.BMP_Version == ioBMP_BMOS2V2 ? kOS2V2HeaderSize : kInfoHeaderSize;
    std::vector<std::uint8_t> h(static_cast<std::size_t>(size), 0);
    std::uint32_t compression = kRGB;
    if (fRLE) compression = fBits == 4 ? kRLE4 : kRLE8;
    const auto ppm = [](int dpi) {
      // Dots per inch become pixels per metre: 96 / 2.54 * 100 is 3779.5, stored as 3780.
      return static_cast<std::uint32_t>(std::lround(dpi / 2.54 * 100));
    };
    PutU32(&h[0], static_cast<std::uint32_t>(size));
    PutU32(&h[4], static_cast<std::uint32_t>(fWidth));
    PutU32(&h[8], static_cast<std::uint32_t>(fHeight));
    PutU16(&h[12], 1);
    PutU16(&h[14], static_cast<std::uint32_t>(fBits));
    PutU32(&h[16], compression);
    PutU32(&h[20], static_cast<std::uint32_t>(imageSize));
    PutU32(&h[24], ppm(fParams.DpiX()));
    PutU32(&h[28], ppm(fParams.DpiY()));
    // The number of palette entries, 256 for 8 bits; WritePalette() has to write a table of that
    // length.
    PutU32(&h[32], fBits <= 8 ? 1u << fBits : 0u);
    PutU32(&h[36], 1u << (fBits % 32));
    return h;
  }

  // --- palettes --------------------------------------------------------------------------

  bool WritePalette() {
    if (fBits == 1) {
      if (!PrepareOneBit()) return false;
    } else if (!PrepareIndexes()) {
      return false;
    }
    // OS/2 1.x palette entries are blue, green, red; the later headers use a fourth, zero byte.
    const int entry = fCore ? 3 : 4;
    std::vector<std::uint8_t> bytes;
    for (const TRGB& c : fParams.ColorMap) {
      bytes.insert(bytes.end(), {c.b, c.g, c.r});
      if (entry == 4) bytes.push_back(0);
    }
    return Put(bytes);
  }

  // 8-bit palette images keep their bytes; anything else is mapped from its colours.
  bool PrepareIndexes() {
    const int colors = 1 << fBits;
    const TSWPixelFormat pf = fSource->PixelFormat();
    fDirectIndexes = fBits == 8 && (pf == sw8p || pf == sw8g);
    if (!fDirectIndexes && pf != sw24RGB) {
      fCopy = ConvertedCopy(*fSource, sw24RGB);
      if (!fCopy) return false;
      fSource = fCopy.get();
    }
    // The map gets its full size first, with unused entries left at the default, since the
    // quantizer works on this same vector and the file's palette is written from it.
    fParams.ColorMap.assign(static_cast<std::size_t>(colors), TRGB{});
    fQuantizer.emplace(*fSource, pf == sw8p && fDirectIndexes, colors, fParams.ColorMap);
    return true;
  }

  // Two colours (or one) keep their colours, darker first; other images become black and white.
  bool PrepareOneBit() {
    fParams.ColorMap = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    if (fSource->PixelFormat() == sw1g) return true;
    if (fSource->PixelFormat() != sw24RGB) {
      fCopy = ConvertedCopy(*fSource, sw24RGB);
      if (!fCopy) return false;
      fSource = fCopy.get();
    }
    std::vector<TRGB> colors;
    // Both loops stop at the third distinct colour, so the list stays tiny and the linear search
    // cheap.
    for (int y = 0; y < fHeight && colors.size() <= 2; ++y) {
      const auto* row = reinterpret_cast<const TRGB*>(fSource->ScanLine(y));
      for (int x = 0; x < fWidth && colors.size() <= 2; ++x) {
        if (std::find(colors.begin(), colors.end(), row[x]) == colors.end())
          colors.push_back(row[x]);
      }
    }
    if (colors.size() <= 2) {
      // A one-colour image still needs two palette entries. Both are then equal, and OneBitRow()
      // leaves all bits 0.
      if (colors.size() == 1) colors.push_back(colors[0]);
      const TGrayCoefs coefs = TGrayCoefs::FromSettings();
      if (Gray8(colors[1], coefs) < Gray8(colors[0], coefs)) std::swap(colors[0], colors[1]);
      fParams.ColorMap = colors;
      fTwoColors = true;
      return true;
    }
    // fSource may point into the old fCopy. The conversion finishes before the assignment frees
    // that copy, and fSource must be set anew before anything reads it again.
    fCopy = ConvertedCopy(*fSource, sw1g);
    if (!fCopy) return false;
    fSource = fCopy.get();
    return true;
  }

  // --- rows ------------------------------------------------------------------------------

  bool WriteRows() {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(fStride));
    std::vector<std::uint8_t> indexes(fBits <= 8 ? static_cast<std::size_t>(fWidth) : 0);
    std::vector<std::uint8_t> alpha(fBits == 32 ? static_cast<std::size_t>(fWidth) : 0);
    std::vector<std::uint8_t> codes;
    const double per = 100.0 / fHeight;
    for (int r = 0; r < fHeight; ++r) {
      if (!ProgressStep(fProgress, static_cast<int>(std::trunc(r * per)))) return false;
      // The height in the header is positive, which means the bottom row is stored first.
      const int y = fHeight - 1 - r;
      // OneBitRow() and PackIndexes() set bits with OR, so leftovers of the previous row would mix
      // in. It also keeps the padding at the row end zero.
      std::fill(row.begin(), row.end(), 0);
      switch (fBits) {
        case 1:
          OneBitRow(y, row.data());
          break;
        case 4:
        case 8:
          IndexRow(y, indexes.data());
          if (fRLE) {
            codes.clear();
            EncodeRLERow(indexes, fBits, codes);
            if (!Put(codes)) return false;
            // Continues the row loop, not the switch: RLE rows have varying length and no padding,
            // so the fixed-size row below is not written for them.
            continue;
          }
          PackIndexes(indexes.data(), row.data());
          break;
        case 24:
          std::memcpy(row.data(), fSource->ScanLine(y), static_cast<std::size_t>(fWidth) * 3);
          break;
        default:
          fAlpha.Row(y, alpha.data());
          RGBARow(y, alpha.data(), row.data());
          break;
      }
      if (!Put(row)) return false;
    }
    return true;
  }

  void OneBitRow(int y, std::uint8_t* out) const {
    const std::uint8_t* src = fSource->ScanLine(y);
    if (!fTwoColors) {
      std::memcpy(out, src, static_cast<std::size_t>((fWidth + 7) / 8));
      // Clears the bits behind the last pixel. With width 10, 0xFF00 >> 2 has the low byte 0xC0,
      // which keeps two pixels of the second byte. At a multiple of 8 there is no partial byte,
      // and the index could lie past the row.
      if (fWidth % 8 != 0) out[fWidth / 8] &= static_cast<std::uint8_t>(0xFF00 >> (fWidth % 8));
      return;
    }
    const auto* rgb = reinterpret_cast<const TRGB*>(src);
    const TRGB light = fParams.ColorMap[1];
    for (int x = 0; x < fWidth; ++x) {
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Pixels of the darker
      // colour stay 0.
      if (rgb[x] == light && light != fParams.ColorMap[0])
        out[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    }
  }

  void IndexRow(int y, std::uint8_t* out) {
    const std::uint8_t* src = fSource->ScanLine(y);
    if (fDirectIndexes) {
      std::memcpy(out, src, static_cast<std::size_t>(fWidth));
      return;
    }
    const auto* rgb = reinterpret_cast<const TRGB*>(src);
    const int top = (1 << fBits) - 1;
    const auto lookup = [&](TRGB c) {
      // Kept within the palette; at 4 bits a larger index would spill into the neighbouring pixel
      // when packed.
      return static_cast<std::uint8_t>(std::clamp(fQuantizer->GetRGBIndex(c), 0, top));
    };
    for (int x = 0; x < fWidth; ++x) out[x] = fIndexCache.IndexOf(rgb[x], lookup);
  }

  void PackIndexes(const std::uint8_t* indexes, std::uint8_t* out) const {
    if (fBits == 8) {
      std::memcpy(out, indexes, static_cast<std::size_t>(fWidth));
      return;
    }
    for (int x = 0; x < fWidth; ++x) {
      // Even pixels go into the high half, so indexes 3 and 10 become 0x3A.
      out[x >> 1] |= static_cast<std::uint8_t>((x & 1) ? indexes[x] : indexes[x] << 4);
    }
  }

  void RGBARow(int y, const std::uint8_t* alpha, std::uint8_t* out) const {
    const std::uint8_t* src = fSource->ScanLine(y);
    // The source may have three or four bytes per pixel. Only the three colour bytes are taken
    // from it, as the alpha may live in a separate channel and comes in through its own row.
    const int step = fSource->PixelFormat() == sw32RGB ? 4 : 3;
    for (int x = 0; x < fWidth; ++x, src += step, out += 4) {
      out[0] = src[0];
      out[1] = src[1];
      out[2] = src[2];
      out[3] = fKeepAlpha ? alpha[x] : 255;
    }
  }

  TStream& fStream;
  TSWBitmap& fBitmap;
  TIOParams& fParams;
  bool fKeepAlpha;
  TProgressRec& fProgress;
  TAlphaSource fAlpha;

  int fWidth = 0;
  int fHeight = 0;
  // Not owned: points at fBitmap, fFlat or fCopy, so those must stay alive while rows are written.
  const TSWBitmap* fSource = nullptr;
  std::unique_ptr<TSWBitmap> fFlat;
  std::unique_ptr<TSWBitmap> fCopy;
  bool fHasAlpha = false;
  int fBits = 24;
  bool fCore = false;
  bool fRLE = false;
  std::int64_t fStride = 0;
  std::int64_t fStart = 0;
  std::int64_t fDataStart = 0;
  std::optional<TSWQuantizer> fQuantizer;
  bool fDirectIndexes = false;
  bool fTwoColors = false;
  // Kept across rows, which works because the palette does not change once the rows begin.
  TSWColorIndexCache fIndexCache;
};

}  // namespace

void BMPWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool KeepAlpha,
                    TProgressRec& Progress) {
  bool ok = false;
  try {
    ok = TBMPWriter(Stream, Bitmap, IOParams, KeepAlpha, Progress).Run();
  } catch (const std::bad_alloc&) {
    ok = ReportAllocationFailure(Progress, Bitmap.Width(), Bitmap.Height());
  } catch (const EStreamError& e) {
    ok = FailWith(Progress, iosIOError, std::string("cannot write: ") + e.what());
  } catch (const std::exception& e) {
    ok = FailWith(Progress, iosInvalid, e.what());
  }
  // Covers the plain false returns of Run() as well as the handlers above, so the caller sees
  // every failure in Progress.
  if (!ok) SetAborting(Progress);
}

}  // namespace sw
