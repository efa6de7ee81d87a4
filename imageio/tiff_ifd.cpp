/*
 * Parses a TIFF header and its directories and turns stored entries into typed values on request.
 * ReadTIFFHeader settles byte order and layout, the reader is built from that result, and ReadIFD
 * or LoadIFDAt must fill fEntries before a lookup can find a tag. Loading copies just the entries;
 * values stored elsewhere are fetched later through ReadAt, which bounds them by the stream size
 * taken at construction. The typed getters then decode the bytes by the entry's data type. Each
 * load replaces the previous directory, so entry indexes do not outlive it.
 */
#include "imageio/tiff_ifd.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "imageio/exif_tags.h"
#include "platform/checked_size.h"

namespace sw {

namespace tiff {

int TypeSize(std::uint16_t type) {
  switch (type) {
    case dtByte:
    case dtAscii:
    case dtSByte:
    case dtUndefined:
    // TDataType has no names for 14 and 15. Their one-byte size lets raw reads work, while Decode
    // has no case for them and answers empty.
    case 14:
    case 15:
      return 1;
    case dtShort:
    case dtSShort:
      return 2;
    case dtLong:
    case dtSLong:
    case dtFloat:
    case dtIfd:
      return 4;
    case dtRational:
    case dtSRational:
    case dtDouble:
    case dtLong8:
    case dtSLong8:
    case dtIfd8:
      return 8;
    default:
      return 0;
  }
}

}  // namespace tiff

using namespace tiff;

namespace {

// Requests up to this size go through the cached block in ReadAt; larger ones are read directly.
constexpr std::uint64_t kReadBlock = 4096;
// Real directories hold a few dozen entries; a BigTIFF count beyond this is no directory.
constexpr std::uint64_t kMaxBigTIFFEntries = std::uint64_t{1} << 20;

std::uint16_t Load16(const std::uint8_t* p, bool little) {
  return little ? static_cast<std::uint16_t>(p[0] | p[1] << 8)
                : static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
// Joins two 16-bit halves whose order also depends on the byte order: 00 00 01 00 gives 256 in
// big-endian and 65536 in little-endian order.
std::uint32_t Load32(const std::uint8_t* p, bool little) {
  const std::uint32_t a = Load16(p, little), b = Load16(p + 2, little);
  return little ? (a | b << 16) : (a << 16 | b);
}
std::uint64_t Load64(const std::uint8_t* p, bool little) {
  const std::uint64_t a = Load32(p, little), b = Load32(p + 4, little);
  return little ? (a | b << 32) : (a << 32 | b);
}

std::int64_t ToInt64(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<std::int64_t>::min());
  // 2^63 - 1 is not representable as a double and rounds up to 2^63, so the >= below also stops
  // 2^63 itself, whose cast would be undefined.
  constexpr double hi = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  if (v <= lo) return std::numeric_limits<std::int64_t>::min();
  if (v >= hi) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(v);
}

// A base past the end gives 0, not a negative size that would become huge in the unsigned
// comparisons.
std::int64_t StreamSizeFrom(TStream& stream, std::int64_t base) {
  return std::max<std::int64_t>(stream.Size() - base, 0);
}

}  // namespace

bool ReadTIFFHeader(TStream& stream, std::int64_t base, TTIFFHeader& header, std::string& why) {
  const std::int64_t size = StreamSizeFrom(stream, base);
  std::uint8_t h[16] = {};
  stream.SetPosition(base);
  const std::int64_t got = stream.Read(h, std::min<std::int64_t>(size, sizeof h));
  // Eight bytes are a complete classic header, so a file of 8 to 15 bytes passes here; the BigTIFF
  // branch asks for all 16 itself.
  if (got < 8) {
    why = "the file is too short for a TIFF header";
    return false;
  }
  if (h[0] == 'I' && h[1] == 'I') {
    header.LittleEndian = true;
  } else if (h[0] == 'M' && h[1] == 'M') {
    header.LittleEndian = false;
  } else {
    why = "no TIFF byte order mark";
    return false;
  }
  const bool little = header.LittleEndian;
  // Any value other than 43 selects the classic layout.
  header.BigTIFF = Load16(h + 2, little) == 43;
  if (header.BigTIFF) {
    if (got < 16) {
      why = "the file is too short for a BigTIFF header";
      return false;
    }
    if (Load16(h + 4, little) != 8 || Load16(h + 6, little) != 0) {
      why = "BigTIFF with an offset size of " + std::to_string(Load16(h + 4, little)) +
            " (only 8 is defined)";
      return false;
    }
    header.PosIFD = Load64(h + 8, little);
  } else {
    header.PosIFD = Load32(h + 4, little);
  }
  if (header.PosIFD == 0 || header.PosIFD >= static_cast<std::uint64_t>(size)) {
    why = "the first directory offset " + std::to_string(header.PosIFD) + " is outside the file";
    return false;
  }
  return true;
}

TSWTIFFIFDReader::TSWTIFFIFDReader(TStream& stream, std::int64_t streamBase,
                                   const TTIFFHeader& header)
    : fStream(stream),
      fBase(streamBase),
      fSize(StreamSizeFrom(stream, streamBase)),
      fHeader(header),
      fDataPosSize(header.DataPosSize()) {}

std::uint16_t TSWTIFFIFDReader::U16(const std::uint8_t* p) const {
  return Load16(p, fHeader.LittleEndian);
}
std::uint32_t TSWTIFFIFDReader::U32(const std::uint8_t* p) const {
  return Load32(p, fHeader.LittleEndian);
}
std::uint64_t TSWTIFFIFDReader::U64(const std::uint8_t* p) const {
  return Load64(p, fHeader.LittleEndian);
}

// Although const, this moves the shared stream and may refill fBlock. It sets the position before
// every actual read, so it does not depend on where another reader left the stream.
bool TSWTIFFIFDReader::ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const {
  const auto size = static_cast<std::uint64_t>(fSize);
  // Comparing with size - offset, not adding offset and count, keeps a huge offset from the file
  // from wrapping around.
  if (offset > size || count > size - offset) return false;
  if (count == 0) return true;
  if (count > kReadBlock) {
    fStream.SetPosition(fBase + static_cast<std::int64_t>(offset));
    return fStream.Read(buffer, static_cast<std::int64_t>(count)) ==
           static_cast<std::int64_t>(count);
  }
  // A miss refills the block from the requested offset onwards, so the entries after a directory's
  // count usually need no second read.
  if (offset < fBlockAt || offset + count > fBlockAt + fBlock.size()) {
    fBlock.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, size - offset)));
    fStream.SetPosition(fBase + static_cast<std::int64_t>(offset));
    const std::int64_t got = fStream.Read(fBlock.data(), static_cast<std::int64_t>(fBlock.size()));
    // After a short read the block keeps just the bytes received, so later hits cannot return
    // bytes that were never read.
    fBlock.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    fBlockAt = offset;
    if (fBlock.size() < count) return false;
  }
  std::memcpy(buffer, fBlock.data() + (offset - fBlockAt), static_cast<std::size_t>(count));
  return true;
}

