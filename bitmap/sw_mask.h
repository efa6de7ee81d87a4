#pragma once
// TSWMask: a single-channel mask of 1 or 8 bits per pixel, rows padded to 32 bits and stored
// bottom-up (image row r is stored row height - 1 - r). The codecs hand alpha planes back in its
// 8-bit form (255 opaque, 0 transparent).

#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace sw {

class TSWMask {
 public:
  TSWMask() = default;
  // Raises ESWException "Invalid size" for negative sizes or a bit count other than 1 or 8.
  TSWMask(int width, int height, int bitsPerPixel);

  // Answers false (and leaves an empty mask) when the size cannot be had.
  bool Allocate(int width, int height, int bitsPerPixel);
  void Clear();

  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  int BitsPerPixel() const { return fBitsperpixel; }
  std::int64_t RowLen() const { return fRowLen; }
  bool IsEmpty() const { return fWidth == 0 || fHeight == 0; }

  // Image row Row, 0 = top.
  std::uint8_t* ScanLine(int Row) { return fBits.data() + (fHeight - 1 - Row) * fRowLen; }
  const std::uint8_t* ScanLine(int Row) const {
    return fBits.data() + (fHeight - 1 - Row) * fRowLen;
  }

  // 0..255; a 1-bit mask answers 0 or 255 and stores any non-zero value as 1.
  std::uint8_t GetPixel(int x, int y) const;
  void SetPixel(int x, int y, std::uint8_t value);
  void Fill(std::uint8_t value);

  // Bounding rectangle (right/bottom exclusive) of the non-zero pixels, and whether every pixel
  // is fully set; both brought up to date by SyncRect / SyncFull.
  const TRect& BoundingRect() const { return fRect; }
  bool Full() const { return fFull; }
  void SetFull(bool value) { fFull = value; }
  void SyncRect();
  bool SyncFull();

 private:
  int fWidth = 0;
  int fHeight = 0;
  int fBitsperpixel = 8;
  std::int64_t fRowLen = 0;
  std::vector<std::uint8_t> fBits;
  TRect fRect;
  bool fFull = false;
};

}  // namespace sw
