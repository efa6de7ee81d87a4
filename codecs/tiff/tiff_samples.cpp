/*
 * Turns rows of stored TIFF samples into rows of bitmap pixels, with an optional 8-bit alpha mask
 * beside them. Classify maps a sample layout to a conversion kind and an output format, and the
 * free functions report that format and the stored row sizes from the same rules.
 * TTIFFRowConverter runs Classify once in its constructor and builds the palette, gray or YCbCr
 * tables its kind needs; the const row methods then only read them. ConvertRow takes chunky rows
 * and ConvertPlanarRow interleaves separate planes first; both end in ConvertChunky, except
 * subsampled YCbCr, which goes through ConvertYCbCrBlocks. Rows whose stored and output sizes
 * agree may instead be changed where they lie by ConvertInPlace.
 */
#include "codecs/tiff/tiff_samples.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "bitmap/sw_color_rules.h"
#include "platform/checked_size.h"

namespace sw {

namespace {

// Classify chooses the kind and ConvertChunky switches on it, so a new value needs a branch in
// both, and in ColorSamples if it has more than one colour sample.
enum TKind {
  kNone,
  kBilevel,      // 1 bit, 1 sample: copied or inverted into sw1g
  kGrayBits,     // gray of 2..7 bits (and 1 bit with more samples), through fLevels
  kGray8,        // 8-bit gray, optional alpha sample
  kGray12,       // two samples in three bytes
  kGray16,       // first sample of each pixel
  kGray32,       // 32-bit unsigned/signed integer gray
  kGrayFloat,    // 32-bit float into sw32f
  kPaletteBits,  // 1..8-bit indices
  kPalette16,    // 16-bit indices
  kRGB8,         // 3 or more 8-bit samples
  kRGB16,        // 3 or more 16-bit samples
  kRGBFloat,     // 3 or more 32-bit float samples
  kRGB555,       // one 16-bit sample holding 5-5-5
  kCMYK8,        // 4 or more 8-bit samples
  kCMYK16,       // 4 or more 16-bit samples
  kLab8,         // 3 or more 8-bit samples, a and b signed
  kYCbCr,        // 8-bit, any supported subsampling
};

// The verdict of Classify. A kind of kNone goes with swNull and a reason in why; for the other
// kinds why stays empty.
struct TClass {
  TKind kind = kNone;
  TSWPixelFormat format = swNull;
  std::string why;
};

// True when the stored data comes as blocks of H × V luma bytes followed by one Cb and one Cr. Row
// size, rows per stored row, alpha and the choice of converter all hang on this one test, so they
// agree with each other.
bool IsSubsampledYCbCr(const TTIFFSampleLayout& l) {
  return l.Photometric == 6 && l.Planar != 2 && (l.YCbCrSubH != 1 || l.YCbCrSubV != 1);
}

TClass Unsupported(std::string why) {
  return {kNone, swNull, std::move(why)};
}

std::string Describe(const TTIFFSampleLayout& l) {
  return "photometric " + std::to_string(l.Photometric) + " with " +
         std::to_string(l.SamplesPerPixel) + " samples of " + std::to_string(l.BitsPerSample) +
         " bits" + (l.SampleFormat == 3 ? " (float)" : "");
}

// Chooses by depth, and the order matters: one bit with a single sample becomes kBilevel before
// the 1..7-bit test, so one bit with extra samples falls through to kGrayBits. Native keeps a gray
// format, otherwise the gray is spread over 24-bit RGB; bilevel and float gray ignore Native here.
TClass ClassifyGray(const TTIFFSampleLayout& l) {
  const int b = l.BitsPerSample;
  const bool n = l.Native;
  if (l.SampleFormat == 3) {
    // Float gray is taken only when black is zero, as the kGrayFloat loop does no inversion.
    if (b == 32 && l.Photometric != 0) return {kGrayFloat, sw32f, {}};
    return Unsupported(Describe(l) + " is not decoded");
  }
  if (b == 1 && l.SamplesPerPixel == 1) return {kBilevel, sw1g, {}};
  if (b >= 1 && b < 8) return {kGrayBits, n ? sw8g : sw24RGB, {}};
  if (b == 8) return {kGray8, n ? sw8g : sw24RGB, {}};
  if (b == 12 && l.SamplesPerPixel == 1) return {kGray12, n ? sw16g : sw24RGB, {}};
  if (b == 16) return {kGray16, n ? sw16g : sw24RGB, {}};
  if (b == 32) return {kGray32, n ? sw16g : sw24RGB, {}};
  return Unsupported(Describe(l) + " is not decoded");
}

TClass Classify(const TTIFFSampleLayout& l) {
  const int b = l.BitsPerSample;
  const int spp = l.SamplesPerPixel;
  const bool n = l.Native;
  if (spp < 1 || b < 1) return Unsupported("no samples per pixel");
  // ConvertPlanarRow interleaves whole bytes and divides by BitsPerSample / 8. For 4-bit planes
  // that would be 4 / 8 = 0, a division by zero, so such layouts have to stop here.
  if (l.Planar == 2 && spp > 1 && b != 8 && b != 16)
    return Unsupported("planar data of " + std::to_string(b) + "-bit samples is not decoded");
  // From here on a float layout is known to have 32-bit samples, so the branches below need not
  // check both.
  if (l.SampleFormat == 3 && b != 32) return Unsupported(Describe(l) + " is not decoded");
  const bool integer = l.SampleFormat != 3;
  switch (l.Photometric) {
    case 0:
    case 1:
    case 4:
      return ClassifyGray(l);
    case 2:
      // One sample: bilevel read as black-is-zero, the 5-5-5 word, or plain gray.
      if (spp == 1 && b == 16 && integer) return {kRGB555, sw24RGB, {}};
      if (spp < 3) {
        TTIFFSampleLayout gray = l;
        // The copy serves the choice of kind only. The converter keeps its own layout with
        // photometric 2, which its inversion tests treat like black-is-zero too.
        gray.Photometric = 1;
        return ClassifyGray(gray);
      }
      if (b == 8 && integer) return {kRGB8, sw24RGB, {}};
      // The 48-bit format is for exactly three samples; with a fourth the result is 24-bit even
      // when Native is set.
      if (b == 16 && integer) return {kRGB16, n && spp == 3 ? sw48RGB : sw24RGB, {}};
      if (b == 32 && !integer) return {kRGBFloat, n && spp == 3 ? sw48RGB : sw24RGB, {}};
      return Unsupported(Describe(l) + " is not decoded");
    case 3:
      if (!integer) return Unsupported("float palette indices");
      // Indices are kept as sw8p only when they are the sole sample. With an extra sample the
      // colours are looked up in fPalette and written as 24-bit RGB.
      if (b <= 8) return {kPaletteBits, n && spp == 1 && b <= 8 ? sw8p : sw24RGB, {}};
      if (b == 16) return {kPalette16, sw24RGB, {}};
      return Unsupported(Describe(l) + " is not decoded");
    case 5:
      if (spp < 4) return Unsupported("separated data with fewer than 4 inks");
      if (b == 8 && integer) return {kCMYK8, n ? swCMYK : sw24RGB, {}};
      if (b == 16 && integer) return {kCMYK16, n ? swCMYK : sw24RGB, {}};
      return Unsupported(Describe(l) + " is not decoded");
    case 6: {
      if (b != 8 || spp < 3 || !integer) return Unsupported(Describe(l) + " is not decoded");
      const auto ok = [](int s) { return s == 1 || s == 2 || s == 4; };
      if (!ok(l.YCbCrSubH) || !ok(l.YCbCrSubV))
        return Unsupported("YCbCr subsampling " + std::to_string(l.YCbCrSubH) + "x" +
                           std::to_string(l.YCbCrSubV) + " is not decoded");
      // The block walk steps by H × V + 2 bytes, which leaves no place for further samples.
      if (IsSubsampledYCbCr(l) && spp != 3)
        return Unsupported("subsampled YCbCr with extra samples is not decoded");
      if (l.Planar == 2 && (l.YCbCrSubH != 1 || l.YCbCrSubV != 1))
        return Unsupported("planar subsampled YCbCr is not decoded");
      return {kYCbCr, sw24RGB, {}};
    }
    case 8:
      if (b == 8 && spp >= 3 && integer) return {kLab8, sw24RGB, {}};
      return Unsupported(Describe(l) + " is not decoded");
    default:
      return Unsupported("photometric interpretation " + std::to_string(l.Photometric) +
                         " is not decoded");
  }
}

// The result doubles as the index of the first extra sample, since extras follow the colours:
// alpha is sample 3 of an RGB pixel, 4 of CMYK and 1 of gray or palette data.
int ColorSamples(const TTIFFSampleLayout& l, TKind kind) {
  switch (kind) {
    case kRGB8:
    case kRGB16:
    case kRGBFloat:
    case kLab8:
    case kYCbCr:
      return 3;
    case kCMYK8:
    case kCMYK16:
      return 4;
    default:
      return l.SamplesPerPixel >= 1 ? 1 : 0;
  }
}

// The alpha rule: an extra sample marked as alpha, or the one extra sample of the common
// two-sample gray and four-sample RGB layouts even when the ExtraSamples tag is missing.
bool WantsAlphaMask(const TTIFFSampleLayout& l, TKind kind) {
  if (!l.AlphaWanted || kind == kBilevel || kind == kGrayFloat || kind == kRGB555) return false;
  if (IsSubsampledYCbCr(l)) return false;
  const int spp = l.SamplesPerPixel;
  // Without a sample past the colours there is nothing to read, whatever the tags say. This keeps
  // fAlphaSample below SamplesPerPixel, so alpha reads stay inside the pixel.
  if (spp <= ColorSamples(l, kind)) return false;
  return (spp == 4 && l.ExtraSampleKind == 2) || (spp >= 4 && l.ExtraSamples >= 1) ||
         (spp == 2 && l.BitsPerSample == 8) || (spp >= 2 && l.ExtraSampleKind == 1) ||
         (spp == 4 && l.Photometric == 2);
}

// Built from single bytes, so the address needs no alignment and the host's byte order does not
// matter.
inline std::uint16_t Load16(const std::uint8_t* p, bool big) {
  return big ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
             : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}
inline std::uint32_t Load32(const std::uint8_t* p, bool big) {
  return big ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
                p[3])
             : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 |
                p[0]);
}
inline float LoadFloat(const std::uint8_t* p, bool big) {
  return std::bit_cast<float>(Load32(p, big));
}
// Writes the low byte first whatever the file's byte order was.
inline void Store16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Sample i of a row of `bits`-bit samples, most significant bit first.
inline unsigned SampleBits(const std::uint8_t* row, std::int64_t i, int bits) {
  // A 64-bit bit offset, so the multiplication holds for wide rows with many samples.
  const std::int64_t bit = i * bits;
  const std::uint8_t* p = row + (bit >> 3);
  const int shift = static_cast<int>(bit & 7);
  // bits ≤ 8 never span more than two bytes.
  const unsigned two = static_cast<unsigned>(p[0]) << 8 | (shift + bits > 8 ? p[1] : 0u);
  // Sample 1 of a 6-bit row starts at bit 6: p is the first byte, shift is 6, and 6 + 6 > 8 brings
  // in the second byte. Shifting right by 16 - 6 - 6 = 4 and masking with 63 leaves the six bits.
  // The second byte is read only when the sample reaches into it, so the last sample does not read
  // past the row.
  return (two >> (16 - shift - bits)) & ((1u << bits) - 1);
}

