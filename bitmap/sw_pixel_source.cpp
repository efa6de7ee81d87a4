/*
 * Presents rows of several pixel formats as TRGB colours fetched through a callback. The
 * constructor refuses formats without a known pixel size, so ReadRow and Pixel can step by
 * fBytesPerPixel without testing again. ReadRow suits whole-image scans, while Pixel fetches its
 * row anew on each call for scattered access.
 */
#include "bitmap/sw_pixel_source.h"

#include <stdexcept>

namespace sw {

namespace {

int BytesPerPixel(TSWPixelFormat format) {
  switch (format) {
    case sw24RGB:
      return 3;
    case sw32RGB:
    case swCMYK:
      return 4;
    case sw48RGB:
      return 6;
    default:
      // Zero doubles as the mark of a format that holds no colours, which IsColorFormat and the
      // constructor test.
      return 0;
  }
}

// 16-bit samples are little-endian; the colour takes their high bytes.
std::uint8_t HighByte(const std::uint8_t* sample) {
  return sample[1];
}

}  // namespace

bool TSWPixelSource::IsColorFormat(TSWPixelFormat format) {
  return BytesPerPixel(format) != 0;
}

TSWPixelSource::TSWPixelSource(int width, int height, TSWPixelFormat format, RowReader rows)
    : fWidth(width),
      fHeight(height),
      fFormat(format),
      fBytesPerPixel(BytesPerPixel(format)),
      fRows(std::move(rows)) {
  if (width < 0 || height < 0) throw std::invalid_argument("negative image size");
  if (fBytesPerPixel == 0) throw std::invalid_argument("not a colour pixel format");
  // Tests the member because the parameter has been moved from; an empty image may come without a
  // reader.
  if (!fRows && PixelCount() > 0) throw std::invalid_argument("no row reader");
}

TRGB TSWPixelSource::Convert(const std::uint8_t* p) const {
  switch (fFormat) {
    case sw48RGB:
      // Samples are stored red first, while TRGB takes blue first.
      return TRGB{HighByte(p + 4), HighByte(p + 2), HighByte(p)};
    case swCMYK: {
      // Stored inverted: C', M', Y', K' with four 255 bytes being white.
      const unsigned k = p[3];
      // K' scales each channel: K' 128 with C' 200 gives red 100, and K' 0 gives black.
      return TRGB{std::uint8_t(k * p[2] / 255), std::uint8_t(k * p[1] / 255),
                  std::uint8_t(k * p[0] / 255)};
    }
    default:
      return TRGB{p[0], p[1], p[2]};
  }
}

void TSWPixelSource::ReadRow(int row, std::span<TRGB> out) const {
  if (row < 0 || row >= fHeight || out.size() < std::size_t(fWidth))
    throw std::out_of_range("pixel row out of range");
  const std::uint8_t* p = fRows(row);
  if (fFormat == sw24RGB) {
    for (int x = 0; x < fWidth; ++x, p += 3) out[x] = TRGB{p[0], p[1], p[2]};
  } else if (fFormat == sw32RGB) {
    for (int x = 0; x < fWidth; ++x, p += 4) out[x] = TRGB{p[0], p[1], p[2]};
  } else {
    for (int x = 0; x < fWidth; ++x, p += fBytesPerPixel) out[x] = Convert(p);
  }
}

TRGB TSWPixelSource::Pixel(std::int64_t index) const {
  // Also rejects every index when the width is 0, which guards the divisions below: with width 5,
  // index 7 is row 1, column 2.
  if (index < 0 || index >= PixelCount()) throw std::out_of_range("pixel index out of range");
  const int row = int(index / fWidth);
  const int col = int(index % fWidth);
  return Convert(fRows(row) + std::int64_t(col) * fBytesPerPixel);
}

TSWPixelSource PixelSourceOf(std::span<const TRGB> pixels, int width, int height) {
  if (width < 0 || height < 0 || pixels.size() < std::size_t(width) * std::size_t(height))
    throw std::invalid_argument("pixel array smaller than the image");
  const auto* base = reinterpret_cast<const std::uint8_t*>(pixels.data());
  const std::size_t rowLen = std::size_t(width) * sizeof(TRGB);
  // The view keeps only the pointer, so the pixel array must outlive it.
  return TSWPixelSource(width, height, sw24RGB,
                        [base, rowLen](int row) { return base + row * rowLen; });
}

}  // namespace sw
