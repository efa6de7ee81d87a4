#pragma once
// PackBits run-length coding of TIFF rows.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sw {

// Decodes one row from data at pos (advanced past what was read): control n in 0..127 copies
// n + 1 bytes, -127..-1 repeats the next byte 1 - n times, -128 is skipped. A run that passes
// the row end is consumed but not stored. False when the data end before the row is full.
bool PackBitsDecodeRow(std::span<const std::uint8_t> data, std::size_t& pos,
                       std::span<std::uint8_t> row);

// Runs of 4 or more equal bytes (at most 128) are written as runs, the rest as literal blocks
// of at most 128 bytes; appended to out.
void PackBitsEncodeRow(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out);

}  // namespace sw