// Here dst is the start of the row and x the pixel number; the rgb flag decides whether a pixel
// takes three bytes or one.
inline void PutGray(std::uint8_t* dst, std::int64_t x, std::uint8_t v, bool rgb) {
  if (rgb) {
    dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = v;
  } else {
    dst[x] = v;
  }
}

// Associated alpha: colour stored multiplied by alpha.
// Field by field: a TRGB built in registers and copied out as three bytes goes through the
// stack and stalls on store forwarding.
inline void StoreRGB(std::uint8_t* d, TRGB c) {
  d[0] = c.b;
  d[1] = c.g;
  d[2] = c.r;
}

// (c × 255 + a / 2) / a without a division: the numerator stays below 2^16 and the divisor
// below 2^8, where multiplying by floor(2^32 / a) + 1 and shifting gives the exact quotient.
// The entry of a = 0 makes the result 0.
constexpr std::array<std::uint64_t, 256> kAlphaReciprocal = [] {
  std::array<std::uint64_t, 256> r{};
  // The entry for 1 is 2^32 + 1, which is why the table holds 64-bit values.
  for (std::uint64_t a = 1; a < 256; ++a) r[a] = (std::uint64_t{1} << 32) / a + 1;
  return r;
}();

inline std::uint8_t Unpremultiply(std::uint8_t c, std::uint8_t a) {
  // For c = 64 and a = 128 the numerator is 64 × 255 + 64 = 16384, and 16384 / 128 gives 128:
  // half-covered colour comes back at twice its stored value.
  const std::uint64_t q = (std::uint64_t{c * 255u + a / 2u} * kAlphaReciprocal[a]) >> 32;
  // A colour greater than its alpha gives more than 255, such as 510 for c = 200 and a = 100, and
  // would wrap in the byte without this limit.
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(255, q));
}
inline std::uint16_t Unpremultiply16(std::uint32_t c, std::uint32_t a) {
  if (a == 0) return 0;
  // The largest numerator, 65535 × 65535 + 32767, is still below 2^32, so 32-bit arithmetic is
  // enough for 16-bit inputs.
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(65535u, (c * 65535u + a / 2) / a));
}

