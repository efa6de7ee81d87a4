#include "codecs/tiff/tiff_lzw.h"

#include <algorithm>
#include <cstring>

#include "codecs/gif/gif_lzw.h"

namespace sw {

namespace {

constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kFirstFree = 258;
constexpr int kTableSize = 4096;

}  // namespace

bool IsOldStyleLZW(std::span<const std::uint8_t> data) {
  return data.size() >= 2 && data[0] == 0 && (data[1] & 1) != 0;
}

TTIFFLZWDecoder::TTIFFLZWDecoder(std::span<const std::uint8_t> data) : fData(data) {
  for (int c = 0; c < 256; ++c) {
    fSuffix[c] = fFirst[c] = static_cast<std::uint8_t>(c);
    fLength[c] = 1;
    fPrefix[c] = 0;
  }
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

bool TTIFFLZWDecoder::ReadCode(int& code) {
  if (fCount < fWidth) {
    while (fCount <= 56 && fPos < fData.size()) {
      fBits |= std::uint64_t{fData[fPos++]} << (56 - fCount);
      fCount += 8;
    }
    if (fCount < fWidth) return false;
  }
  code = static_cast<int>(fBits >> (64 - fWidth));
  fBits <<= fWidth;
  fCount -= fWidth;
  return true;
}

bool TTIFFLZWDecoder::Decode(std::span<std::uint8_t> out) {
  std::uint8_t* dst = out.data();
  std::size_t room = out.size();
  fProduced = 0;
  if (fSpillPos < fSpillEnd) {
    const std::size_t n = std::min<std::size_t>(room, fSpillEnd - fSpillPos);
    std::memcpy(dst, fSpill.data() + fSpillPos, n);
    fSpillPos += static_cast<int>(n);
    dst += n;
    room -= n;
  }
  while (room > 0) {
    if (fEnded) break;
    int code;
    if (!ReadCode(code)) {
      Fail(iosTruncated, "the LZW data end before the strip's rows");
      break;
    }
    if (code == kClear) {
      ResetTable();
      continue;
    }
    if (code == kEnd) {
      Fail(iosTruncated, "the LZW data end before the strip's rows");
      break;
    }
    if (fPrev < 0) {
      if (code > 255) {
        Fail(iosInvalid, "an LZW code past the string table");
        break;
      }
    } else {
      if (code > fNext) {
        Fail(iosInvalid, "an LZW code past the string table");
        break;
      }
      if (fNext >= kTableSize) {
        Fail(iosInvalid, "the LZW string table overflows");
        break;
      }
      const int head = code == fNext ? fPrev : code;
      fPrefix[fNext] = static_cast<std::uint16_t>(fPrev);
      fSuffix[fNext] = fFirst[head];
      fFirst[fNext] = fFirst[fPrev];
      fLength[fNext] = static_cast<std::uint16_t>(fLength[fPrev] + 1);
      ++fNext;
      if (fNext == 511 || fNext == 1023 || fNext == 2047) ++fWidth;
    }
    fPrev = code;
    const int length = fLength[code];
    if (static_cast<std::size_t>(length) <= room) {
      for (int i = length - 1; i > 0; --i) {
        dst[i] = fSuffix[code];
        code = fPrefix[code];
      }
      dst[0] = static_cast<std::uint8_t>(code);
      dst += length;
      room -= length;
    } else {
      for (int i = length - 1; i >= 0; --i) {
        fSpill[i] = fSuffix[code];
        code = fPrefix[code];
      }
      std::memcpy(dst, fSpill.data(), room);
      fSpillPos = static_cast<int>(room);
      fSpillEnd = length;
      dst += room;
      room = 0;
    }
  }
  fProduced = out.size() - room;
  return room == 0;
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
  fKeys.fill(-1);
  Put(kClear);
}

void TTIFFLZWEncoder::Put(int code) {
  fBits |= static_cast<std::uint64_t>(code) << (64 - fWidth - fCount);
  fCount += fWidth;
  while (fCount >= 8) {
    fOut.push_back(static_cast<std::uint8_t>(fBits >> 56));
    fBits <<= 8;
    fCount -= 8;
  }
}

void TTIFFLZWEncoder::ClearTable() {
  fKeys.fill(-1);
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
  for (; i < bytes.size(); ++i) {
    const int c = bytes[i];
    const std::int32_t key = (c << 12) + prefix;
    int slot = (c << 4) ^ prefix;
    const int step = slot == 0 ? 1 : kHashSize - slot;
    bool found = false;
    while (fKeys[slot] != -1) {
      if (fKeys[slot] == key) {
        prefix = fCodes[slot];
        found = true;
        break;
      }
      slot -= step;
      if (slot < 0) slot += kHashSize;
    }
    if (found) continue;
    Put(prefix);
    fKeys[slot] = key;
    fCodes[slot] = static_cast<std::uint16_t>(fFree);
    CodeAdded();
    prefix = c;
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
  if (fCount > 0) fOut.push_back(static_cast<std::uint8_t>(fBits >> 56));
  fBits = 0;
  fCount = 0;
}

void TIFFLZWEncode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
  TTIFFLZWEncoder encoder(out);
  encoder.Add(data);
  encoder.Finish();
}

}  // namespace sw
