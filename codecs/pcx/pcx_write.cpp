// PCXWriteStream: the output depth, the header, the palette from the quantizer and the plane
// lines, copied or run-length encoded.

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
#include "codecs/pcx/pcx_codec.h"
#include "codecs/pcx/pcx_format.h"

namespace sw {

namespace {

using namespace pcx;

// Run compares both sides with this before anything reaches the stream.
constexpr int kMaxSide = 65535;
// A count byte has its two top bits set, which leaves six bits for the count: 63 gives 0xFF.
constexpr int kMaxRun = 63;

}  // namespace

namespace pcx {

// Run-length codes of one plane line: runs of up to 63 equal bytes as (192 + count, value), a
// single byte below 192 as itself and one of 192 or more as (193, value).
void PCXEncodeLine(const std::uint8_t* line, std::size_t count, std::vector<std::uint8_t>& out) {
  // The codes are added to the end of out, which is not cleared here. Bytes 05 05 05 C8 07 become
  // C3 05, C1 C8, 07. A run cannot pass the end of the line, because the scan stops at count.
  std::size_t i = 0;
  while (i < count) {
    const std::uint8_t v = line[i];
    std::size_t run = 1;
    while (i + run < count && run < kMaxRun && line[i + run] == v) ++run;
    // With run at most 63, the OR equals 192 + run. A lone value of 0xC0 or more needs the prefix
    // too, or it would be read as a count byte.
    if (run > 1 || v >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | run));
    out.push_back(v);
    i += run;
  }
}

}  // namespace pcx

namespace {

// Writes one picture: Run picks the depth, readies the source pixels, then writes header, rows
// and, at 8 bits, the closing palette. The steps share fDepth, fSource and fParams.ColorMap, so
// their order matters.
class TPCXWriter {
 public:
  TPCXWriter(TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress)
      : fStream(stream), fBitmap(bitmap), fParams(params), fProgress(progress) {}

  // The source is readied before the header because WriteHeader takes its palette from the
  // ColorMap that PrepareSource fills. A picture refused or not convertible therefore leaves the
  // stream untouched.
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
    if (!ChooseDepth() || !PrepareSource()) return;
    if (!WriteHeader() || !WriteRows()) return;
    // The header palette takes the 16 colours of a 4-bit picture; the 256 of an 8-bit one follow
    // the last row.
    if (fDepth == 8) WriteTailPalette();
  }

 private:
  bool Fail(TSWIOStatus status, const std::string& message) {
    return FailWith(fProgress, status, "PCX: " + message);
  }
  bool Put(const void* bytes, std::size_t count) {
    return CheckedWrite(fStream, fProgress, bytes, static_cast<std::int64_t>(count));
  }

  // Samples beyond three are not counted, so 8 bits with 4 samples gives 24. One bit per sample
  // means depth 1 whatever the sample count. 8 bits with 2 samples gives 16, which is refused.
  bool ChooseDepth() {
    const int samples = std::min(fParams.SamplesPerPixel, 3);
    fDepth = fParams.BitsPerSample == 1 ? 1 : fParams.BitsPerSample * samples;
    if (fDepth != 1 && fDepth != 4 && fDepth != 8 && fDepth != 24)
      return Fail(iosUnsupported, std::to_string(fDepth) + " bits per pixel cannot be written");
    return true;
  }

  // fSource may already be fCopy: the new copy is made in full before the assignment frees the old
  // one. On failure fSource is null, so the caller must stop.
  bool UseCopy(TSWPixelFormat pf) {
    fCopy = ConvertedCopy(*fSource, pf);
    fSource = fCopy.get();
    return fCopy != nullptr || ReportAllocationFailure(fProgress, fWidth, fHeight);
  }

