// The strip writer: the stored layout of the bitmap, its rows gathered into strips of about
// 512 KiB and appended to the file, and the tags that describe them.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/tiff/tiff_writer.h"
#include "platform/checked_size.h"

namespace sw {

using namespace tiff;

namespace {

constexpr std::int64_t kStripBytes = 524288;

// Uncompressed rows of bilevel, 8-bit gray, palette or RGB(A) bitmaps.
class TPlainRowPacker {
 public:
  explicit TPlainRowPacker(const TSWBitmap& bitmap, bool withAlpha)
      : fBitmap(bitmap), fFormat(bitmap.PixelFormat()), fAlpha(withAlpha) {}

  int BitsPerSample() const { return fFormat == sw1g ? 1 : 8; }
  int Samples() const { return fFormat == sw24RGB ? (fAlpha ? 4 : 3) : 1; }
  int Photometric() const {
    if (fFormat == sw8p) return 3;
    return fFormat == sw24RGB ? 2 : 1;
  }
  std::size_t RowBytes() const {
    const int w = fBitmap.Width();
    return fFormat == sw1g ? static_cast<std::size_t>((w + 7) / 8)
                           : static_cast<std::size_t>(w) * static_cast<std::size_t>(Samples());
  }

  void PackRow(int y, std::uint8_t* out) const {
    const std::uint8_t* src = fBitmap.ScanLine(y);
    const int w = fBitmap.Width();
    if (fFormat != sw24RGB) {
      std::memcpy(out, src, RowBytes());
      return;
    }
    const std::uint8_t* alpha = fAlpha ? fBitmap.GetAlphaChannelOpt()->ScanLine(y)
                                       : static_cast<const std::uint8_t*>(nullptr);
    const int n = Samples();
    for (int x = 0; x < w; ++x, src += 3, out += n) {
      out[0] = src[2];
      out[1] = src[1];
      out[2] = src[0];
      if (alpha != nullptr) out[3] = alpha[x];
    }
  }

 private:
  const TSWBitmap& fBitmap;
  TSWPixelFormat fFormat;
  bool fAlpha;
};

}  // namespace

TTIFFStripLayout TIFFStripLayout(int height, std::int64_t rowBytes, int requestedStrips) {
  std::int64_t strips = requestedStrips > 0
                            ? requestedStrips
                            : std::max<std::int64_t>(1, MulDiv64(height, rowBytes, kStripBytes));
  strips = std::clamp<std::int64_t>(strips, 1, std::max(height, 1));
  TTIFFStripLayout layout;
  layout.RowsPerStrip = static_cast<int>(std::max<std::int64_t>(1, height / strips));
  layout.Strips = (height + layout.RowsPerStrip - 1) / layout.RowsPerStrip;
  return layout;
}

bool WriteTIFFStrips(TSWTIFFIFDWriter& writer, TSWBitmap& bitmap, TIOParams& /*params*/,
                     TTIFFWriterContext& context, TProgressRec& progress) {
  const TSWPixelFormat pf = bitmap.PixelFormat();
  std::unique_ptr<TSWBitmap> converted;
  const TSWBitmap* source = &bitmap;
  if (pf != sw1g && pf != sw8g && pf != sw8p && pf != sw24RGB) {
    converted = ConvertedCopy(bitmap, sw24RGB);
    if (!converted) return ReportAllocationFailure(progress, bitmap.Width(), bitmap.Height());
    source = converted.get();
  }
  context.hasalpha = source->PixelFormat() == sw24RGB && bitmap.HasAlphaChannel(true);
  if (context.hasalpha && converted)
    converted->ReplaceAlphaChannel(std::make_unique<TSWBitmap>(*bitmap.GetAlphaChannelOpt()));
  const TPlainRowPacker packer(*source, context.hasalpha);
  context.Compression = 1;
  context.Predictor = 1;
  context.BitsPerSample = packer.BitsPerSample();

  const int width = source->Width();
  const int height = source->Height();
  const std::size_t rowBytes = packer.RowBytes();
  const TTIFFStripLayout layout =
      TIFFStripLayout(height, static_cast<std::int64_t>(rowBytes), context.StripCount);
  std::vector<std::uint32_t> offsets, counts;
  std::vector<std::uint8_t> strip;
  int y = 0;
  for (int s = 0; s < layout.Strips; ++s) {
    const int rows = std::min(layout.RowsPerStrip, height - y);
    strip.resize(rowBytes * static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r, ++y) {
      packer.PackRow(y, strip.data() + rowBytes * static_cast<std::size_t>(r));
      if (!ProgressStep(progress, static_cast<int>(std::int64_t{y} * 100 / height))) return false;
    }
    const auto at = writer.Append(strip);
    if (!at) return false;
    offsets.push_back(*at);
    counts.push_back(static_cast<std::uint32_t>(strip.size()));
  }

  writer.WriteSingleLong(tgImageWidth, static_cast<std::uint32_t>(width));
  writer.WriteSingleLong(tgImageLength, static_cast<std::uint32_t>(height));
  const std::vector<std::uint16_t> bits(static_cast<std::size_t>(packer.Samples()),
                                        static_cast<std::uint16_t>(packer.BitsPerSample()));
  writer.WriteMultiShort(tgBitsPerSample, bits);
  writer.WriteSingleShort(tgCompression, static_cast<std::uint16_t>(context.Compression));
  writer.WriteSingleShort(tgPhotometric, static_cast<std::uint16_t>(packer.Photometric()));
  writer.WriteSingleShort(tgSamplesPerPixel, static_cast<std::uint16_t>(packer.Samples()));
  if (context.hasalpha) writer.WriteSingleShort(tgExtraSamples, 2);
  writer.WriteSingleLong(tgRowsPerStrip, static_cast<std::uint32_t>(layout.RowsPerStrip));
  writer.WriteMultiLongEx(tgStripOffsets, offsets);
  writer.WriteMultiLongEx(tgStripByteCounts, counts);
  if (packer.Photometric() == 3) {
    std::vector<std::uint16_t> map(3 * 256, 0);
    for (int i = 0; i < std::min(256, source->PaletteUsed()); ++i) {
      const TRGB c = source->Palette(i);
      map[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(c.r * 257);
      map[256 + static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(c.g * 257);
      map[512 + static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(c.b * 257);
    }
    writer.WriteMultiShort(tgColorMap, map);
  }
  return !writer.Failed();
}

}  // namespace sw