// The old directory is dropped first and fEntries is filled after the last check that can fail, so
// a failed load leaves no entries and fNext at 0.
bool TSWTIFFIFDReader::Load(std::uint64_t offset, bool classic, bool lenient, std::string* why) {
  auto fail = [&](std::string text) {
    if (why != nullptr) *why = std::move(text);
    return false;
  };
  const bool big = fHeader.BigTIFF && !classic;
  const std::uint64_t countSize = big ? 8 : 2;
  // An entry is a 2-byte tag, a 2-byte type, a count and a value field; the last two take 4 bytes
  // each in the classic layout and 8 each in BigTIFF.
  const std::uint64_t entrySize = big ? 20 : 12;
  const std::uint64_t size = static_cast<std::uint64_t>(fSize);
  fEntries.clear();
  fOffset = offset;
  fNext = 0;
  // Set per directory, not per file: a classic directory inside a BigTIFF has 4-byte value fields,
  // and IsInline and GetDataPos rely on this width.
  fDataPosSize = big ? 8 : 4;
  std::uint8_t countBytes[8];
  if (!ReadAt(offset, countBytes, countSize))
    return fail("the directory at offset " + std::to_string(offset) + " is outside the file");
  std::uint64_t count = big ? U64(countBytes) : U16(countBytes);
  // The count was read, so the subtraction cannot wrap. In a 100-byte stream with a classic
  // directory at 8, (100 - 8 - 2) / 12 lets 7 entries fit.
  const std::uint64_t fitting = (size - offset - countSize) / entrySize;
  const bool cut = count > fitting;
  if (cut) {
    if (!lenient) {
      return fail("the directory at offset " + std::to_string(offset) + " declares " +
                  std::to_string(count) + " entries, more than the file holds");
    }
    count = fitting;
  }
  // A 16-bit classic count cannot reach this limit; for BigTIFF it holds the buffer below to 20
  // MiB.
  if (count > kMaxBigTIFFEntries)
    return fail("the directory at offset " + std::to_string(offset) + " declares " +
                std::to_string(count) + " entries");
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(count * entrySize));
  if (!ReadAt(offset + countSize, raw.data(), raw.size()))
    return fail("the directory at offset " + std::to_string(offset) + " is cut short");
  fEntries.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < fEntries.size(); ++i) {
    const std::uint8_t* e = raw.data() + i * entrySize;
    TTIFFEntry& out = fEntries[i];
    out.IdTag = U16(e);
    out.DataType = U16(e + 2);
    out.DataNum = big ? U64(e + 4) : U32(e + 4);
    // The bytes stay in file order because their unit width depends on the data type. A classic
    // entry fills the first four and leaves the rest zero.
    std::memcpy(out.Value, e + (big ? 12 : 8), big ? 8 : 4);
  }
  std::uint8_t next[8];
  // A cut directory has no next offset to read. A stream that ends right after the entries still
  // loads, and fNext stays 0, which ends the chain.
  if (!cut && ReadAt(offset + countSize + count * entrySize, next, fDataPosSize))
    fNext = big ? U64(next) : U32(next);
  return true;
}

