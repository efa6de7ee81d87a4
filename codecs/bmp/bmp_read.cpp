// BMPReadStream: the file and information headers, the colour table, the size limits and the
// row decoders of every depth.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "codecs/bmp/bmp_codec.h"
#include "codecs/bmp/bmp_format.h"
#include "codecs/bmp/bmp_rle.h"
#include "imageio/row_sink.h"
#include "platform/checked_size.h"

namespace sw {

namespace {

using namespace bmp;

// A file that holds less than its header claims is decoded up to where it ends, but the bitmap
// allocated for it is bounded by the bytes actually there: a floor for small images plus a factor
// per byte of pixel data (1 bit to 24 bits is 24, so complete uncompressed files stay well
// inside; RLE legitimately expands much more). Past that bound the header is refused unread.
constexpr std::int64_t kAllocFloor = std::int64_t{16} << 20;
// Bytes of bitmap allowed for each stored byte, on top of kAllocFloor; DataCanFill applies one or
// the other by compression.
constexpr std::int64_t kRawExpansion = 64;
constexpr std::int64_t kRLEExpansion = 1024;
// Stored rows read at a time when they go to a row sink.
constexpr std::int64_t kStreamedBlockBytes = std::int64_t{256} << 10;
// Caps a block for narrow pictures: a stride of 3000 bytes would fit 87 rows in 256 KiB but gets
// 64, while a stride of 12000 gets 21.
constexpr int kMaxStreamedRows = 64;

constexpr TRGB kWhite{255, 255, 255};
constexpr TRGB kBlack{0, 0, 0};

// The header fields in one form for all header sizes. The height is kept positive with its sign
// moved to topDown, and fields that a short header does not hold stay 0.
struct THeader {
  std::uint32_t size = 0;
  bool core = false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool topDown = false;
  int bits = 0;
  std::uint32_t compression = kRGB;
  // Used only to bound RLE data when neither the caller nor the file header gives a length.
  std::uint32_t imageSize = 0;
  std::int32_t ppmX = 0;
  std::int32_t ppmY = 0;
  std::uint32_t colorsUsed = 0;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
  // False for plain 16- and 32-bit pixels, for which Masks() supplies the default layout.
  bool masksGiven = false;
  // Bit fields of a header without an alpha mask: no alpha and no native 32-bit form.
  bool alphaIgnored = false;
  TIOBMPVersion version = ioBMP_BM3;
};

// How one stored row becomes a bitmap row.
enum TRowKind {
  rk1Copy,
  rk1Invert,
  rk1Color,
  rk1Index,
  rk4Index,
  rk4Color,
  rk8Index,
  rk8Color,
  rk16Gray,
  rk16GrayHigh,
  rk16Fields,
  rk24,
  rk32Native,
  rk32Color,
};

// Names for error messages only; a name here does not mean that the compression can be decoded.
const char* CompressionName(std::uint32_t compression) {
  switch (compression) {
    case kRGB:
      return "uncompressed";
    case kRLE8:
      return "RLE8";
    case kRLE4:
      return "RLE4";
    case kBitFields:
      return "bit fields";
    case 4:
      return "JPEG";
    case 5:
      return "PNG";
    default:
      return "unknown";
  }
}

bool ValidBitCount(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// A strip of 24-bit rows for a row sink.
class TStreamedRows {
 public:
  // The row pointers are set up once and stay valid because fStrip is not resized afterwards. The
  // same strip is reused for each block, so the sink gets rows that hold their content only until
  // the next block is built.
  TStreamedRows(std::size_t rowBytes, int rows, TRowSink& sink)
      : fStrip(rowBytes * static_cast<std::size_t>(rows)), fRows(rows), fSink(sink) {
    for (std::size_t i = 0; i < fRows.size(); ++i) fRows[i] = fStrip.data() + i * rowBytes;
  }
  std::uint8_t* Row(int i) { return fRows[static_cast<std::size_t>(i)]; }
  void Hand(int count) { fSink.TakeRows(fRows.data(), count); }
  // Overwrites the whole strip, so rows already decoded into it must have been handed over first.
  // The strip is filled once and passed on repeatedly: 150 white rows with a 64-row strip go out
  // as 64, 64 and 22.
  void White(int count) {
    if (count <= 0) return;
    std::fill(fStrip.begin(), fStrip.end(), std::uint8_t{0xFF});
    for (int n = 0; count > 0; count -= n) {
      n = std::min(count, static_cast<int>(fRows.size()));
      Hand(n);
    }
  }

 private:
  std::vector<std::uint8_t> fStrip;
  std::vector<std::uint8_t*> fRows;
  TRowSink& fSink;
};

// Reads one bitmap in a single pass: headers, colour table, parameters, limits, then rows to the
// bitmap or to a sink. Each step leaves in the fields what the next one needs, so the order in Run
// matters: ChoosePixelFormat sets fKind and fWantAlpha, DataCanFill uses fWantAlpha and sets
// fStride, and the row decoders use all three. One object serves one read.
class TBMPReader {
 public:
  TBMPReader(TStream& stream, TSWBitmap& bitmap, std::int64_t dataLength,
             std::unique_ptr<TSWMask>& mask, bool noFileHeader, bool paramsOnly,
             TProgressRec& progress, TIOParams& params)
      : fStream(stream),
        fBitmap(bitmap),
        fDataLength(dataLength),
        fMask(mask),
        fNoFileHeader(noFileHeader),
        fParamsOnly(paramsOnly),
        fProgress(progress),
        fParams(params) {}

  // After a run without pixels: a load with a row sink would hand the rows to it.
  bool RowsWouldStream() {
    // A run without pixels ends before Supported() and ChoosePixelFormat(), so the depth and
    // compression are tested here and the format is chosen now; RowsCanStream depends on the
    // fWantAlpha that this choice sets.
    if (fHeader.width == 0 || fHeader.height == 0 || !ValidBitCount(fHeader.bits) ||
        !DecoderFor(fHeader.bits, fHeader.compression))
      return false;
    return RowsCanStream(ChoosePixelFormat());
  }

  // False on failure.
  bool Run() {
    // Offsets in the file header count from here and not from the start of the stream, so a bitmap
    // embedded in a larger stream is read correctly.
    fStart = fStream.Position();
    if (!ReadFileHeader() || !ReadInfoHeader() || !ReadColorTable()) return false;
    // Only counts above 32 are refused this early. Others without a decoder, such as 2, still fill
    // the parameters and fail in Supported() when pixels are wanted.
    if (fHeader.bits > 32)
      return Invalid("bit count " + std::to_string(fHeader.bits) + " is not valid");
    FillParams();
    if (!SeekToData()) return false;
    // An empty picture succeeds without a bitmap being allocated, and a parameters-only run stops
    // before any pixel check.
    if (fHeader.width == 0 || fHeader.height == 0 || fParamsOnly) return true;
    if (!Supported()) return false;
    const TSWPixelFormat pf = ChoosePixelFormat();
    const bool rle = fHeader.compression == kRLE8 || fHeader.compression == kRLE4;
    // Both checks come before any allocation or sink call, since the dimensions are so far only
    // the header's claim.
    if (!CheckPixelLimit(fProgress, fHeader.width, fHeader.height) || !DataCanFill(pf, rle))
      return false;
    // A sink may decline in BeginRows; the rows are then decoded into the bitmap as usual.
    if (fProgress.Rows != nullptr && RowsCanStream(pf) &&
        fProgress.Rows->BeginRows(static_cast<int>(fHeader.width),
                                  static_cast<int>(fHeader.height)))
      return StreamRaw();
    if (!Allocate(pf)) return false;
    const bool complete = rle ? DecodeRLEData() : DecodeRaw();
    // Runs after failures too, so a partial picture has no unset rows. It must precede
    // FinishAlpha, which may drop the mask that is being whitened here.
    WhitenRowsFrom(fRowsDone);
    FinishAlpha();
    return complete;
  }

 private:
  // --- failure reasons -------------------------------------------------------------------

  bool Invalid(std::string message) { return FailWith(fProgress, iosInvalid, std::move(message)); }
  bool EndsIn(const char* part) {
    return FailWith(fProgress, iosTruncated, std::string("the file ends inside the ") + part);
  }

  // --- stream ----------------------------------------------------------------------------

  // False at the end of the data; a stream that fails records the system's reason first, so
  // that the rows read so far are still kept.
  bool ReadExact(void* buffer, std::int64_t count) {
    // Read may return fewer bytes than asked for, so it is repeated until count is reached; a
    // result of 0 or less is taken as the end of the data.
    auto* p = static_cast<std::uint8_t*>(buffer);
    try {
      while (count > 0) {
        const std::int64_t n = fStream.Read(p, count);
        if (n <= 0) return false;
        p += n;
        count -= n;
      }
    } catch (const EStreamError& e) {
      return FailWith(fProgress, iosIOError, std::string("cannot read: ") + e.what());
    }
    return true;
  }

  // Bytes of the image left from the current position.
  std::int64_t BytesLeft() {
    const std::int64_t pos = fStream.Position();
    // Clamped at 0 when the position is past the end. A DataLength from the caller narrows the
    // result further: with 500 bytes given and the position 120 past fStart, at most 380 are left.
    std::int64_t left = std::max<std::int64_t>(fStream.Size() - pos, 0);
    if (fDataLength > 0)
      left = std::min(left, std::max<std::int64_t>(fDataLength - (pos - fStart), 0));
    return left;
  }

  // --- headers ---------------------------------------------------------------------------

  bool ReadFileHeader() {
    if (fNoFileHeader) {
      // Without a file header the stream's size stands in for the file size, and offset 0 tells
      // the later steps that the pixels follow the header and colour table directly.
      fFileSize = fStream.Size();
      fDataOffset = 0;
      return true;
    }
    std::uint8_t h[kFileHeaderSize];
    if (!ReadExact(h, sizeof h)) return EndsIn("file header");
    if (GetU16(h) != kSignature) return Invalid("the file does not begin with \"BM\"");
    fFileSize = GetU32(h + 2);
    fDataOffset = GetU32(h + 10);
    return true;
  }

  bool ReadInfoHeader() {
    std::uint8_t sizeBytes[4];
    if (!ReadExact(sizeBytes, 4)) return EndsIn("information header");
    const std::uint32_t size = GetU32(sizeBytes);
    // The size counts its own 4 bytes, which have been read already, hence the + 4. Testing it
    // here refuses a huge size before anything is skipped or read on its account.
    if (size > static_cast<std::uint64_t>(BytesLeft()) + 4)
      return EndsIn(("information header of " + std::to_string(size) + " bytes").c_str());
    fParams.ColorMap.clear();
    fHeader.size = size;
    if (size == kCoreHeaderSize) return ReadCoreHeader();
    // Width, height, planes and bit count are the least a header must hold.
    if (size < 16) return Invalid("header size " + std::to_string(size) + " is too small");
    return ReadWindowsHeader(size);
  }

  bool ReadCoreHeader() {
    // The buffer is indexed by offsets from the start of the header, so the first 4 bytes, the
    // size already read, stay 0. Width and height are unsigned 16-bit values here, so this form
    // has no top-down pictures.
    std::uint8_t h[kCoreHeaderSize] = {};
    if (!ReadExact(h + 4, kCoreHeaderSize - 4)) return EndsIn("information header");
    fHeader.core = true;
    fHeader.width = GetU16(h + 4);
    fHeader.height = GetU16(h + 6);
    fHeader.bits = GetU16(h + 10);
    fHeader.compression = kRGB;
    fHeader.version = ioBMP_BMOS2V1;
    return true;
  }

  bool ReadWindowsHeader(std::uint32_t size) {
    // These three sizes hold four masks, alpha included, at offset 40. Of any other size at most
    // 64 bytes are kept.
    const bool extended = size == 56 || size == 108 || size == 124;
    const std::uint32_t kept = std::min<std::uint32_t>(size, extended ? 124 : 64);
    std::array<std::uint8_t, 124> h{};
    if (!ReadExact(h.data() + 4, kept - 4)) return EndsIn("information header");
    // Skips the rest of a longer header, because masks or the colour table are read from the
    // current position next.
    if (size > kept) fStream.Seek(size - kept, soCurrent);

    THeader& hd = fHeader;
    hd.width = GetS32(&h[4]);
    const std::int32_t height = GetS32(&h[8]);
    hd.topDown = height < 0;
    // Widened before abs because the lowest 32-bit value has no positive counterpart; it becomes
    // 2147483648 and is refused below as too large for an int.
    hd.height = std::abs(static_cast<std::int64_t>(height));
    hd.bits = GetU16(&h[14]);
    hd.compression = GetU32(&h[16]);
    hd.imageSize = GetU32(&h[20]);
    hd.ppmX = GetS32(&h[24]);
    hd.ppmY = GetS32(&h[28]);
    hd.colorsUsed = GetU32(&h[32]);
    if (hd.width < 0) return Invalid("width " + std::to_string(hd.width) + " is negative");
    if (hd.height > std::numeric_limits<std::int32_t>::max())
      return Invalid("height " + std::to_string(height) + " is not valid");

    switch (size) {
      case 56:
        hd.version = ioBMP_V3;
        break;
      case 108:
        hd.version = ioBMP_V4;
        break;
      case 124:
        hd.version = ioBMP_V5;
        break;
      case 64:
        hd.version = ioBMP_BMOS2V2;
        break;
      case 40:
        hd.version = ioBMP_BM3;
        break;
      default:
        hd.version = ioBMP_BM;
        break;
    }
    // Mask fields count only with bit-field compression. A 108-byte header with plain 32-bit
    // pixels keeps masksGiven false and gets the default masks, alpha among them.
    if (hd.compression != kBitFields) return true;
    hd.masksGiven = true;
    if (extended) {
      for (int i = 0; i < 4; ++i) hd.masks[i] = GetU32(&h[40 + 4 * i]);
      return true;
    }
    // A 52-byte header holds the three masks itself; the others are followed by them.
    hd.alphaIgnored = true;
    // In a 64-byte header the bytes from offset 40 are not taken as masks; they are read from
    // behind the header, as with a 40-byte one.
    if (size >= 52 && size != kOS2V2HeaderSize) {
      for (int i = 0; i < 3; ++i) hd.masks[i] = GetU32(&h[40 + 4 * i]);
      return true;
    }
    std::uint8_t m[12];
    if (!ReadExact(m, sizeof m)) return EndsIn("colour masks");
    for (std::size_t i = 0; i < 3; ++i) hd.masks[i] = GetU32(m + 4 * i);
    return true;
  }

  bool ReadColorTable() {
    const int entry = fHeader.core ? 3 : 4;
    // Bytes between the end of the headers and the stated pixel offset. With offset 1078 and 54
    // bytes of headers room is 1024, enough for 256 entries of 4 bytes.
    const std::int64_t room = fStart + fDataOffset - fStream.Position();
    // An offset into the headers, or one that leaves no room for a single entry of the table
    // a palette image needs, cannot be where the pixels are: they follow the table.
    fOffsetImpossible = fDataOffset != 0 && (room < 0 || (fHeader.bits <= 8 && room < entry));
    if (fHeader.bits > 8) return true;
    const int full = 1 << fHeader.bits;
    int count = full;
    if (!fHeader.core) {
      // A count above 256 is treated like 0: the table then has the full size for the depth.
      const std::uint32_t used = fHeader.colorsUsed > 256 ? 0 : fHeader.colorsUsed;
      count = used == 0 ? full : static_cast<int>(used);
    }
    // A table cannot reach into the pixel data: writers that store fewer entries than the
    // header implies say so through the data offset.
    if (fDataOffset != 0 && !fOffsetImpossible)
      count = static_cast<int>(std::min<std::int64_t>(count, room / entry));
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(count) * entry);
    if (!ReadExact(raw.data(), static_cast<std::int64_t>(raw.size())))
      return EndsIn("colour table");
    fTable.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const std::uint8_t* p = &raw[static_cast<std::size_t>(i) * entry];
      // Entries are stored blue first, which is also the order of TRGB's members, as the direct
      // copy of 24-bit rows relies on. The fourth byte of an entry is dropped.
      fTable[static_cast<std::size_t>(i)] = TRGB{p[0], p[1], p[2]};
    }
    // Indexes past the table read black.
    for (int i = 0; i < std::min(count, 256); ++i) fLut[static_cast<std::size_t>(i)] = fTable[i];
    return true;
  }

