/*
 * Turns the EXIF fields of a TIOParams into a little-endian TIFF block, either bare or behind the
 * APP1 prefix for a JPEG marker. The tag table drives the work: AddTag converts one field into an
 * entry of the TIfdBuilder for its directory, and BuildBlock then links the directories and lays
 * them out. Offsets are computed from directory sizes before a byte is written, so every entry has
 * to be added before the first Size() call, and directories must be written in the order in which
 * their offsets were assigned.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/exif.h"
#include "imageio/exif_tags.h"

namespace sw {

namespace {

using namespace exif;

// Low byte first, to match the "II" header that BuildBlock writes: 0x0102 goes out as 02 01.
void PutU16(TIOByteBlock& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(TIOByteBlock& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Count is the number of values, not bytes: three RATIONALs have Count 3 and 24 bytes of Data.
// Whoever adds an entry must keep Type, Count and Data in agreement, since nothing here checks
// them against each other.
struct TOutEntry {
  std::uint16_t Tag = 0;
  std::uint16_t Type = 0;
  std::uint32_t Count = 0;
  TIOByteBlock Data;  // little-endian values
};

// One directory being built: entries in any order, written sorted by tag, values longer than
// four bytes after the entries.
class TIfdBuilder {
 public:
  bool Empty() const { return fEntries.empty(); }

  // Takes over data and does not look for an entry with the same tag, so adding a tag twice puts
  // it in the directory twice.
  void Add(std::uint16_t tag, std::uint16_t type, std::uint32_t count, TIOByteBlock data) {
    fEntries.push_back({tag, type, count, std::move(data)});
  }
  void AddLong(std::uint16_t tag, std::uint32_t value) {
    TIOByteBlock data;
    PutU32(data, value);
    Add(tag, ttLong, 1, std::move(data));
  }
  void AddShort(std::uint16_t tag, std::uint16_t value) {
    TIOByteBlock data;
    PutU16(data, value);
    Add(tag, ttShort, 1, std::move(data));
  }
  // Fills in a pointer that was added as a placeholder. The value stays four bytes long, so sizes
  // already computed remain right, and a tag that was not added is silently ignored.
  void SetLong(std::uint16_t tag, std::uint32_t value) {
    for (TOutEntry& e : fEntries) {
      if (e.Tag == tag) {
        e.Data.clear();
        PutU32(e.Data, value);
      }
    }
  }

  // Must agree byte for byte with what WriteTo appends, because BuildBlock derives all offsets
  // from it. Two entries, one of them holding 5 bytes, give 2 + 24 + 4 + 6 = 36.
  std::size_t Size() const {
    std::size_t size = 2 + 12 * fEntries.size() + 4;
    // An odd-length value takes one padding byte, which keeps the next offset even, as TIFF asks.
    for (const TOutEntry& e : fEntries)
      if (e.Data.size() > 4) size += e.Data.size() + (e.Data.size() & 1);
    return size;
  }

  // Appends the directory to out, which must be Size() bytes short of where it starts + Size().
  void WriteTo(TIOByteBlock& out, std::uint32_t next) {
    // TIFF requires ascending tags. The table order alone is not enough, as pointer tags are
    // appended after the table's entries.
    std::stable_sort(fEntries.begin(), fEntries.end(),
                     [](const TOutEntry& a, const TOutEntry& b) { return a.Tag < b.Tag; });
    // The position in out doubles as the file offset, so out has to begin with the TIFF header and
    // nothing before it.
    const std::size_t start = out.size();
    // First byte after the entry count, the 12-byte entries and the 4-byte link to the next
    // directory; long values are placed from here on.
    std::size_t dataAt = start + 2 + 12 * fEntries.size() + 4;
    PutU16(out, static_cast<std::uint16_t>(fEntries.size()));
    for (const TOutEntry& e : fEntries) {
      PutU16(out, e.Tag);
      PutU16(out, e.Type);
      PutU32(out, e.Count);
      // Values of up to four bytes sit in the offset slot itself, left-aligned and zero-filled:
      // the SHORT 6 becomes 06 00 00 00.
      if (e.Data.size() <= 4) {
        TIOByteBlock inline4 = e.Data;
        inline4.resize(4, 0);
        out.insert(out.end(), inline4.begin(), inline4.end());
      } else {
        PutU32(out, static_cast<std::uint32_t>(dataAt));
        // Moves on by the padded length, in step with the second loop, which appends the same
        // values in the same sorted order.
        dataAt += e.Data.size() + (e.Data.size() & 1);
      }
    }
    // Offset of the next directory in the chain; 0 ends it.
    PutU32(out, next);
    for (const TOutEntry& e : fEntries) {
      if (e.Data.size() <= 4) continue;
      out.insert(out.end(), e.Data.begin(), e.Data.end());
      if (e.Data.size() & 1) out.push_back(0);
    }
  }

 private:
  std::vector<TOutEntry> fEntries;
};

// Writes each value as numerator then denominator, 8 bytes in all. The cast keeps the two's
// complement bits of a negative numerator, so -1/3 is stored as FFFFFFFF and 00000003 when
// isSigned is set.
TIOByteBlock Rationals(std::span<const double> values, bool isSigned) {
  TIOByteBlock data;
  for (double v : values) {
    const TFraction f = ToFraction(v, isSigned);
    PutU32(data, static_cast<std::uint32_t>(f.num));
    PutU32(data, static_cast<std::uint32_t>(f.den));
  }
  return data;
}

TIOByteBlock TextBytes(std::string_view text) {
  return TIOByteBlock(text.begin(), text.end());
}

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass the
// comparison. Empty text counts as ASCII.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Puts the 8-byte character code in front of the text and adds no terminator: "Hi" gives 10 bytes.
// Text with any non-ASCII byte is converted to UTF-16 in the block's own byte order.
TIOByteBlock CommentBytes(const std::string& text) {
  TIOByteBlock data;
  if (IsAscii(text)) {
    // The explicit length keeps the padding NULs; built from the bare literal, the view would end
    // after five characters.
    data = TextBytes(std::string_view("ASCII\0\0\0", 8));
    data.insert(data.end(), text.begin(), text.end());
  } else {
    data = TextBytes(std::string_view("UNICODE\0", 8));
    const std::string utf16 = Utf8ToUtf16(text, /*bigEndian=*/false);
    data.insert(data.end(), utf16.begin(), utf16.end());
  }
  return data;
}

