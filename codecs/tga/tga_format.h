/*
 * Maps the 18-byte targa header to and from THeader, and names the offsets and bits used to pick
 * fields out of the extension area and the descriptor byte. Parse and Serialize are mirror images
 * with the same offsets, so a change to one needs the same change in the other. Neither checks
 * values: Parse needs 18 readable bytes, and its caller must judge the types, sizes and depths it
 * returns.
 */
#pragma once
// The targa header, extension area and footer, shared by the reader and the writer.

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/little_endian.h"

namespace sw::tga {

inline constexpr int kHeaderSize = 18;
inline constexpr int kExtensionSize = 495;
inline constexpr int kFooterSize = 26;
inline constexpr char kSignature[] = "TRUEVISION-XFILE.";  // with its zero byte: 18 bytes

// Offsets in the extension area.
inline constexpr int kExtAuthor = 2;
inline constexpr int kExtDate = 367;
inline constexpr int kExtJobName = 379;
inline constexpr int kExtKeyColor = 470;
inline constexpr int kExtAspect = 474;
inline constexpr int kExtGamma = 478;
inline constexpr int kExtTextLength = 41;

// Descriptor bits.
inline constexpr std::uint8_t kRightToLeft = 0x10;
inline constexpr std::uint8_t kTopToBottom = 0x20;

struct THeader {
  std::uint8_t idLength = 0;
  std::uint8_t colorMapType = 0;
  std::uint8_t imageType = 2;
  int mapFirst = 0;
  int mapLength = 0;
  std::uint8_t mapEntryBits = 0;
  int xOrigin = 0, yOrigin = 0;
  int width = 0, height = 0;
  std::uint8_t bitsPerPixel = 24;
  std::uint8_t descriptor = 0;

  // The run-length types 9, 10 and 11 are the plain types 1, 2 and 3 plus 8.
  bool Compressed() const { return imageType >= 9; }
  // Drops that 8, so 10 & 7 gives 2 and both forms share one set of checks.
  int BaseType() const { return imageType & 7; }

  static THeader Parse(const std::uint8_t* h) {
    THeader r;
    r.idLength = h[0];
    r.colorMapType = h[1];
    r.imageType = h[2];
    r.mapFirst = GetU16(h + 3);
    r.mapLength = GetU16(h + 5);
    r.mapEntryBits = h[7];
    r.xOrigin = GetU16(h + 8);
    r.yOrigin = GetU16(h + 10);
    r.width = GetU16(h + 12);
    r.height = GetU16(h + 14);
    r.bitsPerPixel = h[16];
    r.descriptor = h[17];
    return r;
  }

  std::array<std::uint8_t, kHeaderSize> Serialize() const {
    std::array<std::uint8_t, kHeaderSize> h{};
    h[0] = idLength, h[1] = colorMapType, h[2] = imageType;
    PutU16(&h[3], static_cast<std::uint32_t>(mapFirst));
    PutU16(&h[5], static_cast<std::uint32_t>(mapLength));
    h[7] = mapEntryBits;
    PutU16(&h[8], static_cast<std::uint32_t>(xOrigin));
    PutU16(&h[10], static_cast<std::uint32_t>(yOrigin));
    PutU16(&h[12], static_cast<std::uint32_t>(width));
    PutU16(&h[14], static_cast<std::uint32_t>(height));
    h[16] = bitsPerPixel, h[17] = descriptor;
    return h;
  }
};

}  // namespace sw::tga