  // Alpha goes first, so that the colour search and the quantizer work on the blended colours that
  // are written.
  bool PrepareSource() {
    fSource = &fBitmap;
    if (!FlattenAlpha()) return false;
    if (fDepth == 1) return PrepareOneBit();
    if (fSource->PixelFormat() != sw24RGB && !UseCopy(sw24RGB)) return false;
    if (fDepth == 24) return true;
    // 16 or 256 entries. The caller's own ColorMap is replaced here, and the header or the tail
    // palette is later written from it.
    const int colors = 1 << fDepth;
    fParams.ColorMap.assign(static_cast<std::size_t>(colors), TRGB{});
    fQuantizer.emplace(*fSource, false, colors, fParams.ColorMap);
    fCache.emplace();
    return true;
  }

  // The file has no alpha: transparent pixels are blended over white in a copy, as other
  // writers without alpha do; the bitmap stays as it is.
  bool FlattenAlpha() {
    // With alpha flagged but held neither in the pixels nor in a separate channel, there is
    // nothing to blend.
    if (!fBitmap.HasAlphaChannel()) return true;
    const bool inPixels = fBitmap.AlphaLocation() == iaRGBA;
    const TSWBitmap* channel = inPixels ? nullptr : fBitmap.GetAlphaChannelOpt();
    if (!inPixels && channel == nullptr) return true;
    auto alpha = std::make_unique<TSWBitmap>();
    // From here fSource is the 24-bit copy. The alpha is still read from fBitmap, whose channel
    // pointer is not touched by replacing fCopy.
    if (!UseCopy(sw24RGB)) return false;
    if (!alpha->Allocate(fWidth, fHeight, sw8g))
      return ReportAllocationFailure(fProgress, fWidth, fHeight);
    for (int y = 0; y < fHeight; ++y) {
      std::uint8_t* out = alpha->ScanLine(y);
      if (inPixels) {
        const std::uint8_t* p = fBitmap.ScanLine(y);
        // Alpha is the fourth byte of each 4-byte pixel: for x = 2 it is byte 11.
        for (int x = 0; x < fWidth; ++x) out[x] = p[4 * x + 3];
      } else {
        std::memcpy(out, channel->ScanLine(y), static_cast<std::size_t>(fWidth));
      }
    }
    // The copy takes ownership of the alpha, then blends it over white as it drops it.
    fCopy->ReplaceAlphaChannel(std::move(alpha));
    fCopy->RemoveAlphaChannel(true, clWhite);
    return true;
  }

  // Two colours (or one) keep their colours, darker first, in the header palette; other
  // pictures become black and white.
  bool PrepareOneBit() {
    // Black and white stay in force for a source that is already 1-bit and for one with more than
    // two colours.
    fParams.ColorMap = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    if (fSource->PixelFormat() == sw1g) return true;
    if (fSource->PixelFormat() != sw24RGB && !UseCopy(sw24RGB)) return false;
    std::vector<TRGB> colors;
    // Both loops end at the third colour, so the search never runs over more than two entries.
    for (int y = 0; y < fHeight && colors.size() <= 2; ++y) {
      const auto* row = reinterpret_cast<const TRGB*>(fSource->ScanLine(y));
      for (int x = 0; x < fWidth && colors.size() <= 2; ++x) {
        if (std::find(colors.begin(), colors.end(), row[x]) == colors.end())
          colors.push_back(row[x]);
      }
    }
    // fTwoColors stays false here, and FillOneBit then copies the packed bits of the 1-bit copy.
    if (colors.size() > 2) return UseCopy(sw1g);
    // A picture of one colour gets it in both palette entries; all its pixels then match entry 1.
    if (colors.size() == 1) colors.push_back(colors[0]);
    const TGrayCoefs coefs = TGrayCoefs::FromSettings();
    // Colours of equal gray keep the order in which they were found.
    if (Gray8(colors[1], coefs) < Gray8(colors[0], coefs)) std::swap(colors[0], colors[1]);
    fParams.ColorMap = colors;
    fTwoColors = true;
    return true;
  }