// Non-finite values count as white; the float format's range is 0..1 unless the caller
// normalises afterwards.
inline float CleanFloat(float f, bool clamp) {
  if (!std::isfinite(f)) return 1.0f;
  return clamp ? std::clamp(f, 0.0f, 1.0f) : f;
}

inline double FloatGamma(float f) {
  // Written as a negated comparison so that NaN lands here too and gives 0. After it only positive
  // infinity can fail the finite test. Finite inputs above 1 give results above 1, which the
  // caller has to cap.
  if (!(f > 0.0f)) return 0.0;
  if (!std::isfinite(f)) return 1.0;
  return std::pow(static_cast<double>(f), 0.4547069);
}

// LabToRGB (bitmap/sw_color_rules.h) without its three pow calls per pixel: the same double
// arithmetic up to linear RGB, then the sRGB encoding found among the 255 linear values at
// which the rounded result steps up. The constants are LabToRGB's; a test compares all 2^24
// inputs with it, so the bytes stay exactly the per-pixel rule's.
class TLabToRGBTable {
 public:
  // Built at the first call, so only a program that converts Lab data pays for the 255 bisections
  // of the constructor. Initialisation of a local static is thread-safe in C++.
  static const TLabToRGBTable& Get() {
    static const TLabToRGBTable table;
    return table;
  }

  // Writes the pixel as TRGB lays it out (b, g, r) byte by byte: a TRGB built on the stack
  // and copied out stalls on store forwarding.
  void Convert(std::uint8_t l, std::int8_t a, std::int8_t b, std::uint8_t* out) const {
    // The casts to an unsigned byte matter: a = -1 must become 255 in the low eight bits, where a
    // sign-extended value would overwrite the L part of the index.
    const std::size_t at = std::size_t{l} << 8;
    const double x = fX[at | static_cast<std::uint8_t>(a)], y = fY[l],
                 z = fZ[at | static_cast<std::uint8_t>(b)];
    out[2] = Encode(3.2404542 * x - 1.5371385 * y - 0.4985314 * z);
    out[1] = Encode(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z);
    out[0] = Encode(0.0556434 * x - 0.2040259 * y + 1.0572252 * z);
  }

 private:
  static constexpr double kWhiteX = 0.95047, kWhiteY = 1.0, kWhiteZ = 1.08883;
  static constexpr double kEpsilon = 216.0 / 24389.0, kKappa = 24389.0 / 27.0;
  // The encoding climbs at most 3300 steps per unit of c, so a bucket holds at most one step.
  static constexpr int kBuckets = 8192;

  // Cube above the threshold, straight line below it. For L = 0 with a = b = 0, f is 16 / 116,
  // whose cube of about 0.0026 is under kEpsilon, and the line gives exactly the 0 that black
  // needs.
  static double FInverse(double f) {
    const double t = f * f * f;
    return t > kEpsilon ? t : (116.0 * f - 16.0) / kKappa;
  }
  // The reference rule with its pow call, used only while the tables are built. Encode has to give
  // the same byte for each input.
  static std::uint8_t SlowEncode(double c) {
    const double v = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
  }

  TLabToRGBTable() {
    fX.resize(65536);
    fZ.resize(65536);
    for (int l = 0; l < 256; ++l) {
      // The stored byte 0..255 stands for L* 0..100, so 255 gives fy = 1 and Y = 1.
      const double fy = (l * 100.0 / 255.0 + 16.0) / 116.0;
      fY[l] = FInverse(fy) * kWhiteY;
      for (int i = 0; i < 256; ++i) {
        const int s = i < 128 ? i : i - 256;  // a* and b* are two's complement bytes
        fX[(l << 8) | i] = FInverse(fy + s / 500.0) * kWhiteX;
        fZ[(l << 8) | i] = FInverse(fy - s / 200.0) * kWhiteZ;
      }
    }
    // The encoding rises with c: fStep[k] is the least double from which it gives k or more,
    // found by bisecting the bit patterns of the doubles in [0, 1].
    const std::uint64_t oneBits = std::bit_cast<std::uint64_t>(1.0);
    fStep[0] = -std::numeric_limits<double>::infinity();
    for (int k = 1; k < 256; ++k) {
      std::uint64_t lo = 0, hi = oneBits;
      while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (SlowEncode(std::bit_cast<double>(mid)) >= k) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      fStep[k] = std::bit_cast<double>(lo);
    }
    // A sentinel no finite value reaches: it stops the bucket loop at 255 and keeps Encode from
    // stepping beyond it.
    fStep[256] = std::numeric_limits<double>::infinity();
    int k = 0;
    for (int i = 0; i < kBuckets; ++i) {
      // Each bucket keeps the encoding at its lower edge. Starts rise with i, so k only moves
      // forward and one pass fills the table.
      const double start = static_cast<double>(i) / kBuckets;
      while (start >= fStep[k + 1]) ++k;
      fBucket[i] = static_cast<std::uint8_t>(k);
    }
  }

