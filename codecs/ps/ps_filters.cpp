#include "codecs/ps/ps_filters.h"

#include <cstring>

namespace sw::ps {

namespace {

constexpr int kLineLimit = 74;
const char kLineBreak[] = "\r\n";

}  // namespace

// The most characters one group adds: five digits and a line break.
constexpr std::size_t kGroupRoom = 5 + 2;

void TASCII85Encoder::Put(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* in = bytes.data();
  const std::uint8_t* const end = in + bytes.size();
  const std::size_t start = fOut.size();
  fOut.resize(start + (bytes.size() / 4 + 1) * kGroupRoom);
  char* p = fOut.data() + start;
  while (fFill > 0 && in < end) {
    fGroup = fGroup << 8 | *in++;
    if (++fFill == 4) {
      p = EmitGroup(p, fGroup, 4);
      fGroup = 0;
      fFill = 0;
    }
  }
  for (; end - in >= 4; in += 4) {
    const std::uint32_t v =
        std::uint32_t{in[0]} << 24 | std::uint32_t{in[1]} << 16 | std::uint32_t{in[2]} << 8 | in[3];
    p = EmitGroup(p, v, 4);
  }
  for (; in < end; ++in, ++fFill) fGroup = fGroup << 8 | *in;
  fOut.resize(static_cast<std::size_t>(p - fOut.data()));
}

// Two base-85 digits of each value below 85 * 85.
struct TDigitPairs {
  char Pair[85 * 85][2];
  TDigitPairs() {
    for (int v = 0; v < 85 * 85; ++v) {
      Pair[v][0] = static_cast<char>('!' + v / 85);
      Pair[v][1] = static_cast<char>('!' + v % 85);
    }
  }
};
const TDigitPairs kDigitPairs;

char* TASCII85Encoder::EmitGroup(char* p, std::uint32_t value, int bytes) {
  if (bytes == 4 && value == 0) {
    *p++ = 'z';
    ++fLine;
  } else {
    // value = d0 85^4 + (d1 85 + d2) 85^2 + (d3 85 + d4)
    const std::uint32_t high = value / (85 * 85);
    const char* low = kDigitPairs.Pair[value - high * (85 * 85)];
    const std::uint32_t d0 = high / (85 * 85);
    const char* mid = kDigitPairs.Pair[high - d0 * (85 * 85)];
    p[0] = static_cast<char>('!' + d0);
    p[1] = mid[0];
    p[2] = mid[1];
    p[3] = low[0];
    p[4] = low[1];
    // A last group of k bytes keeps its first k + 1 digits.
    p += bytes + 1;
    fLine += bytes + 1;
  }
  if (fLine > kLineLimit) {
    *p++ = '\r';
    *p++ = '\n';
    fLine = 0;
  }
  return p;
}

void TASCII85Encoder::Finish() {
  const std::size_t start = fOut.size();
  fOut.resize(start + kGroupRoom);
  char* p = fOut.data() + start;
  if (fFill > 0) {
    // The missing bytes count as zeros; only the first k + 1 digits are written.
    p = EmitGroup(p, fGroup << (8 * (4 - fFill)), fFill);
    fGroup = 0;
    fFill = 0;
  }
  fOut.resize(static_cast<std::size_t>(p - fOut.data()));
  fOut += "~>";
  fOut += kLineBreak;
  fLine = 0;
}

// Take for every byte, with the run extended and the stretch filled in tight loops.
void TRunLengthEncoder::Put(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  while (p < end) {
    if (fRunLen > 0) {
      while (p < end && *p == fRunByte && fRunLen < 128) {
        ++fRunLen;
        ++p;
      }
      if (p == end) return;
    }
    Take(*p++);
    if (fRunLen > 0) continue;
    int len = fLiteralLen;
    // Eight bytes at a time while none equals the byte before it (p[-1] is the stretch's last).
    while (end - p >= 8 && len <= 120) {
      std::uint64_t before, here;
      std::memcpy(&before, p - 1, 8);
      std::memcpy(&here, p, 8);
      const std::uint64_t x = before ^ here;
      if (((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) != 0) break;
      std::memcpy(fLiteral + len, p, 8);
      len += 8;
      p += 8;
    }
    while (p < end && len < 128 && *p != fLiteral[len - 1]) fLiteral[len++] = *p++;
    fLiteralLen = len;
  }
}

void TRunLengthEncoder::Take(std::uint8_t b) {
  if (fRunLen > 0) {
    if (b == fRunByte && fRunLen < 128) {
      ++fRunLen;
      return;
    }
    EmitRun();
  }
  if (fLiteralLen > 0 && fLiteral[fLiteralLen - 1] == b) {
    EmitLiteral(fLiteralLen - 1);
    fRunByte = b;
    fRunLen = 2;
    return;
  }
  // A full stretch is written only when the next byte shows that it does not start a run.
  if (fLiteralLen == 128) EmitLiteral(128);
  fLiteral[fLiteralLen++] = b;
}

void TRunLengthEncoder::Flush() {
  fOut.Put({fBuffer, fBuffered});
  fBuffered = 0;
}

void TRunLengthEncoder::EmitLiteral(int count) {
  if (count > 0) {
    if (fBuffered + 129 > sizeof fBuffer) Flush();
    fBuffer[fBuffered++] = static_cast<std::uint8_t>(count - 1);
    std::memcpy(fBuffer + fBuffered, fLiteral, static_cast<std::size_t>(count));
    fBuffered += static_cast<std::size_t>(count);
  }
  fLiteralLen = 0;
}

void TRunLengthEncoder::EmitRun() {
  if (fBuffered + 2 > sizeof fBuffer) Flush();
  fBuffer[fBuffered++] = static_cast<std::uint8_t>(257 - fRunLen);
  fBuffer[fBuffered++] = fRunByte;
  fRunLen = 0;
}

void TRunLengthEncoder::Finish() {
  if (fRunLen > 0) EmitRun();
  EmitLiteral(fLiteralLen);
  if (fBuffered + 1 > sizeof fBuffer) Flush();
  fBuffer[fBuffered++] = 128;
  Flush();
}

}  // namespace sw::ps
