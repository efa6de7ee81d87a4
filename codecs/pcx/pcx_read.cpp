// PCXReadStream: the header and its checks, the palettes, the plane lines (copied or run-length
// decoded, runs carried over line ends) and their conversion to bitmap rows.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "bitmap/sw_palette_rows.h"
#include "codecs/pcx/pcx_codec.h"
#include "codecs/pcx/pcx_format.h"
#include "imageio/chunk_reader.h"
#include "platform/checked_size.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define SW_PCX_HAVE_SSSE3_PATH 1
#endif

namespace sw {

namespace {

using namespace pcx;

// A run-length byte pair expands to at most 63 bytes, so two bytes of data justify 63 bytes of
// plane lines; a raw file justifies its own size. Below the floor any size is allocated, so
// that a small picture cut short still shows its rows.
constexpr std::int64_t kAllocFloor = std::int64_t{1} << 20;

// The colours of the 16-colour adapter, used by files that say they carry no palette.
constexpr std::array<TRGB, 16> kDefaultPalette = {{
    {0, 0, 0},
    {170, 0, 0},
    {0, 170, 0},
    {170, 170, 0},
    {0, 0, 170},
    {170, 0, 170},
    {0, 85, 170},
    {170, 170, 170},
    {85, 85, 85},
    {255, 85, 85},
    {85, 255, 85},
    {255, 255, 85},
    {85, 85, 255},
    {255, 85, 255},
    {85, 255, 255},
    {255, 255, 255},
}};

// Red, green and blue plane lines woven into one row.
void InterleavePlanesScalar(const std::uint8_t* red, const std::uint8_t* green,
                            const std::uint8_t* blue, std::size_t w, std::uint8_t* dst) {
  std::size_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; x + 1 < w; ++x) {
      const std::uint32_t v =
          blue[x] | (std::uint32_t{green[x]} << 8) | (std::uint32_t{red[x]} << 16);
      std::memcpy(dst + 3 * x, &v, 4);
    }
  }
  for (; x < w; ++x) dst[3 * x] = blue[x], dst[3 * x + 1] = green[x], dst[3 * x + 2] = red[x];
}

#ifdef SW_PCX_HAVE_SSSE3_PATH
// The shuffle that takes byte t of the 48 bytes of sixteen woven pixels from the given plane
// (0 blue, 1 green, 2 red) for the part-th 16 bytes.
constexpr std::array<std::int8_t, 16> WeaveMask(int part, int plane) {
  std::array<std::int8_t, 16> m{};
  for (int t = 0; t < 16; ++t) {
    const int j = 16 * part + t;
    m[static_cast<std::size_t>(t)] = static_cast<std::int8_t>(j % 3 == plane ? j / 3 : -1);
  }
  return m;
}

__attribute__((target("ssse3"))) void InterleavePlanesSSSE3(const std::uint8_t* red,
                                                            const std::uint8_t* green,
                                                            const std::uint8_t* blue, std::size_t w,
                                                            std::uint8_t* dst) {
  static constexpr std::array<std::array<std::int8_t, 16>, 9> kMasks = {
      WeaveMask(0, 0), WeaveMask(0, 1), WeaveMask(0, 2), WeaveMask(1, 0), WeaveMask(1, 1),
      WeaveMask(1, 2), WeaveMask(2, 0), WeaveMask(2, 1), WeaveMask(2, 2)};
  const auto mask = [](std::size_t k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMasks[k].data()));
  };
  const __m128i m[9] = {mask(0), mask(1), mask(2), mask(3), mask(4),
                        mask(5), mask(6), mask(7), mask(8)};
  std::size_t x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
    for (std::size_t part = 0; part < 3; ++part) {
      const __m128i v = _mm_or_si128(
          _mm_or_si128(_mm_shuffle_epi8(b, m[3 * part]), _mm_shuffle_epi8(g, m[3 * part + 1])),
          _mm_shuffle_epi8(r, m[3 * part + 2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x + 16 * part), v);
    }
  }
  InterleavePlanesScalar(red + x, green + x, blue + x, w - x, dst + 3 * x);
}
#endif

