#pragma once
// Deflate (zlib) coding of TIFF strips, compression 8 and 32946.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imageio/io_status.h"

namespace sw {

// Inflates straight into the rows asked for, so a strip never expands past what its rows
// need, whatever its data claim.
class TTIFFInflater {
 public:
  explicit TTIFFInflater(std::span<const std::uint8_t> data);
  ~TTIFFInflater();
  TTIFFInflater(const TTIFFInflater&) = delete;
  TTIFFInflater& operator=(const TTIFFInflater&) = delete;

  // Fills out; false on a zlib error (iosInvalid) or when the stream ends first (iosTruncated).
  bool Read(std::span<std::uint8_t> out);
  std::size_t Produced() const { return fProduced; }
  const TSWIOError& Error() const { return fError; }

 private:
  struct TState;
  std::unique_ptr<TState> fState;
  std::size_t fProduced = 0;
  TSWIOError fError;
};

class TTIFFDeflater {
 public:
  // level: 0 fastest, 1 default, 2 maximum.
  TTIFFDeflater(int level, std::vector<std::uint8_t>& out);
  ~TTIFFDeflater();
  TTIFFDeflater(const TTIFFDeflater&) = delete;
  TTIFFDeflater& operator=(const TTIFFDeflater&) = delete;

  void Add(std::span<const std::uint8_t> bytes);
  void Finish();

 private:
  void Run(int flush);
  struct TState;
  std::unique_ptr<TState> fState;
  std::vector<std::uint8_t>& fOut;
  bool fFinished = false;
};

}  // namespace sw