bool TSWTIFFIFDReader::LoadIFDAt(std::uint64_t offset, std::string& why, bool classic) {
  return Load(offset, classic, false, &why);
}

bool TSWTIFFIFDReader::LoadIFDAt(std::uint64_t offset, bool classic, bool lenient) {
  return Load(offset, classic, lenient, nullptr);
}

// The walk goes on after the wanted page is loaded, because imageCount needs the whole chain.
// Other directories have just their count and next offset read. A negative imageIndex matches no
// page, so the chain is counted and the answer is false.
bool TSWTIFFIFDReader::ReadIFD(int imageIndex, int& imageCount, std::string& why) {
  const bool big = fHeader.BigTIFF;
  const std::uint64_t countSize = big ? 8 : 2;
  const std::uint64_t entrySize = big ? 20 : 12;
  const std::uint64_t size = static_cast<std::uint64_t>(fSize);
  std::unordered_set<std::uint64_t> visited;
  std::uint64_t offset = fHeader.PosIFD;
  int count = 0;
  bool loaded = false;
  std::string loadWhy;
  // A next offset of 0 is the normal end. The visited set stops a chain that loops: 8, 200, 8 ends
  // after two pages.
  while (offset >= 8 && offset < size && visited.insert(offset).second &&
         count < std::numeric_limits<int>::max()) {
    std::uint64_t next = 0;
    if (count == imageIndex) {
      if (!Load(offset, false, false, &loadWhy)) {
        imageCount = count + 1;
        why = loadWhy;
        return false;
      }
      loaded = true;
      next = fNext;
    } else {
      std::uint8_t bytes[8];
      if (!ReadAt(offset, bytes, countSize)) break;
      const std::uint64_t entries = big ? U64(bytes) : U16(bytes);
      const std::uint64_t fitting = (size - offset - countSize) / entrySize;
      // The next offset of such a directory cannot be reached, so it counts as a page and ends the
      // walk. A page loaded earlier stays valid.
      if (entries > fitting ||
          !ReadAt(offset + countSize + entries * entrySize, bytes, big ? 8 : 4)) {
        ++count;
        break;
      }
      next = big ? U64(bytes) : U32(bytes);
    }
    ++count;
    offset = next;
  }
  imageCount = count;
  if (loaded) return true;
  why = imageIndex < 0 ? "page " + std::to_string(imageIndex) + " does not exist"
                       : "no page " + std::to_string(imageIndex) + ": the file has " +
                             std::to_string(count) + (count == 1 ? " page" : " pages");
  return false;
}

// The search is linear, so entries need not be sorted; of duplicate tags the first wins.
int TSWTIFFIFDReader::FindTAG(std::uint16_t tag) const {
  for (std::size_t i = 0; i < fEntries.size(); ++i)
    if (fEntries[i].IdTag == tag) return static_cast<int>(i);
  return -1;
}

