/*
 * Parses a TIFF-structured EXIF block into the fields of TIOParams. ByteOrderOf recognises the
 * header, ReadDirectory loads a directory, and ApplyDirectory looks up its entries in the tag
 * table and hands the known ones to ApplyEntry, which stores a value according to the kind in the
 * table row. Numbers pass through Number and then through the conversions that clamp or reject
 * them. LoadEXIFFromTIFF follows the pointers from the first directory and remembers visited
 * offsets, while LoadEXIFDirectories applies directories that the caller has already read.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/exif.h"
#include "imageio/exif_tags.h"
#include "imageio/tiff_ifd.h"
#include "platform/checked_size.h"

namespace sw {

namespace {

using namespace exif;

// Entries whose values the reader can give: a known type, a count, values inside the block.
bool Usable(const TSWTIFFIFDReader& r, int index) {
  // TypeSize answers 0 for a type it does not know, which makes such an entry unusable.
  return TypeSize(r.GetDataType(index)) != 0 && r.GetDataNum(index) != 0 && r.ValuesInside(index);
}

// The directory at offset, read as far as it lies inside the block.
std::optional<TSWTIFFIFDReader> ReadDirectory(TStream& stream, const TTIFFHeader& header,
                                              std::uint64_t offset) {
  TSWTIFFIFDReader dir(stream, 0, header);
  if (!dir.LoadIFDAt(offset, /*classic=*/true, /*lenient=*/true)) return std::nullopt;
  return dir;
}

// One value of a numeric entry, read by its type: whole for the integer types, else a finite
// real. Every number of a block goes through here, and the fields take it through the checked
// conversions below, so no value from a file reaches an integer cast unchecked.
struct TExifNumber {
  bool Whole = true;
  std::int64_t Integer = 0;  // when Whole
  double Real = 0.0;         // always (exact for whole values, which have at most 32 bits)
};

// Value index of the entry; empty outside it, for a zero denominator, for a NaN or an
// infinity, and for types that hold no numbers.
std::optional<TExifNumber> Number(const TSWTIFFIFDReader& r, int entry, std::uint64_t index) {
  // Eight bytes hold the widest item, a rational or a double.
  std::uint8_t bytes[8];
  if (!r.ItemBytes(entry, index, bytes)) return std::nullopt;
  const std::uint8_t* p = bytes;
  const auto whole = [](std::int64_t v) { return TExifNumber{true, v, static_cast<double>(v)}; };
  const auto real = [](double v) -> std::optional<TExifNumber> {
    if (!std::isfinite(v)) return std::nullopt;
    return TExifNumber{false, 0, v};
  };
  switch (r.GetDataType(entry)) {
    case ttByte:
    case ttUndefined:
    case ttAscii:
      // Text and undefined bytes count as numbers from 0 to 255 too, which lets ekUndefInt fields
      // such as EXIF_FileSource be read from an UNDEFINED entry.
      return whole(p[0]);
    case ttSByte:
      // The narrowing cast restores the sign: a byte of 0xFF becomes -1.
      return whole(static_cast<std::int8_t>(p[0]));
    case ttShort:
      return whole(r.U16(p));
    case ttSShort:
      return whole(static_cast<std::int16_t>(r.U16(p)));
    case ttLong:
    case ttIfd:
      return whole(r.U32(p));
    case ttSLong:
      return whole(static_cast<std::int32_t>(r.U32(p)));
    case ttRational: {
      // A rational is the numerator followed by the denominator, 4 bytes each; 1 and 200 give
      // 0.005.
      const std::uint32_t den = r.U32(p + 4);
      if (den == 0) return std::nullopt;
      return real(static_cast<double>(r.U32(p)) / den);
    }
    case ttSRational: {
      // Both halves are reinterpreted as signed before the division, so -1 over 3 stays negative
      // instead of becoming a huge positive value.
      const auto den = static_cast<std::int32_t>(r.U32(p + 4));
      if (den == 0) return std::nullopt;
      return real(static_cast<double>(static_cast<std::int32_t>(r.U32(p))) / den);
    }
    case ttFloat: {
      const std::uint32_t bits = r.U32(p);
      // The bits are copied rather than read through a cast pointer, which would break the
      // aliasing rules.
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return real(f);
    }
    case ttDouble: {
      const std::uint64_t bits = r.U64(p);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return real(d);
    }
    default:
      return std::nullopt;
  }
}

