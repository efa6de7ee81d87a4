#pragma once
// The entries of a little-endian classic TIFF directory being written. Values that do not fit
// in an entry are appended to the stream as the tag is added, each at an even offset; the
// directory itself is written last. Offsets count from the header's position (base). Classic
// TIFF addresses 4 GiB: a value or directory that would lie past it fails the write with the
// reason instead of producing a corrupt file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imageio/progress.h"
#include "imageio/tiff_ifd.h"
#include "platform/stream.h"

namespace sw {

// One entry: tag, type, count and the value field (the value itself, or its offset).
struct TTIFFOutTag {
  std::uint16_t IdTag = 0;
  std::uint16_t DataType = 0;
  std::uint32_t DataNum = 0;
  std::uint8_t DataPos[4] = {};
};

class TSWTIFFIFDWriter {
 public:
  TSWTIFFIFDWriter(TStream& stream, std::int64_t base, TProgressRec& progress)
      : fStream(stream), fBase(base), fProgress(progress) {}

  // Appends bytes at the stream's end, at an even offset; answers that offset (from the base),
  // or empty after a failed write or past 4 GiB.
  std::optional<std::uint32_t> Append(std::span<const std::uint8_t> bytes);

  // An entry whose value field is given as it is.
  void AddTag(std::uint16_t IdTag, std::uint16_t DataType, std::uint32_t DataPos,
              std::uint32_t DataNum);
  // Any values, in little-endian order: inline when they fit in four bytes, else appended.
  void WriteValues(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                   std::span<const std::uint8_t> bytes);
  void WriteSingleLong(std::uint16_t tag, std::uint32_t value);
  void WriteSingleShort(std::uint16_t tag, std::uint16_t value);
  void WriteSingleByte(std::uint16_t tag, std::uint8_t value);
  void WriteSingleUndefined(std::uint16_t tag, std::uint8_t value);
  void WriteSingleRational(std::uint16_t tag, double value);
  void WriteMultiRational(std::uint16_t tag, std::span<const double> values);
  void WriteMultiShort(std::uint16_t tag, std::span<const std::uint16_t> values);
  // LONG values: a single value inline, several appended.
  void WriteMultiLongEx(std::uint16_t tag, std::span<const std::uint32_t> values);
  // ASCII with its terminating zero.
  void WriteString(std::uint16_t tag, const std::string& text);
  void WriteArrayOfByte(std::uint16_t tag, std::uint16_t type, std::span<const std::uint8_t> bytes);

  // Sorts the entries by tag number, the order a directory needs.
  void ReorderTags();
  int GetCount() const { return static_cast<int>(fTags.size()); }
  const TTIFFOutTag& GetTag(int index) const { return fTags[static_cast<std::size_t>(index)]; }
  bool HasTag(std::uint16_t tag) const;
  void RemoveTag(std::uint16_t tag);

  // Writes the directory (sorted) at an even offset at the end of the stream, with next as
  // its next-directory offset; answers its offset, empty on failure.
  std::optional<std::uint32_t> WriteIFD(std::uint32_t next);

  bool Failed() const { return fFailed || IsAborting(fProgress); }

 private:
  bool Fail(TSWIOStatus status, const std::string& message);

  TStream& fStream;
  std::int64_t fBase;
  TProgressRec& fProgress;
  std::vector<TTIFFOutTag> fTags;
  bool fFailed = false;
};

// Little-endian byte helpers for building values.
void PutLE16(std::vector<std::uint8_t>& out, std::uint16_t v);
void PutLE32(std::vector<std::uint8_t>& out, std::uint32_t v);

}  // namespace sw
