#pragma once
// The 12-byte header that the front end writes before an image saved to a stream when its
// stream-headers option is on: the format's tag zero-padded to 5 bytes, 3 unused bytes and the
// little-endian 32-bit count of image bytes that follow.

#include <cstdint>

#include "bitmap/sw_types.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

inline constexpr std::int64_t kStreamHeaderSize = 12;

// "JFIF", "TIFF" or "PCX2" for the formats that use headers; null for the others.
const char* StreamHeaderTag(TIOFileType type);

struct TStreamHeader {
  std::int64_t Position = -1;  // where the header starts; -1 when there is none
  std::int64_t Count = 0;      // bytes of image data after it
};

// Reads a header with this format's tag at the stream's position (the PCX reader also takes
// "PCX"); without one the position is left unchanged.
TStreamHeader ReadStreamHeader(TStream& stream, TIOFileType type);
// Writes the header at the stream's position through the checked write.
bool WriteStreamHeader(TStream& stream, TProgressRec& progress, const char* tag,
                       std::int64_t count);

}  // namespace sw
