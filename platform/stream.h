#pragma once
// Byte streams: the abstract TStream that codecs read and write, a file stream and a memory
// stream. Offsets and sizes are 64-bit.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sw {

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads up to count bytes; answers how many were read (0 at the end).
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Writes up to count bytes; answers how many were written (fewer on a full disk).
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Moves the position and answers the new one; a position before 0 is clamped to 0.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual std::int64_t Size();
  virtual void SetSize(std::int64_t size) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t pos) { Seek(pos, soBeginning); }
  std::int64_t Remaining() { return Size() - Position(); }

  // Exact reads and writes: a short transfer raises EStreamError.
  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);
  // Copies count bytes (0 = from the position to the end) from source; answers the count.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

enum TFileMode {
  fmOpenRead,       // existing file, read only
  fmOpenReadWrite,  // existing file, read and write
  fmCreate,         // created or truncated, read and write
};

class TFileStream : public TStream {
 public:
  // Raises EStreamError "Cannot open file \"%s\"..." when the file cannot be opened.
  TFileStream(const std::string& fileName, TFileMode mode);
  // Takes over an open descriptor (closed with the stream); fileName is for messages only.
  TFileStream(int fd, std::string fileName) : fFileName(std::move(fileName)), fFd(fd) {}
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override;
  void SetSize(std::int64_t size) override;

  const std::string& FileName() const { return fFileName; }
  int Handle() const { return fFd; }

 private:
  std::string fFileName;
  int fFd = -1;
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<std::uint8_t> bytes) : fData(std::move(bytes)) {}

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(fData.size()); }
  void SetSize(std::int64_t size) override;

  void Clear();
  std::uint8_t* Memory() { return fData.data(); }
  const std::vector<std::uint8_t>& Bytes() const { return fData; }
  std::vector<std::uint8_t> TakeBytes();
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);
  void LoadFromStream(TStream& source);

 private:
  std::vector<std::uint8_t> fData;
  std::int64_t fPos = 0;
};

// A read-only view over bytes owned elsewhere (no copy).
class TSpanStream : public TStream {
 public:
  explicit TSpanStream(std::span<const std::uint8_t> bytes) : fBytes(bytes) {}
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(fBytes.size()); }
  void SetSize(std::int64_t) override { throw EStreamError("Stream is read only"); }

 private:
  std::span<const std::uint8_t> fBytes;
  std::int64_t fPos = 0;
};

}  // namespace sw
