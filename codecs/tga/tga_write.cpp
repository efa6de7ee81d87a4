// TGAWriteStream: the output depth, the header and image ID, the colour map from the quantizer,
// the rows (raw or run-length packets, one row at a time), the extension area and the footer.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/sw_color_index_cache.h"
#include "bitmap/sw_color_rules.h"
#include "bitmap/sw_quantizer.h"
#include "codecs/tga/tga_codec.h"
#include "codecs/tga/tga_format.h"

namespace sw {

namespace {

using namespace tga;

// The header's width and height are 16-bit fields, so Run turns away a larger side before anything
// is written.
constexpr int kMaxSide = 65535;
// A packet's first byte keeps its length minus one in seven bits, so one packet covers at most 128
// pixels.
constexpr std::size_t kMaxPacket = 128;

// A ratio as numerator and denominator of 16 bits: Trunc(value × 10000) over 10000, both
// divided by ten until the numerator fits.
std::pair<std::uint32_t, std::uint32_t> Ratio(double value) {
  // The negated test also catches NaN. In the TGA extension area a zero denominator means that no
  // ratio is given.
  if (!(value > 0)) return {0, 0};
  // The cap keeps the product finite even for infinity. A value of 1.5 gives 15000 over 10000 at
  // once; 10 gives 100000, which one pass of the loop turns into 10000 over 1000.
  double num = std::trunc(std::min(value, 1e9) * 10000);
  double den = 10000;
  while (num > 65535 && den > 1) num = std::trunc(num / 10), den /= 10;
  // After four passes the denominator is 1 and the numerator can still be too large: 70000 ends as
  // 65535 over 1.
  return {static_cast<std::uint32_t>(std::min(num, 65535.0)), static_cast<std::uint32_t>(den)};
}

// The field is zero-filled beforehand, so the text keeps at least one NUL after it.
void PutText(std::uint8_t* at, const std::string& text) {
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(at, text.data(), std::min<std::size_t>(text.size(), kExtTextLength - 1));
}

// The value picked in ChooseOutput decides the header's type and depth, the size of a pixel and
// the branch taken in FillRow, so a new one has to be considered in each of these places.
enum TOutput { outBilevel, outIndexed, outGray, outBGR, outBGRA };

// Writes one picture; the steps of Run build on each other's fields. ChooseOutput sets fOutput,
// PrepareSource uses it to set up fSource and the colour map, WriteHeader stores that map, and the
// rows are then read from fSource. The object holds references to its four arguments, which must
// outlive it.
class TTGAWriter {
 public:
  TTGAWriter(TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress)
      : fStream(stream), fBitmap(bitmap), fParams(params), fProgress(progress) {}

  // A step that returns false ends the write there: bytes already written are not taken back, and
  // no extension area or footer follows them.
  void Run() {
    fWidth = fBitmap.Width();
    fHeight = fBitmap.Height();
    if (fWidth <= 0 || fHeight <= 0 || fBitmap.PixelFormat() == swNull) {
      Fail(iosInvalid, "the picture is empty");
      return;
    }
    if (fWidth > kMaxSide || fHeight > kMaxSide) {
      Fail(iosUnsupported, "a side of more than 65535 pixels cannot be stored");
      return;
    }
    // The footer's offset is counted from here, so it holds for a picture that does not begin at
    // position 0 of the stream.
    fStart = fStream.Position();
    ChooseOutput();
    if (!PrepareSource() || !WriteHeader() || !WriteRows()) return;
    WriteExtensionAndFooter();
  }

 private:
  bool Fail(TSWIOStatus status, const std::string& message) {
    return FailWith(fProgress, status, "TGA: " + message);
  }
  bool Put(const void* bytes, std::size_t count) {
    return CheckedWrite(fStream, fProgress, bytes, static_cast<std::int64_t>(count));
  }