void InterleavePlanes(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
                      std::size_t w, std::uint8_t* dst) {
#ifdef SW_PCX_HAVE_SSSE3_PATH
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) return InterleavePlanesSSSE3(red, green, blue, w, dst);
#endif
  InterleavePlanesScalar(red, green, blue, w, dst);
}

// Bit k is set where byte k of the 64 at p has its top two bits set: a count byte, or the value
// of one.
std::uint64_t CountLikeBytes(const std::uint8_t* p) {
#ifdef __SSE2__
  const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
  std::uint64_t mask = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const auto bits =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top), top)));
    mask |= std::uint64_t{bits} << (16 * k);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) mask |= std::uint64_t{p[k] >= 0xC0} << k;
  return mask;
#endif
}

// Of bytes that start a code stretch at bit 0, the count bytes: in a row of marked bytes the
// first is a count, the next its value, and so on (the carry of the subtraction pairs them).
constexpr std::uint64_t CountBytes(std::uint64_t marked) {
  constexpr std::uint64_t kOdd = 0xAAAAAAAAAAAAAAAAull;
  return ((((marked << 1) | kOdd) - marked) ^ kOdd) & marked;
}

// How the plane lines of one row become a bitmap row.
enum TLayout { lyBilevel, lyPlanarIndex, lyPackedIndex, lyIndex8, lyRGB, lyRGBA };

class TPCXReader {
 public:
  TPCXReader(TStream& stream, TSWBitmap& bitmap, TIOParams& params, bool paramsOnly,
             TProgressRec& progress, std::int64_t byteCount)
      : fStream(stream),
        fBitmap(bitmap),
        fParams(params),
        fParamsOnly(paramsOnly),
        fProgress(progress),
        fByteCount(byteCount) {}

  void Run() {
    fStart = fStream.Position();
    const std::int64_t available = std::max<std::int64_t>(fStream.Size() - fStart, 0);
    fByteCount = fByteCount > 0 ? std::min(fByteCount, available) : available;
    if (!ReadHeader() || !ChooseLayout()) return;
    ReadPalettes();
    FillParams();
    if (fParamsOnly) return;
    if (!Allocate()) return;
    Decode();
  }

 private:
  static constexpr std::size_t kWindow = 64;
  static constexpr std::size_t kWindowReach = kWindow + 16;  // what a window's stores read
  static constexpr std::size_t kSlack = 16;

  bool Fail(TSWIOStatus status, const std::string& message) {
    return FailWith(fProgress, status, "PCX: " + message);
  }

  bool ReadHeader() {
    std::array<std::uint8_t, kHeaderSize> h{};
    if (fByteCount < kHeaderSize || fStream.Read(h.data(), kHeaderSize) != kHeaderSize)
      return Fail(iosInvalid, "the file is shorter than its 128-byte header");
    fHeader = THeader::Parse(h.data());
    const THeader& hd = fHeader;
    if (hd.manufacturer != kManufacturer) return Fail(iosInvalid, "not a PCX file");
    if (hd.encoding > 1)
      return Fail(iosUnsupported, "unknown encoding " + std::to_string(hd.encoding));
    if (hd.bitsPerPixel > 8 || hd.bitsPerPixel == 0 || hd.planes == 0)
      return Fail(iosUnsupported, std::to_string(hd.bitsPerPixel) + " bits per pixel in " +
                                      std::to_string(hd.planes) + " planes");
    if (hd.xMax < hd.xMin || hd.yMax < hd.yMin)
      return Fail(iosInvalid, "the picture's window is empty");
    fWidth = hd.Width();
    fHeight = hd.Height();
    // Lines shorter than the pixels they must hold are padded with zeros rather than refused:
    // some writers count the bytes of a 1-bit line wrongly.
    fLineBytes = (fWidth * hd.bitsPerPixel + 7) / 8;
    fPlaneBytes = std::max<std::int64_t>(hd.bytesPerLine, fLineBytes);
    return true;
  }

