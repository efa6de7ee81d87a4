/*
 * Assembles file headers in memory, field by field, for tests that need recognisable content
 * without real images. The integer writers append in either byte order, and the wider ones are
 * built from the narrower ones. The format builders use them in file order, zero-fill reserved
 * gaps by resizing to a fixed offset, and often pad the result to a minimum size. Appending in
 * order is essential, since each field's offset is simply the vector's current length.
 */
#pragma once
// Small synthetic file headers for the detection tests, built from the layouts of the formats.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stream.h"

namespace sw::test {

using Bytes = std::vector<std::uint8_t>;

inline void Put(Bytes& b, std::string_view text) {
  b.insert(b.end(), text.begin(), text.end());
}
inline void Put8(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
}
// Bits above the low 16 are dropped. 0x1234 is stored as 34 12 when little, otherwise as 12 34.
inline void Put16(Bytes& b, unsigned v, bool little = true) {
  if (little) {
    Put8(b, v & 0xFF), Put8(b, v >> 8 & 0xFF);
  } else {
    Put8(b, v >> 8 & 0xFF), Put8(b, v & 0xFF);
  }
}
// The halves must swap along with the bytes inside them: 0x01020304 becomes 04 03 02 01 or 01 02
// 03 04.
inline void Put32(Bytes& b, std::uint32_t v, bool little = true) {
  if (little) {
    Put16(b, v & 0xFFFF, true), Put16(b, v >> 16, true);
  } else {
    Put16(b, v >> 16, false), Put16(b, v & 0xFFFF, false);
  }
}
inline void Put64(Bytes& b, std::uint64_t v, bool little = true) {
  if (little) {
    Put32(b, v & 0xFFFFFFFF, true), Put32(b, v >> 32, true);
  } else {
    Put32(b, v >> 32, false), Put32(b, v & 0xFFFFFFFF, false);
  }
}
inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// A length beyond the end is clamped, so the result is then the whole input.
inline Bytes Prefix(const Bytes& b, std::size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
}
inline Bytes Zeros(std::size_t n) {
  return Bytes(n, 0);
}
// Only ever grows the data; input already longer than size is returned uncut.
inline Bytes Padded(Bytes b, std::size_t size) {
  if (b.size() < size) b.resize(size, 0);
  return b;
}

struct TiffTag {
  std::uint16_t tag;
  std::uint16_t type;  // 1 BYTE, 3 SHORT, 4 LONG
  std::uint32_t count;
  std::uint32_t value;
};

// A TIFF (or BigTIFF) header whose first directory, at offset 16, holds the given entries; the
// file is padded to at least minSize bytes.
inline Bytes Tiff(std::initializer_list<TiffTag> tags, bool little = true, bool bigTiff = false,
                  std::size_t minSize = 64) {
  Bytes b;
  Put(b, little ? "II" : "MM");
  if (bigTiff) {
    // These fields take 2 + 2 + 2 + 2 + 8 = 16 bytes with the byte-order mark, so the directory
    // starts at 16 without a gap.
    Put16(b, 43, little), Put16(b, 8, little), Put16(b, 0, little), Put64(b, 16, little);
    Put64(b, tags.size(), little);
  } else {
    Put16(b, 42, little), Put32(b, 16, little);
    // The classic header ends at byte 8; zeros fill the gap up to the directory offset written
    // above.
    b.resize(16, 0);
    Put16(b, static_cast<unsigned>(tags.size()), little);
  }
  for (const TiffTag& t : tags) {
    Put16(b, t.tag, little), Put16(b, t.type, little);
    if (bigTiff) {
      Put64(b, t.count, little);
    } else {
      Put32(b, t.count, little);
    }
    // Values are left-justified in the value field.
    if (t.type == 3) {
      // A big-endian 640 must be stored as 02 80 00 00. Written as 32 bits it would be 00 00 02
      // 80, and a reader of the first two bytes would get 0.
      Put16(b, t.value, little), Put16(b, 0, little);
    } else {
      Put32(b, t.value, little);
    }
    // Widens the value field to eight bytes, making a BigTIFF entry 20 bytes against 12 in the
    // classic form.
    if (bigTiff) Put32(b, 0, little);
  }
  if (bigTiff) {
    Put64(b, 0, little);  // next directory
  } else {
    // A zero offset ends the chain of directories.
    Put32(b, 0, little);
  }
  return Padded(b, minSize);
}

inline Bytes PlainTiff(bool little = true, bool bigTiff = false) {
  return Tiff({{256, 3, 1, 640}, {257, 3, 1, 480}, {258, 3, 1, 8}}, little, bigTiff);
}

// An icon (kind 1) or cursor (kind 2) directory with one 16 x 16 entry and its data.
inline Bytes IconFile(unsigned kind, unsigned entries = 1) {
  Bytes b;
  Put16(b, 0), Put16(b, kind), Put16(b, entries);
  // The data follows the 6-byte header and the 16-byte entries. With two entries it starts at 38,
  // the images lie at 38 and 78, and the file is 118 bytes long.
  const std::uint32_t dataStart = 6 + 16 * entries;
  for (unsigned i = 0; i < entries; ++i) {
    Put8(b, 16), Put8(b, 16), Put8(b, 0), Put8(b, 0);
    Put16(b, 1), Put16(b, 32);
    Put32(b, 40), Put32(b, dataStart + 40 * i);
  }
  return Padded(b, dataStart + 40 * entries);
}

// The body takes three bytes per pixel whatever bpp says, so the default is 18 + 4 * 3 * 3 = 54
// bytes.
inline Bytes Targa(unsigned imageType = 2, unsigned bpp = 24, unsigned width = 4,
                   unsigned height = 3) {
  Bytes b;
  Put8(b, 0), Put8(b, 0), Put8(b, imageType);
  b.resize(12, 0);
  Put16(b, width), Put16(b, height), Put8(b, bpp), Put8(b, 0);
  return Padded(b, 18 + width * height * 3);
}

inline Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The count sits at offset 8, after a tag that is zero-filled, or cut, to eight bytes.
inline Bytes StreamHeader(std::string_view tag, std::uint32_t count) {
  Bytes b;
  Put(b, tag);
  b.resize(8, 0);
  Put32(b, count);
  return b;
}

// Only 11 bytes long, so callers that need a larger file wrap it in Padded.
inline Bytes JpegStart() {
  return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
}
inline Bytes PngStart() {
  return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
}

// No end marker is written after the offsets; the zeros that follow them come from the padding.
inline Bytes DcxFile(std::initializer_list<std::uint32_t> offsets, std::size_t minSize = 4200) {
  Bytes b;
  Put32(b, 0x3ADE68B1);
  for (std::uint32_t o : offsets) Put32(b, o);
  return Padded(b, minSize);
}

// The multi-byte fields are big-endian whatever the platform, and depth lands at offset 22 of the
// 26-byte header.
inline Bytes Photoshop(unsigned depth = 8) {
  Bytes b;
  Put(b, "8BPS"), Put16(b, 1, false);
  b.resize(12, 0);
  Put16(b, 3, false), Put32(b, 10, false), Put32(b, 10, false), Put16(b, depth, false);
  Put16(b, 3, false);
  return Padded(b, 64);
}

// A memory stream that remembers the furthest byte any read reached.
class TReadTrackingStream : public TMemoryStream {
 public:
  explicit TReadTrackingStream(std::vector<std::uint8_t> bytes) : TMemoryStream(std::move(bytes)) {}
  std::int64_t Read(void* buffer, std::int64_t count) override {
    const std::int64_t n = TMemoryStream::Read(buffer, count);
    // Taken after the read, so this is the offset just past the last byte read. Seeking alone does
    // not count, and a later read nearer the start does not lower it.
    fFurthest = std::max(fFurthest, Position());
    return n;
  }
  std::int64_t Furthest() const { return fFurthest; }

 private:
  std::int64_t fFurthest = 0;
};

}  // namespace sw::test
