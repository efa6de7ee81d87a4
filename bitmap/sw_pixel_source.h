#pragma once
// A read-only view of an image's colours for the quantizers: rows of 24-, 32-, 48-bit or CMYK
// pixels fetched through a callback and handed out as TRGB, so the quantizers work the same on
// a bitmap and on a plain pixel array.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "bitmap/sw_types.h"
#include "platform/types.h"

namespace sw {

class TSWPixelSource {
 public:
  // Returns the first byte of image row `row` (0 = top). The pointer is only used until the next
  // call, so a bitmap that fetches rows from a file can serve it.
  using RowReader = std::function<const std::uint8_t*(int row)>;

  // Formats that this view reads as colours; every other format is refused.
  static bool IsColorFormat(TSWPixelFormat format);

  // width and height must be >= 0 and format a colour format (std::invalid_argument otherwise).
  TSWPixelSource(int width, int height, TSWPixelFormat format, RowReader rows);

  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  TSWPixelFormat PixelFormat() const { return fFormat; }
  std::int64_t PixelCount() const { return std::int64_t(fWidth) * fHeight; }

  // Converts row `row` into out[0 .. Width()-1]; out must hold at least Width() entries.
  void ReadRow(int row, std::span<TRGB> out) const;
  // Pixel `index` in row-major order (row = index / Width()).
  TRGB Pixel(std::int64_t index) const;

 private:
  TRGB Convert(const std::uint8_t* pixel) const;

  int fWidth;
  int fHeight;
  TSWPixelFormat fFormat;
  int fBytesPerPixel;
  RowReader fRows;
};

// A view over a tightly packed top-down array of TRGB pixels (width × height entries).
TSWPixelSource PixelSourceOf(std::span<const TRGB> pixels, int width, int height);

}  // namespace sw