// An integer field takes reals truncated and everything clamped into int.
int IntValue(const TExifNumber& n) {
  if (n.Whole) return ClampToInt(n.Integer);
  constexpr double lo = std::numeric_limits<int>::min();
  constexpr double hi = std::numeric_limits<int>::max();
  // The clamp must come before the cast, because converting an out-of-range double to int is
  // undefined. 2.9 becomes 2, -2.9 becomes -2 and 5e9 becomes 2147483647.
  return static_cast<int>(std::clamp(std::trunc(n.Real), lo, hi));
}

// A field keeps its value when the entry has no number for it.
void SetInt(int& field, const std::optional<TExifNumber>& n) {
  if (n) field = IntValue(*n);
}
void SetReal(double& field, const std::optional<TExifNumber>& n) {
  if (n) field = n->Real;
}

// An offset or a length inside the block: only a whole, non-negative value is one.
std::optional<std::uint64_t> PositionValue(const std::optional<TExifNumber>& n) {
  if (!n || !n->Whole || n->Integer < 0) return std::nullopt;
  return static_cast<std::uint64_t>(n->Integer);
}

// Bytes up to the first NUL.
std::string Text(std::span<const std::uint8_t> bytes) {
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return std::string(bytes.begin(), end);
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// UNDEFINED text behind an 8-byte character code ("ASCII", "UNICODE", "JIS" or zeros).
std::string CommentText(std::span<const std::uint8_t> bytes, bool bigEndian) {
  // Too short to hold a character code, so the bytes are taken as plain text.
  if (bytes.size() < 8) return TrimRight(Text(bytes));
  const std::span<const std::uint8_t> body = bytes.subspan(8);
  // Only UNICODE changes the decoding, and its 16-bit units follow the byte order of the block.
  // Bytes behind another code are copied as they stand up to the first NUL.
  if (std::memcmp(bytes.data(), "UNICODE", 7) == 0) return TrimRight(Utf16ToUtf8(body, bigEndian));
  return TrimRight(Text(body));
}

// Stores entry e in the field that def names. The entry must have passed Usable, and def must come
// from the tag table, because Kind decides which of its member pointers is dereferenced.
void ApplyEntry(const TSWTIFFIFDReader& r, int e, const TExifTagDef& def, TIOParams& params) {
  TIOEXIFGroup& g = params;
  const std::uint64_t count = r.GetDataNum(e);
  TIOByteBlock raw;
  switch (def.Kind) {
    case ekAscii:
    case ekVersion:
    case ekComment:
    case ekXP:
    case ekBytes:
      // A failed read leaves raw empty, so a text or byte field is then cleared, whereas numeric
      // fields keep their old value.
      raw = r.ReadRawDataAt(e).value_or(TIOByteBlock());
      break;
    default:
      break;
  }
  const std::span<const std::uint8_t> bytes(raw);
  switch (def.Kind) {
    case ekAscii:
      g.*def.Text = Text(bytes);
      break;
    case ekVersion:
      // Versions are four characters such as "0230" with no terminating NUL, so the length is cut
      // here; a shorter entry gives what it has.
      g.*def.Text = Text(bytes.first(std::min<std::size_t>(bytes.size(), 4)));
      break;
    case ekComment:
      g.*def.Text = CommentText(bytes, !r.LittleEndian());
      break;
    case ekXP:
      // The XP tags are little-endian UTF-16 even in a big-endian block.
      g.*def.Text = Utf16ToUtf8(bytes, /*bigEndian=*/false);
      break;
    case ekInt:
    case ekByteInt:
    case ekUndefInt:
      SetInt(g.*def.Int, Number(r, e, 0));
      break;
    case ekRational:
    case ekSRational:
      SetReal(g.*def.Real, Number(r, e, 0));
      break;
    case ekRationals: {
      // The span views the array inside g, so assigning to it fills the field. Surplus values in
      // the entry are ignored, and elements beyond its count keep what they had.
      const std::span<double> values = def.Reals(g);
      for (std::uint64_t i = 0; i < values.size() && i < count; ++i)
        SetReal(values[i], Number(r, e, i));
      break;
    }
    case ekShorts: {
      std::array<int, 2>& values = g.*def.Ints;
      for (std::uint64_t i = 0; i < values.size() && i < count; ++i)
        SetInt(values[i], Number(r, e, i));
      break;
    }
    case ekTriple:
      for (std::uint64_t i = 0; i < 3 && i < count; ++i) SetReal(g.*def.Triple[i], Number(r, e, i));
      break;
    case ekBytes:
      g.*def.Bytes = std::move(raw);
      break;
    case ekGPSVersion: {
      std::string version;
      for (std::uint64_t i = 0; i < count && i < 4; ++i) {
        if (i > 0) version += '.';
        const std::optional<TExifNumber> n = Number(r, e, i);
        version += std::to_string(n ? IntValue(*n) : 0);
      }
      g.*def.Text = version;
      break;
    }
    case ekOrientation: {
      const std::optional<TExifNumber> n = Number(r, e, 0);
      // A missing number becomes 0, which the range test below rejects together with undefined
      // orientations.
      const int v = n ? IntValue(*n) : 0;
      if (v >= 1 && v <= 8) params.SetEXIF_Orientation(v);
      break;
    }
    case ekXResolution: {
      // Starting at 0 means that an entry without a number fails the test below and the setter is
      // not called.
      double v = 0.0;
      SetReal(v, Number(r, e, 0));
      if (v > 0) params.SetEXIF_XResolution(v);
      break;
    }
    case ekYResolution: {
      double v = 0.0;
      SetReal(v, Number(r, e, 0));
      if (v > 0) params.SetEXIF_YResolution(v);
      break;
    }
  }
}

// Entries are applied in directory order, so a later duplicate of a tag overwrites an earlier one.
// Tags without a table row, the directory pointers among them, are passed over.
void ApplyDirectory(const TSWTIFFIFDReader& r, TExifIfd ifd, TIOParams& params) {
  for (int e = 0; e < r.NumTags(); ++e) {
    if (!Usable(r, e)) continue;
    if (const TExifTagDef* def = FindTag(ifd, r.Entry(e).IdTag)) ApplyEntry(r, e, *def, params);
  }
}

// The offset a directory pointer of parent holds; empty when there is none.
std::optional<std::uint64_t> PointerValue(const TSWTIFFIFDReader& parent, std::uint16_t tag) {
  const int e = parent.FindTAG(tag);
  if (e < 0 || !Usable(parent, e)) return std::nullopt;
  const std::uint16_t type = parent.GetDataType(e);
  if (type != ttLong && type != ttIfd && type != ttShort) return std::nullopt;
  const std::optional<std::uint64_t> offset = PositionValue(Number(parent, e, 0));
  if (!offset || *offset == 0) return std::nullopt;
  return offset;
}

// Reads the directory an entry of parent points to, once per offset.
std::optional<TSWTIFFIFDReader> SubDirectory(const TSWTIFFIFDReader& parent, std::uint16_t tag,
                                             std::set<std::uint64_t>& visited) {
  const std::optional<std::uint64_t> offset = PointerValue(parent, tag);
  // The offset is recorded before the directory is read, so one that fails to load is not tried
  // again either.
  if (!offset || !visited.insert(*offset).second) return std::nullopt;
  return ReadDirectory(parent.Stream(), parent.Header(), *offset);
}

void ReadThumbnail(std::span<const std::uint8_t> block, const TSWTIFFIFDReader& ifd1,
                   TIOParams& params, const TSWExifThumbnailDecoder& decoder) {
  const int offsetEntry = ifd1.FindTAG(kTagThumbnailOffset);
  const int lengthEntry = ifd1.FindTAG(kTagThumbnailLength);
  if (offsetEntry < 0 || lengthEntry < 0) return;
  // The thumbnail offset counts from the start of the block, that is from the TIFF header.
  const std::optional<std::uint64_t> offset = PositionValue(Number(ifd1, offsetEntry, 0));
  const std::optional<std::uint64_t> length = PositionValue(Number(ifd1, lengthEntry, 0));
  // Comparing length with the remaining bytes avoids a sum that could wrap around. In a block of
  // 1000 bytes, offset 900 allows a length of at most 100.
  if (!offset || !length || *length == 0 || *offset > block.size() ||
      *length > block.size() - *offset)
    return;
  std::unique_ptr<TSWBitmap> thumbnail =
      decoder(block.subspan(static_cast<std::size_t>(*offset), static_cast<std::size_t>(*length)));
  if (thumbnail && !thumbnail->IsEmpty()) params.SetEXIF_Bitmap(std::move(thumbnail));
}

// Answers true for big-endian and false for little-endian; only an empty optional means that there
// is no header. The 8 bytes required cover the order mark, the number 42 and the offset of the
// first directory.
std::optional<bool> ByteOrderOf(std::span<const std::uint8_t> block) {
  if (block.size() < 8) return std::nullopt;
  if (block[0] == 'I' && block[1] == 'I' && block[2] == 42 && block[3] == 0) return false;
  if (block[0] == 'M' && block[1] == 'M' && block[2] == 0 && block[3] == 42) return true;
  return std::nullopt;
}

}  // namespace