  // Also sets fPixelBytes and fLineBytes, on which FillPlanes and WriteRows depend, so it must run
  // before them.
  bool WriteHeader() {
    THeader h;
    // Clamping comes before the cast, which would otherwise wrap 256 to 0.
    h.version = static_cast<std::uint8_t>(std::clamp(fParams.PCX_Version, 0, 255));
    // WriteRows makes the same test; the two must agree or the rows would not match the header.
    h.encoding = fParams.PCX_Compression == ioPCX_RLE ? 1 : 0;
    // The corner is inclusive: a width of 640 gives 639.
    h.xMax = fWidth - 1;
    h.yMax = fHeight - 1;
    h.dpiX = std::clamp(fParams.DpiX(), 0, 65535);
    h.dpiY = std::clamp(fParams.DpiY(), 0, 65535);
    h.paletteInfo = fDepth == 24 ? 0 : 1;
    // Sixteen colours go in four planes of 1 bit, the layout every reader takes; the packed
    // form of 4 bits in one plane is refused by many.
    h.bitsPerPixel = fDepth <= 4 ? 1 : 8;
    h.planes = static_cast<std::uint8_t>(PlaneCount());
    switch (fDepth) {
      case 1:
        // One bit per pixel, rounded up to whole bytes: 10 pixels take 2.
        fPixelBytes = (fWidth + 7) / 8;
        h.palette[0] = fParams.ColorMap[0];
        h.palette[1] = fParams.ColorMap[1];
        break;
      case 4:
        fPixelBytes = (fWidth + 7) / 8;
        std::copy(fParams.ColorMap.begin(), fParams.ColorMap.end(), h.palette.begin());
        break;
      default:
        fPixelBytes = fWidth;
        break;
    }
    // Lines are padded to an even length: 5 pixel bytes become 6, so a 24-bit row of 5 pixels
    // takes 3 * 6 = 18 bytes before encoding.
    fLineBytes = (fPixelBytes + 1) / 2 * 2;
    h.bytesPerLine = fLineBytes;
    const auto bytes = h.Serialize();
    return Put(bytes.data(), bytes.size());
  }

  // Planes times bits per pixel in the header give the depth: 4 * 1 = 4 and 3 * 8 = 24.
  int PlaneCount() const { return fDepth == 24 ? 3 : fDepth == 4 ? 4 : 1; }

  // Needs 24-bit source rows and the quantizer and cache, which PrepareSource makes only for
  // depths 4 and 8.
  void IndexRow(int y, std::uint8_t* out) {
    const auto* row = reinterpret_cast<const TRGB*>(fSource->ScanLine(y));
    const auto lookup = [this](TRGB c) { return fQuantizer->GetRGBIndex(c); };
    for (int x = 0; x < fWidth; ++x) out[x] = fCache->IndexOf(row[x], lookup);
  }

  // The plane lines of row y, each fLineBytes long with zero padding.
  void FillPlanes(int y, std::uint8_t* planes, std::uint8_t* indexes) {
    const auto line = static_cast<std::size_t>(fLineBytes);
    // The buffer is reused from row to row, and the bit cases only OR ones into it, so old bits
    // must go first.
    std::memset(planes, 0, line * static_cast<std::size_t>(PlaneCount()));
    switch (fDepth) {
      case 1:
        FillOneBit(y, planes);
        break;
      case 4:
        IndexRow(y, indexes);
        for (int x = 0; x < fWidth; ++x) {
          // Plane p takes bit p of the index, leftmost pixel in the top bit. Pixel 10 with index 5
          // sets 0x20 in byte 1 of planes 0 and 2.
          const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
          for (std::size_t p = 0; p < 4; ++p)
            if ((indexes[x] >> p) & 1) planes[p * line + static_cast<std::size_t>(x / 8)] |= bit;
        }
        break;
      case 8:
        IndexRow(y, planes);
        break;
      default: {
        const auto* row = reinterpret_cast<const TRGB*>(fSource->ScanLine(y));
        for (int x = 0; x < fWidth; ++x) {
          planes[x] = row[x].r;
          planes[line + static_cast<std::size_t>(x)] = row[x].g;
          planes[2 * line + static_cast<std::size_t>(x)] = row[x].b;
        }
        break;
      }
    }
  }