  // Without branches: random or noisy colours would mispredict them at every sample.
  std::uint8_t Encode(double c) const {
    // c stays within a few units (the matrix times X, Y, Z of at most 2.7), so the cast holds.
    const auto at = static_cast<std::int64_t>(c * kBuckets);
    // For c = 0.0002, c × 8192 is 1.6, so bucket 1 is read; it holds 0, and as c is past fStep[1],
    // about 0.00015, the result becomes 1. Negative c falls into bucket 0 and c above 1 into the
    // last bucket, which clamps the output to 0..255.
    int k = fBucket[static_cast<std::size_t>(std::clamp<std::int64_t>(at, 0, kBuckets - 1))];
    k += c >= fStep[k + 1] ? 1 : 0;
    return static_cast<std::uint8_t>(k);
  }

  std::vector<double> fX, fZ;  // by L << 8 | a (b) as an unsigned byte
  // Y depends on L alone, so 256 entries do.
  std::array<double, 256> fY;
  // One entry more than there are byte values, for the infinity at the end that Encode may compare
  // with when k is 255.
  std::array<double, 257> fStep;
  std::array<std::uint8_t, kBuckets> fBucket;
};

}  // namespace

// Returns swNull for a layout that cannot be decoded. The text in whyNot is written only then; on
// success it keeps what it held.
TSWPixelFormat TIFFTargetFormat(const TTIFFSampleLayout& l, std::string* whyNot) {
  TClass c = Classify(l);
  if (c.kind == kNone && whyNot != nullptr) *whyNot = c.why;
  return c.format;
}

// Differs from TIFFTargetFormat for float gray without Native: the converter still writes sw32f
// rows, while the format named for the end result is 24-bit RGB.
TSWPixelFormat TIFFFinalFormat(const TTIFFSampleLayout& l) {
  const TSWPixelFormat f = TIFFTargetFormat(l);
  return f == sw32f && !l.Native ? sw24RGB : f;
}

namespace {

// Works for any count including zero; the SSSE3 version also uses it for the pixels left over.
void SwapRedBluePlain(std::uint8_t* p, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, p += 3) std::swap(p[0], p[2]);
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels per shuffle, 16 per step: the four words of a step are loaded before any store,
// each store puts back the four bytes after its pixels as loaded (the next store overwrites
// them), and the last one stores its 12 bytes only, so that no store overlaps a later load,
// which would stall it.
__attribute__((target("ssse3"))) void SwapRedBlueSSSE3(std::uint8_t* p, std::size_t pixels) {
  // The first twelve indices swap bytes 0 and 2 of four pixels; the last four leave bytes 12..15
  // in place, as they belong to the next pixels.
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
  std::size_t i = 0;
  // The last load reads four bytes past the step's 16 pixels.
  for (; i + 18 <= pixels; i += 16) {
    // The four loads of a step reach byte 36 + 16 = 52. Eighteen pixels are 54 bytes and cover
    // that, seventeen are 51 and would not. The test adds to i rather than subtracting from
    // pixels, which would wrap around for short rows.
    std::uint8_t* at = p + 3 * i;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 12));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 24));
    const __m128i d =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 36)), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(a, order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 12), _mm_shuffle_epi8(b, order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 24), _mm_shuffle_epi8(c, order));
    // The last twelve bytes go out as eight here and four through the memcpy below.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 36), d);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(d, 8));
    std::memcpy(at + 44, &last, 4);
  }
  SwapRedBluePlain(p + 3 * i, pixels - i);
}
#endif

// Ways are numbered by what they ask of the processor, so a machine that supports one also
// supports the lower ones. SwapRedBlueBy relies on this when it compares way with best.
int BestSwapWay() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("ssse3")) return 1;
#endif
  return 0;
}

}  // namespace

// Runs one chosen way, and returns false with the row untouched when the processor lacks it. Each
// way has to give the same bytes.
bool SwapRedBlueBy(int way, std::uint8_t* row, std::size_t pixels) {
  static const int best = BestSwapWay();
  if (way > best) return false;
  switch (way) {
#if defined(__x86_64__) || defined(__i386__)
    case 1:
      SwapRedBlueSSSE3(row, pixels);
      return true;
#endif
    default:
      SwapRedBluePlain(row, pixels);
      return true;
  }
}

void SwapRedBlue(std::uint8_t* row, std::size_t pixels) {
  static const int best = BestSwapWay();
  SwapRedBlueBy(best, row, pixels);
}

// With a single sample per pixel, separate planes and chunky data are the same bytes, so such a
// layout counts as chunky.
bool TIFFIsPlanarLayout(const TTIFFSampleLayout& l) {
  return l.Planar == 2 && l.SamplesPerPixel > 1;
}

int TIFFPlaneCount(const TTIFFSampleLayout& l) {
  return TIFFIsPlanarLayout(l) ? l.SamplesPerPixel : 1;
}

// For planar data this is the row of one plane; for subsampled YCbCr it is a row of blocks
// covering YCbCrSubV image rows. Returns nothing for sizes of zero or less, for a product that
// overflows and for rows above the limit.
std::optional<std::size_t> TIFFStoredRowBytes(const TTIFFSampleLayout& l, int width) {
  if (width <= 0 || l.BitsPerSample <= 0 || l.SamplesPerPixel <= 0) return std::nullopt;
  std::optional<std::int64_t> bits;
  if (IsSubsampledYCbCr(l)) {
    if (l.YCbCrSubH <= 0 || l.YCbCrSubV <= 0) return std::nullopt;
    const std::int64_t blocks = (std::int64_t{width} + l.YCbCrSubH - 1) / l.YCbCrSubH;
    // A width of 5 with 2 × 2 subsampling takes 3 blocks of 4 + 2 bytes, 18 bytes in all; the last
    // block is stored whole although only one of its columns is used.
    bits = CheckedProduct({blocks, std::int64_t{l.YCbCrSubH} * l.YCbCrSubV + 2, l.BitsPerSample});
  } else {
    const int samples = TIFFIsPlanarLayout(l) ? 1 : l.SamplesPerPixel;
    bits = CheckedProduct({width, samples, l.BitsPerSample});
  }
  if (!bits) return std::nullopt;
  // Rows end on a byte boundary: 10 one-bit pixels take 2 bytes.
  const std::int64_t bytes = (*bits + 7) / 8;
  if (bytes > std::int64_t{1} << 40) return std::nullopt;
  return static_cast<std::size_t>(bytes);
}

// A caller that steps through image rows has to move on by this many for each stored row.
int TIFFImageRowsPerStoredRow(const TTIFFSampleLayout& l) {
  return IsSubsampledYCbCr(l) && l.YCbCrSubV > 0 ? l.YCbCrSubV : 1;
}