  bool ChooseLayout() {
    const int bits = fHeader.bitsPerPixel;
    const int planes = fHeader.planes;
    if (bits == 1 && planes == 1) {
      fLayout = lyBilevel;
    } else if (bits == 1 && planes <= 4) {
      fLayout = lyPlanarIndex;
    } else if ((bits == 2 || bits == 4) && planes == 1) {
      fLayout = lyPackedIndex;
    } else if (bits == 8 && planes == 1) {
      fLayout = lyIndex8;
    } else if (bits == 8 && planes == 3) {
      fLayout = lyRGB;
    } else if (bits == 8 && planes == 4) {
      fLayout = lyRGBA;
    } else {
      return Fail(iosUnsupported, std::to_string(bits) + " bits per pixel in " +
                                      std::to_string(planes) + " planes");
    }
    return true;
  }

  // The 256-colour palette follows the pixel data, after the marker byte 12. Without the marker
  // the bytes at the end are pixels, and the picture is gray (as writers of gray files intend).
  void ReadPalettes() {
    fDataBytes = fByteCount - kHeaderSize;
    if (fLayout == lyIndex8) {
      for (int i = 0; i < 256; ++i) fLut[static_cast<std::size_t>(i)] = Gray(i);
      fColorMap.assign(fLut.begin(), fLut.end());
      if (fByteCount >= kHeaderSize + kTailPaletteSize) ReadTailPalette();
      return;
    }
    if (fLayout != lyPlanarIndex && fLayout != lyPackedIndex) return;
    const int colors = 1 << (fHeader.bitsPerPixel * fHeader.planes);
    // Version 3 files carry no palette; neither do the many that leave it black.
    const bool none =
        fHeader.version == 3 || std::all_of(fHeader.palette.begin(), fHeader.palette.end(),
                                            [](const TRGB& c) { return c == TRGB{}; });
    const auto& source = none ? kDefaultPalette : fHeader.palette;
    fColorMap.assign(source.begin(), source.begin() + colors);
    std::copy(fColorMap.begin(), fColorMap.end(), fLut.begin());
  }

  static TRGB Gray(int v) {
    const auto g = static_cast<std::uint8_t>(v);
    return TRGB{g, g, g};
  }

  void ReadTailPalette() {
    std::array<std::uint8_t, kTailPaletteSize> tail{};
    const std::int64_t at = fStart + fByteCount - kTailPaletteSize;
    if (fStream.Seek(at, soBeginning) != at ||
        fStream.Read(tail.data(), kTailPaletteSize) != kTailPaletteSize ||
        tail[0] != kPaletteMarker) {
      fStream.SetPosition(fStart + kHeaderSize);
      return;
    }
    for (int i = 0; i < 256; ++i) {
      const std::uint8_t* c = &tail[1 + std::size_t{3} * static_cast<std::size_t>(i)];
      fLut[static_cast<std::size_t>(i)] = TRGB{c[2], c[1], c[0]};
    }
    fColorMap.assign(fLut.begin(), fLut.end());
    fDataBytes -= kTailPaletteSize;
    fStream.SetPosition(fStart + kHeaderSize);
  }

  void FillParams() {
    const THeader& hd = fHeader;
    fParams.SetWidth(static_cast<int>(fWidth));
    fParams.SetHeight(static_cast<int>(fHeight));
    fParams.SetOriginalWidth(static_cast<int>(fWidth));
    fParams.SetOriginalHeight(static_cast<int>(fHeight));
    fParams.PCX_Version = hd.version;
    fParams.PCX_Compression = hd.encoding == 1 ? ioPCX_RLE : ioPCX_UNCOMPRESSED;
    fParams.SetImageCount(1);
    // Old writers put the screen size where the resolution belongs.
    if (hd.dpiX == fWidth || hd.dpiX == fHeight || hd.dpiY == fWidth || hd.dpiY == fHeight) {
      fParams.UpdateDpi(dpiResetToDefault);
    } else {
      fParams.UpdateDpi(hd.dpiY, hd.dpiX);
    }
    if (fLayout == lyPlanarIndex) {
      fParams.BitsPerSample = hd.planes;
      fParams.SamplesPerPixel = 1;
    } else {
      fParams.BitsPerSample = hd.bitsPerPixel;
      fParams.SamplesPerPixel = hd.planes;
    }
    fParams.ColorMap = fColorMap;
  }

