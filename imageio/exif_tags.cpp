/*
 * Holds the table that ties an EXIF tag in a given directory to a field of TIOEXIFGroup, together
 * with the conversions that EXIF values need. BuildTable fills the table through small helpers,
 * one for each common shape of field. TagTable builds it once, and FindTag searches it for the
 * reader. The rest stands alone: UTF-16 to UTF-8 and back, with U+FFFD in place of broken
 * surrogates, and ToFraction, which turns a double into a numerator and denominator that fit 32
 * bits.
 */
#include "imageio/exif_tags.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace sw::exif {

// Bytes taken by one value of a TIFF type. The 0 for unknown types is a signal callers test for,
// so a new type must be added here before its entries are read.
int TypeSize(std::uint16_t type) {
  switch (type) {
    case ttByte:
    case ttAscii:
    case ttSByte:
    case ttUndefined:
      return 1;
    case ttShort:
    case ttSShort:
      return 2;
    case ttLong:
    case ttSLong:
    case ttFloat:
    case ttIfd:
      return 4;
    case ttRational:
    case ttSRational:
    case ttDouble:
      return 8;
    default:
      return 0;
  }
}

namespace {

using G = TIOEXIFGroup;

// The row stores a pointer to member, not an address, so a single table serves any TIOEXIFGroup.
// Kind tells how the bytes become text; the default is plain ASCII.
TExifTagDef TextTag(TExifIfd ifd, std::uint16_t tag, std::string G::*field,
                    TExifKind kind = ekAscii) {
  TExifTagDef d;
  d.Ifd = ifd;
  d.Tag = tag;
  d.Kind = kind;
  d.Text = field;
  return d;
}

TExifTagDef IntTag(TExifIfd ifd, std::uint16_t tag, int G::*field, TExifKind kind = ekInt) {
  TExifTagDef d;
  d.Ifd = ifd;
  d.Tag = tag;
  d.Kind = kind;
  d.Int = field;
  return d;
}

// When reading, ekRational and ekSRational are treated alike, because the number is decoded by the
// type found in the entry.
TExifTagDef RealTag(TExifIfd ifd, std::uint16_t tag, double G::*field,
                    TExifKind kind = ekRational) {
  TExifTagDef d;
  d.Ifd = ifd;
  d.Tag = tag;
  d.Kind = kind;
  d.Real = field;
  return d;
}

// Takes a function instead of a pointer to member, so arrays of different lengths can share one
// row type as spans. The lambdas passed in capture nothing, which lets them convert to a plain
// function pointer.
TExifTagDef RealsTag(TExifIfd ifd, std::uint16_t tag, std::span<double> (*reals)(G&)) {
  TExifTagDef d;
  d.Ifd = ifd;
  d.Tag = tag;
  d.Kind = ekRationals;
  d.Reals = reals;
  return d;
}

// Three values of one entry go to three separate fields in the order given, so a, b and c must
// follow the order in the file: degrees, minutes, seconds, or hour, minute, second.
TExifTagDef TripleTag(std::uint16_t tag, double G::*a, double G::*b, double G::*c) {
  TExifTagDef d;
  d.Ifd = eiGPS;
  d.Tag = tag;
  d.Kind = ekTriple;
  d.Triple[0] = a;
  d.Triple[1] = b;
  d.Triple[2] = c;
  return d;
}

// A row without a field pointer: the reader passes these values to setters of TIOParams instead of
// writing a field directly.
TExifTagDef LinkedTag(std::uint16_t tag, TExifKind kind) {
  TExifTagDef d;
  d.Ifd = eiMain;
  d.Tag = tag;
  d.Kind = kind;
  return d;
}

// Adding a tag means adding a row here. A tag must appear once per directory, since FindTag stops
// at the first match; the same number in two directories is fine, as with 0x0001 for
// interoperability and GPS.
std::vector<TExifTagDef> BuildTable() {
  std::vector<TExifTagDef> t;
  // Main directory.
  t.push_back(TextTag(eiMain, 0x010E, &G::EXIF_ImageDescription));
  t.push_back(TextTag(eiMain, 0x010F, &G::EXIF_Make));
  t.push_back(TextTag(eiMain, 0x0110, &G::EXIF_Model));
  t.push_back(LinkedTag(0x0112, ekOrientation));
  t.push_back(LinkedTag(kTagXResolution, ekXResolution));
  t.push_back(LinkedTag(kTagYResolution, ekYResolution));
  t.push_back(IntTag(eiMain, kTagResolutionUnit, &G::EXIF_ResolutionUnit));
  t.push_back(TextTag(eiMain, 0x0131, &G::EXIF_Software));
  t.push_back(TextTag(eiMain, 0x0132, &G::EXIF_DateTime));
  t.push_back(TextTag(eiMain, 0x013B, &G::EXIF_Artist));
  t.push_back(RealsTag(eiMain, 0x013E, [](G& g) { return std::span<double>(g.EXIF_WhitePoint); }));
  t.push_back(RealsTag(eiMain, 0x013F,
                       [](G& g) { return std::span<double>(g.EXIF_PrimaryChromaticities); }));
  t.push_back(
      RealsTag(eiMain, 0x0211, [](G& g) { return std::span<double>(g.EXIF_YCbCrCoefficients); }));
  t.push_back(IntTag(eiMain, 0x0213, &G::EXIF_YCbCrPositioning));
  t.push_back(
      RealsTag(eiMain, 0x0214, [](G& g) { return std::span<double>(g.EXIF_ReferenceBlackWhite); }));
  t.push_back(IntTag(eiMain, 0x4746, &G::EXIF_XPRating));
  t.push_back(TextTag(eiMain, 0x8298, &G::EXIF_Copyright));
  // These five tags carry UTF-16 text, hence ekXP rather than the ASCII default.
  t.push_back(TextTag(eiMain, 0x9C9B, &G::EXIF_XPTitle, ekXP));
  t.push_back(TextTag(eiMain, 0x9C9C, &G::EXIF_XPComment, ekXP));
  t.push_back(TextTag(eiMain, 0x9C9D, &G::EXIF_XPAuthor, ekXP));
  t.push_back(TextTag(eiMain, 0x9C9E, &G::EXIF_XPKeywords, ekXP));
  t.push_back(TextTag(eiMain, 0x9C9F, &G::EXIF_XPSubject, ekXP));

  // EXIF directory.
  t.push_back(RealTag(eiExif, 0x829A, &G::EXIF_ExposureTime));
  t.push_back(RealTag(eiExif, 0x829D, &G::EXIF_FNumber));
  t.push_back(IntTag(eiExif, 0x8822, &G::EXIF_ExposureProgram));
  {
    // ekShorts has no helper, so this row is filled by hand. Its field is an array of two, and
    // values after the second are ignored by the reader.
    TExifTagDef d;
    d.Ifd = eiExif;
    d.Tag = 0x8827;
    d.Kind = ekShorts;
    d.Ints = &G::EXIF_ISOSpeedRatings;
    t.push_back(d);
  }
  t.push_back(TextTag(eiExif, 0x9000, &G::EXIF_ExifVersion, ekVersion));
  t.push_back(TextTag(eiExif, 0x9003, &G::EXIF_DateTimeOriginal));
  t.push_back(TextTag(eiExif, 0x9004, &G::EXIF_DateTimeDigitized));
  t.push_back(RealTag(eiExif, 0x9102, &G::EXIF_CompressedBitsPerPixel));
  // Shutter speed, brightness and exposure bias can be negative, so their kind is the signed
  // rational.
  t.push_back(RealTag(eiExif, 0x9201, &G::EXIF_ShutterSpeedValue, ekSRational));
  t.push_back(RealTag(eiExif, 0x9202, &G::EXIF_ApertureValue));
  t.push_back(RealTag(eiExif, 0x9203, &G::EXIF_BrightnessValue, ekSRational));
  t.push_back(RealTag(eiExif, 0x9204, &G::EXIF_ExposureBiasValue, ekSRational));
  t.push_back(RealTag(eiExif, 0x9205, &G::EXIF_MaxApertureValue));
  t.push_back(RealTag(eiExif, 0x9206, &G::EXIF_SubjectDistance));
  t.push_back(IntTag(eiExif, 0x9207, &G::EXIF_MeteringMode));
  t.push_back(IntTag(eiExif, 0x9208, &G::EXIF_LightSource));
  t.push_back(IntTag(eiExif, 0x9209, &G::EXIF_Flash));
  t.push_back(RealTag(eiExif, 0x920A, &G::EXIF_FocalLength));
  {
    TExifTagDef d;
    d.Ifd = eiExif;
    d.Tag = 0x927C;
    // The maker note is kept as raw bytes and not interpreted.
    d.Kind = ekBytes;
    d.Bytes = &G::EXIF_MakerNote;
    t.push_back(d);
  }
  // This text starts with an 8-byte character code, which ekComment handles; as ekAscii the code
  // itself would end up in the field.
  t.push_back(TextTag(eiExif, 0x9286, &G::EXIF_UserComment, ekComment));
  t.push_back(TextTag(eiExif, 0x9290, &G::EXIF_SubsecTime));
  t.push_back(TextTag(eiExif, 0x9291, &G::EXIF_SubsecTimeOriginal));
  t.push_back(TextTag(eiExif, 0x9292, &G::EXIF_SubsecTimeDigitized));
  t.push_back(TextTag(eiExif, 0xA000, &G::EXIF_FlashPixVersion, ekVersion));
  t.push_back(IntTag(eiExif, 0xA001, &G::EXIF_ColorSpace));
  t.push_back(IntTag(eiExif, 0xA002, &G::EXIF_ExifImageWidth));
  t.push_back(IntTag(eiExif, 0xA003, &G::EXIF_ExifImageHeight));
  t.push_back(TextTag(eiExif, 0xA004, &G::EXIF_RelatedSoundFile));
  t.push_back(RealTag(eiExif, 0xA20E, &G::EXIF_FocalPlaneXResolution));
  t.push_back(RealTag(eiExif, 0xA20F, &G::EXIF_FocalPlaneYResolution));
  t.push_back(IntTag(eiExif, 0xA210, &G::EXIF_FocalPlaneResolutionUnit));
  t.push_back(RealTag(eiExif, 0xA215, &G::EXIF_ExposureIndex));
  t.push_back(IntTag(eiExif, 0xA217, &G::EXIF_SensingMethod));
  // Stored in the file as an UNDEFINED byte rather than a SHORT, but held as an int.
  t.push_back(IntTag(eiExif, 0xA300, &G::EXIF_FileSource, ekUndefInt));
  t.push_back(IntTag(eiExif, 0xA301, &G::EXIF_SceneType, ekUndefInt));
  t.push_back(IntTag(eiExif, 0xA401, &G::EXIF_CustomRendered));
  t.push_back(IntTag(eiExif, 0xA402, &G::EXIF_ExposureMode));
  t.push_back(IntTag(eiExif, 0xA403, &G::EXIF_WhiteBalance));
  t.push_back(RealTag(eiExif, 0xA404, &G::EXIF_DigitalZoomRatio));
  t.push_back(IntTag(eiExif, 0xA405, &G::EXIF_FocalLengthIn35mmFilm));
  t.push_back(IntTag(eiExif, 0xA406, &G::EXIF_SceneCaptureType));
  t.push_back(IntTag(eiExif, 0xA407, &G::EXIF_GainControl));
  t.push_back(IntTag(eiExif, 0xA408, &G::EXIF_Contrast));
  t.push_back(IntTag(eiExif, 0xA409, &G::EXIF_Saturation));
  t.push_back(IntTag(eiExif, 0xA40A, &G::EXIF_Sharpness));
  t.push_back(IntTag(eiExif, 0xA40C, &G::EXIF_SubjectDistanceRange));
  t.push_back(TextTag(eiExif, 0xA420, &G::EXIF_ImageUniqueID));
  t.push_back(TextTag(eiExif, 0xA430, &G::EXIF_CameraOwnerName));
  t.push_back(TextTag(eiExif, 0xA431, &G::EXIF_BodySerialNumber));
  t.push_back(
      RealsTag(eiExif, 0xA432, [](G& g) { return std::span<double>(g.EXIF_LensSpecification); }));
  t.push_back(TextTag(eiExif, 0xA433, &G::EXIF_LensMake));
  t.push_back(TextTag(eiExif, 0xA434, &G::EXIF_LensModel));
  t.push_back(TextTag(eiExif, 0xA435, &G::EXIF_LensSerialNumber));
  t.push_back(RealTag(eiExif, 0xA500, &G::EXIF_Gamma));

  // Interoperability directory.
  t.push_back(TextTag(eiInterop, 0x0001, &G::EXIF_InteropIndex));
  t.push_back(TextTag(eiInterop, 0x0002, &G::EXIF_InteropVersion, ekVersion));

  // GPS directory.
  t.push_back(TextTag(eiGPS, 0x0000, &G::EXIF_GPSVersionID, ekGPSVersion));
  t.push_back(TextTag(eiGPS, 0x0001, &G::EXIF_GPSLatitudeRef));
  // The three values carry no sign; the hemisphere is in the separate reference tag 0x0001. 48, 51
  // and 30 go to degrees, minutes and seconds.
  t.push_back(TripleTag(0x0002, &G::EXIF_GPSLatitudeDegrees, &G::EXIF_GPSLatitudeMinutes,
                        &G::EXIF_GPSLatitudeSeconds));
  t.push_back(TextTag(eiGPS, 0x0003, &G::EXIF_GPSLongitudeRef));
  t.push_back(TripleTag(0x0004, &G::EXIF_GPSLongitudeDegrees, &G::EXIF_GPSLongitudeMinutes,
                        &G::EXIF_GPSLongitudeSeconds));
  // The altitude reference is a single byte, unlike the text references of the other GPS values.
  t.push_back(IntTag(eiGPS, 0x0005, &G::EXIF_GPSAltitudeRef, ekByteInt));
  t.push_back(RealTag(eiGPS, 0x0006, &G::EXIF_GPSAltitude));
  t.push_back(TripleTag(0x0007, &G::EXIF_GPSTimeStampHour, &G::EXIF_GPSTimeStampMinute,
                        &G::EXIF_GPSTimeStampSecond));
  t.push_back(TextTag(eiGPS, 0x0008, &G::EXIF_GPSSatellites));
  t.push_back(TextTag(eiGPS, 0x0009, &G::EXIF_GPSStatus));
  t.push_back(TextTag(eiGPS, 0x000A, &G::EXIF_GPSMeasureMode));
  t.push_back(RealTag(eiGPS, 0x000B, &G::EXIF_GPSDOP));
  t.push_back(TextTag(eiGPS, 0x000C, &G::EXIF_GPSSpeedRef));
  t.push_back(RealTag(eiGPS, 0x000D, &G::EXIF_GPSSpeed));
  t.push_back(TextTag(eiGPS, 0x000E, &G::EXIF_GPSTrackRef));
  t.push_back(RealTag(eiGPS, 0x000F, &G::EXIF_GPSTrack));
  t.push_back(TextTag(eiGPS, 0x0010, &G::EXIF_GPSImgDirectionRef));
  t.push_back(RealTag(eiGPS, 0x0011, &G::EXIF_GPSImgDirection));
  t.push_back(TextTag(eiGPS, 0x0012, &G::EXIF_GPSMapDatum));
  t.push_back(TextTag(eiGPS, 0x0013, &G::EXIF_GPSDestLatitudeRef));
  t.push_back(TripleTag(0x0014, &G::EXIF_GPSDestLatitudeDegrees, &G::EXIF_GPSDestLatitudeMinutes,
                        &G::EXIF_GPSDestLatitudeSeconds));
  t.push_back(TextTag(eiGPS, 0x0015, &G::EXIF_GPSDestLongitudeRef));
  t.push_back(TripleTag(0x0016, &G::EXIF_GPSDestLongitudeDegrees, &G::EXIF_GPSDestLongitudeMinutes,
                        &G::EXIF_GPSDestLongitudeSeconds));
  t.push_back(TextTag(eiGPS, 0x0017, &G::EXIF_GPSDestBearingRef));
  t.push_back(RealTag(eiGPS, 0x0018, &G::EXIF_GPSDestBearing));
  t.push_back(TextTag(eiGPS, 0x0019, &G::EXIF_GPSDestDistanceRef));
  t.push_back(RealTag(eiGPS, 0x001A, &G::EXIF_GPSDestDistance));
  // Like the user comment, this and the area information begin with a character code.
  t.push_back(TextTag(eiGPS, 0x001B, &G::EXIF_GPSProcessingMethod, ekComment));
  t.push_back(TextTag(eiGPS, 0x001C, &G::EXIF_GPSAreaInformation, ekComment));
  t.push_back(TextTag(eiGPS, 0x001D, &G::EXIF_GPSDateStamp));
  t.push_back(IntTag(eiGPS, 0x001E, &G::EXIF_GPSDifferential));
  return t;
}

// Appends one code point in one to four bytes; U+20AC becomes E2 82 AC. It checks nothing, so the
// caller must already have replaced surrogates and values above 0x10FFFF.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Appends one 16-bit unit as two raw bytes, so the string is a byte buffer and may contain NULs.
void AppendUnit(std::string& out, std::uint16_t unit, bool bigEndian) {
  const char hi = static_cast<char>(unit >> 8);
  const char lo = static_cast<char>(unit & 0xFF);
  out += bigEndian ? hi : lo;
  out += bigEndian ? lo : hi;
}

}  // namespace

