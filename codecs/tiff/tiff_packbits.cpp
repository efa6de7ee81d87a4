/*
 * Decodes and encodes PackBits data one row at a time. The decoder moves the caller's position
 * past the packets it consumes, so successive calls walk through a strip. The encoder appends to
 * its output and closes its last packet at the row's end, so no packet spans two rows.
 */
#include "codecs/tiff/tiff_packbits.h"

#include <algorithm>
#include <cstring>

namespace sw {

namespace {

// Copies of 1..128 bytes in words, the last one overlapping, instead of a call into the
// library, which costs as much as the copy itself at these sizes.
inline void CopyPacket(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
  // The final copy ends exactly at n and may rewrite bytes already copied: for n = 20 the loop
  // covers 0..15 and the tail 4..19. Nothing is written past n, so no slack is needed.
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 <= n; i += 16) std::memcpy(d + i, s + i, 16);
    std::memcpy(d + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, s, 4);
    std::memcpy(d + n - 4, s + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
  }
}

inline void FillPacket(std::uint8_t* d, std::uint8_t v, std::size_t n) {
  if (n >= 16) {
    std::uint8_t word[16];
    std::memset(word, v, 16);
    for (std::size_t i = 0; i + 16 <= n; i += 16) std::memcpy(d + i, word, 16);
    std::memcpy(d + n - 16, word, 16);
  } else {
    std::memset(d, v, n);
  }
}

}  // namespace

bool PackBitsDecodeRow(std::span<const std::uint8_t> data, std::size_t& position,
                       std::span<std::uint8_t> row) {
  const std::uint8_t* in = data.data();
  const std::size_t size = data.size();
  std::uint8_t* dst = row.data();
  const std::size_t end = row.size();
  std::size_t pos = position, out = 0;
  bool complete = true;
  while (out < end) {
    if (pos >= size) {
      complete = false;
      break;
    }
    // The header byte is a signed count.
    const int n = static_cast<std::int8_t>(in[pos++]);  // NOLINT(bugprone-signed-char-misuse)
    if (n >= 0) {
      const std::size_t count = static_cast<std::size_t>(n) + 1;
      if (count <= size - pos && count <= end - out) [[likely]] {
        CopyPacket(dst + out, in + pos, count);
        out += count;
        pos += count;
        continue;
      }
      // The last packet: cut by the data end, or running past the row (consumed, not stored).
      const std::size_t avail = std::min(count, size - pos);
      const std::size_t stored = std::min(avail, end - out);
      std::memcpy(dst + out, in + pos, stored);
      out += stored;
      pos += avail;
      if (avail < count) {
        complete = false;
        break;
      }
    } else if (n != -128) {
      // A header of -128 matches neither branch and is skipped without output.
      if (pos >= size) {
        complete = false;
        break;
      }
      // A repeat packet stands for 1 - n bytes, so -3 gives 4. A run longer than the row is cut
      // and its rest dropped, not carried into the next row.
      const std::size_t count = std::min(static_cast<std::size_t>(1 - n), end - out);
      FillPacket(dst + out, in[pos++], count);
      out += count;
    }
  }
  // Written back on failure too; the row then holds what was decoded, and its remaining bytes are
  // untouched.
  position = pos;
  return complete;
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
    // Breaking into literals costs two bytes for the run and one for a new literal header, so 4 is
    // the shortest run that gains. Shorter ones stay literal: 5 5 5 7 becomes header 3 and the
    // four bytes.
    if (run >= 4) {
      // Literals waiting before the run must go out first to keep the byte order.
      flushLiterals(i);
      // Runs of 4 to 128 give -3 to -127, so the no-op value -128 is never written.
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
