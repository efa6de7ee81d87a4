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
#include "platform/checked_size.h"

namespace sw {

namespace {

using namespace exif;

// Bounds-checked reads of a block in its byte order.
class TBlockReader {
 public:
  TBlockReader(std::span<const std::uint8_t> block, bool bigEndian)
      : fBlock(block), fBigEndian(bigEndian) {}

  bool BigEndian() const { return fBigEndian; }
  std::uint64_t Size() const { return fBlock.size(); }
  bool Has(std::uint64_t offset, std::uint64_t length) const {
    return offset <= fBlock.size() && length <= fBlock.size() - offset;
  }
  std::span<const std::uint8_t> Bytes(std::uint64_t offset, std::uint64_t length) const {
    return fBlock.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  }
  // Callers check Has first.
  std::uint16_t U16(std::uint64_t offset) const {
    const std::uint8_t* p = fBlock.data() + offset;
    return static_cast<std::uint16_t>(fBigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
  }
  std::uint32_t U32(std::uint64_t offset) const {
    const std::uint8_t* p = fBlock.data() + offset;
    return fBigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                         std::uint32_t{p[2]} << 8 | p[3])
                      : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                         std::uint32_t{p[1]} << 8 | p[0]);
  }
  std::uint64_t U64(std::uint64_t offset) const {
    const std::uint64_t a = U32(offset);
    const std::uint64_t b = U32(offset + 4);
    return fBigEndian ? (a << 32 | b) : (b << 32 | a);
  }

 private:
  std::span<const std::uint8_t> fBlock;
  bool fBigEndian;
};

struct TEntry {
  std::uint16_t Tag = 0;
  std::uint16_t Type = 0;
  std::uint32_t Count = 0;
  std::uint64_t DataOffset = 0;
  std::uint64_t ByteCount = 0;
};

struct TDirectory {
  std::vector<TEntry> Entries;
  std::uint32_t Next = 0;