  bool Allocate() {
    const auto rowBytes = CheckedProduct({fPlaneBytes, fHeader.planes});
    const auto total = rowBytes ? CheckedMul(*rowBytes, fHeight) : std::nullopt;
    const auto justified =
        CheckedMul(std::max<std::int64_t>(fDataBytes, 0), fHeader.encoding == 1 ? 32 : 1);
    if (!total || !justified) return Fail(iosInvalid, "the picture's size is out of range");
    if (!CheckPixelLimit(fProgress, fWidth, fHeight)) return false;
    if (*total > *justified + kAllocFloor)
      return Fail(iosInvalid, "the file holds " + std::to_string(fDataBytes) +
                                  " bytes of pixel data, too few for " + std::to_string(fWidth) +
                                  " × " + std::to_string(fHeight) + " pixels");
    const TSWPixelFormat pf = fLayout == lyBilevel ? sw1g : sw24RGB;
    try {
      fLine.assign(static_cast<std::size_t>(*rowBytes) + kSlack, 0);
      if (!fBitmap.Allocate(static_cast<int>(fWidth), static_cast<int>(fHeight), pf))
        return ReportAllocationFailure(fProgress, fWidth, fHeight);
      if (fLayout == lyRGBA) fAlpha = fBitmap.AlphaChannel();
    } catch (const std::bad_alloc&) {
      return ReportAllocationFailure(fProgress, fWidth, fHeight);
    }
    return true;
  }

  void Decode() {
    fWordLut = PaletteWords(fLut);
    TChunkReader source(fStream, fDataBytes);
    const int h = static_cast<int>(fHeight);
    const double per = 100.0 / h;
    int done = 0;
    bool complete = true;
    for (; done < h; ++done) {
      if (!ProgressStep(fProgress, static_cast<int>(std::trunc(done * per)))) break;
      if (IndexRowsAsColours()) {
        if (!ReadIndexRowAsColours(source, done)) {
          complete = false;
          break;
        }
        continue;
      }
      if (!ReadRow(source)) {
        complete = false;
        break;
      }
      ConvertRow(done);
    }
    if (done == h) {
      FinishAlpha();
      return;
    }
    WhitenRowsFrom(done);
    if (!complete) ReportTruncated(fProgress, done, h);
  }

  bool ReadRow(TChunkReader& source) {
    const auto planeBytes = static_cast<std::size_t>(fPlaneBytes);
    const auto stored = static_cast<std::size_t>(fHeader.bytesPerLine);
    // Lines that hold their pixels lie one after the other: the row is one stretch of data.
    if (stored == planeBytes) {
      const std::size_t row = stored * fHeader.planes;
      return fHeader.encoding == 0 ? source.Take(fLine.data(), row)
                                   : DecodeRun(source, fLine.data(), row, true);
    }
    for (int p = 0; p < fHeader.planes; ++p) {
      std::uint8_t* line = fLine.data() + static_cast<std::size_t>(p) * planeBytes;
      const bool read =
          fHeader.encoding == 0 ? source.Take(line, stored) : DecodeRun(source, line, stored);
      if (!read) return false;
    }
    return true;
  }

  bool IndexRowsAsColours() const {
    return fLayout == lyIndex8 && fHeader.encoding == 1 && fWidth >= 2 &&
           fHeader.bytesPerLine >= fWidth;
  }

  // An 8-bit run-length line decoded straight into its colours. Pixels but the last take a
  // 4-byte store each (the next pixel overwrites the fourth byte); the last one and the line's
  // padding are decoded aside.
  bool ReadIndexRowAsColours(TChunkReader& source, int y) {
    const auto w = static_cast<std::size_t>(fWidth);
    std::uint8_t* dst = fBitmap.ScanLine(y);
    std::uint8_t last = 0;
    if (!DecodeRunAsColours(source, dst, w - 1) || !DecodeRun(source, &last, 1)) return false;
    std::memcpy(dst + 3 * (w - 1), &fWordLut[last], sizeof(TRGB));
    const std::size_t padding = static_cast<std::size_t>(fHeader.bytesPerLine) - w;
    return padding == 0 || DecodeRun(source, fLine.data(), padding, true);
  }

  // Writes the colours of n indexes (at least eight, a multiple of eight) from in to out.
  static void WriteColourOctets(std::uint8_t* out, const std::uint8_t* in, std::size_t n,
                                const TSWPaletteWords& lut) {
    std::size_t k = 0;
    do {
      for (std::size_t b = 0; b < 8; ++b) std::memcpy(out + 3 * (k + b), &lut[in[k + b]], 4);
      k += 8;
    } while (k < n);
  }

