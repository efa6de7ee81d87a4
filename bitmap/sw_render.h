#pragma once
// Drawing TSWBitmap images into canvases and other bitmaps: packed DIBs for StretchDIBits, the
// gamma table and the strip size of scaled drawing.

#include <array>
#include <cstdint>
#include <vector>

#include "bitmap/sw_types.h"
#include "platform/graphics.h"

namespace sw {

class TSWBitmap;

#pragma pack(push, 1)
// The 40-byte header of a packed device-independent bitmap.
struct TDibHeader {
  std::uint32_t biSize = 40;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;  // positive: rows bottom-up
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 24;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(TDibHeader) == 40);

// 200 dpi as pixels per metre.
inline constexpr std::int32_t kDibPixelsPerMeter = 7874;

// A packed DIB of rows of an image: its header, palette and bottom-up rows, which either point
// into the image itself (when its rows already lie that way) or into a copy owned here.
struct TPackedDib {
  TDibHeader Header;
  std::vector<TRGB> Palette;
  const std::uint8_t* Bits = nullptr;
  std::vector<std::uint8_t> OwnedBits;

  TDibView View() const;
};

using TGammaTable = std::array<std::uint8_t, 256>;
// T[i] = Round(255 * (i / 255) ^ (1 / gamma)), clamped to 0..255.
TGammaTable GammaTable(double gamma);

// Rows top .. top + count - 1 of image as a packed DIB. sw1g, sw8g, sw8p and sw24RGB are used as
// they are (a two-entry black and white palette, a gray ramp, the image's palette); the other
// formats must have been converted to sw24RGB. With gamma the samples (or the palette) go
// through the table.
TPackedDib MakePackedDib(const TSWBitmap& image, int top, int count,
                         const TGammaTable* gamma = nullptr);
bool IsDibFormat(TSWPixelFormat pf);

// Rows per strip when a scaled image width x height is drawn: at most a quarter of
// minFileSize and at most 40 MiB of 24-bit rows, at least one row.
int RenderStripHeight(int width, int height, std::int64_t minFileSize);

// Blends one sw24RGB row over a background colour with its alpha row:
// c' = b + floor((c - b) * a / 256).
void MergeAlphaRow(const std::uint8_t* rgb, const std::uint8_t* alpha, int width, TRGB background,
                   std::uint8_t* out);

}  // namespace sw
