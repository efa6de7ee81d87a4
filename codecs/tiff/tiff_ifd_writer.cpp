/*
 * Collects the entries of one little-endian classic TIFF directory and puts their data on a
 * stream. The typed Write methods turn values into entry fields or little-endian bytes;
 * WriteValues keeps short data inside the entry and sends longer data through Append to the
 * stream's end. WriteIFD comes last, because the entries it stores hold offsets that Append has
 * already given out. The first failure sticks, so later appends write nothing and WriteIFD answers
 * empty: a caller can add a run of tags and check once at the end.
 */
#include "codecs/tiff/tiff_ifd_writer.h"

#include <algorithm>
#include <cstring>

#include "imageio/exif_tags.h"

namespace sw {

using namespace tiff;

namespace {

// The largest offset a 32-bit field can hold; Append keeps the end of a block within it too.
constexpr std::int64_t kMaxClassicOffset = 0xFFFFFFFF;

}  // namespace

void PutLE16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutLE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // The low byte goes first: 0x12345678 becomes 78 56 34 12.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

bool TSWTIFFIFDWriter::Fail(TSWIOStatus status, const std::string& message) {
  fFailed = true;
  return FailWith(fProgress, status, "TIFF: " + message);
}

std::optional<std::uint32_t> TSWTIFFIFDWriter::Append(std::span<const std::uint8_t> bytes) {
  if (Failed()) return std::nullopt;
  // Evenness is judged on the offset from fBase, not on the stream position: with a base of 3 and
  // the end at 10, the offset is 7 and one pad byte moves it to 8.
  std::int64_t at = fStream.Seek(0, soEnd) - fBase;
  if ((at & 1) != 0) {
    const std::uint8_t pad = 0;
    if (!CheckedWrite(fStream, fProgress, &pad, 1)) {
      fFailed = true;
      return std::nullopt;
    }
    ++at;
  }
  // The end of the block decides, not its start: at 0xFFFFFFF0, 15 bytes still fit and 16 are
  // refused. The sum is 64-bit, so it cannot wrap.
  if (at + static_cast<std::int64_t>(bytes.size()) > kMaxClassicOffset) {
    Fail(iosOverLimit, "the file would pass 4 GiB, more than classic TIFF can address");
    return std::nullopt;
  }
  if (!bytes.empty() &&
      !CheckedWrite(fStream, fProgress, bytes.data(), static_cast<std::int64_t>(bytes.size()))) {
    fFailed = true;
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(at);
}

void TSWTIFFIFDWriter::AddTag(std::uint16_t IdTag, std::uint16_t DataType, std::uint32_t DataPos,
                              std::uint32_t DataNum) {
  // A tag appears once in the directory, so a second value replaces the first. Bytes the first one
  // had appended stay in the stream with no entry pointing to them.
  RemoveTag(IdTag);
  TTIFFOutTag t;
  t.IdTag = IdTag;
  t.DataType = DataType;
  t.DataNum = DataNum;
  for (int i = 0; i < 4; ++i) t.DataPos[i] = static_cast<std::uint8_t>(DataPos >> (8 * i));
  fTags.push_back(t);
}

void TSWTIFFIFDWriter::WriteValues(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                                   std::span<const std::uint8_t> bytes) {
  if (bytes.size() <= 4) {
    // Short data fill the field from its first byte and zeros pad the rest: the two SHORTs 2, 2
    // give 02 00 02 00. AddTag splits the packed number in the same order, so the bytes come out
    // unchanged.
    std::uint8_t field[4] = {};
    std::copy(bytes.begin(), bytes.end(), field);
    std::uint32_t value;
    value = std::uint32_t{field[0]} | std::uint32_t{field[1]} << 8 | std::uint32_t{field[2]} << 16 |
            std::uint32_t{field[3]} << 24;
    AddTag(tag, type, value, count);
    return;
  }
  // After a failed append no entry is added; the failure flag then keeps WriteIFD from writing a
  // directory that lacks the tag.
  if (const auto at = Append(bytes)) AddTag(tag, type, *at, count);
}

void TSWTIFFIFDWriter::WriteSingleLong(std::uint16_t tag, std::uint32_t value) {
  AddTag(tag, dtLong, value, 1);
}

void TSWTIFFIFDWriter::WriteSingleShort(std::uint16_t tag, std::uint16_t value) {
  AddTag(tag, dtShort, value, 1);
}

void TSWTIFFIFDWriter::WriteSingleByte(std::uint16_t tag, std::uint8_t value) {
  AddTag(tag, dtByte, value, 1);
}

void TSWTIFFIFDWriter::WriteSingleUndefined(std::uint16_t tag, std::uint8_t value) {
  AddTag(tag, dtUndefined, value, 1);
}

void TSWTIFFIFDWriter::WriteSingleRational(std::uint16_t tag, double value) {
  WriteMultiRational(tag, std::span<const double>(&value, 1));
}

void TSWTIFFIFDWriter::WriteMultiRational(std::uint16_t tag, std::span<const double> values) {
  std::vector<std::uint8_t> bytes;
  for (double v : values) {
    // RATIONAL is unsigned, so negative values become 0. One fraction takes eight bytes and
    // therefore never fits in the entry.
    const exif::TFraction f = exif::ToFraction(std::max(v, 0.0), false);
    PutLE32(bytes, static_cast<std::uint32_t>(f.num));
    PutLE32(bytes, static_cast<std::uint32_t>(f.den));
  }
  WriteValues(tag, dtRational, static_cast<std::uint32_t>(values.size()), bytes);
}

void TSWTIFFIFDWriter::WriteMultiShort(std::uint16_t tag, std::span<const std::uint16_t> values) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(values.size() * 2);
  for (std::uint16_t v : values) PutLE16(bytes, v);
  WriteValues(tag, dtShort, static_cast<std::uint32_t>(values.size()), bytes);
}

void TSWTIFFIFDWriter::WriteMultiLongEx(std::uint16_t tag, std::span<const std::uint32_t> values) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(values.size() * 4);
  for (std::uint32_t v : values) PutLE32(bytes, v);
  WriteValues(tag, dtLong, static_cast<std::uint32_t>(values.size()), bytes);
}

