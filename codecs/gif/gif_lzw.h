#pragma once
// The variable-width LZW coder of GIF image data: codes of 3 to 12 bits packed least significant
// bit first, a clear code that resets the string table and an end code.

#include <cstdint>
#include <span>
#include <vector>

namespace sw::gif {

enum class TLZWStop {
  Complete,   // every pixel decoded (an end code, or the pixels filled before it)
  DataEnded,  // the codes ran out before the pixels did
  BadCode,    // a code past the next free table entry
};

struct TLZWResult {
  std::int64_t Pixels = 0;  // pixels written, in stream order
  TLZWStop Stop = TLZWStop::Complete;
};

// Whether a minimum code size can start a GIF code stream.
inline bool ValidMinCodeSize(int minCodeSize) {
  return minCodeSize >= 2 && minCodeSize <= 9;
}

// Decodes the codes of data (the sub-blocks already joined) into out, in stream order; codes
// past out's end are read but their pixels dropped. minCodeSize must be valid.
TLZWResult LZWDecode(std::span<const std::uint8_t> data, int minCodeSize,
                     std::span<std::uint8_t> out);

// Encodes indexes (each below 2^max(bits, 2)) as the code-size byte, the data sub-blocks of at
// most 254 bytes and the zero-length block that ends them, appended to out.
void LZWEncode(std::span<const std::uint8_t> indexes, int bits, std::vector<std::uint8_t>& out);

}  // namespace sw::gif
