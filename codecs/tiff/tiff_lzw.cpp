#include "codecs/tiff/tiff_lzw.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/gif/gif_lzw.h"

namespace sw {

namespace {

constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kFirstFree = 258;
constexpr int kTableSize = 4096;
constexpr std::size_t kSingles = 256;

}  // namespace

bool IsOldStyleLZW(std::span<const std::uint8_t> data) {
  return data.size() >= 2 && data[0] == 0 && (data[1] & 1) != 0;
}

TTIFFLZWDecoder::TTIFFLZWDecoder(std::span<const std::uint8_t> data) : fData(data) {
  // The single-byte strings sit at the start of the history, so every code is one copy.
  fHist.resize(65536);
  for (int c = 0; c < 256; ++c) {
    fHist[c] = static_cast<std::uint8_t>(c);
    fTable[c] = {static_cast<std::uint32_t>(c), 1};
  }
  fHistLen = fHistRead = kSingles;
  ResetTable();
}

void TTIFFLZWDecoder::ResetTable() {
  fWidth = 9;
  fNext = kFirstFree;
  fPrev = -1;
}

bool TTIFFLZWDecoder::Fail(TSWIOStatus status, const char* message) {
  if (!fError.Failed()) fError = {status, message};
  fEnded = true;
  return false;
}

namespace {

std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

// Copies a table string to the end of the history. Chunks of 16 (or 8) bytes may run past the
// string's end, into the slack; they read only bytes already written, because a chunk starts
// at least its own size after its source.
inline void CopyString(std::uint8_t* h, std::size_t to, std::size_t from, std::size_t length) {
  std::uint8_t* d = h + to;
  const std::uint8_t* src = h + from;
  const std::size_t distance = to - from;
  if (distance >= 16) {
    std::memcpy(d, src, 16);
    for (std::size_t i = 16; i < length; i += 16) std::memcpy(d + i, src + i, 16);
  } else if (distance >= 8) {
    for (std::size_t i = 0; i < length; i += 8) std::memcpy(d + i, src + i, 8);
  } else {
    for (std::size_t i = 0; i < length; ++i) d[i] = src[i];
  }
}

}  // namespace

bool TTIFFLZWDecoder::Decode(std::span<std::uint8_t> out) {
  // A string is at most one byte longer per table entry, and copies may write 16 bytes past it.
  constexpr std::size_t kLongestString = kTableSize, kSlack = 16;
  std::uint8_t* dst = out.data();
  const std::size_t want = out.size();
  std::size_t done = 0;
  fProduced = 0;
  std::uint64_t bits = fBits;
  int count = fCount;
  int width = fWidth;
  int next = fNext;
  int prev = fPrev;
  std::size_t pos = fPos;
  std::size_t histLen = fHistLen;
  std::size_t prevOut = fPrevOut, prevLen = fPrevLen;
  const std::uint8_t* data = fData.data();
  const std::size_t size = fData.size();
  TEntry* table = fTable.data();
  // The next table index at which the width grows (511, 1023, 2047), or never.
  int grow = width < 10 ? 511 : width < 11 ? 1023 : width < 12 ? 2047 : kTableSize + 1;
  const char* failure = nullptr;
  TSWIOStatus status = iosOk;
  for (;;) {
    const std::size_t pending = histLen - fHistRead;
    if (pending > 0) {
      const std::size_t n = std::min(pending, want - done);
      std::memcpy(dst + done, fHist.data() + fHistRead, n);
      fHistRead += n;
      done += n;
    }
    if (done == want || fEnded) break;
    // Decode codes until the request is covered; the history has room for all of them.
    std::size_t goal = want - done;
    std::size_t start = histLen;
    const std::size_t need = start + goal + kLongestString + kSlack;
    if (fHist.size() < need) fHist.resize(std::max(fHist.size() * 2, need));
    std::uint8_t* h = fHist.data();
    while (histLen - start < goal) {
      if (count < width) {
        if (pos + 8 <= size) {
          // Whole bytes up to 56..63 pending bits; what lands below them is the stream's next
          // bits in their place, so the next load sets them again to the same values.
          bits |= LoadBigEndian64(data + pos) >> count;
          pos += static_cast<std::size_t>(63 - count) >> 3;
          count |= 56;
        } else {
          while (count <= 56 && pos < size) {
            bits |= std::uint64_t{data[pos++]} << (56 - count);
            count += 8;
          }
          if (count < width) {
            status = iosTruncated;
            failure = "the LZW data end before the strip's rows";
            break;
          }
        }
      }
      const int code = static_cast<int>(bits >> (64 - width));
      bits <<= width;
      count -= width;
      if ((code & ~1) == kClear) [[unlikely]] {
        if (code == kEnd) {
          status = iosTruncated;
          failure = "the LZW data end before the strip's rows";
          break;
        }
        width = 9;
        next = kFirstFree;
        grow = 511;
        prev = -1;
        // The table is gone: only the bytes not yet handed out stay, after the singles.
        const std::size_t keep = histLen - fHistRead;
        if (keep > 0) std::memmove(h + kSingles, h + fHistRead, keep);
        goal -= std::min(goal, histLen - start);
        histLen = kSingles + keep;
        fHistRead = kSingles;
        start = histLen;
        continue;
      }
      std::size_t from, length;
      if (code < next) [[likely]] {
        from = table[code].Offset;
        length = table[code].Length;
      } else {
        if (code > next || prev < 0) {
          status = iosInvalid;
          failure = "an LZW code past the string table";
          break;
        }
        from = prevOut;  // the string being defined: the previous one and its first byte
        length = prevLen + 1;
      }
      if (prev >= 0) [[likely]] {
        if (next >= kTableSize) {
          status = iosInvalid;
          failure = "the LZW string table overflows";
          break;
        }
        table[next] = {static_cast<std::uint32_t>(prevOut),
                       static_cast<std::uint32_t>(prevLen + 1)};
        if (++next == grow) {
          ++width;
          grow = width < 12 ? 2 * grow + 1 : kTableSize + 1;
        }
      }
      CopyString(h, histLen, from, length);
      prev = code;
      prevOut = histLen;
      prevLen = length;
      histLen += length;
    }
    if (failure) {
      fEnded = true;
      if (histLen == fHistRead) break;
    }
  }
  fBits = bits;
  fCount = count;
  fWidth = width;
  fNext = next;
  fPrev = prev;
  fPos = pos;
  fHistLen = histLen;
  fPrevOut = prevOut;
  fPrevLen = prevLen;
  if (failure) Fail(status, failure);
  fProduced = done;
  return done == want;
}

bool TIFFLZWDecode(std::span<const std::uint8_t> data, std::span<std::uint8_t> out,
                   TSWIOError& error) {
  error.Clear();
  if (IsOldStyleLZW(data)) {
    const gif::TLZWResult result = gif::LZWDecode(data, 8, out);
    if (result.Pixels >= static_cast<std::int64_t>(out.size())) return true;
    if (result.Stop == gif::TLZWStop::BadCode) {
      error = {iosInvalid, "an LZW code past the string table"};
    } else {
      error = {iosTruncated, "the LZW data end before the strip's rows"};
    }
    return false;
  }
  TTIFFLZWDecoder decoder(data);
  if (decoder.Decode(out)) return true;
  error = decoder.Error();
  return false;
}

TTIFFLZWEncoder::TTIFFLZWEncoder(std::vector<std::uint8_t>& out) : fOut(out) {
  fSlots.fill(kEmpty);
  Put(kClear);
}

// Codes gather four bytes at a time in a buffer of our own; the vector grows once per buffer.
void TTIFFLZWEncoder::Put(int code) {
  fBits |= static_cast<std::uint64_t>(code) << (64 - fWidth - fCount);
  fCount += fWidth;
  if (fCount < 32) return;
  if (fBufLen + 4 > fBuf.size()) FlushBuffer();
  std::uint32_t word = static_cast<std::uint32_t>(fBits >> 32);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
  std::memcpy(fBuf.data() + fBufLen, &word, 4);
  fBufLen += 4;
  fBits <<= 32;
  fCount -= 32;
}

void TTIFFLZWEncoder::FlushBuffer() {
  fOut.insert(fOut.end(), fBuf.begin(), fBuf.begin() + static_cast<std::ptrdiff_t>(fBufLen));
  fBufLen = 0;
}

void TTIFFLZWEncoder::ClearTable() {
  for (std::size_t i = 0; i < fUsedCount; ++i) fSlots[fUsed[i]] = kEmpty;
  fUsedCount = 0;
  fFree = kFirstFree;
}

// The decoder adds the entry of a code when it reads the next one, so it grows the width at
// free index 2^width - 1 where the encoder, one entry ahead, is at 2^width.
void TTIFFLZWEncoder::CodeAdded() {
  ++fFree;
  if (fFree == kTableSize - 2) {
    Put(kClear);
    ClearTable();
    fWidth = 9;
  } else if (fFree > (1 << fWidth) - 1 && fWidth < 12) {
    ++fWidth;
  }
}

void TTIFFLZWEncoder::Add(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || fFinished) return;
  std::size_t i = 0;
  int prefix = fPrefix;
  if (prefix < 0) prefix = bytes[i++];
  constexpr std::size_t mask = kHashSize - 1;
  for (; i < bytes.size(); ++i) {
    const std::uint32_t key = (std::uint32_t{bytes[i]} << 12) | static_cast<std::uint32_t>(prefix);
    std::size_t slot = (key * 2654435761u) >> 18 & mask;
    std::uint32_t entry;
    while ((entry = fSlots[slot]) != kEmpty && entry >> 12 != key) slot = (slot + 1) & mask;
    if (entry != kEmpty) {
      prefix = static_cast<int>(entry & 0xFFF);
      continue;
    }
    Put(prefix);
    fSlots[slot] = key << 12 | static_cast<std::uint32_t>(fFree);
    fUsed[fUsedCount++] = static_cast<std::uint16_t>(slot);
    CodeAdded();
    prefix = bytes[i];
  }
  fPrefix = prefix;
}

void TTIFFLZWEncoder::Finish() {
  if (fFinished) return;
  fFinished = true;
  if (fPrefix >= 0) {
    Put(fPrefix);
    CodeAdded();
  }
  Put(kEnd);
  FlushBuffer();
  for (; fCount > 0; fCount -= 8) {
    fOut.push_back(static_cast<std::uint8_t>(fBits >> 56));
    fBits <<= 8;
  }
  fBits = 0;
  fCount = 0;
}

void TIFFLZWEncode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
  TTIFFLZWEncoder encoder(out);
  encoder.Add(data);
  encoder.Finish();
}

}  // namespace sw
