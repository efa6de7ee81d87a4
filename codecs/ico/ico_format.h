#pragma once
// The icon container shared by the reader, the writer and the listing: header, directory
// entries, the PNG signature and the little-endian helpers.

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw::ico {

inline constexpr int kHeaderSize = 6;
inline constexpr int kEntrySize = 16;
inline constexpr int kDibHeaderSize = 40;
inline constexpr std::uint16_t kIconType = 1;
inline constexpr std::uint16_t kCursorType = 2;
inline constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

inline std::uint16_t U16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t U32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::int32_t S32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(U32(p));
}
inline void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The smallest b with 2^b >= colors (16 gives 4, 255 gives 8); 0 for 0 or 1 colour.
inline int BitsForColors(int colors) {
  int bits = 0;
  while (bits < 16 && (1 << bits) < colors) ++bits;
  return bits;
}

struct TEntry {
  int widthByte = 0;
  int heightByte = 0;
  int colors = 0;
  int reserved = 0;
  int planes = 0;    // hot spot x of a cursor
  int bitCount = 0;  // hot spot y of a cursor
  std::uint32_t size = 0;
  std::uint32_t offset = 0;

  int Width() const { return widthByte == 0 ? 256 : widthByte; }
  int Height() const { return heightByte == 0 ? 256 : heightByte; }
};

struct TDirectory {
  int type = 0;
  std::vector<TEntry> entries;
  std::int64_t start = 0;      // of the file in the stream
  std::int64_t fileSize = 0;   // bytes from start to the end of the stream
  std::int64_t dataStart = 0;  // the end of the directory, from start

  bool Cursor() const { return type == kCursorType; }
  // The bit count the directory gives for an entry: listed (icons), else from the colour
  // count; 0 when it gives none.
  int ListedBits(const TEntry& e) const {
    if (!Cursor() && e.bitCount != 0) return e.bitCount;
    return BitsForColors(e.colors);
  }
};

enum TDirectoryResult { drOk, drBitmap, drFailed };

// Reads the header and directory from the stream's position. drBitmap: the file begins with
// "BM" (the position is back at its start). drFailed: the reason is in progress.
TDirectoryResult ReadDirectory(TStream& stream, TDirectory& dir, TProgressRec& progress);

// Whether the stream's bytes at pos (absolute) begin with the PNG signature.
bool IsPngAt(TStream& stream, std::int64_t pos);

}  // namespace sw::ico
