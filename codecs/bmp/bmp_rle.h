#pragma once
// Run-length coding of 4- and 8-bit bitmap rows, on rows of one palette index per byte.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace sw::bmp {

// Receives the decoded rows in file order (0 = first stored), each exactly once, as width
// indices; answers false to stop decoding.
using TRLERowSink = std::function<bool(int fileRow, const std::uint8_t* indices)>;

struct TRLEResult {
  int rows = 0;           // rows handed to the sink
  bool complete = false;  // false when the data ended before the image did, or the sink stopped
};

// Decodes RLE8 (bits 8) or RLE4 (bits 4) data of a width x height image. Pixels that a code
// does not set are 0. Runs and literals that reach past the row end are cut there; the end of
// the data inside the image is reported as incomplete after the row decoded so far was given.
TRLEResult DecodeRLE(std::span<const std::uint8_t> data, int bits, int width, int height,
                     const TRLERowSink& sink);

// Appends the codes of one row of indices (0..255 for RLE8, 0..15 for RLE4) ending with the
// end-of-line code 0, 0.
void EncodeRLERow(std::span<const std::uint8_t> indices, int bits, std::vector<std::uint8_t>& out);

}  // namespace sw::bmp