  // As DecodeWindows, the pixels written as their colours, eight at a time: literals and runs
  // alike run up to eight pixels past their end, into pixels that the codes after them
  // rewrite, so a code is decoded here only when eight pixels follow it in the line.
  void DecodeWindowsAsColours(const std::uint8_t*& in, const std::uint8_t* end, std::uint8_t* out,
                              std::size_t& i, std::size_t count) const {
    constexpr std::size_t kRoom = 8;
    const TSWPaletteWords& lut = fWordLut;
    while (static_cast<std::size_t>(end - in) >= kWindowReach) {
      const std::uint8_t* w = in;
      std::uint64_t codes = CountBytes(CountLikeBytes(w));
      std::size_t literal = 0;
      while (codes != 0) {
        const auto at = static_cast<std::size_t>(std::countr_zero(codes));
        codes &= codes - 1;
        const std::size_t run = w[at] & 0x3F;
        const std::size_t n = at - literal;
        if (n + run + kRoom > count - i) {
          in = w + literal;
          return;
        }
        WriteColourOctets(out + 3 * i, w + literal, n, lut);
        i += n;
        FillPaletteColourOctets(out + 3 * i, lut[w[at + 1]], run);
        i += run;
        literal = at + 2;
      }
      const std::size_t n = literal < kWindow ? kWindow - literal : 0;
      if (n + kRoom > count - i) {
        in = w + literal;
        return;
      }
      WriteColourOctets(out + 3 * i, w + literal, n, lut);
      i += n;
      in = w + literal + n;
    }
  }

  bool DecodeRunAsColours(TChunkReader& source, std::uint8_t* out, std::size_t count) {
    const TSWPaletteWords& lut = fWordLut;
    std::size_t i = std::min(fRunLeft, count);
    FillPaletteColour(out, lut[fRunValue], i);
    fRunLeft -= i;
    while (i < count) {
      if (!source.Refill(kWindowReach) && source.Available() < 2) {
        if (source.Available() == 0 || *source.Begin() >= 0xC0) return false;
        std::memcpy(out + 3 * i++, &lut[*source.Begin()], 4);
        source.Consume(source.Begin() + 1);
        continue;
      }
      const std::uint8_t* in = source.Begin();
      const std::uint8_t* const last = source.End() - 1;
      std::size_t carried = 0;
      std::uint8_t value = 0;
      while (i < count && in < last) {
        if constexpr (std::endian::native == std::endian::little) {
          DecodeWindowsAsColours(in, source.End(), out, i, count);
          if (i == count || in >= last) break;
        }
        while (count - i >= 8 && last - in >= 8) {
          std::uint64_t word;
          std::memcpy(&word, in, 8);
          if ((word & (word << 1) & 0x8080808080808080ull) != 0) break;
          for (std::size_t k = 0; k < 8; ++k) std::memcpy(out + 3 * (i + k), &lut[in[k]], 4);
          i += 8;
          in += 8;
        }
        if (i == count || in >= last) break;
        const std::uint8_t b = *in;
        if (b < 0xC0) {
          std::memcpy(out + 3 * i++, &lut[b], 4);
          ++in;
          continue;
        }
        const std::size_t run = b & 0x3F;
        value = in[1];
        in += 2;
        if (run == 1) {  // how writers escape a literal of 192 or more
          std::memcpy(out + 3 * i++, &lut[value], 4);
          continue;
        }
        const std::size_t n = std::min(run, count - i);
        FillPaletteColour(out + 3 * i, lut[value], n);
        i += n;
        carried = run - n;
      }
      if (carried > 0) fRunLeft = carried, fRunValue = value;
      source.Consume(in);
    }
    return true;
  }

  static void FillRun(std::uint8_t* out, std::uint8_t value, std::size_t n) {
    if (n < 16) {
      for (std::size_t k = 0; k < n; ++k) out[k] = value;
    } else {
      std::memset(out, value, n);
    }
  }

