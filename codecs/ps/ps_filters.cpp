#include "codecs/ps/ps_filters.h"

namespace sw::ps {

namespace {

constexpr int kLineLimit = 74;
const char kLineBreak[] = "\r\n";

}  // namespace

void TASCII85Encoder::Put(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) {
    fGroup = fGroup << 8 | b;
    if (++fFill == 4) {
      EmitGroup(fGroup, 4);
      fGroup = 0;
      fFill = 0;
    }
  }
}

void TASCII85Encoder::EmitGroup(std::uint32_t value, int bytes) {
  if (bytes == 4 && value == 0) {
    fOut += 'z';
    ++fLine;
  } else {
    char digits[5];
    for (int i = 4; i >= 0; --i) {
      digits[i] = static_cast<char>('!' + value % 85);
      value /= 85;
    }
    fOut.append(digits, static_cast<std::size_t>(bytes + 1));
    fLine += bytes + 1;
  }
  if (fLine > kLineLimit) {
    fOut += kLineBreak;
    fLine = 0;
  }
}

void TASCII85Encoder::Finish() {
  if (fFill > 0) {
    // The missing bytes count as zeros; only the first k + 1 digits are written.
    EmitGroup(fGroup << (8 * (4 - fFill)), fFill);
    fGroup = 0;
    fFill = 0;
  }
  fOut += "~>";
  fOut += kLineBreak;
  fLine = 0;
}

void TRunLengthEncoder::Put(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) Take(b);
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

void TRunLengthEncoder::EmitLiteral(int count) {
  if (count > 0) {
    std::uint8_t head = static_cast<std::uint8_t>(count - 1);
    fOut.Put({&head, 1});
    fOut.Put({fLiteral, static_cast<std::size_t>(count)});
  }
  fLiteralLen = 0;
}

void TRunLengthEncoder::EmitRun() {
  const std::uint8_t pair[2] = {static_cast<std::uint8_t>(257 - fRunLen), fRunByte};
  fOut.Put(pair);
  fRunLen = 0;
}

void TRunLengthEncoder::Finish() {
  if (fRunLen > 0) EmitRun();
  EmitLiteral(fLiteralLen);
  const std::uint8_t end = 128;
  fOut.Put({&end, 1});
}

}  // namespace sw::ps
