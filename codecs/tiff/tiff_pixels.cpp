// The page's strips read into the bitmap: each strip's bytes, bounded by the file, split into
// stored rows, and each row converted into its bitmap row.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/tiff/tiff_reader.h"
#include "platform/checked_size.h"

namespace sw {

namespace {

// Below this many bytes of pixels any page is allocated, so that a small page cut short
// still shows its rows; above it the file must hold data that could expand to them.
constexpr std::int64_t kAllocFloor = std::int64_t{1} << 20;

// How many bytes of pixels one stored byte can give at most, by compression; 0 where one
// byte can give a whole run of rows (fax, JPEG), which the pixel limit alone bounds.
std::int64_t MaxExpansion(int compression) {
  switch (compression) {
    case 1:
      return 1;
    case 32773:
      return 64;  // two bytes repeat one 128 times
    case 8:
    case 32946:
      return 1032;  // the most deflate can gain
    case 5:
      return 2731;  // a 12-bit code gives at most 4096 bytes
    default:
      return 0;
  }
}

// Uncompressed chunky rows of 8-bit gray or RGB samples.
class TPlainRowConverter {
 public:
  explicit TPlainRowConverter(const TTIFFReaderContext& c)
      : fSamples(c.SamplesPerPixel),
        fInvert(c.PhotometricInterpretation == 0),
        fGray(c.PhotometricInterpretation <= 1),
        fFormat(fGray && c.Params().NativePixelFormat ? sw8g : sw24RGB) {}

  static bool Handles(const TTIFFReaderContext& c, std::string& why) {
    const bool gray = c.PhotometricInterpretation <= 1 && c.SamplesPerPixel >= 1;
    const bool rgb = c.PhotometricInterpretation == 2 && c.SamplesPerPixel >= 3;
    if (c.Compression == 1 && c.BitsPerSample == 8 && (gray || rgb) && !c.Tiled() &&
        (c.PlanarConfiguration == 1 || c.SamplesPerPixel == 1))
      return true;
    why = "compression " + std::to_string(c.Compression) + " with photometric " +
          std::to_string(c.PhotometricInterpretation) + ", " + std::to_string(c.SamplesPerPixel) +
          " × " + std::to_string(c.BitsPerSample) + "-bit samples is not read";
    return false;
  }

  TSWPixelFormat Format() const { return fFormat; }

  void ConvertRow(const std::uint8_t* src, std::uint8_t* dst, int width) const {
    const std::uint8_t flip = fInvert ? 0xFF : 0;
    if (fFormat == sw8g) {
      for (int x = 0; x < width; ++x) dst[x] = src[x * fSamples] ^ flip;
    } else if (fGray) {
      for (int x = 0; x < width; ++x) {
        const std::uint8_t v = src[x * fSamples] ^ flip;
        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = v;
      }
    } else {
      for (int x = 0; x < width; ++x, src += fSamples, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
    }
  }

 private:
  int fSamples;
  bool fInvert;
  bool fGray;
  TSWPixelFormat fFormat;
};

class TStripReader {
 public:
  explicit TStripReader(TTIFFReaderContext& c) : c(c), fProgress(c.Progress()) {}

