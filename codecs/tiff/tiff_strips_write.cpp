// The strip writer: the stored layout of the bitmap, its rows packed, compressed strip by strip
// and appended to the file, and the tags that describe them.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/tiff/tiff_chunk_coder.h"
#include "codecs/tiff/tiff_jpeg.h"
#include "codecs/tiff/tiff_pack.h"
#include "codecs/tiff/tiff_writer.h"
#include "platform/checked_size.h"

namespace sw {

using namespace tiff;

namespace {

// Turns one bitmap into compressed strips appended to the output, then adds the tags that describe
// them. The request in the parameters is reduced to tag codes and a pack layout, and each row goes
// through the packer and the strip's encoder into a buffer that is appended once the strip is
// finished. JPEG branches off early and stores the whole picture as one strip. Offsets and byte
// counts are known only after the appends, so the strip tags follow the data. Choices made on the
// way go back into the context, and the coder settings are then filled partly from it.
constexpr std::int64_t kStripBytes = 524288;

// Gives the value for tag 259. Both G3 variants share code 3 and are told apart later by
// T4Options; a value with no case of its own is written uncompressed, as 1.
int CompressionCode(TIOTIFFCompression c) {
  switch (c) {
    case ioTIFF_CCITT1D:
      return 2;
    case ioTIFF_G3FAX1D:
    case ioTIFF_G3FAX2D:
      return 3;
    case ioTIFF_G4FAX:
      return 4;
    case ioTIFF_LZW:
      return 5;
    // Old-style JPEG is not written: its layout was never settled, and readers disagree on
    // it; the page is written as JPEG.
    case ioTIFF_OLDJPEG:
    case ioTIFF_JPEG:
      return 7;
    case ioTIFF_PACKBITS:
      return 32773;
    case ioTIFF_ZIP:
    case ioTIFF_DEFLATE:
      return 32946;
    default:
      return 1;
  }
}

// Gives the value for tag 262. Whatever has no case here, RGB included, becomes 2.
int PhotometricCode(TIOTIFFPhotometInterpret p) {
  switch (p) {
    case ioTIFF_WHITEISZERO:
      return 0;
    case ioTIFF_BLACKISZERO:
      return 1;
    case ioTIFF_RGBPALETTE:
      return 3;
    case ioTIFF_CMYK:
      return 5;
    case ioTIFF_CIELAB:
      return 8;
    default:
      return 2;
  }
}

// Whether every pixel of a 24-bit bitmap is a gray level.
bool IsGray(const TSWBitmap& bitmap) {
  // Steps three bytes per pixel, so it may run only on sw24RGB bitmaps; Request returns before
  // this call for other formats. The scan stops at the first coloured pixel, so a gray picture
  // costs a full pass.
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x, p += 3)
      if (p[0] != p[1] || p[1] != p[2]) return false;
  }
  return true;
}

// The photometric and depth asked for, from the parameters: a one-sample request for a colour
// bitmap is gray when the picture is gray (palette when that is asked), else palette; gray or
// palette requests of several samples are colour.
void Request(const TSWBitmap& bitmap, const TIOParams& params, bool alpha, int& photometric,
             int& bits) {
  photometric = PhotometricCode(params.TIFF_PhotometInterpret);
  bits = params.BitsPerSample;
  if (bitmap.PixelFormat() != sw24RGB) return;
  // Alpha needs a sample of its own, so a bitmap with alpha is never reduced to one sample here.
  const bool oneSample = params.SamplesPerPixel == 1 && bits >= 1 && bits <= 8 && !alpha;
  if (oneSample) {
    // A request for BlackIsZero with one 8-bit sample stays 1 if the picture is gray, but one red
    // pixel makes it 3. The requested bits are kept in either case. An explicit palette request
    // skips the gray scan.
    if (photometric != 3) photometric = IsGray(bitmap) ? (photometric == 0 ? 0 : 1) : 3;
  } else if (photometric == 0 || photometric == 1 || photometric == 3) {
    // The depth is reset with the photometric: a gray request of three samples at 4 bits becomes
    // RGB at 8 bits.
    photometric = 2;
    bits = 8;
  }
}

// Parallel arrays: entry i of both belongs to strip i, in file order from the top.
struct TStrips {
  std::vector<std::uint32_t> Offsets, Counts;
};

}  // namespace

// Rows per strip are rounded down and the strips are then counted again, so the result can exceed
// the request: 10 rows in 3 strips give 3 rows per strip and (10 + 2) / 3 = 4 strips, the last
// holding one row.
TTIFFStripLayout TIFFStripLayout(int height, std::int64_t rowBytes, int requestedStrips) {
  std::int64_t strips = requestedStrips > 0
                            ? requestedStrips
                            : std::max<std::int64_t>(1, MulDiv64(height, rowBytes, kStripBytes));
  // No more strips than rows, so that each has at least one; the inner max keeps the clamp bounds
  // in order when the height is 0.
  strips = std::clamp<std::int64_t>(strips, 1, std::max(height, 1));
  TTIFFStripLayout layout;
  layout.RowsPerStrip = static_cast<int>(std::max<std::int64_t>(1, height / strips));
  layout.Strips = (height + layout.RowsPerStrip - 1) / layout.RowsPerStrip;
  return layout;
}