bool IsEXIFAPP1(std::span<const std::uint8_t> payload) {
  return payload.size() >= sizeof kExifAPP1Prefix &&
         std::memcmp(payload.data(), kExifAPP1Prefix, sizeof kExifAPP1Prefix) == 0 &&
         ByteOrderOf(payload.subspan(sizeof kExifAPP1Prefix)).has_value();
}

bool LoadEXIFFromTIFF(std::span<const std::uint8_t> block, TIOParams& params,
                      const TSWExifThumbnailDecoder& decoder) {
  const std::optional<bool> bigEndian = ByteOrderOf(block);
  if (!bigEndian) return false;
  TSpanStream stream(block);
  TTIFFHeader header;
  header.LittleEndian = !*bigEndian;
  const std::uint8_t* h = block.data();
  // The bytes are widened to 32 bits before shifting, since a plain byte promotes to int and
  // shifting by 24 could reach its sign bit. Little-endian 08 00 00 00 gives offset 8.
  header.PosIFD = *bigEndian ? (std::uint32_t{h[4]} << 24 | std::uint32_t{h[5]} << 16 |
                                std::uint32_t{h[6]} << 8 | h[7])
                             : (std::uint32_t{h[7]} << 24 | std::uint32_t{h[6]} << 16 |
                                std::uint32_t{h[5]} << 8 | h[4]);
  const std::optional<TSWTIFFIFDReader> ifd0 = ReadDirectory(stream, header, header.PosIFD);
  // Nothing has been stored in params up to here, so this failure changes nothing.
  if (!ifd0) return false;

  // Seeding the set with the first directory stops a sub-directory pointer from leading back to
  // it.
  std::set<std::uint64_t> visited{header.PosIFD};
  ApplyDirectory(*ifd0, eiMain, params);
  const std::optional<TSWTIFFIFDReader> exifDir = SubDirectory(*ifd0, kTagExifIfd, visited);
  // The interoperability pointer is an entry of the EXIF directory, not of the main one. When two
  // pointers share an offset, the one followed first gets the directory.
  const std::optional<TSWTIFFIFDReader> interop =
      exifDir ? SubDirectory(*exifDir, kTagInteropIfd, visited) : std::nullopt;
  const std::optional<TSWTIFFIFDReader> gps = SubDirectory(*ifd0, kTagGPSIfd, visited);
  if (exifDir) ApplyDirectory(*exifDir, eiExif, params);
  if (interop) ApplyDirectory(*interop, eiInterop, params);
  if (gps) ApplyDirectory(*gps, eiGPS, params);
  // The directory chained after the first one is used only for its thumbnail, so without a decoder
  // it is not read at all.
  if (decoder && ifd0->NextIFD() != 0 && visited.insert(ifd0->NextIFD()).second) {
    if (auto ifd1 = ReadDirectory(stream, header, ifd0->NextIFD()))
      ReadThumbnail(block, *ifd1, params, decoder);
  }
  params.EXIF_HasEXIFData = true;
  return true;
}

