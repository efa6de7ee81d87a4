/*
 * Reads and writes the fixed-size tag and length that precede an image. The reader derives the tag
 * from the file type, while the writer is handed it and needs it non-null. Both turn it into the
 * same zero-padded field, so a written header matches byte for byte when read back.
 */
#include "imageio/stream_header.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "imageio/file_types.h"

namespace sw {

namespace {

// The tag's field: five bytes, zero-padded, not a C string.
using TTagField = std::array<std::uint8_t, 5>;

TTagField TagField(const char* tag) {
  TTagField field{};
  std::memcpy(field.data(), tag, std::min(std::strlen(tag), field.size()));
  return field;
}

}  // namespace

const char* StreamHeaderTag(TIOFileType type) {
  switch (type) {
    case ioJPEG:
      return "JFIF";
    case ioTIFF:
      return "TIFF";
    case ioPCX:
      return "PCX2";
    default:
      return nullptr;
  }
}

TStreamHeader ReadStreamHeader(TStream& stream, TIOFileType type) {
  TStreamHeader header;
  const char* tag = StreamHeaderTag(type);
  if (tag == nullptr) return header;
  const std::int64_t start = stream.Position();
  std::uint8_t bytes[kStreamHeaderSize] = {};
  if (stream.Read(bytes, kStreamHeaderSize) == kStreamHeaderSize) {
    const TTagField field = TagField(tag);
    // All five bytes are compared, so the zero after a four-letter tag must match too; the PCX
    // alternative checks four bytes and ignores the fifth.
    const bool match = std::memcmp(bytes, field.data(), field.size()) == 0 ||
                       (type == ioPCX && std::memcmp(bytes, "PCX\0", 4) == 0);
    if (match) {
      header.Position = start;
      header.Count = std::int64_t{bytes[8]} | std::int64_t{bytes[9]} << 8 |
                     std::int64_t{bytes[10]} << 16 | std::int64_t{bytes[11]} << 24;
      return header;
    }
  }
  stream.SetPosition(start);
  return header;
}

bool WriteStreamHeader(TStream& stream, TProgressRec& progress, const char* tag,
                       std::int64_t count) {
  std::uint8_t bytes[kStreamHeaderSize] = {};
  const TTagField field = TagField(tag);
  std::copy(field.begin(), field.end(), bytes);
  // Saturates instead of wrapping: a negative count is stored as 0, one past 32 bits as
  // UINT32_MAX.
  const auto n = static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, UINT32_MAX));
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  return CheckedWrite(stream, progress, bytes, kStreamHeaderSize);
}

}  // namespace sw
