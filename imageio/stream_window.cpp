/*
 * Clips the range once at construction, then keeps its own position and moves the base stream
 * before reading from it, so others may move the base in between.
 */
#include "imageio/stream_window.h"

#include <algorithm>

namespace sw {

TStreamWindow::TStreamWindow(TStream& base, std::int64_t start, std::int64_t length) : fBase(base) {
  const std::int64_t size = base.Size();
  fStart = std::clamp<std::int64_t>(start, 0, size);
  fLength = std::clamp<std::int64_t>(length, 0, size - fStart);
}

std::int64_t TStreamWindow::Read(void* buffer, std::int64_t count) {
  const std::int64_t n = std::min(count, std::max<std::int64_t>(0, fLength - fPos));
  if (n == 0) return 0;
  fBase.SetPosition(fStart + fPos);
  const std::int64_t got = fBase.Read(buffer, n);
  if (got > 0) fPos += got;
  return std::max<std::int64_t>(got, 0);
}

std::int64_t TStreamWindow::Seek(std::int64_t offset, TSeekOrigin origin) {
  const std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? fPos : fLength;
  // There is no upper limit: a position past the end is kept, and Read answers 0 there.
  fPos = std::max<std::int64_t>(0, base + offset);
  return fPos;
}

}  // namespace sw