  // Runs before the pixel data is looked for, so the parameters are filled even when SeekToData or
  // a later limit fails. Values narrowed to int here fit, because the header readers have bounded
  // width and height.
  void FillParams() {
    const THeader& hd = fHeader;
    fParams.BMP_Version = hd.version;
    fParams.SetWidth(static_cast<int>(hd.width));
    fParams.SetHeight(static_cast<int>(hd.height));
    fParams.SetOriginalWidth(static_cast<int>(hd.width));
    fParams.SetOriginalHeight(static_cast<int>(hd.height));
    if (hd.core) {
      fParams.UpdateDpi(dpiResetToDefault);
    } else {
      // Pixels per metre become dots per inch: 3780 / 100 * 2.54 is about 96. The vertical value
      // is passed first.
      fParams.UpdateDpi(hd.ppmY / 100.0 * 2.54, hd.ppmX / 100.0 * 2.54);
    }
    fParams.ColorMap = fTable;
    fParams.SetImageCount(1);
    fParams.BMP_Compression =
        (hd.compression == kRLE8 || hd.compression == kRLE4) ? ioBMP_RLE : ioBMP_UNCOMPRESSED;
    switch (hd.bits) {
      case 16:
        // Reported as 5 bits per sample for any 16-bit file, even where the masks describe another
        // split such as 5-6-5.
        fParams.BitsPerSample = 5, fParams.SamplesPerPixel = 3;
        break;
      case 24:
        fParams.BitsPerSample = 8, fParams.SamplesPerPixel = 3;
        break;
      case 32:
        fParams.BitsPerSample = 8, fParams.SamplesPerPixel = 4;
        break;
      default:
        fParams.BitsPerSample = hd.bits, fParams.SamplesPerPixel = 1;
        break;
    }
  }