std::span<const TExifTagDef> TagTable() {
  // Built on the first call, with the thread-safe initialisation of a local static. The vector is
  // not changed afterwards, so the span and the pointers from FindTag stay valid.
  static const std::vector<TExifTagDef> table = BuildTable();
  return table;
}

const TExifTagDef* FindTag(TExifIfd ifd, std::uint16_t tag) {
  for (const TExifTagDef& d : TagTable()) {
    if (d.Ifd == ifd && d.Tag == tag) return &d;
  }
  return nullptr;
}

// Decodes up to the first zero unit or the end. An odd last byte is dropped.
std::string Utf16ToUtf8(std::span<const std::uint8_t> bytes, bool bigEndian) {
  std::string out;
  const std::size_t units = bytes.size() / 2;
  auto unitAt = [&](std::size_t i) -> std::uint32_t {
    const std::uint8_t a = bytes[2 * i];
    const std::uint8_t b = bytes[2 * i + 1];
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t cp = unitAt(i);
    if (cp == 0) break;
    // A high surrogate needs a low one after it. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units) {
      const std::uint32_t low = unitAt(i + 1);
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        // The low half has been used, so the loop must not decode it again.
        ++i;
      } else {
        // The unit that failed to match is not consumed; the next round decodes it by itself.
        cp = 0xFFFD;
      }
    } else if (cp >= 0xD800 && cp < 0xE000) {
      // A low surrogate without a high one, or a high one at the very end.
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// The result holds the units as bytes in the order asked for, with neither a byte order mark nor a
// terminating zero added.
std::string Utf8ToUtf16(std::string_view text, bool bigEndian) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    // This value stays when the byte cannot begin a sequence, such as a stray continuation byte;
    // that one byte is then replaced.
    std::uint32_t cp = 0xFFFD;
    int extra = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    }
    ++i;
    // Each continuation byte adds six bits: E2 82 AC starts with 2, then becomes 0x82 and finally
    // 0x20AC.
    for (int k = 0; k < extra; ++k, ++i) {
      // The offending byte is left in place, because it may begin the next character.
      if (i >= text.size() || (static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80) {
        cp = 0xFFFD;
        break;
      }
      cp = cp << 6 | (static_cast<std::uint8_t>(text[i]) & 0x3F);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
    if (cp >= 0x10000) {
      // Subtracting 0x10000 leaves 20 bits, ten for each half: 0x1F600 becomes 0xF600, then D83D
      // and DE00.
      cp -= 0x10000;
      AppendUnit(out, static_cast<std::uint16_t>(0xD800 + (cp >> 10)), bigEndian);
      AppendUnit(out, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)), bigEndian);
    } else {
      AppendUnit(out, static_cast<std::uint16_t>(cp), bigEndian);
    }
  }
  return out;
}