// Unlike LoadEXIFFromTIFF, this neither reads a thumbnail nor sets EXIF_HasEXIFData.
void LoadEXIFDirectories(const TSWTIFFIFDReader* main, const TSWTIFFIFDReader* exifDir,
                         const TSWTIFFIFDReader* gps, const TSWTIFFIFDReader* interop,
                         TIOParams& params) {
  if (main != nullptr) ApplyDirectory(*main, eiMain, params);
  if (exifDir != nullptr) ApplyDirectory(*exifDir, eiExif, params);
  if (interop != nullptr) ApplyDirectory(*interop, eiInterop, params);
  if (gps != nullptr) ApplyDirectory(*gps, eiGPS, params);
}

std::optional<std::uint64_t> EXIFDirectoryPointer(const TSWTIFFIFDReader& parent,
                                                  std::uint16_t tag) {
  return PointerValue(parent, tag);
}

bool LoadEXIFFromAPP1(std::span<const std::uint8_t> payload, TIOParams& params,
                      const TSWExifThumbnailDecoder& decoder) {
  if (!IsEXIFAPP1(payload)) return false;
  // The prefix is cut off because offsets in the block count from the TIFF header behind it.
  return LoadEXIFFromTIFF(payload.subspan(sizeof kExifAPP1Prefix), params, decoder);
}

}  // namespace sw