  bool SeekToData() {
    // With no offset, or one that ReadColorTable found impossible, the stream stays where it is,
    // right after the headers and table, and the pixels are read from there.
    if (fDataOffset != 0 && !fOffsetImpossible) {
      const std::int64_t target = fStart + fDataOffset;
      if (target > fStream.Size() || fStream.Seek(target, soBeginning) != target)
        return FailWith(fProgress, iosTruncated,
                        "the pixel data at offset " + std::to_string(fDataOffset) +
                            " lie past the end of the file");
    }
    fDataStart = fStream.Position();
    return true;
  }

  // --- geometry and allocation -----------------------------------------------------------

  // Depth and compression pairs that have a decoder; the others fail rather than load blank.
  bool Supported() {
    const std::uint32_t c = fHeader.compression;
    // Tested before the bit count because embedded data may come with a count that is not valid
    // for pixels, and the reason given should name the compression.
    if (c == 4 || c == 5)
      return FailWith(fProgress, iosUnsupported,
                      std::string("embedded ") + CompressionName(c) + " data are not supported");
    if (!ValidBitCount(fHeader.bits))
      return Invalid("bit count " + std::to_string(fHeader.bits) + " is not valid");
    if (DecoderFor(fHeader.bits, fHeader.compression)) return true;
    return FailWith(fProgress, iosUnsupported,
                    std::string(CompressionName(fHeader.compression)) + " (compression " +
                        std::to_string(fHeader.compression) + ") with " +
                        std::to_string(fHeader.bits) + " bits per pixel is not supported");
  }