// The order counts: the alpha choice needs the kind, and the in-place choice needs the format and
// the alpha choice.
TTIFFRowConverter::TTIFFRowConverter(const TTIFFSampleLayout& layout) : fLayout(layout) {
  const TClass c = Classify(layout);
  fKind = c.kind;
  fFormat = c.format;
  const auto kind = static_cast<TKind>(fKind);
  fHasAlpha = WantsAlphaMask(layout, kind);
  fAlphaSample = fHasAlpha ? ColorSamples(layout, kind) : -1;

  if (kind == kPaletteBits || kind == kPalette16) {
    const std::size_t entries = std::size_t{1} << std::min(layout.BitsPerSample, 16);
    // A table of 2^bits entries covers any index of that depth, so the lookups in ConvertChunky
    // need no range check, even with 65536 possible 16-bit indices.
    fPalette.assign(std::max<std::size_t>(entries, 256), TRGB{});
    const std::vector<std::uint16_t>& map = layout.ColorMap;
    // The map's three blocks are as long as it says, which some writers make 256 entries
    // whatever the depth; entries past the map stay black.
    const std::size_t block = map.size() / 3;
    // The offsets into the map use its real block length, not the depth: a 4-bit image with a
    // 768-entry map reads 16 colours each from positions 0, 256 and 512, which hold red, green and
    // blue.
    const std::size_t n = std::min(entries, block);
    // Some writers store 8-bit values in the 16-bit colour map.
    const bool eightBit =
        n > 0 && std::all_of(map.begin(), map.begin() + static_cast<std::ptrdiff_t>(3 * block),
                             [](std::uint16_t v) { return v < 256; });
    // A single value of 256 or more anywhere in the three blocks makes the whole map count as
    // 16-bit, so the entries of one palette share the same scale.
    const auto level = [&](std::uint16_t v) {
      return static_cast<std::uint8_t>(eightBit ? v : v >> 8);
    };
    for (std::size_t i = 0; i < n; ++i)
      fPalette[i] = TRGB{level(map[2 * block + i]), level(map[block + i]), level(map[i])};
  }
  if (kind == kGrayBits) {
    const int bits = layout.BitsPerSample;
    const unsigned top = (1u << bits) - 1;
    // One level for each possible sample, so a value masked by SampleBits cannot index past the
    // end.
    fLevels.resize(top + 1);
    for (unsigned v = 0; v <= top; ++v) {
      // Full-scale levels: 4 bits × 17 and 2 bits × 85, and white stays white at every depth.
      unsigned level = (v * 255 + top / 2) / top;
      // The inversion is part of the table, so the kGrayBits loop must not invert again. A 4-bit 3
      // gives 51, or 204 when white is zero.
      if (layout.Photometric == 0) level = 255 - level;
      fLevels[v] = static_cast<std::uint8_t>(level);
    }
  }
  if (kind == kYCbCr) BuildYCbCrTables();
  const bool chunky = !TIFFIsPlanarLayout(layout) && !fHasAlpha;
  // These layouts use as many bytes per pixel stored as converted, and no mask has to be split
  // off, so the row can be rewritten without a second buffer.
  fInPlace = chunky && ((kind == kRGB8 && layout.SamplesPerPixel == 3 && fFormat == sw24RGB) ||
                        (kind == kGray8 && layout.SamplesPerPixel == 1 && fFormat == sw8g) ||
                        kind == kBilevel);
}