  bool Run(TSWBitmap& bitmap) {
    std::string why;
    if (!TPlainRowConverter::Handles(c, why)) return Fail(iosUnsupported, why);
    if (c.StripOffsets.empty()) return Fail(iosInvalid, "the page has no strip offsets");
    if (!c.StripByteCounts.empty() && c.StripByteCounts.size() != c.StripOffsets.size())
      return Fail(iosInvalid, std::to_string(c.StripOffsets.size()) + " strip offsets but " +
                                  std::to_string(c.StripByteCounts.size()) + " byte counts");
    const int width = static_cast<int>(c.ImageWidth);
    const int height = static_cast<int>(c.ImageHeight);
    const auto rowBytes = CheckedProduct({c.ImageWidth, c.SamplesPerPixel, c.BitsPerSample});
    if (!rowBytes) return Fail(iosInvalid, "the row size overflows");
    fRowBytes = static_cast<std::size_t>((*rowBytes + 7) / 8);
    if (!CheckPixelLimit(fProgress, width, height)) return false;
    if (!FileJustifies(static_cast<std::int64_t>(fRowBytes) * height)) return false;
    const TPlainRowConverter converter(c);
    try {
      if (!bitmap.Allocate(width, height, converter.Format(), 255))
        return ReportAllocationFailure(fProgress, width, height);
    } catch (const std::bad_alloc&) {
      return ReportAllocationFailure(fProgress, width, height);
    }
    const std::int64_t rowsPerStrip = c.RowsPerStrip;
    int row = 0;
    for (std::size_t strip = 0; row < height; ++strip) {
      const int rows = static_cast<int>(std::min<std::int64_t>(rowsPerStrip, height - row));
      if (strip >= c.StripOffsets.size() || !ReadStrip(strip, rows)) break;
      const int complete = static_cast<int>(fData.size() / fRowBytes);
      for (int r = 0; r < std::min(rows, complete); ++r, ++row) {
        converter.ConvertRow(fData.data() + static_cast<std::size_t>(r) * fRowBytes,
                             bitmap.ScanLine(row), width);
        if (!ProgressStep(fProgress, static_cast<int>(std::int64_t{row} * 100 / height)))
          return false;
      }
      if (complete < rows) break;
    }
    if (row < height) return ReportTruncated(fProgress, row, height);
    return true;
  }

 private:
  bool Fail(TSWIOStatus status, const std::string& message) {
    return FailWith(fProgress, status, "TIFF: " + message);
  }

  // Whether the strips the file holds could give stored bytes of pixels.
  bool FileJustifies(std::int64_t stored) {
    const std::int64_t factor = MaxExpansion(c.Compression);
    if (factor == 0 || stored <= kAllocFloor) return true;
    const std::int64_t size = c.Stream().Size() - c.StreamBase();
    std::int64_t held = 0;
    for (std::size_t s = 0; s < c.StripOffsets.size(); ++s) {
      const std::uint64_t offset = c.StripOffsets[s];
      if (offset >= static_cast<std::uint64_t>(size)) continue;
      std::uint64_t count = static_cast<std::uint64_t>(size) - offset;
      if (!c.StripByteCounts.empty()) count = std::min(count, c.StripByteCounts[s]);
      held += static_cast<std::int64_t>(count);
      if (held >= size) break;
    }
    const auto could = CheckedMul(std::min(held, size), factor);
    if (!could || *could >= stored) return true;
    return Fail(iosInvalid, "the file holds " + std::to_string(held) +
                                " bytes of pixel data, too few for " +
                                std::to_string(c.ImageWidth) + " x " +
                                std::to_string(c.ImageHeight) + " pixels");
  }

  // The bytes of a strip that the file holds, at most those of its rows.
  bool ReadStrip(std::size_t strip, int rows) {
    const std::int64_t size = c.Stream().Size() - c.StreamBase();
    const std::uint64_t offset = c.StripOffsets[strip];
    if (offset >= static_cast<std::uint64_t>(size)) return false;
    std::uint64_t count = static_cast<std::uint64_t>(size) - offset;
    if (!c.StripByteCounts.empty()) count = std::min(count, c.StripByteCounts[strip]);
    count = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(rows) * fRowBytes);
    fData.resize(static_cast<std::size_t>(count));
    c.Stream().SetPosition(c.StreamBase() + static_cast<std::int64_t>(offset));
    const std::int64_t got = c.Stream().Read(fData.data(), static_cast<std::int64_t>(count));
    fData.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    return true;
  }

  TTIFFReaderContext& c;
  TProgressRec& fProgress;
  std::size_t fRowBytes = 0;
  std::vector<std::uint8_t> fData;
};

}  // namespace

bool ReadTIFFPixels(TTIFFReaderContext& context, TSWBitmap& bitmap) {
  return TStripReader(context).Run(bitmap);
}

}  // namespace sw