  // Kept apart from Supported() so that RowsWouldStream can ask the same question without
  // recording a failure.
  static bool DecoderFor(int bits, std::uint32_t c) {
    switch (bits) {
      case 1:
        return c == kRGB;
      case 4:
        return c == kRGB || c == kRLE4;
      case 8:
        return c == kRGB || c == kRLE8;
      case 16:
      case 24:
      case 32:
        return c == kRGB || c == kBitFields;
      default:
        return false;
    }
  }

  // An exact match is needed: a table of nearly black and nearly white is treated as colour. A
  // table cut to fewer than two entries does not match.
  bool TableIs(const TRGB& first, const TRGB& second) const {
    return fTable.size() >= 2 && fTable[0] == first && fTable[1] == second;
  }

  // In the order red, green, blue, alpha. The 16-bit default is 5-5-5 with the top bit unused.
  std::array<std::uint32_t, 4> Masks() const {
    if (fHeader.masksGiven) return fHeader.masks;
    if (fHeader.bits == 16) return {0x7C00, 0x03E0, 0x001F, 0};
    return {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  }

  // Does more than choose: it sets fKind, the channels and, for 32 bits, fDefaultMasks32 and
  // fWantAlpha. It must run before the allocation check and before any row is decoded.
  TSWPixelFormat ChoosePixelFormat() {
    const bool native = fParams.NativePixelFormat;
    const auto masks = Masks();
    for (int i = 0; i < 4; ++i) fChannels[static_cast<std::size_t>(i)] = TBMPChannel(masks[i]);
    switch (fHeader.bits) {
      case 1:
        if (TableIs(kWhite, kBlack)) {
          // sw1g holds 1 for white, so a table with white first needs its bits inverted, and one
          // with black first can be copied as it is.
          fKind = rk1Invert;
        } else if (TableIs(kBlack, kWhite)) {
          fKind = rk1Copy;
        } else {
          // Other colours do not fit sw1g: the native form keeps them as a two-entry palette.
          fKind = native ? rk1Index : rk1Color;
          return native ? sw8p : sw24RGB;
        }
        return sw1g;
      case 4:
        fKind = native ? rk4Index : rk4Color;
        return native ? sw8p : sw24RGB;
      case 8:
        fKind = native ? rk8Index : rk8Color;
        return native ? sw8p : sw24RGB;
      case 16: {
        // Colour masks of all ones mark a 16-bit gray sample instead of three fields. The 16 bits
        // survive only when all three masks say so and a native format is wanted; otherwise the
        // high byte becomes the gray of a 24-bit pixel.
        const bool anyFull = std::any_of(masks.begin(), masks.begin() + 3,
                                         [](std::uint32_t m) { return m == 0xFFFFFFFFu; });
        const bool allFull = std::all_of(masks.begin(), masks.begin() + 3,
                                         [](std::uint32_t m) { return m == 0xFFFFFFFFu; });
        if (anyFull && allFull && native) {
          fKind = rk16Gray;
          return sw16g;
        }
        fKind = anyFull ? rk16GrayHigh : rk16Fields;
        return sw24RGB;
      }
      case 24:
        fKind = rk24;
        return sw24RGB;
      default:
        // Lets the decoders copy bytes instead of extracting channels. Three-mask headers leave
        // the alpha mask 0 and so take the channel path even for the usual red, green and blue.
        fDefaultMasks32 =
            masks == std::array<std::uint32_t, 4>{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        if (native && !fHeader.alphaIgnored) {
          fKind = rk32Native;
          return sw32RGB;
        }
        fKind = rk32Color;
        // The bitmap will hold 24-bit colour only, so alpha goes to a separate mask; the native
        // form keeps it in the fourth byte.
        fWantAlpha = !fHeader.alphaIgnored;
        return sw24RGB;
    }
  }

  // Refuses a header whose pixels the bytes left cannot come near: the bitmap (and alpha mask) it
  // needs must stay within the expansion bound of the data there.
  bool DataCanFill(TSWPixelFormat pf, bool rle) {
    const std::int64_t w = fHeader.width;
    const std::int64_t h = fHeader.height;
    // The products are checked because width and height can each be near 2^31, and a wrapped
    // result could pass the bound below.
    const auto bitmapBytes = CheckedMul(ComputeRowLen(static_cast<int>(w), BitsPerPixel(pf)), h);
    const auto maskBytes =
        fWantAlpha ? CheckedMul((w + 3) / 4 * 4, h) : std::optional<std::int64_t>{0};
    // Set here for the row readers too, which divide by it and size their buffers with it.
    fStride = StoredRowSize(w, fHeader.bits);
    const auto storedBytes = CheckedMul(fStride, h);
    const auto bytes =
        bitmapBytes && maskBytes ? CheckedAdd(*bitmapBytes, *maskBytes) : std::nullopt;
    if (!bytes || !storedBytes) {
      return FailWith(
          fProgress, iosOverLimit,
          std::to_string(w) + " \u00d7 " + std::to_string(h) + " pixels do not fit in memory");
    }
    const std::int64_t left = BytesLeft();
    // A 10000 × 10000 picture of 24 bits needs 300,000,000 bytes. With 1,000,000 bytes left the
    // bound is 16,777,216 + 64,000,000 = 80,777,216, so it is refused.
    const auto bound =
        CheckedAdd(kAllocFloor, CheckedMul(rle ? kRLEExpansion : kRawExpansion, left)
                                    .value_or(std::numeric_limits<std::int64_t>::max()));
    // No bound means that the sum overflowed: there is so much data that any size which passed the
    // checks above is accepted.
    if (!bound || *bytes <= *bound) return true;
    if (rle) {
      return Invalid("the file holds " + std::to_string(left) + " bytes of RLE data, too few for " +
                     std::to_string(w) + " \u00d7 " + std::to_string(h) + " pixels");
    }
    return Invalid("the file holds " + std::to_string(left) +
                   " bytes of pixels, the header needs " + std::to_string(*storedBytes));
  }

  bool Allocate(TSWPixelFormat pf) {
    const int w = static_cast<int>(fHeader.width);
    const int h = static_cast<int>(fHeader.height);
    if (!fBitmap.Allocate(w, h, pf)) return ReportAllocationFailure(fProgress, w, h);
    if (pf == sw8p) {
      // All 256 entries are set, not only those the file has, so an index beyond the file's table
      // still has a defined colour: black.
      for (int i = 0; i < 256; ++i) fBitmap.SetPalette(i, fLut[static_cast<std::size_t>(i)]);
      fBitmap.SetPaletteUsed(1 << fHeader.bits);
    }
    if (fWantAlpha) {
      // A mask object that the caller passed in is reused and only given its new size.
      if (!fMask) fMask = std::make_unique<TSWMask>();
      if (!fMask->Allocate(w, h, 8)) return ReportAllocationFailure(fProgress, w, h);
    }
    return true;
  }

  // Rows are normally stored from the bottom up: in a picture 5 rows high, stored row 0 is bitmap
  // row 4.
  int BitmapRow(int fileRow) const {
    return fHeader.topDown ? fileRow : static_cast<int>(fHeader.height) - 1 - fileRow;
  }

  bool StepProgress(int rowsDone) {
    const int per = static_cast<int>(std::trunc(rowsDone * (100.0 / fHeader.height)));
    return ProgressStep(fProgress, per);
  }

  // Rows not decoded (a short file, a stop) are white and opaque, like paper, rather than
  // whatever the memory held.
  void WhitenRowsFrom(int fileRow) {
    if (fileRow >= fHeader.height) return;
    const auto rowLen = static_cast<std::size_t>(fBitmap.RowLen());
    // In a palette bitmap 0xFF would be an index and not a colour, so the brightest entry is used.
    // In the other formats all bits set is white and, where there is an alpha byte, opaque.
    const std::uint8_t white = fBitmap.PixelFormat() == sw8p ? WhitestIndex() : 0xFF;
    for (int r = fileRow; r < fHeader.height; ++r) {
      std::memset(fBitmap.ScanLine(BitmapRow(r)), white, rowLen);
      if (fWantAlpha && fMask)
        std::memset(fMask->ScanLine(BitmapRow(r)), 0xFF, static_cast<std::size_t>(fMask->RowLen()));
    }
  }

  // Brightness is the plain sum of the three components. Equal sums keep the lower index, and a
  // palette without white yields its lightest colour.
  std::uint8_t WhitestIndex() const {
    const int count = std::min<int>(1 << fHeader.bits, 256);
    int best = 0;
    for (int i = 1; i < count; ++i) {
      const TRGB& c = fLut[static_cast<std::size_t>(i)];
      const TRGB& b = fLut[static_cast<std::size_t>(best)];
      if (c.r + c.g + c.b > b.r + b.g + b.b) best = i;
    }
    return static_cast<std::uint8_t>(best);
  }

  // --- rows to a sink ---------------------------------------------------------------------

  // Uncompressed 24-bit colour without an alpha plane: the bitmap would be filled from the
  // stored rows alone, each once.
  bool RowsCanStream(TSWPixelFormat pf) const {
    // A 32-bit picture whose header gives an alpha mask of 0 can stream: its plane would be all 0
    // and FinishAlpha would drop it anyway.
    const bool alphaAbsent = !fWantAlpha || (fHeader.masksGiven && fHeader.masks[3] == 0);
    return pf == sw24RGB && fHeader.compression != kRLE8 && fHeader.compression != kRLE4 &&
           alphaAbsent;
  }

  // The rows as DecodeRaw leaves them in the bitmap, top row first: a bottom-up file is read
  // backwards, a block of stored rows at a time; the rows a cut file lacks are white.
  bool StreamRaw() {
    // Only pictures without alpha get here and no mask has been allocated, so the flag is cleared
    // to keep Decode32Color away from fMask.
    fWantAlpha = false;
    const int h = static_cast<int>(fHeader.height);
    const std::int64_t pixelBytes = (fHeader.width * fHeader.bits + 7) / 8;
    const std::int64_t left = BytesLeft();
    // The last row counts even without its padding. At 3 pixels of 24 bits a row has 9 bytes and a
    // stride of 12: 33 bytes left give (33 - 9) / 12 + 1 = 3 rows, 32 bytes give 2.
    const int complete =
        left < pixelBytes
            ? 0
            : static_cast<int>(std::min<std::int64_t>(h, (left - pixelBytes) / fStride + 1));
    const int blockRows = static_cast<int>(
        std::clamp<std::int64_t>(kStreamedBlockBytes / fStride, 1, kMaxStreamedRows));
    TStreamedRows out(static_cast<std::size_t>(fHeader.width) * 3, blockRows, *fProgress.Rows);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(fStride) * blockRows);
    int handed = 0;
    const auto white = [&](int count) {
      out.White(count);
      handed += count;
      return StepProgress(handed);
    };
    // In a bottom-up file the missing end of the data is the top of the picture, so its white rows
    // must go out first; in a top-down file they come last.
    if (!fHeader.topDown && !white(h - complete)) return false;
    for (int done = 0; done < complete;) {
      const int count = std::min(blockRows, complete - done);
      // Stored rows first..first+count-1 hold the picture's next rows.
      const int first = fHeader.topDown ? done : complete - done - count;
      const std::int64_t at = fDataStart + first * fStride;
      // The cut applies to the block with the last stored row, whose padding may be missing.
      const std::int64_t bytes = std::min<std::int64_t>(count * fStride, fDataStart + left - at);
      if (fStream.Seek(at, soBeginning) != at || !ReadExact(block.data(), bytes)) {
        // The sink still gets all h rows after a read failure: those not yet handed over go out
        // white.
        white(h - handed);
        return ReportTruncated(fProgress, fHeader.topDown ? done : 0, h);
      }
      for (int i = 0; i < count; ++i) {
        // Within a block the rows are reversed too: the last stored row of a bottom-up block is
        // the picture's next one.
        const int stored = fHeader.topDown ? i : count - 1 - i;
        DecodeRowInto(block.data() + stored * fStride, out.Row(i), 0);
      }
      out.Hand(count);
      done += count;
      handed += count;
      if (!StepProgress(handed)) return false;
    }
    if (fHeader.topDown && !white(h - complete)) return false;
    return complete == h || ReportTruncated(fProgress, complete, h);
  }

  // --- pixel data ------------------------------------------------------------------------

  bool DecodeRaw() {
    const int h = static_cast<int>(fHeader.height);
    const std::int64_t pixelBytes = (fHeader.width * fHeader.bits + 7) / 8;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(fStride));
    std::int64_t left = BytesLeft();
    for (int r = 0; r < h; ++r) {
      // Reported before the row is read, so a stop leaves fRowsDone at the rows really decoded and
      // Run whitens from there.
      if (!StepProgress(r)) return false;
      // The padding of the last row is often missing from the end of a file.
      const std::int64_t want = std::min(fStride, left);
      // Enough bytes for the pixels will do. Without the padding, the tail of the buffer keeps
      // bytes of the row before, which the decoders do not read.
      if (want < pixelBytes || !ReadExact(row.data(), want))
        return ReportTruncated(fProgress, fRowsDone, h);
      left -= want;
      DecodeRow(row.data(), r);
      fRowsDone = r + 1;
    }
    return true;
  }