// Does nothing unless the constructor set fInPlace. The row must hold width whole pixels, as no
// length is passed to check against and no padding is done as in ConvertRow.
void TTIFFRowConverter::ConvertInPlace(std::uint8_t* row, int width) const {
  if (!fInPlace || width <= 0) return;
  const auto w = static_cast<std::size_t>(width);
  const bool invert = fLayout.Photometric == 0;
  switch (static_cast<TKind>(fKind)) {
    case kRGB8:
      SwapRedBlue(row, w);
      return;
    // Black-is-zero gray is already in its final form, and so are bilevel rows of that kind; only
    // white-is-zero rows are touched.
    case kGray8:
      if (invert)
        for (std::size_t i = 0; i < w; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
      return;
    case kBilevel:
      if (invert)
        for (std::size_t i = 0; i < (w + 7) / 8; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
      return;
    default:
      return;
  }
}

// Fills 16.16 fixed-point tables, one entry for each byte value, so that a pixel costs only
// lookups, additions and shifts.
void TTIFFRowConverter::BuildYCbCrTables() {
  const auto& k = fLayout.YCbCrCoefficients;
  const auto& rbw = fLayout.ReferenceBlackWhite;
  double lr = k[0], lg = k[1], lb = k[2];
  // The green terms divide by lg, so it must be positive; the negated test catches NaN as well.
  // One bad weight replaces all three, because the weights only make sense together.
  if (!(lg > 0.0) || !std::isfinite(lr + lg + lb)) lr = 0.299, lg = 0.587, lb = 0.114;
  // Scale from the distance between the reference levels to the wanted span. Levels of 0 and 255
  // with a span of 255 give 1, levels of 16 and 235 give 255 / 219. Levels that coincide or are
  // not finite give 1 rather than a division by zero.
  const auto range = [](double black, double white, double span) {
    const double d = white - black;
    return std::isfinite(d) && std::abs(d) > 1e-6 ? span / d : 1.0;
  };
  const double yScale = range(rbw[0], rbw[1], 255.0);
  const double cbScale = range(rbw[4], rbw[5], 127.0);
  const double crScale = range(rbw[2], rbw[3], 127.0);
  constexpr double one = 65536.0;
  fLuma.resize(256);
  fCrR.resize(256);
  fCbB.resize(256);
  fCrG.resize(256);
  fCbG.resize(256);
  const auto fixed = [](double v) {
    return static_cast<std::int32_t>(std::lround(std::clamp(v, -1e6, 1e6) * one));
  };
  for (int i = 0; i < 256; ++i) {
    const double y = (i - rbw[0]) * yScale;
    const double cb = (i - rbw[4]) * cbScale;
    const double cr = (i - rbw[2]) * crScale;
    // The half added here rounds each sum once, when the clip step shifts it right by 16. The
    // chroma tables must not add one of their own.
    fLuma[i] = fixed(y) + static_cast<std::int32_t>(one / 2);
    // With the default weights the factor is 2 - 2 × 0.299 = 1.402 for red, and 1.772 for blue in
    // the next line.
    fCrR[i] = fixed(cr * (2 - 2 * lr));
    fCbB[i] = fixed(cb * (2 - 2 * lb));
    fCrG[i] = fixed(-cr * lr * (2 - 2 * lr) / lg);
    fCbG[i] = fixed(-cb * lb * (2 - 2 * lb) / lg);
  }
}

// Converts one stored row. For subsampled YCbCr it fills as many image rows as a block is high,
// taken from dst in order, and writes no mask; otherwise only dst[0] and alpha[0] are used. Bad
// widths and unsupported layouts leave the output untouched.
void TTIFFRowConverter::ConvertRow(std::span<const std::uint8_t> stored,
                                   std::span<std::uint8_t* const> dst,
                                   std::span<std::uint8_t* const> alpha, int width) const {
  // Planar rows hold one sample each: they go through ConvertPlanarRow.
  if (fKind == kNone || width <= 0 || dst.empty() || TIFFIsPlanarLayout(fLayout)) return;
  const std::optional<std::size_t> need = TIFFStoredRowBytes(fLayout, width);
  if (!need) return;
  // A short row (the end of cut data) reads as zeros rather than past the buffer.
  std::vector<std::uint8_t> padded;
  const std::uint8_t* src = stored.data();
  if (stored.size() < *need) {
    // The converters below read *need bytes without checking, so the padded copy has to be full
    // size. The copy is skipped for empty data, whose pointer may be null.
    padded.assign(*need, 0);
    if (!stored.empty()) std::memcpy(padded.data(), stored.data(), stored.size());
    src = padded.data();
  }
  if (fKind == kYCbCr && IsSubsampledYCbCr(fLayout)) {
    ConvertYCbCrBlocks(src, dst, width);
    return;
  }
  if (dst[0] == nullptr) return;
  ConvertChunky(src, dst[0], alpha.empty() ? nullptr : alpha[0], width);
}

// Takes one row from each plane, indexed by sample number. A layout that is not planar is passed
// on to ConvertRow with the first plane and a single output row.
void TTIFFRowConverter::ConvertPlanarRow(std::span<const std::span<const std::uint8_t>> planes,
                                         std::uint8_t* dst, std::uint8_t* alpha, int width) const {
  if (fKind == kNone || width <= 0 || dst == nullptr) return;
  if (!TIFFIsPlanarLayout(fLayout)) {
    if (!planes.empty()) ConvertRow(planes[0], std::span(&dst, 1), std::span(&alpha, 1), width);
    return;
  }
  const int spp = fLayout.SamplesPerPixel;
  // Classify lets only 8-bit and 16-bit planar data through, so this is 1 or 2 and can serve as a
  // divisor.
  const std::size_t bytes = static_cast<std::size_t>(fLayout.BitsPerSample / 8);
  const std::size_t pixel = bytes * static_cast<std::size_t>(spp);
  // Interleaved into one chunky row; only the planes the conversion reads are filled.
  const int used = std::min(
      spp, fHasAlpha ? fAlphaSample + 1 : ColorSamples(fLayout, static_cast<TKind>(fKind)));
  // Zeros stand in for planes that are absent or too short, as in ConvertRow.
  std::vector<std::uint8_t> chunky(pixel * static_cast<std::size_t>(width) + 1, 0);
  for (int s = 0; s < used && s < static_cast<int>(planes.size()); ++s) {
    const std::span<const std::uint8_t> plane = planes[s];
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(width), plane.size() / bytes);
    // Sample s of pixel x goes to x × pixel + s × bytes: with three 16-bit planes, blue of pixel 1
    // lands at 6 + 4 = 10. The bytes keep the file's order, so ConvertChunky's BigEndian handling
    // still applies.
    std::uint8_t* out = chunky.data() + static_cast<std::size_t>(s) * bytes;
    const std::uint8_t* in = plane.data();
    for (std::size_t x = 0; x < n; ++x, out += pixel, in += bytes) std::memcpy(out, in, bytes);
  }
  ConvertChunky(chunky.data(), dst, alpha, width);
}

// Expects src to hold a full row, which both callers see to. The pixel size written to dst follows
// fFormat, so the buffer has to match that format.
void TTIFFRowConverter::ConvertChunky(const std::uint8_t* src, std::uint8_t* dst,
                                      std::uint8_t* alpha, int width) const {
  const TTIFFSampleLayout& l = fLayout;
  const std::ptrdiff_t spp = l.SamplesPerPixel;
  const bool big = l.BigEndian;
  const bool rgbOut = fFormat == sw24RGB;
  const bool invert = l.Photometric == 0;
  const bool associated = l.ExtraSampleKind == 1;
  // The mask is written only if the layout has one and the caller passed a buffer for it; from
  // here on a single null test covers both.
  std::uint8_t* a = fHasAlpha ? alpha : nullptr;
  const std::ptrdiff_t as = fAlphaSample;
  const std::int64_t w = width;

  switch (static_cast<TKind>(fKind)) {
    case kNone:
      return;
    case kBilevel: {
      // Works on whole bytes, so the unused bits at the end of the last byte are copied or
      // inverted along with the pixels.
      const std::size_t n = static_cast<std::size_t>((w + 7) / 8);
      // sw1g keeps a set bit white: black-is-zero rows already say so.
      if (invert) {
        for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<std::uint8_t>(~src[i]);
      } else {
        std::memcpy(dst, src, n);
      }
      return;
    }
    case kGrayBits: {
      const int bits = l.BitsPerSample;
      const unsigned top = (1u << bits) - 1;
      for (std::int64_t x = 0; x < w; ++x) {
        PutGray(dst, x, fLevels[SampleBits(src, x * spp, bits)], rgbOut);
        // Alpha is scaled directly rather than through fLevels, which may hold inverted levels.
        if (a)
          a[x] = static_cast<std::uint8_t>((SampleBits(src, x * spp + as, bits) * 255 + top / 2) /
                                           top);
      }
      return;
    }
    case kGray8:
      for (std::int64_t x = 0; x < w; ++x, src += spp) {
        const std::uint8_t v = invert ? static_cast<std::uint8_t>(255 - src[0]) : src[0];
        PutGray(dst, x, v, rgbOut);
        if (a) a[x] = src[as];
      }
      return;
    case kGray12:
      for (std::int64_t x = 0; x < w; ++x) {
        const std::uint8_t* p = src + (x / 2) * 3;
        // The bytes AB CD EF hold the two pixels ABC and DEF: the even one takes the high half of
        // the middle byte, the odd one the low half.
        unsigned v = (x & 1) ? ((p[1] & 0x0Fu) << 8 | p[2]) : (unsigned{p[0]} << 4 | p[1] >> 4);
        if (invert) v = 4095 - v;
        if (fFormat == sw16g) {
          Store16(dst + 2 * x, static_cast<std::uint16_t>(v * 16));
        } else {
          PutGray(dst, x, static_cast<std::uint8_t>(v >> 4), rgbOut);
        }
      }
      return;
    case kGray16: {
      // The shift of 4 treats the samples as having 12 significant bits: 4095 becomes 255, and the
      // min below limits anything greater. It affects 8-bit output only, as sw16g rows get the
      // full value.
      const int shift = l.LookAtMolli ? 4 : 8;
      const bool sign = l.SampleFormat == 2;
      for (std::int64_t x = 0; x < w; ++x, src += 2 * spp) {
        unsigned v = Load16(src, big);
        // Moves signed samples to the unsigned range, so that -32768 becomes 0 and 0 becomes
        // 32768. It has to come before the inversion, which assumes an unsigned scale.
        if (sign) v = (v + 0x8000u) & 0xFFFFu;
        if (invert) v = 0xFFFFu - v;
        if (fFormat == sw16g) {
          Store16(dst + 2 * x, static_cast<std::uint16_t>(v));
        } else {
          PutGray(dst, x, static_cast<std::uint8_t>(std::min(255u, v >> shift)), rgbOut);
        }
        if (a) a[x] = static_cast<std::uint8_t>(Load16(src + 2 * as, big) >> 8);
      }
      return;
    }
    case kGray32: {
      const bool sign = l.SampleFormat == 2;
      for (std::int64_t x = 0; x < w; ++x, src += 4 * spp) {
        std::uint32_t v = Load32(src, big);
        // Same shift of the signed range as for 16 bits; the unsigned addition wraps as intended.
        if (sign) v += 0x80000000u;
        if (invert) v = ~v;
        if (fFormat == sw16g) {
          Store16(dst + 2 * x, static_cast<std::uint16_t>(v >> 16));
        } else {
          PutGray(dst, x, static_cast<std::uint8_t>(v >> 24), rgbOut);
        }
        if (a) a[x] = static_cast<std::uint8_t>(Load32(src + 4 * as, big) >> 24);
      }
      return;
    }
    case kGrayFloat: {
      // When the caller normalises afterwards, values outside 0..1 must survive, since clamping
      // would flatten the range it measures.
      const bool clamp = !l.Normalize32f;
      auto* out = reinterpret_cast<float*>(dst);
      for (std::int64_t x = 0; x < w; ++x, src += 4 * spp) {
        const float f = CleanFloat(LoadFloat(src, big), clamp);
        std::memcpy(out + x, &f, sizeof f);
      }
      return;
    }
    case kPaletteBits: {
      const int bits = l.BitsPerSample;
      const unsigned top = (1u << bits) - 1;
      const bool index = fFormat == sw8p;
      for (std::int64_t x = 0; x < w; ++x) {
        const unsigned i = bits == 8 ? src[x * spp] : SampleBits(src, x * spp, bits);
        if (index) {
          dst[x] = static_cast<std::uint8_t>(i);
        } else {
          // Copies the TRGB as three bytes in its own order, b, g, r, which is the order of the
          // sw24RGB row.
          std::memcpy(dst + 3 * x, &fPalette[i], 3);
        }
        if (a) {
          const unsigned v = bits == 8 ? src[x * spp + as] : SampleBits(src, x * spp + as, bits);
          a[x] = static_cast<std::uint8_t>((v * 255 + top / 2) / top);
        }
      }
      return;
    }
    case kPalette16:
      for (std::int64_t x = 0; x < w; ++x, src += 2 * spp) {
        std::memcpy(dst + 3 * x, &fPalette[Load16(src, big)], 3);
        if (a) a[x] = static_cast<std::uint8_t>(Load16(src + 2 * as, big) >> 8);
      }
      return;
    case kRGB8:
      // Associated alpha gets its own loop, so the common loop carries no division step. Without a
      // mask buffer the colours stay multiplied by alpha, and the loop below handles them.
      if (a && associated) {
        for (std::int64_t x = 0; x < w; ++x, src += spp, dst += 3) {
          const std::uint8_t av = src[as];
          a[x] = av;
          dst[0] = Unpremultiply(src[2], av);
          dst[1] = Unpremultiply(src[1], av);
          dst[2] = Unpremultiply(src[0], av);
        }
        return;
      }
      for (std::int64_t x = 0; x < w; ++x, src += spp, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        if (a) a[x] = src[as];
      }
      return;
    case kRGB16: {
      const bool wide = fFormat == sw48RGB;
      const bool unmul = a && associated;
      for (std::int64_t x = 0; x < w; ++x, src += 2 * spp) {
        std::uint16_t r = Load16(src, big), g = Load16(src + 2, big), b = Load16(src + 4, big);
        if (a) {
          const std::uint16_t av = Load16(src + 2 * as, big);
          // The mask keeps the high byte, but the division below uses all 16 bits of alpha and
          // comes before the colours are cut to 8 bits, which saves precision at low alpha.
          a[x] = static_cast<std::uint8_t>(av >> 8);
          if (unmul) {
            r = Unpremultiply16(r, av);
            g = Unpremultiply16(g, av);
            b = Unpremultiply16(b, av);
          }
        }
        if (wide) {
          Store16(dst + 6 * x, r);
          Store16(dst + 6 * x + 2, g);
          Store16(dst + 6 * x + 4, b);
        } else {
          dst[3 * x] = static_cast<std::uint8_t>(b >> 8);
          dst[3 * x + 1] = static_cast<std::uint8_t>(g >> 8);
          dst[3 * x + 2] = static_cast<std::uint8_t>(r >> 8);
        }
      }
      return;
    }
    case kRGBFloat: {
      const bool wide = fFormat == sw48RGB;
      for (std::int64_t x = 0; x < w; ++x, src += 4 * spp) {
        double v[3];
        // FloatGamma can return more than 1 for bright values, which would overflow the integer
        // output.
        for (std::ptrdiff_t s = 0; s < 3; ++s)
          v[s] = std::min(1.0, FloatGamma(LoadFloat(src + 4 * s, big)));
        if (wide) {
          for (std::ptrdiff_t s = 0; s < 3; ++s)
            Store16(dst + 6 * x + 2 * s, static_cast<std::uint16_t>(v[s] * 65535.0));
        } else {
          // The index 2 - s turns the stored red, green, blue into blue, green, red.
          for (int s = 0; s < 3; ++s)
            dst[3 * x + 2 - s] = static_cast<std::uint8_t>(std::lround(v[s] * 255.0));
        }
        if (a) {
          // Alpha gets no gamma. A value that is not finite counts as 1 and gives an opaque 255.
          const float f = CleanFloat(LoadFloat(src + 4 * as, big), true);
          a[x] = static_cast<std::uint8_t>(std::lround(f * 255.0f));
        }
      }
      return;
    }
    case kRGB555:
      for (std::int64_t x = 0; x < w; ++x, src += 2, dst += 3) {
        // Red lies in bits 10..14, green in 5..9 and blue in 0..4; the top bit is ignored.
        const unsigned v = Load16(src, big);
        dst[0] = static_cast<std::uint8_t>((v & 0x1F) << 3);
        dst[1] = static_cast<std::uint8_t>(((v >> 5) & 0x1F) << 3);
        dst[2] = static_cast<std::uint8_t>(((v >> 10) & 0x1F) << 3);
      }
      return;
    case kCMYK8:
      for (std::int64_t x = 0; x < w; ++x, src += spp) {
        // The samples are complemented, so a stored 255 becomes 0. Both CMYKToRGB and the swCMYK
        // row get this same inverted form.
        const TCMYK c{
            static_cast<std::uint8_t>(255 - src[0]), static_cast<std::uint8_t>(255 - src[1]),
            static_cast<std::uint8_t>(255 - src[2]), static_cast<std::uint8_t>(255 - src[3])};
        if (rgbOut) {
          const TRGB rgb = CMYKToRGB(c);
          StoreRGB(dst + 3 * x, rgb);
        } else {
          std::memcpy(dst + 4 * x, &c, 4);
        }
        if (a) a[x] = src[as];
      }
      return;
    case kCMYK16:
      for (std::int64_t x = 0; x < w; ++x, src += 2 * spp) {
        // Narrows to the high byte first and then complements, giving the same form as the 8-bit
        // case.
        const auto ink = [&](std::ptrdiff_t s) {
          return static_cast<std::uint8_t>(255 - (Load16(src + 2 * s, big) >> 8));
        };
        const TCMYK c{ink(0), ink(1), ink(2), ink(3)};
        if (rgbOut) {
          const TRGB rgb = CMYKToRGB(c);
          StoreRGB(dst + 3 * x, rgb);
        } else {
          std::memcpy(dst + 4 * x, &c, 4);
        }
        if (a) a[x] = static_cast<std::uint8_t>(Load16(src + 2 * as, big) >> 8);
      }
      return;
    case kLab8: {
      // Fetched once for the row, which keeps the check on the static out of the pixel loop.
      const TLabToRGBTable& lab = TLabToRGBTable::Get();
      for (std::int64_t x = 0; x < w; ++x, src += spp) {
        lab.Convert(src[0], static_cast<std::int8_t>(src[1]), static_cast<std::int8_t>(src[2]),
                    dst + 3 * x);
        if (a) a[x] = src[as];
      }
      return;
    }
    case kYCbCr: {
      // The sums are 16.16 fixed point and may be negative or above 255 for colours outside RGB;
      // the clamp comes after the shift, so it works on whole levels.
      const auto clip = [](std::int32_t v) {
        return static_cast<std::uint8_t>(std::clamp(v >> 16, 0, 255));
      };
      for (std::int64_t x = 0; x < w; ++x, src += spp, dst += 3) {
        const std::int32_t y = fLuma[src[0]];
        dst[0] = clip(y + fCbB[src[1]]);
        dst[1] = clip(y + fCbG[src[1]] + fCrG[src[2]]);
        dst[2] = clip(y + fCrR[src[2]]);
        if (a) a[x] = src[as];
      }
      return;
    }
  }
}

// Each block holds its luma bytes row by row, then Cb and Cr: for 2 × 2 that is four lumas and two
// chroma bytes, 6 in all.
void TTIFFRowConverter::ConvertYCbCrBlocks(const std::uint8_t* src,
                                           std::span<std::uint8_t* const> dst, int width) const {
  const int h = fLayout.YCbCrSubH, v = fLayout.YCbCrSubV;
  // At the bottom of the image the caller may pass fewer rows than a block is high; the surplus
  // luma rows are skipped.
  const int rows = std::min<int>(v, static_cast<int>(dst.size()));
  const auto clip = [](std::int32_t s) {
    return static_cast<std::uint8_t>(std::clamp(s >> 16, 0, 255));
  };
  const std::ptrdiff_t lumaBytes = static_cast<std::ptrdiff_t>(h) * v;
  for (int x0 = 0; x0 < width; x0 += h, src += lumaBytes + 2) {
    const std::uint8_t cb = src[lumaBytes], cr = src[lumaBytes + 1];
    // One pair of chroma bytes colours the whole block without interpolation, so its terms are
    // computed once per block.
    const std::int32_t bTerm = fCbB[cb], gTerm = fCbG[cb] + fCrG[cr], rTerm = fCrR[cr];
    // Cuts the last block at the image edge: with width 5 and h = 2 the third block writes one
    // column. The source still moves on by a whole block.
    const int n = std::min(h, width - x0);
    for (int j = 0; j < rows; ++j) {
      std::uint8_t* out = dst[j];
      // A null row pointer skips that image row and leaves the others in the block unaffected.
      if (out == nullptr) continue;
      out += 3 * static_cast<std::size_t>(x0);
      const std::uint8_t* luma = src + static_cast<std::ptrdiff_t>(j) * h;
      for (int i = 0; i < n; ++i, out += 3) {
        const std::int32_t y = fLuma[luma[i]];
        out[0] = clip(y + bTerm);
        out[1] = clip(y + gTerm);
        out[2] = clip(y + rTerm);
      }
    }
  }
}

}  // namespace sw