  const TEntry* Find(std::uint16_t tag) const {
    for (const TEntry& e : Entries)
      if (e.Tag == tag) return &e;
    return nullptr;
  }
};

// The entries of the directory at offset whose values lie inside the block; entries that do
// not fit, have an unknown type or point outside are left out.
std::optional<TDirectory> ReadDirectory(const TBlockReader& r, std::uint64_t offset) {
  if (!r.Has(offset, 2)) return std::nullopt;
  const std::uint64_t declared = r.U16(offset);
  const std::uint64_t fitting = (r.Size() - offset - 2) / 12;
  const std::uint64_t count = std::min(declared, fitting);
  TDirectory dir;
  dir.Entries.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t e = offset + 2 + 12 * i;
    TEntry entry;
    entry.Tag = r.U16(e);
    entry.Type = r.U16(e + 2);
    entry.Count = r.U32(e + 4);
    const int typeSize = TypeSize(entry.Type);
    if (typeSize == 0 || entry.Count == 0) continue;
    entry.ByteCount = std::uint64_t{entry.Count} * static_cast<std::uint64_t>(typeSize);
    entry.DataOffset = entry.ByteCount <= 4 ? e + 8 : r.U32(e + 8);
    if (!r.Has(entry.DataOffset, entry.ByteCount)) continue;
    dir.Entries.push_back(entry);
  }
  const std::uint64_t nextAt = offset + 2 + 12 * declared;
  if (declared == count && r.Has(nextAt, 4)) dir.Next = r.U32(nextAt);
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
std::optional<TExifNumber> Number(const TBlockReader& r, const TEntry& e, std::uint32_t index) {
  if (index >= e.Count) return std::nullopt;
  const std::uint64_t at = e.DataOffset + std::uint64_t{index} * TypeSize(e.Type);
  const auto whole = [](std::int64_t v) { return TExifNumber{true, v, static_cast<double>(v)}; };
  const auto real = [](double v) -> std::optional<TExifNumber> {
    if (!std::isfinite(v)) return std::nullopt;
    return TExifNumber{false, 0, v};
  };
  switch (e.Type) {
    case ttByte:
    case ttUndefined:
    case ttAscii:
      return whole(r.Bytes(at, 1)[0]);
    case ttSByte:
      return whole(static_cast<std::int8_t>(r.Bytes(at, 1)[0]));
    case ttShort:
      return whole(r.U16(at));
    case ttSShort:
      return whole(static_cast<std::int16_t>(r.U16(at)));
    case ttLong:
    case ttIfd:
      return whole(r.U32(at));
    case ttSLong:
      return whole(static_cast<std::int32_t>(r.U32(at)));
    case ttRational: {
      const std::uint32_t den = r.U32(at + 4);
      if (den == 0) return std::nullopt;
      return real(static_cast<double>(r.U32(at)) / den);
    }
    case ttSRational: {
      const auto den = static_cast<std::int32_t>(r.U32(at + 4));
      if (den == 0) return std::nullopt;
      return real(static_cast<double>(static_cast<std::int32_t>(r.U32(at))) / den);
    }
    case ttFloat: {
      const std::uint32_t bits = r.U32(at);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return real(f);
    }
    case ttDouble: {
      const std::uint64_t bits = r.U64(at);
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
  if (bytes.size() < 8) return TrimRight(Text(bytes));
  const std::span<const std::uint8_t> body = bytes.subspan(8);
  if (std::memcmp(bytes.data(), "UNICODE", 7) == 0) return TrimRight(Utf16ToUtf8(body, bigEndian));
  return TrimRight(Text(body));
}

void ApplyEntry(const TBlockReader& r, const TEntry& e, const TExifTagDef& def, TIOParams& params) {
  TIOEXIFGroup& g = params;
  const std::span<const std::uint8_t> bytes = r.Bytes(e.DataOffset, e.ByteCount);
  switch (def.Kind) {
    case ekAscii:
      g.*def.Text = Text(bytes);
      break;
    case ekVersion:
      g.*def.Text = Text(bytes.first(std::min<std::size_t>(bytes.size(), 4)));
      break;
    case ekComment:
      g.*def.Text = CommentText(bytes, r.BigEndian());
      break;
    case ekXP:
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
      const std::span<double> values = def.Reals(g);
      for (std::uint32_t i = 0; i < values.size() && i < e.Count; ++i)
        SetReal(values[i], Number(r, e, i));
      break;
    }
    case ekShorts: {
      std::array<int, 2>& values = g.*def.Ints;
      for (std::uint32_t i = 0; i < values.size() && i < e.Count; ++i)
        SetInt(values[i], Number(r, e, i));
      break;
    }
    case ekTriple:
      for (std::uint32_t i = 0; i < 3 && i < e.Count; ++i)
        SetReal(g.*def.Triple[i], Number(r, e, i));
      break;
    case ekBytes:
      (g.*def.Bytes).assign(bytes.begin(), bytes.end());
      break;
    case ekGPSVersion: {
      std::string version;
      for (std::uint32_t i = 0; i < e.Count && i < 4; ++i) {
        if (i > 0) version += '.';
        const std::optional<TExifNumber> n = Number(r, e, i);
        version += std::to_string(n ? IntValue(*n) : 0);
      }
      g.*def.Text = version;
      break;
    }
    case ekOrientation: {
      const std::optional<TExifNumber> n = Number(r, e, 0);
      const int v = n ? IntValue(*n) : 0;
      if (v >= 1 && v <= 8) params.SetEXIF_Orientation(v);
      break;
    }
    case ekXResolution: {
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

void ApplyDirectory(const TBlockReader& r, const TDirectory& dir, TExifIfd ifd, TIOParams& params) {
  for (const TEntry& e : dir.Entries) {
    if (const TExifTagDef* def = FindTag(ifd, e.Tag)) ApplyEntry(r, e, *def, params);
  }
}

// Reads the directory an entry of parent points to, once per offset.
std::optional<TDirectory> SubDirectory(const TBlockReader& r, const TDirectory& parent,
                                       std::uint16_t tag, std::set<std::uint64_t>& visited) {
  const TEntry* e = parent.Find(tag);
  if (e == nullptr || (e->Type != ttLong && e->Type != ttIfd && e->Type != ttShort))
    return std::nullopt;
  const std::optional<std::uint64_t> offset = PositionValue(Number(r, *e, 0));
  if (!offset || *offset == 0 || !visited.insert(*offset).second) return std::nullopt;
  return ReadDirectory(r, *offset);
}

void ReadThumbnail(const TBlockReader& r, const TDirectory& ifd1, TIOParams& params,
                   const TSWExifThumbnailDecoder& decoder) {
  const TEntry* offsetEntry = ifd1.Find(kTagThumbnailOffset);
  const TEntry* lengthEntry = ifd1.Find(kTagThumbnailLength);
  if (offsetEntry == nullptr || lengthEntry == nullptr) return;
  const std::optional<std::uint64_t> offset = PositionValue(Number(r, *offsetEntry, 0));
  const std::optional<std::uint64_t> length = PositionValue(Number(r, *lengthEntry, 0));
  if (!offset || !length || *length == 0 || !r.Has(*offset, *length)) return;
  std::unique_ptr<TSWBitmap> thumbnail = decoder(r.Bytes(*offset, *length));
  if (thumbnail && !thumbnail->IsEmpty()) params.SetEXIF_Bitmap(std::move(thumbnail));
}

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
  const TBlockReader r(block, *bigEndian);
  const std::uint64_t ifd0Offset = r.U32(4);
  const std::optional<TDirectory> ifd0 = ReadDirectory(r, ifd0Offset);
  if (!ifd0) return false;

  std::set<std::uint64_t> visited{ifd0Offset};
  ApplyDirectory(r, *ifd0, eiMain, params);
  if (auto exifDir = SubDirectory(r, *ifd0, kTagExifIfd, visited)) {
    ApplyDirectory(r, *exifDir, eiExif, params);
    if (auto interop = SubDirectory(r, *exifDir, kTagInteropIfd, visited))
      ApplyDirectory(r, *interop, eiInterop, params);
  }
  if (auto gps = SubDirectory(r, *ifd0, kTagGPSIfd, visited))
    ApplyDirectory(r, *gps, eiGPS, params);
  if (decoder && ifd0->Next != 0 && visited.insert(ifd0->Next).second) {
    if (auto ifd1 = ReadDirectory(r, ifd0->Next)) ReadThumbnail(r, *ifd1, params, decoder);
  }
  params.EXIF_HasEXIFData = true;
  return true;
}

bool LoadEXIFFromAPP1(std::span<const std::uint8_t> payload, TIOParams& params,
                      const TSWExifThumbnailDecoder& decoder) {
  if (!IsEXIFAPP1(payload)) return false;
  return LoadEXIFFromTIFF(payload.subspan(sizeof kExifAPP1Prefix), params, decoder);
}

}  // namespace sw