  // Expects out to be zeroed. Only fPixelBytes are copied from a packed row, which leaves the
  // padding zero.
  void FillOneBit(int y, std::uint8_t* out) {
    if (!fTwoColors) {
      std::memcpy(out, fSource->ScanLine(y), static_cast<std::size_t>(fPixelBytes));
      return;
    }
    const auto* row = reinterpret_cast<const TRGB*>(fSource->ScanLine(y));
    const TRGB light = fParams.ColorMap[1];
    // The lighter colour is entry 1 and sets the bit; the darker one leaves it 0.
    for (int x = 0; x < fWidth; ++x)
      if (row[x] == light) out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  }

  bool WriteRows() {
    const int planeCount = PlaneCount();
    const auto line = static_cast<std::size_t>(fLineBytes);
    std::vector<std::uint8_t> planes(line * static_cast<std::size_t>(planeCount));
    // Only depth 4 needs indexes apart from the planes; at depth 8 IndexRow writes straight into
    // the plane.
    std::vector<std::uint8_t> indexes(fDepth == 4 ? static_cast<std::size_t>(fWidth) : 0);
    std::vector<std::uint8_t> codes;
    const bool rle = fParams.PCX_Compression == ioPCX_RLE;
    const double per = 100.0 / fHeight;
    for (int y = 0; y < fHeight; ++y) {
      // The percentage is that of the rows already done: row 50 of 200 reports 25. A false answer
      // ends the write.
      if (!ProgressStep(fProgress, static_cast<int>(std::trunc(y * per)))) return false;
      FillPlanes(y, planes.data(), indexes.data());
      if (!rle) {
        if (!Put(planes.data(), planes.size())) return false;
        continue;
      }
      // PCXEncodeLine appends, so the last row's codes are dropped first. Each plane line is
      // encoded by its own call, which keeps runs from crossing into the next plane.
      codes.clear();
      for (int p = 0; p < planeCount; ++p)
        PCXEncodeLine(planes.data() + static_cast<std::size_t>(p) * line, line, codes);
      if (!Put(codes.data(), codes.size())) return false;
    }
    return true;
  }

  void WriteTailPalette() {
    std::vector<std::uint8_t> tail(kTailPaletteSize, 0);
    tail[0] = kPaletteMarker;
    // Entry i starts at byte 1 + 3 * i, after the marker: entry 2 fills bytes 7 to 9. Entries
    // beyond the ColorMap stay black.
    for (std::size_t i = 0; i < fParams.ColorMap.size() && i < 256; ++i) {
      const TRGB& c = fParams.ColorMap[i];
      tail[1 + 3 * i] = c.r, tail[2 + 3 * i] = c.g, tail[3 + 3 * i] = c.b;
    }
    Put(tail.data(), tail.size());
  }

  TStream& fStream;
  TSWBitmap& fBitmap;
  TIOParams& fParams;
  TProgressRec& fProgress;

  int fWidth = 0;
  int fHeight = 0;
  int fDepth = 24;
  // Bytes of a plane line that hold pixels; fLineBytes adds the padding.
  int fPixelBytes = 0;
  int fLineBytes = 0;
  // Set when 1-bit rows are made by comparing 24-bit pixels with ColorMap[1].
  bool fTwoColors = false;
  // Where the rows are read from: fBitmap or fCopy. It does not own what it points to.
  const TSWBitmap* fSource = nullptr;
  std::unique_ptr<TSWBitmap> fCopy;
  std::optional<TSWQuantizer> fQuantizer;
  std::optional<TSWColorIndexCache> fCache;
};

}  // namespace

void PCXWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress) {
  // Exceptions end here and become a status in the progress record. bad_alloc is caught first, as
  // it is itself a std::exception and would lose its own status.
  try {
    TPCXWriter(Stream, Bitmap, IOParams, Progress).Run();
  } catch (const std::bad_alloc&) {
    FailWith(Progress, iosOutOfMemory, "PCX: not enough memory");
  } catch (const std::exception& e) {
    FailWith(Progress, iosIOError, std::string("PCX: ") + e.what());
  }
}

}  // namespace sw
