/*
 * Converts a TBitmap into an opaque 32-bit QImage: ToQImage allocates the image and CopyRow
 * translates each scan line according to the bitmap's bit depth.
 */
#include "app/qimage_bridge.h"

#include <cstdint>

namespace sw {

namespace {

QRgb Opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return qRgb(r, g, b);
}

void CopyRow(const std::uint8_t* src, int width, int bits, std::span<const TRGB> palette,
             QRgb* out) {
  switch (bits) {
    case 32:
      for (int x = 0; x < width; ++x, src += 4) out[x] = Opaque(src[2], src[1], src[0]);
      break;
    case 24:
      for (int x = 0; x < width; ++x, src += 3) out[x] = Opaque(src[2], src[1], src[0]);
      break;
    case 8:
      for (int x = 0; x < width; ++x) {
        // The palette must hold an entry for each index that occurs in the row.
        const TRGB c = palette[src[x]];
        out[x] = Opaque(c.r, c.g, c.b);
      }
      break;
    case 1:
      for (int x = 0; x < width; ++x) {
        // The leftmost pixel is the byte's top bit: x = 10 reads byte 1 shifted right by 5.
        const TRGB c = palette[(src[x / 8] >> (7 - x % 8)) & 1];
        out[x] = Opaque(c.r, c.g, c.b);
      }
      break;
    default:
      break;
  }
}

}  // namespace

QImage ToQImage(const TBitmap& bitmap) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  if (width <= 0 || height <= 0) return {};
  QImage image(width, height, QImage::Format_RGB32);
  // A failed allocation gives the caller a null image too, just as an empty bitmap does.
  if (image.isNull()) return {};
  for (int y = 0; y < height; ++y) {
    CopyRow(bitmap.ScanLine(y), width, bitmap.BitCount(), bitmap.Palette(),
            reinterpret_cast<QRgb*>(image.scanLine(y)));
  }
  return image;
}

}  // namespace sw
