#pragma once
// The table that maps EXIF tags onto the fields of TIOEXIFGroup, shared by the EXIF reader and
// writer, and the small encodings both need.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bitmap/io_params_exif.h"

namespace sw::exif {

// TIFF field types.
enum TTiffType : std::uint16_t {
  ttByte = 1,
  ttAscii = 2,
  ttShort = 3,
  ttLong = 4,
  ttRational = 5,
  ttSByte = 6,
  ttUndefined = 7,
  ttSShort = 8,
  ttSLong = 9,
  ttSRational = 10,
  ttFloat = 11,
  ttDouble = 12,
  ttIfd = 13,  // a LONG that points to a directory
};
// Bytes of one value of the type; 0 for an unknown type.
int TypeSize(std::uint16_t type);

enum TExifIfd { eiMain, eiExif, eiGPS, eiInterop };

// Directory pointers and thumbnail tags.
inline constexpr std::uint16_t kTagExifIfd = 0x8769;
inline constexpr std::uint16_t kTagGPSIfd = 0x8825;
inline constexpr std::uint16_t kTagInteropIfd = 0xA005;
inline constexpr std::uint16_t kTagCompression = 0x0103;
inline constexpr std::uint16_t kTagXResolution = 0x011A;
inline constexpr std::uint16_t kTagYResolution = 0x011B;
inline constexpr std::uint16_t kTagResolutionUnit = 0x0128;
inline constexpr std::uint16_t kTagThumbnailOffset = 0x0201;
inline constexpr std::uint16_t kTagThumbnailLength = 0x0202;

// How a tag's value is stored and which field holds it.
enum TExifKind {
  ekAscii,        // ASCII text
  ekVersion,      // four UNDEFINED characters ("0230")
  ekComment,      // UNDEFINED: an 8-byte character code, then the text
  ekXP,           // BYTE: UTF-16LE text (the Windows XP tags)
  ekInt,          // SHORT (LONG when it does not fit)
  ekByteInt,      // BYTE
  ekUndefInt,     // one UNDEFINED byte
  ekRational,     // RATIONAL
  ekSRational,    // SRATIONAL
  ekRationals,    // RATIONAL array of a std::array field
  ekShorts,       // SHORT array of a std::array<int, 2> field
  ekTriple,       // three RATIONALs kept in three fields (GPS angles and time)
  ekBytes,        // UNDEFINED bytes kept as they are
  ekGPSVersion,   // four BYTEs, kept as "2.3.0.0"
  ekOrientation,  // the linked orientation of TIOParams
  ekXResolution,  // the linked resolutions of TIOParams
  ekYResolution,
};

struct TExifTagDef {
  TExifIfd Ifd = eiMain;
  std::uint16_t Tag = 0;
  TExifKind Kind = ekAscii;
  std::string TIOEXIFGroup::*Text = nullptr;
  int TIOEXIFGroup::*Int = nullptr;
  double TIOEXIFGroup::*Real = nullptr;
  std::span<double> (*Reals)(TIOEXIFGroup&) = nullptr;
  std::array<int, 2> TIOEXIFGroup::*Ints = nullptr;
  double TIOEXIFGroup::*Triple[3] = {nullptr, nullptr, nullptr};
  TIOByteBlock TIOEXIFGroup::*Bytes = nullptr;
};

// Every tag the fields hold, by directory and ascending tag number.
std::span<const TExifTagDef> TagTable();
const TExifTagDef* FindTag(TExifIfd ifd, std::uint16_t tag);

// UTF-16 (of the given byte order) to UTF-8 and back; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::span<const std::uint8_t> bytes, bool bigEndian);
std::string Utf8ToUtf16(std::string_view text, bool bigEndian);

// The closest fraction num / den (den > 0) of value whose quotient is exactly value when one
// with 32-bit terms exists; negative values only when isSigned.
struct TFraction {
  std::int64_t num = 0;
  std::int64_t den = 1;
};
TFraction ToFraction(double value, bool isSigned);

}  // namespace sw::exif