TIOByteBlock GPSVersionBytes(const std::string& text) {
  TIOByteBlock data;
  std::size_t pos = 0;
  while (pos <= text.size() && data.size() < 4) {
    const std::size_t dot = std::min(text.find('.', pos), text.size());
    int value = 0;
    for (std::size_t i = pos; i < dot; ++i) {
      if (text[i] < '0' || text[i] > '9') break;
      // Capping at every digit keeps the value within a byte and stops long digit runs from
      // overflowing: 300 runs through 3 and 30 to 255.
      value = std::min(value * 10 + (text[i] - '0'), 255);
    }
    data.push_back(static_cast<std::uint8_t>(value));
    pos = dot + 1;
  }
  return data;
}

// Adds the entry of one table tag when its field differs from the reset value.
void AddTag(TIfdBuilder& ifd, const TExifTagDef& def, TIOEXIFGroup& g, const TIOParams& params,
            bool withMakerNote) {
  // A group in its reset state, built once, against which the integer and real fields are compared
  // to see whether they were set.
  static const TIOEXIFGroup defaults;
  switch (def.Kind) {
    case ekAscii: {
      const std::string& text = g.*def.Text;
      if (text.empty()) return;
      TIOByteBlock data = TextBytes(text);
      // The terminating NUL is part of the TIFF ASCII count, so "abc" is stored with count 4.
      data.push_back(0);
      const auto count = static_cast<std::uint32_t>(data.size());
      ifd.Add(def.Tag, ttAscii, count, std::move(data));
      return;
    }
    case ekVersion: {
      const std::string& text = g.*def.Text;
      if (text.empty()) return;
      ifd.Add(def.Tag, ttUndefined, static_cast<std::uint32_t>(text.size()), TextBytes(text));
      return;
    }
    case ekComment: {
      if ((g.*def.Text).empty()) return;
      TIOByteBlock data = CommentBytes(g.*def.Text);
      const auto count = static_cast<std::uint32_t>(data.size());
      ifd.Add(def.Tag, ttUndefined, count, std::move(data));
      return;
    }
    case ekXP: {
      if ((g.*def.Text).empty()) return;
      TIOByteBlock data = TextBytes(Utf8ToUtf16(g.*def.Text, /*bigEndian=*/false));
      // Two zero bytes form one UTF-16 terminator. The count is in bytes because the type is BYTE:
      // "ab" gives 6.
      data.push_back(0);
      data.push_back(0);
      const auto count = static_cast<std::uint32_t>(data.size());
      ifd.Add(def.Tag, ttByte, count, std::move(data));
      return;
    }
    case ekInt: {
      const int v = g.*def.Int;
      // Negative values have no SHORT or LONG form and are left out. 65535 still goes out as a
      // SHORT, 65536 as a LONG.
      if (v == defaults.*def.Int || v < 0) return;
      if (v <= 0xFFFF)
        ifd.AddShort(def.Tag, static_cast<std::uint16_t>(v));
      else
        ifd.AddLong(def.Tag, static_cast<std::uint32_t>(v));
      return;
    }
    case ekByteInt:
    case ekUndefInt: {
      const int v = g.*def.Int;
      // Values that do not fit one byte are dropped rather than truncated.
      if (v == defaults.*def.Int || v < 0 || v > 255) return;
      ifd.Add(def.Tag, def.Kind == ekByteInt ? ttByte : ttUndefined, 1,
              {static_cast<std::uint8_t>(v)});
      return;
    }
    case ekRational:
    case ekSRational: {
      const double v = g.*def.Real;
      if (v == defaults.*def.Real) return;
      const bool isSigned = def.Kind == ekSRational;
      ifd.Add(def.Tag, isSigned ? ttSRational : ttRational, 1,
              Rationals(std::span<const double>(&v, 1), isSigned));
      return;
    }
    case ekRationals: {
      const std::span<double> values = def.Reals(g);
      if (std::all_of(values.begin(), values.end(), [](double v) { return v == 0; })) return;
      ifd.Add(def.Tag, ttRational, static_cast<std::uint32_t>(values.size()),
              Rationals(values, false));
      return;
    }
    case ekShorts: {
      const std::array<int, 2>& values = g.*def.Ints;
      // The second number is written only when positive: {3, 0} gives one SHORT, while {0, 5}
      // gives two so that 5 keeps its place.
      if (values[0] <= 0 && values[1] <= 0) return;
      TIOByteBlock data;
      const int count = values[1] > 0 ? 2 : 1;
      for (int i = 0; i < count; ++i)
        PutU16(data, static_cast<std::uint16_t>(std::clamp(values[i], 0, 0xFFFF)));
      ifd.Add(def.Tag, ttShort, static_cast<std::uint32_t>(count), std::move(data));
      return;
    }
    case ekTriple: {
      const double values[3] = {g.*def.Triple[0], g.*def.Triple[1], g.*def.Triple[2]};
      // Three zeros count as unset; otherwise all three go out, zeros included, since the entry's
      // count is fixed at 3.
      if (values[0] == 0 && values[1] == 0 && values[2] == 0) return;
      ifd.Add(def.Tag, ttRational, 3, Rationals(values, false));
      return;
    }
    case ekBytes: {
      const TIOByteBlock& bytes = g.*def.Bytes;
      // withMakerNote decides over every ekBytes tag; SaveEXIFToAPP1 clears it to save space.
      if (bytes.empty() || !withMakerNote) return;
      ifd.Add(def.Tag, ttUndefined, static_cast<std::uint32_t>(bytes.size()), bytes);
      return;
    }
    case ekGPSVersion: {
      if ((g.*def.Text).empty()) return;
      TIOByteBlock data = GPSVersionBytes(g.*def.Text);
      const auto count = static_cast<std::uint32_t>(data.size());
      ifd.Add(def.Tag, ttByte, count, std::move(data));
      return;
    }
    case ekOrientation: {
      // Orientation comes from params, not from the group, and values outside 1 to 8 produce no
      // entry.
      const int v = params.EXIF_Orientation();
      if (v >= 1 && v <= 8) ifd.AddShort(def.Tag, static_cast<std::uint16_t>(v));
      return;
    }
    case ekXResolution:
    case ekYResolution: {
      const double v =
          def.Kind == ekXResolution ? params.EXIF_XResolution() : params.EXIF_YResolution();
      if (v > 0) ifd.Add(def.Tag, ttRational, 1, Rationals(std::span<const double>(&v, 1), false));
      return;
    }
  }
}