std::optional<std::uint64_t> TSWTIFFIFDReader::GetDataLengthInBytes(int index) const {
  const TTIFFEntry& e = Entry(index);
  const int size = TypeSize(e.DataType);
  if (size == 0 || e.DataNum > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  // The count comes from the file, so the product may overflow: 2^62 values of 8 bytes answer
  // empty, not a small wrapped length.
  const auto bytes = CheckedMul(static_cast<std::int64_t>(e.DataNum), size);
  if (!bytes) return std::nullopt;
  return static_cast<std::uint64_t>(*bytes);
}

// Three dtShort values take 6 bytes, so they are inline in a BigTIFF directory but stored
// elsewhere in a classic one. An empty entry counts as inline.
bool TSWTIFFIFDReader::IsInline(int index) const {
  const auto bytes = GetDataLengthInBytes(index);
  return bytes && *bytes <= static_cast<std::uint64_t>(fDataPosSize);
}

std::uint64_t TSWTIFFIFDReader::GetDataPos(int index) const {
  const TTIFFEntry& e = Entry(index);
  return fDataPosSize == 8 ? U64(e.Value) : U32(e.Value);
}

bool TSWTIFFIFDReader::ValuesInside(int index) const {
  const auto bytes = GetDataLengthInBytes(index);
  if (!bytes) return false;
  if (*bytes <= static_cast<std::uint64_t>(fDataPosSize)) return true;
  const std::uint64_t pos = GetDataPos(index);
  const std::uint64_t size = static_cast<std::uint64_t>(fSize);
  return pos <= size && *bytes <= size - pos;
}

std::optional<double> TSWTIFFIFDReader::Decode(std::uint16_t type, const std::uint8_t* p) const {
  switch (type) {
    case dtByte:
    case dtAscii:
    case dtUndefined:
      return p[0];
    case dtSByte:
      return static_cast<std::int8_t>(p[0]);
    case dtShort:
      return U16(p);
    case dtSShort:
      return static_cast<std::int16_t>(U16(p));
    case dtLong:
    case dtIfd:
      return U32(p);
    case dtSLong:
      return static_cast<std::int32_t>(U32(p));
    case dtRational: {
      // A zero denominator would give infinity or NaN; taken as 1, 72/0 reads as 72.
      const std::uint32_t den = U32(p + 4);
      return static_cast<double>(U32(p)) / (den == 0 ? 1 : den);
    }
    case dtSRational: {
      const auto den = static_cast<std::int32_t>(U32(p + 4));
      return static_cast<double>(static_cast<std::int32_t>(U32(p))) / (den == 0 ? 1 : den);
    }
    case dtFloat: {
      const std::uint32_t bits = U32(p);
      float f;
      // The bits are put in host order as an integer first, then copied, since a pointer cast
      // would break the aliasing rules.
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
    case dtDouble: {
      const std::uint64_t bits = U64(p);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
    case dtLong8:
    case dtIfd8:
      return static_cast<double>(U64(p));
    case dtSLong8:
      return static_cast<double>(static_cast<std::int64_t>(U64(p)));
    default:
      return std::nullopt;
  }
}

// The 64-bit types bypass Decode because a double holds integers exactly just up to 2^53, which
// would corrupt large offsets. Unsigned values above the signed maximum are clamped to it.
std::optional<std::int64_t> TSWTIFFIFDReader::DecodeInteger(std::uint16_t type,
                                                            const std::uint8_t* p) const {
  switch (type) {
    case dtLong8:
    case dtIfd8: {
      const std::uint64_t v = U64(p);
      return static_cast<std::int64_t>(
          std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
    }
    case dtSLong8:
      return static_cast<std::int64_t>(U64(p));
    default: {
      const std::optional<double> v = Decode(type, p);
      // NaN has no integer value and answers empty, while infinities go on to ToInt64 and are
      // clamped.
      if (!v || std::isnan(*v)) return std::nullopt;
      return ToInt64(std::trunc(*v));
    }
  }
}

// Checks one item, not the whole array, so the leading items of an array that runs past the end
// remain readable. Just the first TypeSize bytes of out are set.
bool TSWTIFFIFDReader::ItemBytes(int index, std::uint64_t item, std::uint8_t (&out)[8]) const {
  const TTIFFEntry& e = Entry(index);
  const auto size = static_cast<std::uint64_t>(TypeSize(e.DataType));
  if (size == 0 || item >= e.DataNum) return false;
  if (IsInline(index)) {
    std::memcpy(out, e.Value + item * size, size);
    return true;
  }
  const std::uint64_t pos = GetDataPos(index);
  // With the total length known to fit and pos within the stream, pos + item * size below cannot
  // overflow.
  if (!GetDataLengthInBytes(index) || pos > static_cast<std::uint64_t>(fSize)) return false;
  return ReadAt(pos + item * size, out, size);
}

std::optional<double> TSWTIFFIFDReader::GetItem(int index, std::uint64_t item) const {
  std::uint8_t bytes[8];
  if (!ItemBytes(index, item, bytes)) return std::nullopt;
  return Decode(GetDataType(index), bytes);
}

std::optional<std::int64_t> TSWTIFFIFDReader::GetInteger(int index, std::uint64_t item) const {
  std::uint8_t bytes[8];
  if (!ItemBytes(index, item, bytes)) return std::nullopt;
  return DecodeInteger(GetDataType(index), bytes);
}

std::int64_t TSWTIFFIFDReader::ReadInteger(std::uint16_t tag, std::int64_t def,
                                           std::uint64_t item) const {
  const int index = FindTAG(tag);
  if (index < 0) return def;
  return GetInteger(index, item).value_or(def);
}

double TSWTIFFIFDReader::ReadRational(std::uint16_t tag, std::uint64_t item, double def) const {
  const int index = FindTAG(tag);
  if (index < 0) return def;
  const std::optional<double> v = GetItem(index, item);
  // A stored float may be infinite or NaN; such values give the default, like a missing tag.
  return v && std::isfinite(*v) ? *v : def;
}

std::optional<TIOByteBlock> TSWTIFFIFDReader::ReadRawDataAt(int index) const {
  // This check must precede the allocation: it limits the buffer to bytes the stream can hold,
  // whatever count the entry declares.
  if (!ValuesInside(index)) return std::nullopt;
  const std::uint64_t bytes = *GetDataLengthInBytes(index);
  if (bytes <= static_cast<std::uint64_t>(fDataPosSize))
    return TIOByteBlock(Entry(index).Value, Entry(index).Value + bytes);
  TIOByteBlock out(static_cast<std::size_t>(bytes));
  if (!ReadAt(GetDataPos(index), out.data(), bytes)) return std::nullopt;
  return out;
}

std::optional<TIOByteBlock> TSWTIFFIFDReader::ReadRawData(std::uint16_t tag) const {
  const int index = FindTAG(tag);
  if (index < 0) return std::nullopt;
  return ReadRawDataAt(index);
}

template <typename T, typename Decoder>
std::optional<std::vector<T>> TSWTIFFIFDReader::ReadArray(std::uint16_t tag, Decoder decode) const {
  const int index = FindTAG(tag);
  if (index < 0) return std::nullopt;
  const std::uint16_t type = GetDataType(index);
  const int size = TypeSize(type);
  if (size == 0 || type == dtAscii) return std::nullopt;
  const std::optional<TIOByteBlock> raw = ReadRawDataAt(index);
  if (!raw) return std::nullopt;
  std::vector<T> values(raw->size() / static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::optional<T> v = decode(type, raw->data() + i * size);
    // One undecodable value rejects the whole array, so callers never get a partly filled one.
    if (!v) return std::nullopt;
    values[i] = *v;
  }
  return values;
}

std::optional<std::vector<std::int64_t>> TSWTIFFIFDReader::ReadArrayIntegers(
    std::uint16_t tag) const {
  return ReadArray<std::int64_t>(
      tag, [this](std::uint16_t type, const std::uint8_t* p) { return DecodeInteger(type, p); });
}

std::optional<std::vector<double>> TSWTIFFIFDReader::ReadArrayReals(std::uint16_t tag) const {
  return ReadArray<double>(
      tag, [this](std::uint16_t type, const std::uint8_t* p) { return Decode(type, p); });
}

std::string TSWTIFFIFDReader::ReadString(std::uint16_t tag, bool truncToEZ) const {
  const std::optional<TIOByteBlock> raw = ReadRawData(tag);
  if (!raw) return {};
  std::string text(raw->begin(), raw->end());
  // For the bytes "A\0B\0" truncation gives "A"; without it just the final zero goes and the inner
  // one stays, keeping both parts.
  if (truncToEZ) {
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
  } else {
    while (!text.empty() && text.back() == '\0') text.pop_back();
  }
  return text;
}

std::string TSWTIFFIFDReader::ReadWideString(std::uint16_t tag) const {
  const std::optional<TIOByteBlock> raw = ReadRawData(tag);
  if (!raw) return {};
  // The order is fixed as little-endian whatever the file's byte order, so fHeader is not
  // consulted.
  std::string text = exif::Utf16ToUtf8(*raw, /*bigEndian=*/false);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

}  // namespace sw