// Finds a small fraction for value with both terms inside the signed or unsigned 32-bit range. The
// denominator is at least 1, and NaN, infinities and negative values for an unsigned field give
// 0/1.
TFraction ToFraction(double value, bool isSigned) {
  if (!std::isfinite(value)) return {0, 1};
  const std::int64_t maxTerm = isSigned ? std::numeric_limits<std::int32_t>::max()
                                        : std::numeric_limits<std::uint32_t>::max();
  if (!isSigned && value < 0) return {0, 1};
  const bool negative = value < 0;
  const double x = std::fabs(value);
  // Values too large for a numerator saturate: 5e9 unsigned becomes 4294967295/1. The signed limit
  // is symmetric, so -3e9 becomes -2147483647/1.
  if (x >= static_cast<double>(maxTerm)) return {negative ? -maxTerm : maxTerm, 1};
  // Continued fraction convergents, stopping at the first whose quotient is exactly x.
  std::int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double rest = x;
  TFraction best{0, 1};
  // For 0.005 the first step gives 0/1 and leaves rest = 200; the second gives 1/200, whose
  // quotient equals x, and the loop ends. The step limit bounds the work for values that never
  // match exactly.
  for (int step = 0; step < 64; ++step) {
    const double a = std::floor(rest);
    // Tested while still a double, so the cast below stays in range.
    if (a > static_cast<double>(maxTerm)) break;
    const auto ai = static_cast<std::int64_t>(a);
    const std::int64_t p2 = ai * p1 + p0;
    const std::int64_t q2 = ai * q1 + q0;
    // The next convergent no longer fits, so best keeps the last one that did, as an
    // approximation.
    if (p2 > maxTerm || q2 > maxTerm) break;
    best = {p2, q2};
    if (static_cast<double>(p2) / static_cast<double>(q2) == x) break;
    const double frac = rest - a;
    // No fractional part is left, and the reciprocal below would divide by zero.
    if (frac <= 0) break;
    rest = 1.0 / frac;
    p0 = p1;
    q0 = q1;
    p1 = p2;
    q1 = q2;
  }
  if (best.den == 0) best = {0, 1};
  // The loop worked on the absolute value; the sign goes on the numerator, so the denominator
  // stays positive.
  if (negative) best.num = -best.num;
  return best;
}

}  // namespace sw::exif