namespace {

// Encodes the bitmap in one call, so the requested strip count plays no part and RowsPerStrip
// equals the image height.
bool WriteJPEGStrip(TSWTIFFIFDWriter& writer, TSWBitmap& bitmap, TTIFFWriterContext& context,
                    TProgressRec& progress) {
  TSWIOError err;
  const std::vector<std::uint8_t> stream =
      EncodeTIFFJPEGChunk(bitmap, context.jpegquality, context.jpegcolorspace, err);
  // An empty stream is the sign of failure. The encoder may leave no status with it, in which case
  // iosInvalid is reported.
  if (stream.empty())
    return FailWith(progress, err.Failed() ? err.Status : iosInvalid,
                    "TIFF: the JPEG strip could not be made: " + err.Message);
  const TTIFFJPEGLayout layout = TIFFJPEGLayoutFor(bitmap, context.jpegcolorspace);
  const auto at = writer.Append(stream);
  if (!at) return false;
  context.Compression = 7;
  writer.WriteSingleLong(tgImageWidth, static_cast<std::uint32_t>(bitmap.Width()));
  writer.WriteSingleLong(tgImageLength, static_cast<std::uint32_t>(bitmap.Height()));
  const std::vector<std::uint16_t> bits(static_cast<std::size_t>(layout.SamplesPerPixel), 8);
  writer.WriteMultiShort(tgBitsPerSample, bits);
  writer.WriteSingleShort(tgCompression, 7);
  writer.WriteSingleShort(tgPhotometric, static_cast<std::uint16_t>(layout.Photometric));
  writer.WriteSingleShort(tgSamplesPerPixel, static_cast<std::uint16_t>(layout.SamplesPerPixel));
  writer.WriteSingleLong(tgRowsPerStrip, static_cast<std::uint32_t>(bitmap.Height()));
  writer.WriteSingleLong(tgStripOffsets, *at);
  writer.WriteSingleLong(tgStripByteCounts, static_cast<std::uint32_t>(stream.size()));
  writer.WriteSingleShort(tgPlanarConfiguration, 1);
  // Photometric 6 is YCbCr, the only one for which the subsampling tag has a meaning.
  if (layout.Photometric == 6) {
    const std::uint16_t sub[2] = {static_cast<std::uint16_t>(layout.SubH),
                                  static_cast<std::uint16_t>(layout.SubV)};
    writer.WriteMultiShort(tgYCbCrSubSampling, sub);
  }
  ProgressStep(progress, 100);
  return !writer.Failed();
}

}  // namespace