  // Copies the literal bytes before the next count byte (top two bits set) eight at a time.
  static void CopyLiterals(const std::uint8_t*& in, const std::uint8_t* last, std::uint8_t* out,
                           std::size_t& i, std::size_t count) {
    if constexpr (std::endian::native != std::endian::little) return;
    while (count - i >= 8 && last - in >= 8) {
      std::uint64_t w;
      std::memcpy(&w, in, 8);
      std::memcpy(out + i, in, 8);
      const std::uint64_t counts = w & (w << 1) & 0x8080808080808080ull;
      if (counts != 0) {
        const auto k = static_cast<std::size_t>(std::countr_zero(counts) >> 3);
        i += k;
        in += k;
        return;
      }
      i += 8;
      in += 8;
    }
  }

  // Codes are decoded 64 input bytes at a time: the count bytes of a window are found at once
  // (no byte waits for the one before it), the literals between them copied and the runs
  // filled with 16-byte stores. Those stores run up to kSlack bytes past the decoded ones.

  static void Copy16s(std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
    std::size_t k = 0;
    do {
      std::memcpy(out + k, in + k, 16);
      k += 16;
    } while (k < n);
  }

  static void Fill16s(std::uint8_t* out, std::uint8_t value, std::size_t n) {
    std::uint8_t pattern[16];
    std::memset(pattern, value, 16);
    std::size_t k = 0;
    do {
      std::memcpy(out + k, pattern, 16);
      k += 16;
    } while (k < n);
  }

  // Decodes whole windows while they lie in [in, end) with the bytes their stores read, and
  // stops before the first code whose bytes do not fit in the line.
  static void DecodeWindows(const std::uint8_t*& in, const std::uint8_t* end, std::uint8_t* out,
                            std::size_t& i, std::size_t count) {
    while (static_cast<std::size_t>(end - in) >= kWindowReach) {
      const std::uint8_t* w = in;
      std::uint64_t codes = CountBytes(CountLikeBytes(w));
      std::size_t literal = 0;  // where the literals before the next code start
      while (codes != 0) {
        const auto at = static_cast<std::size_t>(std::countr_zero(codes));
        codes &= codes - 1;
        const std::size_t run = w[at] & 0x3F;
        if (at - literal + run > count - i) {
          in = w + literal;
          return;
        }
        Copy16s(out + i, w + literal, at - literal);
        i += at - literal;
        Fill16s(out + i, w[at + 1], run);
        i += run;
        literal = at + 2;
      }
      if (literal < kWindow) {
        const std::size_t n = std::min(kWindow - literal, count - i);
        Copy16s(out + i, w + literal, n);
        i += n;
        literal += n;
        if (literal < kWindow) {
          in = w + literal;
          return;
        }
      }
      in = w + literal;
    }
  }

  // With slack the line has kSlack bytes after count that nothing reads.
  bool DecodeRun(TChunkReader& source, std::uint8_t* out, std::size_t count, bool slack = false) {
    std::size_t i = std::min(fRunLeft, count);
    FillRun(out, fRunValue, i);
    fRunLeft -= i;
    while (i < count) {
      if (!source.Refill(slack ? kWindowReach : 2) && source.Available() < 2) {
        // One byte left: it can only be a literal.
        if (source.Available() == 0 || *source.Begin() >= 0xC0) return false;
        out[i++] = *source.Begin();
        source.Consume(source.Begin() + 1);
        continue;
      }
      const std::uint8_t* in = source.Begin();
      const std::uint8_t* const last = source.End() - 1;  // a count and its value fit before it
      std::size_t carried = 0;
      std::uint8_t value = 0;
      while (i < count && in < last) {
        if (slack) {
          DecodeWindows(in, source.End(), out, i, count);
          if (i == count || in >= last) break;
        }
        CopyLiterals(in, last, out, i, count);
        if (i == count || in >= last) break;
        const std::uint8_t b = *in;
        if (b < 0xC0) {
          out[i++] = b;
          ++in;
          continue;
        }
        const std::size_t run = b & 0x3F;
        value = in[1];
        in += 2;
        if (run == 1) {
          out[i++] = value;
          continue;
        }
        const std::size_t n = std::min(run, count - i);
        FillRun(out + i, value, n);
        i += n;
        carried = run - n;  // a run carried over the line's end
      }
      if (carried > 0) fRunLeft = carried, fRunValue = value;
      source.Consume(in);
    }
    return true;
  }