  bool DecodeRLEData() {
    // The data's end comes from the caller's length, else the file size, each less the bytes
    // before the pixels: 1000 with data at 118 gives 882. Failing both, the header's image size is
    // used. A result that is not positive or exceeds what is there falls back to the bytes left,
    // so the buffer is not larger than the data.
    std::int64_t length = fDataLength != 0 ? fDataLength : fFileSize;
    length = length != 0 ? length - (fDataStart - fStart) : fHeader.imageSize;
    const std::int64_t left = BytesLeft();
    if (length <= 0 || length > left) length = left;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
    if (!ReadExact(data.data(), length)) return ReportTruncated(fProgress, 0, fHeader.height);
    const int bits = fHeader.compression == kRLE8 ? 8 : 4;
    const TRLEResult result =
        DecodeRLE(data, bits, static_cast<int>(fHeader.width), static_cast<int>(fHeader.height),
                  [this](int fileRow, const std::uint8_t* indices) {
                    DecodeIndexRow(indices, fileRow);
                    // Kept current during decoding because StepProgress reports it; the decoder's
                    // own count replaces it afterwards.
                    fRowsDone = fileRow + 1;
                    return StepProgress(fRowsDone);
                  });
    fRowsDone = result.rows;
    // A stop asked for through the progress record also ends decoding early and must not be
    // reported as a cut file.
    if (!result.complete && !IsAborting(fProgress))
      return ReportTruncated(fProgress, fRowsDone, fHeader.height);
    return result.complete;
  }

