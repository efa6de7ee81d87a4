#pragma once
// The two encodings under PostScript image data: RunLengthDecode's run-length form and
// ASCII85Decode's base-85 text. Both stream: bytes go in piece by piece and the output is the
// same as that of the whole input encoded at once, so that no page is held twice in memory.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace sw::ps {

class TByteSink {
 public:
  virtual ~TByteSink() = default;
  virtual void Put(std::span<const std::uint8_t> bytes) = 0;
};

// Appends to a string.
class TStringSink final : public TByteSink {
 public:
  explicit TStringSink(std::string& out) : fOut(out) {}
  void Put(std::span<const std::uint8_t> bytes) override {
    fOut.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

 private:
  std::string& fOut;
};

// Groups of 4 bytes become 5 characters from '!' (four zero bytes "z"), a last group of k bytes
// k + 1 characters; a line break (CR LF) follows a group once more than 74 characters stand on
// the line. Finish ends the piece with "~>" and a line break.
class TASCII85Encoder final : public TByteSink {
 public:
  explicit TASCII85Encoder(std::string& out) : fOut(out) {}
  void Put(std::span<const std::uint8_t> bytes) override;
  void Finish();

 private:
  // Writes at p, which has room for the group and a line break; answers the new end.
  char* EmitGroup(char* p, std::uint32_t value, int bytes);

  std::string& fOut;
  std::uint32_t fGroup = 0;
  int fFill = 0;
  int fLine = 0;
};

// Runs of 2 to 128 equal bytes become (257 - count, byte), other stretches of 1 to 128 bytes
// (count - 1, bytes); a stretch ends where two equal bytes begin. Finish writes the end byte
// 128 and finishes nothing else.
class TRunLengthEncoder final : public TByteSink {
 public:
  explicit TRunLengthEncoder(TByteSink& out) : fOut(out) {}
  void Put(std::span<const std::uint8_t> bytes) override;
  void Finish();

 private:
  void Take(std::uint8_t b);
  void EmitLiteral(int count);
  void EmitRun();
  void Flush();

  TByteSink& fOut;
  // The coded bytes go to fOut in blocks, not a call per run.
  std::uint8_t fBuffer[4096];
  std::size_t fBuffered = 0;
  std::uint8_t fLiteral[128];
  int fLiteralLen = 0;
  std::uint8_t fRunByte = 0;
  int fRunLen = 0;
};

}  // namespace sw::ps