  // Combinations not named here, such as one sample of 2 bits, fall through to true colour. Gray
  // needs both 8 bits and TGA_GrayLevel; 4 bits limit the palette to 16 colours.
  void ChooseOutput() {
    fHasAlpha = fBitmap.HasAlphaChannel();
    const int bits = fParams.BitsPerSample;
    if (fParams.SamplesPerPixel == 1 && bits == 1) {
      fOutput = outBilevel;
    } else if (fParams.SamplesPerPixel == 1 && (bits == 4 || bits == 8)) {
      fOutput = bits == 8 && fParams.TGA_GrayLevel ? outGray : outIndexed;
      fColors = bits == 4 ? 16 : 256;
    } else {
      fOutput = fHasAlpha ? outBGRA : outBGR;
    }
    // The packets are built from pixels of whole bytes, while a bilevel row packs eight pixels
    // into each byte, so bilevel rows stay raw whatever the parameter says.
    fRLE = fParams.TGA_Compressed && fOutput != outBilevel;
  }

  // fSource points at the bitmap that fCopy owns from here on, so fCopy must be kept until the
  // last row is written.
  bool UseCopy(TSWPixelFormat pf) {
    fCopy = ConvertedCopy(*fSource, pf);
    fSource = fCopy.get();
    return fCopy != nullptr || ReportAllocationFailure(fProgress, fWidth, fHeight);
  }

  bool PrepareSource() {
    fSource = &fBitmap;
    if (fHasAlpha) {
      // A separate alpha bitmap is preferred; the fourth byte of 32-bit pixels is used when there
      // is none. When neither is found, AlphaRow writes opaque pixels.
      fAlphaChannel = fBitmap.AlphaLocation() == iaRGBA ? nullptr : fBitmap.GetAlphaChannelOpt();
      fAlphaInPixels = fBitmap.PixelFormat() == sw32RGB && fAlphaChannel == nullptr;
    }
    const TSWPixelFormat want = fOutput == outBilevel ? sw1g : sw24RGB;
    // Pixels that carry alpha are held back from this conversion, because a 24-bit copy has no
    // fourth byte left to read.
    if (fSource->PixelFormat() != want && !fAlphaInPixels && !UseCopy(want)) return false;
    if (fAlphaInPixels) {
      // The cast comes before the product, since 65535 × 65535 does not fit in an int.
      fAlphaCopy.resize(static_cast<std::size_t>(fWidth) * fHeight);
      for (int y = 0; y < fHeight; ++y) {
        const std::uint8_t* p = fSource->ScanLine(y);
        for (int x = 0; x < fWidth; ++x)
          fAlphaCopy[static_cast<std::size_t>(y) * fWidth + x] = p[4 * x + 3];
      }
      if (!UseCopy(sw24RGB)) return false;
    }
    // The quantizer works on the converted pixels, and must run before WriteHeader stores the map.
    // The caller's ColorMap is replaced by this palette.
    if (fOutput == outIndexed) {
      fParams.ColorMap.assign(static_cast<std::size_t>(fColors), TRGB{});
      fQuantizer.emplace(*fSource, false, fColors, fParams.ColorMap);
      fCache.emplace();
    }
    return true;
  }

  bool WriteHeader() {
    THeader h;
    // The ID length is a single byte: 254 characters and the closing NUL make 255, the largest it
    // can hold.
    std::string id = fParams.TGA_Descriptor.substr(0, 254);
    h.idLength = static_cast<std::uint8_t>(id.size() + 1);
    h.xOrigin = std::clamp(fParams.TGA_XPos, 0, 65535);
    h.yOrigin = std::clamp(fParams.TGA_YPos, 0, 65535);
    h.width = fWidth;
    h.height = fHeight;
    // WriteRows starts with row 0, so the descriptor has to say that the top row comes first.
    h.descriptor = kTopToBottom;
    switch (fOutput) {
      case outBilevel:
        h.imageType = 3, h.bitsPerPixel = 1;
        break;
      case outGray:
        h.imageType = 3, h.bitsPerPixel = 8;
        break;
      case outIndexed:
        // Sixteen colours are stored as 8-bit indexes, the only colour-mapped depth that
        // readers agree on.
        h.imageType = 1, h.bitsPerPixel = 8;
        h.colorMapType = 1, h.mapLength = fColors, h.mapEntryBits = 24;
        break;
      case outBGR:
        h.imageType = 2, h.bitsPerPixel = 24;
        break;
      case outBGRA:
        h.imageType = 2, h.bitsPerPixel = 32;
        // The low four bits of the descriptor give the number of alpha bits in each pixel.
        h.descriptor |= 8;
        break;
    }
    // The run-length types are the raw ones plus 8: 1 becomes 9, 2 becomes 10 and 3 becomes 11.
    if (fRLE) h.imageType = static_cast<std::uint8_t>(h.imageType + 8);
    const auto header = h.Serialize();
    // The extra zero byte is the NUL that idLength already counts.
    std::vector<std::uint8_t> bytes(kHeaderSize + id.size() + 1, 0);
    std::copy(header.begin(), header.end(), bytes.begin());
    std::memcpy(bytes.data() + kHeaderSize, id.data(), id.size());
    if (fOutput == outIndexed)
      for (const TRGB& c : fParams.ColorMap) bytes.insert(bytes.end(), {c.b, c.g, c.r});
    return Put(bytes.data(), bytes.size());
  }