  // A row of one index per pixel (RLE output).
  void DecodeIndexRow(const std::uint8_t* indices, int fileRow) {
    std::uint8_t* dst = fBitmap.ScanLine(BitmapRow(fileRow));
    const auto w = static_cast<std::size_t>(fHeader.width);
    if (fBitmap.PixelFormat() == sw8p) {
      std::memcpy(dst, indices, w);
      return;
    }
    auto* rgb = reinterpret_cast<TRGB*>(dst);
    for (std::size_t x = 0; x < w; ++x) rgb[x] = fLut[indices[x]];
  }

  void DecodeRow(const std::uint8_t* src, int fileRow) {
    const int y = BitmapRow(fileRow);
    DecodeRowInto(src, fBitmap.ScanLine(y), y);
  }

  // y is the bitmap row, for the alpha plane.
  void DecodeRowInto(const std::uint8_t* src, std::uint8_t* dst, int y) {
    const int w = static_cast<int>(fHeader.width);
    auto* rgb = reinterpret_cast<TRGB*>(dst);
    switch (fKind) {
      case rk1Copy:
        std::memcpy(dst, src, static_cast<std::size_t>((w + 7) / 8));
        break;
      case rk1Invert:
        for (int i = 0; i < (w + 7) / 8; ++i) dst[i] = static_cast<std::uint8_t>(~src[i]);
        break;
      case rk1Color:
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts it right by 5.
        for (int x = 0; x < w; ++x) rgb[x] = fLut[(src[x >> 3] >> (7 - (x & 7))) & 1];
        break;
      case rk1Index:
        for (int x = 0; x < w; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
        break;
      case rk4Index:
        for (int x = 0; x < w; ++x) dst[x] = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
        break;
      case rk4Color:
        for (int x = 0; x < w; ++x)
          rgb[x] = fLut[(x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)];
        break;
      case rk8Index:
        std::memcpy(dst, src, static_cast<std::size_t>(w));
        break;
      case rk8Color:
        for (int x = 0; x < w; ++x) rgb[x] = fLut[src[x]];
        break;
      case rk16Gray:
        for (std::ptrdiff_t x = 0; x < w; ++x) {
          // GetU16 decodes the little-endian value and memcpy stores it in the machine's own
          // order, without needing dst to be aligned as a 16-bit value.
          const std::uint16_t v = GetU16(src + 2 * x);
          std::memcpy(dst + 2 * x, &v, 2);
        }
        break;
      case rk16GrayHigh:
        for (std::ptrdiff_t x = 0; x < w; ++x) {
          // The second byte of a little-endian sample is its high one, so the gray keeps the top 8
          // of 16 bits.
          const std::uint8_t v = src[2 * x + 1];
          rgb[x] = TRGB{v, v, v};
        }
        break;
      case rk16Fields:
        for (std::ptrdiff_t x = 0; x < w; ++x) {
          const std::uint32_t p = GetU16(src + 2 * x);
          // The channels are indexed red, green, blue, while TRGB takes blue first; hence 2, 1, 0.
          rgb[x] = TRGB{fChannels[2].Extract(p), fChannels[1].Extract(p), fChannels[0].Extract(p)};
        }
        break;
      case rk24:
        std::memcpy(dst, src, static_cast<std::size_t>(w) * 3);
        break;
      case rk32Native:
        Decode32Native(src, dst, w);
        break;
      case rk32Color:
        Decode32Color(src, rgb, w, y);
        break;
    }
  }

  // Gathers over the decoded pixels whether some alpha is not 0 and whether all are 255, so
  // FinishAlpha can judge the plane without another pass. Whitened rows are not noted.
  void NoteAlpha(std::uint8_t a) {
    fAnyAlpha |= a != 0;
    fAllOpaque &= a == 255;
  }

  void Decode32Native(const std::uint8_t* src, std::uint8_t* dst, int w) {
    for (int x = 0; x < w; ++x, src += 4, dst += 4) {
      if (fDefaultMasks32) {
        std::memcpy(dst, src, 4);
      } else {
        const std::uint32_t p = GetU32(src);
        dst[0] = fChannels[2].Extract(p);
        dst[1] = fChannels[1].Extract(p);
        dst[2] = fChannels[0].Extract(p);
        dst[3] = fChannels[3].Extract(p);
      }
      NoteAlpha(dst[3]);
    }
  }

  void Decode32Color(const std::uint8_t* src, TRGB* rgb, int w, int y) {
    // Null when the picture has no alpha or is streamed; y is then not used.
    std::uint8_t* alpha = fWantAlpha ? fMask->ScanLine(y) : nullptr;
    for (int x = 0; x < w; ++x, src += 4) {
      std::uint8_t a;
      if (fDefaultMasks32) {
        rgb[x] = TRGB{src[0], src[1], src[2]};
        a = src[3];
      } else {
        const std::uint32_t p = GetU32(src);
        rgb[x] = TRGB{fChannels[2].Extract(p), fChannels[1].Extract(p), fChannels[0].Extract(p)};
        a = fChannels[3].Extract(p);
      }
      if (alpha != nullptr) {
        alpha[x] = a;
        NoteAlpha(a);
      }
    }
  }

  // An alpha plane that is all 0 is a padding byte nobody set; one that is all 255 says nothing.
  void FinishAlpha() {
    // Dropping the mask tells the caller that the picture has no alpha. BMPReadImage then leaves
    // the alpha channel and BMP_HandleTransparency alone.
    if (fKind == rk32Color && fWantAlpha && (!fAnyAlpha || fAllOpaque)) fMask.reset();
    if (fKind != rk32Native) return;
    if (!fAnyAlpha) {
      for (int y = 0; y < fHeader.height; ++y) {
        std::uint8_t* row = fBitmap.ScanLine(y);
        // The native form keeps its fourth byte, so zeros that mean nothing are turned into
        // opaque; otherwise the picture would count as fully transparent.
        for (std::int64_t x = 0; x < fHeader.width; ++x) row[4 * x + 3] = 255;
      }
    } else if (!fAllOpaque) {
      fBitmap.SetAlphaLocation(iaRGBA);
      fParams.BMP_HandleTransparency = true;
    }
  }

  // The references are borrowed from the caller and must outlive the reader. fMask refers to the
  // caller's own pointer, so creating or resetting the mask shows there at once.
  TStream& fStream;
  TSWBitmap& fBitmap;
  std::int64_t fDataLength;
  std::unique_ptr<TSWMask>& fMask;
  bool fNoFileHeader;
  bool fParamsOnly;
  TProgressRec& fProgress;
  TIOParams& fParams;

  std::int64_t fStart = 0;
  std::int64_t fFileSize = 0;
  std::int64_t fDataOffset = 0;
  bool fOffsetImpossible = false;  // the pixels follow the colour table instead
  std::int64_t fDataStart = 0;
  THeader fHeader;
  std::vector<TRGB> fTable;
  // Always 256 entries, black where the file has none, so any 8-bit index can be looked up without
  // a range check.
  std::array<TRGB, 256> fLut{};
  std::array<TBMPChannel, 4> fChannels{};
  bool fDefaultMasks32 = false;
  TRowKind fKind = rk24;
  bool fWantAlpha = false;
  bool fAnyAlpha = false;
  bool fAllOpaque = true;
  std::int64_t fStride = 0;
  // Rows decoded in file order, not picture order; whitening starts at this stored row.
  int fRowsDone = 0;
};

}  // namespace

void BMPReadStream(TStream& Stream, TSWBitmap& Bitmap, std::int64_t DataLength,
                   std::unique_ptr<TSWMask>& AlphaMask, bool NoFileHeader, bool ParamsOnly,
                   TProgressRec& Progress, TIOParams& IOParams) {
  bool ok = false;
  try {
    TBMPReader reader(Stream, Bitmap, DataLength, AlphaMask, NoFileHeader || IOParams.IsResource,
                      ParamsOnly, Progress, IOParams);
    ok = reader.Run();
  } catch (const std::bad_alloc&) {
    ok = ReportAllocationFailure(Progress, IOParams.Width(), IOParams.Height());
  } catch (const EStreamError& e) {
    ok = FailWith(Progress, iosIOError, std::string("cannot read: ") + e.what());
  } catch (const std::exception& e) {
    ok = FailWith(Progress, iosInvalid, e.what());
  }
  // Also reached when Run returned false after a stop: the caller sees an incomplete load through
  // the same flag in either case.
  if (!ok) SetAborting(Progress);
}

bool BMPStreamsRows(TStream& Stream, TIOParams& IOParams) {
  // A failure here is only a "no" to the question, so it goes to a throwaway record and not to the
  // caller's. The bitmap and mask are placeholders that a run without pixels does not touch, but
  // IOParams is filled as in a real read.
  TQuietProgress quiet;
  TProgressRec& progress = quiet.Rec;
  TSWBitmap unused;
  std::unique_ptr<TSWMask> mask;
  try {
    TBMPReader reader(Stream, unused, 0, mask, IOParams.IsResource, true, progress, IOParams);
    // RowsWouldStream relies on the header that Run has read, so it must be asked second and only
    // after success.
    return reader.Run() && reader.RowsWouldStream();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace sw
