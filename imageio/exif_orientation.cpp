/*
 * Rearranges the pixels of a stored image into its upright layout. The work runs backwards: for a
 * target pixel, TSourceMap gives the stored pixel that belongs there, and CopyPixels fetches it.
 * Turned does this into a newly allocated bitmap, for the image and then for its alpha channel.
 * ApplyEXIFOrientation replaces the caller's bitmap only after both copies have succeeded.
 */
#include "imageio/exif_orientation.h"

#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/sw_bitmap.h"

namespace sw {

namespace {

// Where the pixel (x, y) of the upright image comes from in the stored w x h image.
struct TSourceMap {
  int orientation;
  int w;
  int h;
  // With orientation 6 and a stored 4 x 2 image the target is 2 x 4; target (0, 0) reads stored
  // (0, 1), so the bottom left pixel lands at the top left.
  void At(int x, int y, int& sx, int& sy) const {
    switch (orientation) {
      case 2:
        sx = w - 1 - x;
        sy = y;
        break;
      case 3:
        sx = w - 1 - x;
        sy = h - 1 - y;
        break;
      case 4:
        sx = x;
        sy = h - 1 - y;
        break;
      case 5:
        sx = y;
        sy = x;
        break;
      case 6:
        sx = y;
        sy = h - 1 - x;
        break;
      case 7:
        sx = w - 1 - y;
        sy = h - 1 - x;
        break;
      case 8:
        sx = w - 1 - y;
        sy = x;
        break;
      default:
        sx = x;
        sy = y;
        break;
    }
  }
};

// Rows of a bitmap held in memory, fetched once; for other locations each access fetches.
class TRowTable {
 public:
  explicit TRowTable(TSWBitmap& bitmap) : fBitmap(bitmap) {
    if (bitmap.Location() != swMemory) return;
    fRows.resize(static_cast<std::size_t>(bitmap.Height()));
    for (int y = 0; y < bitmap.Height(); ++y) fRows[y] = bitmap.ScanLine(y);
  }
  std::uint8_t* Row(int y) { return fRows.empty() ? fBitmap.ScanLine(y) : fRows[y]; }

 private:
  TSWBitmap& fBitmap;
  std::vector<std::uint8_t*> fRows;
};

void CopyPixels(TSWBitmap& src, TSWBitmap& dst, const TSourceMap& map) {
  const int bits = src.BitCount();
  // Pixels narrower than a byte, or not a whole number of bytes, cannot be moved with memcpy, so
  // they go through the pixel accessors.
  if (bits % 8 != 0) {
    for (int y = 0; y < dst.Height(); ++y) {
      for (int x = 0; x < dst.Width(); ++x) {
        int sx, sy;
        map.At(x, y, sx, sy);
        dst.SetPixels_ie1g(x, y, src.Pixels_ie1g(sx, sy));
      }
    }
    return;
  }
  const std::size_t bpp = static_cast<std::size_t>(bits / 8);
  TRowTable srcRows(src);
  for (int y = 0; y < dst.Height(); ++y) {
    // Orientations 2 to 4 keep the axes, so a target row comes from a single stored row.
    if (map.orientation <= 4) {
      int sx, sy;
      map.At(0, y, sx, sy);
      const std::uint8_t* in = srcRows.Row(sy);
      std::uint8_t* out = dst.ScanLine(y);
      if (map.orientation == 4) {
        std::memcpy(out, in, bpp * dst.Width());
        continue;
      }
      // Orientations 2 and 3 both reverse the row; they differ only in the sy chosen above.
      for (int x = 0; x < dst.Width(); ++x)
        std::memcpy(out + bpp * x, in + bpp * (dst.Width() - 1 - x), bpp);
      continue;
    }
    std::uint8_t* out = dst.ScanLine(y);
    for (int x = 0; x < dst.Width(); ++x) {
      int sx, sy;
      map.At(x, y, sx, sy);
      std::memcpy(out + bpp * x, srcRows.Row(sy) + bpp * sx, bpp);
    }
  }
}

std::unique_ptr<TSWBitmap> Turned(TSWBitmap& src, int orientation) {
  const bool swap = OrientationSwapsAxes(orientation);
  auto dst = std::make_unique<TSWBitmap>();
  if (!dst->Allocate(swap ? src.Height() : src.Width(), swap ? src.Width() : src.Height(),
                     src.PixelFormat()))
    return nullptr;
  src.CopyPaletteTo(*dst);
  CopyPixels(src, *dst, {orientation, src.Width(), src.Height()});
  return dst;
}

}  // namespace

bool ApplyEXIFOrientation(TSWBitmap& bitmap, int orientation) {
  if (orientation < 2 || orientation > 8 || bitmap.IsEmpty()) return false;
  std::unique_ptr<TSWBitmap> turned = Turned(bitmap, orientation);
  if (!turned) return false;
  // The alpha channel is turned before bitmap is touched, so a failed allocation here leaves the
  // original intact.
  if (TSWBitmap* alpha = bitmap.GetAlphaChannelOpt()) {
    std::unique_ptr<TSWBitmap> turnedAlpha = Turned(*alpha, orientation);
    if (!turnedAlpha) return false;
    turned->ReplaceAlphaChannel(std::move(turnedAlpha));
  }
  if (bitmap.Location() == swTBitmap) {
    bitmap.AssignImage(turned.get());
  } else {
    bitmap.SwapImage(*turned);
  }
  bitmap.Changed();
  return true;
}

}  // namespace sw