  // The unit in which EncodeRow compares pixels. The 1 returned for bilevel is not a row measure;
  // WriteRows works out that row size itself.
  int PixelBytes() const {
    switch (fOutput) {
      case outBGR:
        return 3;
      case outBGRA:
        return 4;
      default:
        return 1;
    }
  }

  void AlphaRow(int y, std::uint8_t* out) const {
    if (fAlphaInPixels) {
      std::memcpy(out, &fAlphaCopy[static_cast<std::size_t>(y) * fWidth],
                  static_cast<std::size_t>(fWidth));
    } else if (fAlphaChannel != nullptr) {
      std::memcpy(out, fAlphaChannel->ScanLine(y), static_cast<std::size_t>(fWidth));
    } else {
      std::memset(out, 255, static_cast<std::size_t>(fWidth));
    }
  }

  // The stored pixels of row y.
  void FillRow(int y, std::uint8_t* out, std::uint8_t* alpha) {
    const std::uint8_t* src = fSource->ScanLine(y);
    const auto* rgb = reinterpret_cast<const TRGB*>(src);
    switch (fOutput) {
      case outBilevel:
        std::memcpy(out, src, static_cast<std::size_t>((fWidth + 7) / 8));
        break;
      case outIndexed: {
        const auto lookup = [this](TRGB c) { return fQuantizer->GetRGBIndex(c); };
        for (int x = 0; x < fWidth; ++x) out[x] = fCache->IndexOf(rgb[x], lookup);
        break;
      }
      case outGray: {
        const TGrayCoefs coefs = TGrayCoefs::FromSettings();
        for (int x = 0; x < fWidth; ++x) out[x] = Gray8(rgb[x], coefs);
        break;
      }
      case outBGR:
        std::memcpy(out, src, static_cast<std::size_t>(fWidth) * 3);
        break;
      case outBGRA:
        AlphaRow(y, alpha);
        for (int x = 0; x < fWidth; ++x) {
          // Pixel x starts at byte 4x: three colour bytes from the 24-bit source, then its alpha.
          std::memcpy(out + std::ptrdiff_t{4} * x, &rgb[x], 3);
          out[4 * x + 3] = alpha[x];
        }
        break;
    }
  }

  // Runs of 2 to 128 equal pixels become run packets; the pixels between them literal packets.
  static void EncodeRow(const std::uint8_t* row, std::size_t count, std::size_t unit,
                        std::vector<std::uint8_t>& out) {
    const auto same = [&](std::size_t a, std::size_t b) {
      return std::memcmp(row + a * unit, row + b * unit, unit) == 0;
    };
    // The pixels A A A B C C become 0x82 A, 0x00 B, 0x81 C: a run of three, one literal pixel and
    // a run of two.
    std::size_t i = 0;
    while (i < count) {
      std::size_t run = 1;
      while (i + run < count && run < kMaxPacket && same(i, i + run)) ++run;
      if (run >= 2) {
        out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
        out.insert(out.end(), row + i * unit, row + (i + 1) * unit);
        i += run;
        continue;
      }
      std::size_t literal = 1;
      // The literal stops before a pixel that equals the one after it, leaving that pair to a run
      // packet. The last pixel of the row has no successor and joins the literal.
      while (i + literal < count && literal < kMaxPacket &&
             !(i + literal + 1 < count && same(i + literal, i + literal + 1)))
        ++literal;
      out.push_back(static_cast<std::uint8_t>(literal - 1));
      out.insert(out.end(), row + i * unit, row + (i + literal) * unit);
      i += literal;
    }
  }