void TSWTIFFIFDWriter::WriteString(std::uint16_t tag, const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // The terminating zero belongs to the count: "abc" takes four bytes and stays inline, "abcd"
  // takes five and is appended.
  bytes.push_back(0);
  WriteValues(tag, dtAscii, static_cast<std::uint32_t>(bytes.size()), bytes);
}

void TSWTIFFIFDWriter::WriteArrayOfByte(std::uint16_t tag, std::uint16_t type,
                                        std::span<const std::uint8_t> bytes) {
  WriteValues(tag, type, static_cast<std::uint32_t>(bytes.size()), bytes);
}

void TSWTIFFIFDWriter::ReorderTags() {
  std::stable_sort(fTags.begin(), fTags.end(),
                   [](const TTIFFOutTag& a, const TTIFFOutTag& b) { return a.IdTag < b.IdTag; });
}

bool TSWTIFFIFDWriter::HasTag(std::uint16_t tag) const {
  return std::any_of(fTags.begin(), fTags.end(),
                     [&](const TTIFFOutTag& t) { return t.IdTag == tag; });
}

void TSWTIFFIFDWriter::RemoveTag(std::uint16_t tag) {
  std::erase_if(fTags, [&](const TTIFFOutTag& t) { return t.IdTag == tag; });
}

std::optional<std::uint32_t> TSWTIFFIFDWriter::WriteIFD(std::uint32_t next) {
  ReorderTags();
  std::vector<std::uint8_t> bytes;
  // Entry count, twelve bytes per entry, then the next-directory offset: ten tags make 126 bytes.
  bytes.reserve(2 + 12 * fTags.size() + 4);
  PutLE16(bytes, static_cast<std::uint16_t>(fTags.size()));
  for (const TTIFFOutTag& t : fTags) {
    PutLE16(bytes, t.IdTag);
    PutLE16(bytes, t.DataType);
    PutLE32(bytes, t.DataNum);
    bytes.insert(bytes.end(), std::begin(t.DataPos), std::end(t.DataPos));
  }
  PutLE32(bytes, next);
  return Append(bytes);
}

}  // namespace sw