// Builds the whole block in memory: collect entries, add pointers, compute offsets, patch the
// pointers, write. An empty thumbnail leaves out the second directory of the chain.
TIOByteBlock BuildBlock(const TIOParams& params, const TIOByteBlock& thumbnail,
                        bool withMakerNote) {
  // A modifiable copy, because the Reals accessors of the table take a non-const group.
  TIOEXIFGroup g = params;
  TIfdBuilder dirs[4];  // indexed by TExifIfd
  for (const TExifTagDef& def : TagTable()) AddTag(dirs[def.Ifd], def, g, params, withMakerNote);
  TIfdBuilder& main = dirs[eiMain];
  TIfdBuilder& exifDir = dirs[eiExif];
  TIfdBuilder& gps = dirs[eiGPS];
  TIfdBuilder& interop = dirs[eiInterop];
  // Pointers first as placeholders, so that the directory sizes are final.
  if (!interop.Empty()) exifDir.AddLong(kTagInteropIfd, 0);
  // Has to follow the interop pointer, which may be the only entry of the EXIF directory; tested
  // earlier, that directory would look empty and stay unlinked.
  if (!exifDir.Empty()) main.AddLong(kTagExifIfd, 0);
  if (!gps.Empty()) main.AddLong(kTagGPSIfd, 0);
  TIfdBuilder ifd1;
  if (!thumbnail.empty()) {
    ifd1.AddShort(kTagCompression, 6);
    const double res = 72;
    ifd1.Add(kTagXResolution, ttRational, 1, Rationals(std::span<const double>(&res, 1), false));
    ifd1.Add(kTagYResolution, ttRational, 1, Rationals(std::span<const double>(&res, 1), false));
    ifd1.AddShort(kTagResolutionUnit, 2);
    ifd1.AddLong(kTagThumbnailOffset, 0);
    ifd1.AddLong(kTagThumbnailLength, static_cast<std::uint32_t>(thumbnail.size()));
  }

  // Offsets count from the header, which is 8 bytes long. A main directory holding just the EXIF
  // pointer takes 2 + 12 + 4 = 18 bytes, so the EXIF directory starts at 26. Absent directories
  // add nothing.
  const std::size_t mainAt = 8;
  const std::size_t exifAt = mainAt + main.Size();
  const std::size_t interopAt = exifAt + (exifDir.Empty() ? 0 : exifDir.Size());
  const std::size_t gpsAt = interopAt + (interop.Empty() ? 0 : interop.Size());
  const std::size_t ifd1At = gpsAt + (gps.Empty() ? 0 : gps.Size());
  const std::size_t thumbAt = ifd1At + (thumbnail.empty() ? 0 : ifd1.Size());
  // Patching is unconditional because SetLong skips tags that were not added.
  main.SetLong(kTagExifIfd, static_cast<std::uint32_t>(exifAt));
  main.SetLong(kTagGPSIfd, static_cast<std::uint32_t>(gpsAt));
  exifDir.SetLong(kTagInteropIfd, static_cast<std::uint32_t>(interopAt));
  ifd1.SetLong(kTagThumbnailOffset, static_cast<std::uint32_t>(thumbAt));

  TIOByteBlock out = {'I', 'I', 42, 0};
  PutU32(out, static_cast<std::uint32_t>(mainAt));
  // Written even when it has no entries, as the header points to it. The writes below must follow
  // the order of the offsets above.
  main.WriteTo(out, thumbnail.empty() ? 0 : static_cast<std::uint32_t>(ifd1At));
  if (!exifDir.Empty()) exifDir.WriteTo(out, 0);
  if (!interop.Empty()) interop.WriteTo(out, 0);
  if (!gps.Empty()) gps.WriteTo(out, 0);
  if (!thumbnail.empty()) {
    ifd1.WriteTo(out, 0);
    out.insert(out.end(), thumbnail.begin(), thumbnail.end());
  }
  return out;
}

