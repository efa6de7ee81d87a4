/*
 * Converts between colour indexes and the variable-width LZW codes of GIF image data. The decoder
 * pulls codes from a bit reader, rebuilds strings by walking prefix links in a table and stops
 * when the output is full, the codes end or a code is impossible. The encoder finds the longest
 * known string through a hash table and hands its code to a bit writer that cuts the bytes into
 * sub-blocks. Both sides must grow the code width at the same code and restart their tables at a
 * clear code, or every later code is misread.
 */
#include "codecs/gif/gif_lzw.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace sw::gif {

namespace {

constexpr int kMaxBits = 12;
constexpr int kTableSize = 1 << kMaxBits;
constexpr int kNoCode = -1;

// Codes least significant bit first from a byte span.
class TCodeReader {
 public:
  explicit TCodeReader(std::span<const std::uint8_t> data) : fData(data) {}

  // False when fewer than width bits are left.
  bool Next(int width, int& code) {
    while (fCount < width) {
      if (fPos >= fData.size()) return false;
      fBits |= std::uint64_t{fData[fPos++]} << fCount;
      fCount += 8;
    }
    // The lowest bits come out first. From the byte 0x8C (10001100) at width 3 the codes are 4 and
    // then 1; the two bits left over wait for the next byte.
    code = static_cast<int>(fBits & ((1u << width) - 1));
    fBits >>= width;
    fCount -= width;
    return true;
  }

 private:
  std::span<const std::uint8_t> fData;
  std::size_t fPos = 0;
  std::uint64_t fBits = 0;
  int fCount = 0;
};

// One string, stored as the code of all but its last pixel plus that last pixel. Keeping first and
// length here saves walking the chain to learn the first pixel or where the string will end.
struct TEntry {
  std::uint16_t prefix;
  std::uint8_t suffix;
  std::uint8_t first;
  std::uint16_t length;
};

}  // namespace

TLZWResult LZWDecode(std::span<const std::uint8_t> data, int minCodeSize,
                     std::span<std::uint8_t> out) {
  const int clear = 1 << minCodeSize;
  // Codes below clear stand for single pixels, clear and end follow them, and new strings start at
  // clear + 2. For minCodeSize 2 these are 0 to 3, 4, 5 and 6.
  const int end = clear + 1;
  std::array<TEntry, kTableSize> table;
  for (int c = 0; c < clear; ++c) {
    table[c] = {0, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c), 1};
  }
  // A string too long for the room left in out is built here, then cut.
  std::array<std::uint8_t, kTableSize> spill;

  TCodeReader reader(data);
  int width = minCodeSize + 1;
  int next = clear + 2;
  int prev = kNoCode;
  const std::int64_t total = static_cast<std::int64_t>(out.size());
  std::int64_t pos = 0;

  // Writes the string of code back to front, since the prefix links run from the last pixel to the
  // first. Its length fixes where the last pixel goes.
  auto emit = [&](int code) {
    const int length = table[code].length;
    const std::int64_t room = total - pos;
    std::uint8_t* dst = room >= length ? out.data() + pos : spill.data();
    for (int i = length - 1; i >= 0; --i) {
      dst[i] = table[code].suffix;
      code = table[code].prefix;
    }
    if (room < length) {
      if (room > 0) std::memcpy(out.data() + pos, spill.data(), static_cast<std::size_t>(room));
      pos = total;
    } else {
      pos += length;
    }
  };

  int code = 0;
  while (pos < total) {
    if (!reader.Next(width, code)) return {pos, TLZWStop::DataEnded};
    if (code == clear) {
      width = minCodeSize + 1;
      next = clear + 2;
      prev = kNoCode;
      continue;
    }
    if (code == end) break;
    if (prev == kNoCode) {
      // The first code after a clear has no predecessor and can only be a single pixel. One beyond
      // that is decoded as index 0 instead of ending the frame.
      if (code >= next) code = 0;
      emit(code);
    } else {
      // A code equal to next is legal, as it names the entry about to be added; anything higher
      // refers to a string that cannot exist yet.
      if (code > next || (code == next && next >= kTableSize)) return {pos, TLZWStop::BadCode};
      if (next < kTableSize) {
        // When code is the entry being built, its string is prev plus prev's own first pixel. With
        // minCodeSize 2, the codes 4, 1, 6 make entry 6 from prev 1, and the output is 1, 1, 1.
        const int head = code == next ? prev : code;
        table[next] = {static_cast<std::uint16_t>(prev), table[head].first, table[prev].first,
                       static_cast<std::uint16_t>(table[prev].length + 1)};
        ++next;
        // Widens as soon as next no longer fits: at minCodeSize 2, filling entry 7 makes next 8
        // and the next code is read with 4 bits. At 12 bits the width stays, and a full table is
        // used unchanged until a clear code.
        if (next >= (1 << width) && width < kMaxBits) ++width;
      }
      emit(code);
    }
    prev = code;
  }
  return {pos, pos >= total ? TLZWStop::Complete : TLZWStop::DataEnded};
}

