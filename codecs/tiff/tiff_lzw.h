#pragma once
// The LZW coder of TIFF strips: codes of 9 to 12 bits packed most significant bit first, clear
// code 256, end code 257, and the code width growing one code early (at table index 511, 1023
// and 2047). Old-style strips (least significant bit first, no early change) go through the GIF
// decoder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "imageio/io_status.h"

namespace sw {

// Whether a strip is in the old LZW bit order: a zero byte, then a byte with bit 0 set.
bool IsOldStyleLZW(std::span<const std::uint8_t> data);

// Streaming decoder: each Decode call continues where the last one stopped, so the table, the
// code width, the previous code and a string cut at a row boundary carry over.
class TTIFFLZWDecoder {
 public:
  explicit TTIFFLZWDecoder(std::span<const std::uint8_t> data);

  // Fills out; false when the codes ended (end code or data end: iosTruncated) or broke the
  // rules (iosInvalid) first. The bytes before the stop are in out, the count in Produced().
  bool Decode(std::span<std::uint8_t> out);
  std::size_t Produced() const { return fProduced; }
  const TSWIOError& Error() const { return fError; }

 private:
  void ResetTable();
  bool Fail(TSWIOStatus status, const char* message);

  std::span<const std::uint8_t> fData;
  std::size_t fPos = 0;
  std::uint64_t fBits = 0;  // pending bits, the next one at bit 63
  int fCount = 0;
  int fWidth = 9;
  int fNext = 258;
  int fPrev = -1;
  bool fEnded = false;
  std::size_t fProduced = 0;
  TSWIOError fError;
  // The 256 single bytes, then the output since the last clear code: every table string is a
  // stretch of it, so a code is one copy. Bytes from fHistRead on are not yet handed out.
  struct TEntry {
    std::uint32_t Offset;
    std::uint32_t Length;
  };
  std::array<TEntry, 4096> fTable{};
  std::vector<std::uint8_t> fHist;
  std::size_t fHistLen = 0, fHistRead = 0;
  std::size_t fPrevOut = 0, fPrevLen = 0;
};

// Decodes a whole strip (either bit order) into out; false as TTIFFLZWDecoder::Decode.
bool TIFFLZWDecode(std::span<const std::uint8_t> data, std::span<std::uint8_t> out,
                   TSWIOError& error);

// The encoder's state lives for one strip: it begins with a clear code and Finish writes the
// last code and the end code.
class TTIFFLZWEncoder {
 public:
  explicit TTIFFLZWEncoder(std::vector<std::uint8_t>& out);
  void Add(std::span<const std::uint8_t> bytes);
  void Finish();

 private:
  // Entries pack (byte << 12 | prefix) << 12 | code; the table is at most a quarter full, so a
  // probe for a string not in it ends after one or two slots.
  static constexpr std::size_t kHashSize = 16384;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  void Put(int code);
  void FlushBuffer();
  void ClearTable();
  void CodeAdded();

  std::vector<std::uint8_t>& fOut;
  std::uint64_t fBits = 0;
  int fCount = 0;
  int fWidth = 9;
  int fFree = 258;
  int fPrefix = -1;
  bool fFinished = false;
  std::array<std::uint8_t, 4096> fBuf;
  std::size_t fBufLen = 0;
  std::array<std::uint32_t, kHashSize> fSlots;
  // The slots in use, so that a clear empties only those.
  std::array<std::uint16_t, 4096> fUsed;
  std::size_t fUsedCount = 0;
};

// One call per strip: the strip's bytes appended to out.
void TIFFLZWEncode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

}  // namespace sw