  bool WriteRows() {
    const auto unit = static_cast<std::size_t>(PixelBytes());
    // Bilevel rows are rounded up to whole bytes: 10 pixels take 2.
    const std::size_t rowBytes = fOutput == outBilevel ? static_cast<std::size_t>((fWidth + 7) / 8)
                                                       : unit * static_cast<std::size_t>(fWidth);
    std::vector<std::uint8_t> row(rowBytes);
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(fWidth));
    std::vector<std::uint8_t> codes;
    const double per = 100.0 / fHeight;
    for (int y = 0; y < fHeight; ++y) {
      if (!ProgressStep(fProgress, static_cast<int>(std::trunc(y * per)))) return false;
      FillRow(y, row.data(), alpha.data());
      if (!fRLE) {
        if (!Put(row.data(), row.size())) return false;
        continue;
      }
      // Starting afresh for each row keeps a packet from crossing a row's end.
      codes.clear();
      EncodeRow(row.data(), static_cast<std::size_t>(fWidth), unit, codes);
      if (!Put(codes.data(), codes.size())) return false;
    }
    return true;
  }

  void WriteExtensionAndFooter() {
    // This has to be read before the area is written, as it is the position where the area begins.
    const std::int64_t offset = fStream.Position() - fStart;
    // Fields that are not set below stay zero.
    std::vector<std::uint8_t> ext(kExtensionSize, 0);
    PutU16(&ext[0], kExtensionSize);
    PutText(&ext[kExtAuthor], fParams.TGA_Author);
    const TIODateTime& d = fParams.TGA_Date;
    const int stamp[] = {d.Month, d.Day, d.Year, d.Hour, d.Minute, d.Second};
    for (int i = 0; i < 6; ++i)
      PutU16(
          &ext[static_cast<std::size_t>(kExtDate) + std::size_t{2} * static_cast<std::size_t>(i)],
          static_cast<std::uint32_t>(std::clamp(stamp[i], 0, 65535)));
    PutText(&ext[kExtJobName], fParams.TGA_ImageName);
    // A little-endian A:R:G:B value.
    const TRGB& key = fParams.TGA_Background;
    ext[kExtKeyColor] = key.b, ext[kExtKeyColor + 1] = key.g, ext[kExtKeyColor + 2] = key.r;
    const auto aspect = Ratio(fParams.TGA_AspectRatio);
    PutU16(&ext[kExtAspect], aspect.first);
    PutU16(&ext[kExtAspect + 2], aspect.second);
    const auto gamma = Ratio(fParams.TGA_Gamma);
    PutU16(&ext[kExtGamma], gamma.first);
    PutU16(&ext[kExtGamma + 2], gamma.second);
    if (!Put(ext.data(), ext.size())) return;
    std::vector<std::uint8_t> footer(kFooterSize, 0);
    // Bytes 4 to 7, the offset of the developer directory, stay zero because none is written.
    PutU32(&footer[0], static_cast<std::uint32_t>(offset));
    std::memcpy(&footer[8], kSignature, sizeof kSignature);
    Put(footer.data(), footer.size());
  }

  TStream& fStream;
  TSWBitmap& fBitmap;
  TIOParams& fParams;
  TProgressRec& fProgress;

  std::int64_t fStart = 0;
  int fWidth = 0;
  int fHeight = 0;
  TOutput fOutput = outBGR;
  int fColors = 256;
  bool fRLE = false;
  bool fHasAlpha = false;
  bool fAlphaInPixels = false;
  const TSWBitmap* fAlphaChannel = nullptr;
  std::vector<std::uint8_t> fAlphaCopy;
  const TSWBitmap* fSource = nullptr;
  std::unique_ptr<TSWBitmap> fCopy;
  // Declared after fCopy, and so destroyed before the bitmap it was built from.
  std::optional<TSWQuantizer> fQuantizer;
  std::optional<TSWColorIndexCache> fCache;
};

}  // namespace

void TGAWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress) {
  // bad_alloc derives from std::exception, so its handler must come first to keep the
  // out-of-memory status.
  try {
    TTGAWriter(Stream, Bitmap, IOParams, Progress).Run();
  } catch (const std::bad_alloc&) {
    FailWith(Progress, iosOutOfMemory, "TGA: not enough memory");
  } catch (const std::exception& e) {
    FailWith(Progress, iosIOError, std::string("TGA: ") + e.what());
  }
}

}  // namespace sw