namespace {

// A prime size above the 4090 strings that can be stored at most, so probing with a fixed step
// reaches every slot and always finds an empty one.
constexpr int kHashSize = 5003;
constexpr int kBlockBytes = 254;

// Packs codes least significant bit first into data sub-blocks.
class TCodeWriter {
 public:
  explicit TCodeWriter(std::vector<std::uint8_t>& out) : fOut(out) {}

  void Put(int code, int width) {
    // Fewer than 8 bits are pending on entry and a code has at most 12, so the 32-bit buffer
    // cannot overflow.
    fBits |= static_cast<std::uint32_t>(code) << fCount;
    fCount += width;
    while (fCount >= 8) {
      PutByte(static_cast<std::uint8_t>(fBits));
      fBits >>= 8;
      fCount -= 8;
    }
  }

  // Pads the last partial byte with zero bits, writes the unfinished sub-block and then the
  // zero-length block. Without this call the buffered tail would be lost.
  void Finish() {
    if (fCount > 0) PutByte(static_cast<std::uint8_t>(fBits));
    fBits = 0;
    fCount = 0;
    Flush();
    fOut.push_back(0);
  }

 private:
  void PutByte(std::uint8_t b) {
    fBlock[fFill++] = b;
    if (fFill == kBlockBytes) Flush();
  }
  void Flush() {
    if (fFill == 0) return;
    fOut.push_back(static_cast<std::uint8_t>(fFill));
    fOut.insert(fOut.end(), fBlock.begin(), fBlock.begin() + fFill);
    fFill = 0;
  }

  std::vector<std::uint8_t>& fOut;
  std::array<std::uint8_t, kBlockBytes> fBlock{};
  int fFill = 0;
  std::uint32_t fBits = 0;
  int fCount = 0;
};

}  // namespace

void LZWEncode(std::span<const std::uint8_t> indexes, int bits, std::vector<std::uint8_t>& out) {
  const int codeSize = std::max(bits, 2);
  out.push_back(static_cast<std::uint8_t>(codeSize));
  const int clear = 1 << codeSize;
  const int end = clear + 1;
  TCodeWriter writer(out);
  int width = codeSize + 1;
  int free = clear + 2;
  // At 12 bits the limit is 4096, which free never exceeds, so the width cannot reach 13.
  auto maxCode = [&] { return width == kMaxBits ? kTableSize : (1 << width) - 1; };

  // Key (pixel << 12) + prefix, or -1 for an empty slot; value the code of that string.
  std::vector<std::int32_t> keys(kHashSize, -1);
  std::vector<std::uint16_t> codes(kHashSize, 0);
  auto reset = [&] {
    std::fill(keys.begin(), keys.end(), -1);
    free = clear + 2;
    width = codeSize + 1;
  };

  // The width grows once a code is written while the next free code is past what the width
  // holds; the decoder adds that entry one code later and grows at the same point.
  auto output = [&](int code) {
    writer.Put(code, width);
    if (free > maxCode()) ++width;
  };
  writer.Put(clear, width);
  if (indexes.empty()) {
    writer.Put(end, width);
    writer.Finish();
    return;
  }
  const int mask = clear - 1;
  int prefix = indexes[0] & mask;
  for (std::size_t i = 1; i < indexes.size(); ++i) {
    const int pixel = indexes[i] & mask;
    // A prefix is below 4096, so pixel and prefix never overlap in the key. Pixel 3 after prefix 6
    // gives key 12294 and first slot 54; a collision there steps back by 4949 and wraps to slot
    // 108.
    const std::int32_t key = (pixel << kMaxBits) + prefix;
    int slot = (pixel << 4) ^ prefix;
    const int step = slot == 0 ? 1 : kHashSize - slot;
    bool found = false;
    while (keys[slot] != -1) {
      if (keys[slot] == key) {
        prefix = codes[slot];
        found = true;
        break;
      }
      slot -= step;
      if (slot < 0) slot += kHashSize;
    }
    if (found) continue;
    output(prefix);
    if (free < kTableSize) {
      keys[slot] = key;
      codes[slot] = static_cast<std::uint16_t>(free++);
    } else {
      // With all codes used, the clear code goes out at the current width before reset narrows it,
      // because the decoder is still reading at that width.
      writer.Put(clear, width);
      reset();
    }
    prefix = pixel;
  }
  // The string still being matched when the input ends has not been written yet.
  output(prefix);
  writer.Put(end, width);
  writer.Finish();
}

}  // namespace sw::gif