bool WriteTIFFStrips(TSWTIFFIFDWriter& writer, TSWBitmap& bitmap, TIOParams& params,
                     TTIFFWriterContext& context, TProgressRec& progress) {
  int compression = CompressionCode(params.TIFF_Compression);
  if (compression == 7) return WriteJPEGStrip(writer, bitmap, context, progress);
  const bool fax = compression >= 2 && compression <= 4;
  // Fax codes only bilevel pictures.
  if (fax && bitmap.PixelFormat() != sw1g) compression = 1;
  const bool alpha = bitmap.HasAlphaChannel(true);
  int photometric = 0, bits = 0;
  Request(bitmap, params, alpha, photometric, bits);
  // Deflate keeps alpha as LZW does: leaving it out would lose it for no reason.
  const TTIFFPackLayout layout =
      TIFFPackLayoutFor(bitmap, photometric, compression == 32946 ? 5 : compression, bits, alpha);
  const TTIFFRowPacker packer(bitmap, layout, nullptr);
  // Stored after the fax fallback, so it names the code really used: a G4 request for a 24-bit
  // bitmap arrives here as 1.
  context.Compression = compression;
  context.hasalpha = layout.WithAlpha;
  context.BitsPerSample = layout.BitsPerSample;
  // Differencing helps 8-bit colour; elsewhere it rarely pays.
  context.Predictor = (compression == 5 || compression == 32946) && layout.Photometric == 2 &&
                              layout.BitsPerSample == 8 && layout.SamplesPerPixel == 3 &&
                              !layout.WithAlpha
                          ? 2
                          : 1;
  // Bit 0 of T4Options marks two-dimensional coding, which is what separates the two G3 requests
  // that share code 3.
  if (compression == 3) context.T4Options = params.TIFF_Compression == ioTIFF_G3FAX2D ? 1 : 0;

  const int width = bitmap.Width();
  const int height = bitmap.Height();
  const std::size_t rowBytes = packer.RowBytes();
  // Deflate puts all rows into one strip and ignores StripCount; the other codes divide the page
  // by the rule in TIFFStripLayout.
  const TTIFFStripLayout strips =
      compression == 32946
          ? TTIFFStripLayout{height, 1}
          : TIFFStripLayout(height, static_cast<std::int64_t>(rowBytes), context.StripCount);
  TTIFFChunkCoding coding;
  coding.Compression = compression;
  coding.FillOrder = context.FillOrder;
  coding.T4Options = context.T4Options;
  coding.Predictor = context.Predictor;
  coding.BitsPerSample = layout.BitsPerSample;
  coding.SamplesPerPixel = layout.SamplesPerPixel;
  coding.SampleFormat = layout.SampleFormat;
  coding.Width = width;
  coding.RowBytes = rowBytes;
  coding.FaxBlackIsSet = true;
  coding.DeflateLevel = context.ZIPLevel;

  TStrips out;
  std::vector<std::uint8_t> row(rowBytes), coded;
  int y = 0;
  for (int s = 0; s < strips.Strips; ++s) {
    // The last strip takes what is left: 10 rows at 3 per strip run as 3, 3, 3 and 1.
    const int rows = std::min(strips.RowsPerStrip, height - y);
    coding.Rows = rows;
    coded.clear();
    // A fresh encoder for each strip, since a TIFF strip must be decodable without the ones before
    // it. Rows has to be set and coded emptied before this call.
    const std::unique_ptr<TTIFFChunkEncoder> encoder = MakeTIFFChunkEncoder(coding, coded);
    if (!encoder)
      return FailWith(progress, iosUnsupported,
                      "TIFF: compression " + std::to_string(compression) + " is not written");
    for (int r = 0; r < rows; ++r, ++y) {
      packer.PackRow(y, row);
      encoder->AddRow(row);
      // A stop here leaves the strips appended so far in the stream, but no directory has been
      // written that refers to them.
      if (!ProgressStep(progress, static_cast<int>(std::int64_t{y} * 100 / height))) return false;
    }
    // Must come before Append, which takes coded as it stands; an encoder may hold back its last
    // codes until now.
    encoder->Finish();
    const auto at = writer.Append(coded);
    if (!at) return false;
    out.Offsets.push_back(*at);
    out.Counts.push_back(static_cast<std::uint32_t>(coded.size()));
  }

  writer.WriteSingleLong(tgImageWidth, static_cast<std::uint32_t>(width));
  writer.WriteSingleLong(tgImageLength, static_cast<std::uint32_t>(height));
  // The tag takes one value per sample, so 8-bit RGB is written as 8, 8, 8.
  const std::vector<std::uint16_t> bitsTag(static_cast<std::size_t>(layout.SamplesPerPixel),
                                           static_cast<std::uint16_t>(layout.BitsPerSample));
  writer.WriteMultiShort(tgBitsPerSample, bitsTag);
  writer.WriteSingleShort(tgCompression, static_cast<std::uint16_t>(compression));
  writer.WriteSingleShort(tgPhotometric, static_cast<std::uint16_t>(layout.Photometric));
  writer.WriteSingleShort(tgSamplesPerPixel, static_cast<std::uint16_t>(layout.SamplesPerPixel));
  // 2 declares the extra sample as unassociated alpha: the colours are not multiplied by it.
  if (layout.WithAlpha) writer.WriteSingleShort(tgExtraSamples, 2);
  // Unsigned integer, 1, is the default in TIFF, so the tag is left out for it.
  if (layout.SampleFormat != 1) {
    const std::vector<std::uint16_t> formats(static_cast<std::size_t>(layout.SamplesPerPixel),
                                             static_cast<std::uint16_t>(layout.SampleFormat));
    writer.WriteMultiShort(tgSampleFormat, formats);
  }
  if (context.Predictor == 2) writer.WriteSingleShort(tgPredictor, 2);
  writer.WriteSingleLong(tgRowsPerStrip, static_cast<std::uint32_t>(strips.RowsPerStrip));
  writer.WriteMultiLongEx(tgStripOffsets, out.Offsets);
  writer.WriteMultiLongEx(tgStripByteCounts, out.Counts);
  writer.WriteSingleShort(tgPlanarConfiguration, 1);
  // Tests the final code, so a fax request that fell back to uncompressed gets none of these tags.
  if (compression >= 2 && compression <= 4) {
    writer.WriteSingleShort(tgFillOrder, static_cast<std::uint16_t>(context.FillOrder));
    writer.WriteSingleShort(tgCleanFaxData, 0);
    if (compression == 3) writer.WriteSingleLong(tgT4Options, context.T4Options);
    if (compression == 4) writer.WriteSingleLong(tgT6Options, 0);
  }
  if (!packer.ColorMap().empty()) writer.WriteMultiShort(tgColorMap, packer.ColorMap());
  // The tag calls above are not checked one by one; a failure in them shows up in the writer's
  // state, asked for once here.
  return !writer.Failed();
}

}  // namespace sw
