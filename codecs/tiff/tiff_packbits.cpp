#include "codecs/tiff/tiff_packbits.h"

#include <algorithm>
#include <cstring>

namespace sw {

bool PackBitsDecodeRow(std::span<const std::uint8_t> data, std::size_t& pos,
                       std::span<std::uint8_t> row) {
  std::size_t out = 0;
  const std::size_t size = data.size();
  while (out < row.size()) {
    if (pos >= size) return false;
    const int n = static_cast<std::int8_t>(data[pos++]);
    if (n >= 0) {
      const std::size_t count = static_cast<std::size_t>(n) + 1;
      const std::size_t avail = std::min(count, size - pos);
      const std::size_t stored = std::min(avail, row.size() - out);
      std::memcpy(row.data() + out, data.data() + pos, stored);
      out += stored;
      pos += avail;
      if (avail < count) return false;
    } else if (n != -128) {
      if (pos >= size) return false;
      const std::size_t count = static_cast<std::size_t>(1 - n);
      const std::size_t stored = std::min(count, row.size() - out);
      std::memset(row.data() + out, data[pos++], stored);
      out += stored;
    }
  }
  return true;
}

void PackBitsEncodeRow(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out) {
  const std::size_t size = row.size();
  std::size_t literalStart = 0;
  auto flushLiterals = [&](std::size_t end) {
    while (literalStart < end) {
      const std::size_t n = std::min<std::size_t>(128, end - literalStart);
      out.push_back(static_cast<std::uint8_t>(n - 1));
      out.insert(out.end(), row.begin() + literalStart, row.begin() + literalStart + n);
      literalStart += n;
    }
  };
  std::size_t i = 0;
  while (i < size) {
    std::size_t run = 1;
    while (i + run < size && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 4) {
      flushLiterals(i);
      out.push_back(static_cast<std::uint8_t>(1 - static_cast<int>(run)));
      out.push_back(row[i]);
      i += run;
      literalStart = i;
    } else {
      i += run;
    }
  }
  flushLiterals(size);
}

}  // namespace sw
