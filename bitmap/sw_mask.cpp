/*
 * Stores a one-channel mask as one zero-filled byte vector and answers pixel reads and writes
 * through ScanLine, which turns image rows into the bottom-up storage order. Allocate sets the
 * geometry that the other methods depend on, and Clear returns it to empty. Single-pixel writes
 * leave the cached bounding rectangle and full flag alone, so SyncRect and SyncFull must run after
 * them; Fill sets both itself.
 */
#include "bitmap/sw_mask.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_exception.h"
#include "bitmap/sw_globals.h"
#include "bitmap/sw_messages.h"

namespace sw {

TSWMask::TSWMask(int width, int height, int bitsPerPixel) {
  if (width < 0 || height < 0 || (bitsPerPixel != 1 && bitsPerPixel != 8))
    throw ESWException(msg::InvalidSize);
  Allocate(width, height, bitsPerPixel);
}

bool TSWMask::Allocate(int width, int height, int bitsPerPixel) {
  Clear();
  if (width < 0 || height < 0 || (bitsPerPixel != 1 && bitsPerPixel != 8)) return false;
  fBitsperpixel = bitsPerPixel;
  const std::int64_t rowLen = ComputeRowLen(width, bitsPerPixel);
  const std::int64_t size = rowLen * height;  // both below 2^31 · 2^28: no overflow
  const std::int64_t physical = TotalPhysicalMemory();
  // A physical size of zero or less switches the memory test off, leaving the vector's own
  // exceptions as the limit.
  if (rowLen < 0 || (physical > 0 && size > physical)) return false;
  try {
    fBits.assign(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  fWidth = width;
  fHeight = height;
  fRowLen = rowLen;
  return true;
}

void TSWMask::Clear() {
  fBits.clear();
  fBits.shrink_to_fit();
  fWidth = fHeight = 0;
  fRowLen = 0;
  fRect = TRect{};
  fFull = false;
}

std::uint8_t TSWMask::GetPixel(int x, int y) const {
  const std::uint8_t* row = ScanLine(y);
  if (fBitsperpixel == 8) return row[x];
  // Bits run from the high end: x = 10 reads byte 1 with mask 0x20.
  return (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
}

void TSWMask::SetPixel(int x, int y, std::uint8_t value) {
  std::uint8_t* row = ScanLine(y);
  if (fBitsperpixel == 8) {
    row[x] = value;
  } else if (value != 0) {
    row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
  } else {
    row[x >> 3] &= static_cast<std::uint8_t>(~(0x80 >> (x & 7)));
  }
}

void TSWMask::Fill(std::uint8_t value) {
  const std::uint8_t byte = fBitsperpixel == 8 ? value : (value != 0 ? 0xFF : 0x00);
  std::fill(fBits.begin(), fBits.end(), byte);
  fFull = value == 255 || (fBitsperpixel == 1 && value != 0);
  fRect = value != 0 ? Rect(0, 0, fWidth, fHeight) : TRect{};
}

void TSWMask::SyncRect() {
  // Starts inside out so that the first set pixel fixes all four sides: one pixel at (3, 5) gives
  // 3, 5, 4, 6.
  TRect r{fWidth, fHeight, 0, 0};
  for (int y = 0; y < fHeight; ++y) {
    for (int x = 0; x < fWidth; ++x) {
      if (GetPixel(x, y) == 0) continue;
      r.Left = std::min(r.Left, x);
      r.Top = std::min(r.Top, y);
      r.Right = std::max(r.Right, x + 1);
      r.Bottom = std::max(r.Bottom, y + 1);
    }
  }
  fRect = r.IsEmpty() ? TRect{} : r;
}

bool TSWMask::SyncFull() {
  // An empty mask never counts as full.
  fFull = !IsEmpty();
  for (int y = 0; y < fHeight && fFull; ++y) {
    for (int x = 0; x < fWidth; ++x) {
      if (GetPixel(x, y) != 255) {
        fFull = false;
        break;
      }
    }
  }
  return fFull;
}

}  // namespace sw
