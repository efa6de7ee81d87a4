#pragma once
// A read-only view of a byte range of another stream: position 0 is the range's first byte and
// the size is the range's length. A codec handed an image embedded in a larger stream sees only
// that image.

#include <cstdint>

#include "platform/stream.h"

namespace sw {

class TStreamWindow : public TStream {
 public:
  // The range is clipped to the base stream's size.
  TStreamWindow(TStream& base, std::int64_t start, std::int64_t length);

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return fLength; }
  void SetSize(std::int64_t) override { throw EStreamError("Stream is read only"); }

 private:
  TStream& fBase;
  std::int64_t fStart;
  std::int64_t fLength;
  std::int64_t fPos = 0;
};

}  // namespace sw
