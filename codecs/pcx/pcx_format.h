/*
 * Converts between the 128 raw bytes at the start of a picture and a struct of plain integers.
 * Parse and Serialize use the same byte offsets, so a field moved in one must move in the other.
 * Neither checks a value: PCXReadStream parses first, then rejects what it can't decode.
 */
#pragma once
// The PC Paintbrush header and the multi-page table, shared by the reader, the writer and the
// page container.

#include <array>
#include <cstddef>
#include <cstdint>

#include <vector>

#include "platform/little_endian.h"
#include "platform/types.h"

namespace sw::pcx {

inline constexpr int kHeaderSize = 128;
inline constexpr std::uint8_t kManufacturer = 10;
inline constexpr std::uint8_t kPaletteMarker = 12;
inline constexpr int kTailPaletteSize = 769;  // the marker and 256 × red, green, blue
inline constexpr std::uint32_t kDCXMagic = 0x3ADE68B1;
inline constexpr int kDCXMaxPages = 1024;

struct THeader {
  std::uint8_t manufacturer = kManufacturer;
  std::uint8_t version = 5;
  std::uint8_t encoding = 1;
  std::uint8_t bitsPerPixel = 8;
  // Both corners belong to the picture, so the default of all zeros is one pixel, not an empty
  // window.
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  int dpiX = 0, dpiY = 0;
  std::array<TRGB, 16> palette{};  // kept in TRGB order
  std::uint8_t planes = 1;
  int bytesPerLine = 0;
  int paletteInfo = 1;

  // Corners 0 and 639 give 640. An xMax below xMin gives zero or less, so readers compare the
  // corners before using the size.
  std::int64_t Width() const { return std::int64_t{xMax} - xMin + 1; }
  std::int64_t Height() const { return std::int64_t{yMax} - yMin + 1; }

  // h must point to at least kHeaderSize readable bytes.
  static THeader Parse(const std::uint8_t* h) {
    THeader r;
    r.manufacturer = h[0];
    r.version = h[1];
    r.encoding = h[2];
    r.bitsPerPixel = h[3];
    r.xMin = GetU16(h + 4), r.yMin = GetU16(h + 6);
    r.xMax = GetU16(h + 8), r.yMax = GetU16(h + 10);
    r.dpiX = GetU16(h + 12), r.dpiY = GetU16(h + 14);
    for (int i = 0; i < 16; ++i) {
      const std::uint8_t* c = h + 16 + std::ptrdiff_t{3} * i;
      // Stored as red, green, blue, while TRGB starts with blue; entry 2 comes from bytes 22 to
      // 24.
      r.palette[static_cast<std::size_t>(i)] = TRGB{c[2], c[1], c[0]};
    }
    r.planes = h[65];
    r.bytesPerLine = GetU16(h + 66);
    r.paletteInfo = GetU16(h + 68);
    return r;
  }

  // Bytes without a field, such as 64, stay zero. The int fields must fit in 16 bits.
  std::array<std::uint8_t, kHeaderSize> Serialize() const {
    std::array<std::uint8_t, kHeaderSize> h{};
    h[0] = manufacturer, h[1] = version, h[2] = encoding, h[3] = bitsPerPixel;
    PutU16(&h[4], static_cast<std::uint32_t>(xMin));
    PutU16(&h[6], static_cast<std::uint32_t>(yMin));
    PutU16(&h[8], static_cast<std::uint32_t>(xMax));
    PutU16(&h[10], static_cast<std::uint32_t>(yMax));
    PutU16(&h[12], static_cast<std::uint32_t>(dpiX));
    PutU16(&h[14], static_cast<std::uint32_t>(dpiY));
    for (int i = 0; i < 16; ++i) {
      const TRGB& c = palette[static_cast<std::size_t>(i)];
      h[16 + 3 * i] = c.r, h[17 + 3 * i] = c.g, h[18 + 3 * i] = c.b;
    }
    h[65] = planes;
    PutU16(&h[66], static_cast<std::uint32_t>(bytesPerLine));
    PutU16(&h[68], static_cast<std::uint32_t>(paletteInfo));
    return h;
  }
};

// Appends the run-length codes of one plane line to out.
void PCXEncodeLine(const std::uint8_t* line, std::size_t count, std::vector<std::uint8_t>& out);

}  // namespace sw::pcx