  void ConvertRow(int y) {
    std::uint8_t* dst = fBitmap.ScanLine(y);
    auto* rgb = reinterpret_cast<TRGB*>(dst);
    const auto w = static_cast<std::size_t>(fWidth);
    const std::uint8_t* src = fLine.data();
    const auto plane = static_cast<std::size_t>(fPlaneBytes);
    switch (fLayout) {
      case lyBilevel:
        std::memcpy(dst, src, (w + 7) / 8);
        break;
      case lyPlanarIndex:
        for (std::size_t x = 0; x < w; ++x) {
          const int shift = 7 - static_cast<int>(x & 7);
          int index = 0;
          for (int p = 0; p < fHeader.planes; ++p)
            index |= ((src[static_cast<std::size_t>(p) * plane + (x >> 3)] >> shift) & 1) << p;
          rgb[x] = fLut[static_cast<std::size_t>(index)];
        }
        break;
      case lyPackedIndex: {
        const int bits = fHeader.bitsPerPixel;
        const int perByte = 8 / bits;
        const int mask = (1 << bits) - 1;
        for (std::size_t x = 0; x < w; ++x) {
          const int shift = 8 - bits * (1 + static_cast<int>(x % perByte));
          rgb[x] = fLut[static_cast<std::size_t>((src[x / perByte] >> shift) & mask)];
        }
        break;
      }
      case lyIndex8:
        ExpandPaletteIndexes(src, w, fWordLut, dst);
        break;
      case lyRGB:
      case lyRGBA:
        InterleavePlanes(src, src + plane, src + 2 * plane, w, dst);
        if (fAlpha != nullptr) {
          std::memcpy(fAlpha->ScanLine(y), src + 3 * plane, w);
          fAnyAlpha = fAnyAlpha || std::any_of(src + 3 * plane, src + 3 * plane + w,
                                               [](std::uint8_t a) { return a != 0; });
        }
        break;
    }
  }

  // A fourth plane that is 0 everywhere was never meant as transparency.
  void FinishAlpha() {
    if (fAlpha == nullptr) return;
    if (!fAnyAlpha) {
      fBitmap.RemoveAlphaChannel(false);
    } else {
      fBitmap.SyncAlphaChannel();
    }
  }

  void WhitenRowsFrom(int y) {
    const auto rowLen = static_cast<std::size_t>(fBitmap.RowLen());
    for (int r = y; r < fHeight; ++r) {
      std::memset(fBitmap.ScanLine(r), 0xFF, rowLen);
      if (fAlpha != nullptr)
        std::memset(fAlpha->ScanLine(r), 0xFF, static_cast<std::size_t>(fWidth));
    }
    if (fAlpha != nullptr) fBitmap.SyncAlphaChannel();
  }

  TStream& fStream;
  TSWBitmap& fBitmap;
  TIOParams& fParams;
  bool fParamsOnly;
  TProgressRec& fProgress;
  std::int64_t fByteCount;

  std::int64_t fStart = 0;
  std::int64_t fDataBytes = 0;
  THeader fHeader;
  TLayout fLayout = lyRGB;
  std::int64_t fWidth = 0;
  std::int64_t fHeight = 0;
  std::int64_t fLineBytes = 0;
  std::int64_t fPlaneBytes = 0;
  std::array<TRGB, 256> fLut{};
  TSWPaletteWords fWordLut{};
  std::vector<TRGB> fColorMap;
  std::vector<std::uint8_t> fLine;
  std::size_t fRunLeft = 0;
  std::uint8_t fRunValue = 0;
  TSWBitmap* fAlpha = nullptr;
  bool fAnyAlpha = false;
};

}  // namespace

void PCXReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                   TProgressRec& Progress, std::int64_t ByteCount) {
  try {
    TPCXReader(Stream, Bitmap, IOParams, ParamsOnly, Progress, ByteCount).Run();
  } catch (const std::bad_alloc&) {
    FailWith(Progress, iosOutOfMemory, "PCX: not enough memory");
  } catch (const std::exception& e) {
    FailWith(Progress, iosIOError, std::string("PCX: ") + e.what());
  }
}

}  // namespace sw