// An empty result means no thumbnail: no encoder was given, or the bitmap is missing or empty.
TIOByteBlock EncodeThumbnail(const TIOParams& params, const TSWExifThumbnailEncoder& encoder) {
  const TSWBitmap* bitmap = params.EXIF_Bitmap();
  if (!encoder || bitmap == nullptr || bitmap->IsEmpty()) return {};
  return encoder(*bitmap);
}

// Added only after the block is finished, since its offsets are relative to the TIFF header and
// not to the prefix.
TIOByteBlock WithPrefix(TIOByteBlock block) {
  block.insert(block.begin(), std::begin(kExifAPP1Prefix), std::end(kExifAPP1Prefix));
  return block;
}

}  // namespace

TIOByteBlock SaveEXIFToTIFF(const TIOParams& params, const TSWExifThumbnailEncoder& encoder) {
  return BuildBlock(params, EncodeThumbnail(params, encoder), /*withMakerNote=*/true);
}

// Shrinks the block until it fits one JPEG marker: first without the thumbnail, then also without
// the ekBytes tags. If it is still too large, the result is empty, without even the prefix.
TIOByteBlock SaveEXIFToAPP1(const TIOParams& params, const TSWExifThumbnailEncoder& encoder) {
  const TIOByteBlock thumbnail = EncodeThumbnail(params, encoder);
  // The prefix shares the marker payload with the block, so its size comes off the limit.
  const std::size_t limit = kMaxJPEGMarkerPayload - sizeof kExifAPP1Prefix;
  TIOByteBlock block = BuildBlock(params, thumbnail, true);
  if (block.size() > limit && !thumbnail.empty()) block = BuildBlock(params, {}, true);
  if (block.size() > limit) block = BuildBlock(params, {}, false);
  if (block.size() > limit) return {};
  return WithPrefix(std::move(block));
}

}  // namespace sw
