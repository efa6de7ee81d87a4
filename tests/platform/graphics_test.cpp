// TBitmap storage, size and format changes, and the canvas's shapes, lines and stretch blit.
// Expected pixels are computed here from the drawing rules, never taken from earlier output.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "tests/platform/canvas_test_util.h"

namespace sw {
namespace {

using namespace sw::test;

// The weights add up to 100, so a gray keeps its level: 128 gives 12800 / 100 = 128. The division
// cuts off the fraction, as in (200, 10, 30), where 4200 + 710 + 240 = 5150 gives 51.
int Gray(TColor c) {
  return (21 * GetRValue(c) + 71 * GetGValue(c) + 8 * GetBValue(c)) / 100;
}

TColor GrayColor(int g) {
  return RGBColor(std::uint8_t(g), std::uint8_t(g), std::uint8_t(g));
}

// Brute-force nearest palette entry, the lower index on a tie.
TColor NearestOf(std::span<const TRGB> palette, TColor c) {
  // Squared distances cannot be negative, so -1 marks that no entry has been looked at yet and the
  // first one is taken whatever its distance.
  long best = -1;
  TColor result = 0;
  for (const TRGB& e : palette) {
    const long dr = e.r - GetRValue(c), dg = e.g - GetGValue(c), db = e.b - GetBValue(c);
    const long d = dr * dr + dg * dg + db * db;
    // The strict comparison is what keeps the lower index on a tie, since a later entry at the
    // same distance does not replace the earlier one.
    if (best < 0 || d < best) best = d, result = TRGB2TColor(e);
  }
  return result;
}

// What a colour becomes when stored in the bitmap.
TColor Stored(const TBitmap& bmp, TColor c) {
  // One bit can select just two entries, so the search is limited to them.
  if (bmp.BitCount() == 1) return NearestOf(bmp.Palette().first(2), c);
  if (bmp.BitCount() == 8) return NearestOf(bmp.Palette(), c);
  return c;
}

// pfDevice is left out of the loops over this list and appears in the row length and conversion
// cases instead.
const TPixelFormat kFormats[] = {pf1bit, pf8bit, pf24bit, pf32bit};

// A colour per pixel that survives every format: for 1 and 8 bits a level the palette holds.
TColor PatternColor(TPixelFormat pf, int x, int y) {
  // With y = 0 the columns 0 to 4 give 0, 2, 4, 1, 3, so columns 0 and 3 are black and the others
  // white. The uneven pattern makes a shifted or mirrored bit show up.
  if (pf == pf1bit) return (x * 7 + y * 3) % 5 < 2 ? clBlack : clWhite;
  // The modulus keeps the level within the 256 grays: x = 5, y = 1 gives 185 + 101 = 286, which
  // becomes 30.
  if (pf == pf8bit) return GrayColor((x * 37 + y * 101) % 256);
  // The casts wrap around on purpose of range: x = 16 gives 272, stored as 16.
  return RGBColor(std::uint8_t(x * 17), std::uint8_t(y * 29), std::uint8_t(x * y + 3));
}

// The colours depend on the bitmap's current format, so the format has to be set before this is
// called. In 8 bits the palette must also still be the gray one, or the pixels read back would
// differ from PatternColor.
void FillPattern(TBitmap& bmp) {
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x)
      bmp.Canvas().SetPixel(x, y, PatternColor(bmp.PixelFormat(), x, y));
}

TEST(Bitmap, RowsAreBottomUpAndFourByteAligned) {
  struct Case {
    TPixelFormat pf;
    int width;
    int bits;
    std::int64_t rowLen;
  };
  // A row is its bits rounded up to a multiple of 32. 33 pixels of 1 bit need 64 bits, or 8 bytes;
  // 5 pixels of 24 bits fill 15 bytes and are padded to 16.
  const Case cases[] = {{pf1bit, 1, 1, 4},    {pf1bit, 33, 1, 8},   {pf8bit, 5, 8, 8},
                        {pf24bit, 3, 24, 12}, {pf24bit, 5, 24, 16}, {pf32bit, 3, 32, 12},
                        {pfDevice, 3, 32, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    auto bmp = MakeBitmap(c.pf, c.width, 4);
    EXPECT_EQ(bmp->BitCount(), c.bits);
    EXPECT_EQ(bmp->RowLen(), c.rowLen);
    // Row 0 is the top of the picture but the last in memory, so with 4 rows it starts 3 row
    // lengths after Bits(), and row 3 starts at Bits() itself.
    EXPECT_EQ(bmp->ScanLine(0), bmp->Bits() + 3 * c.rowLen);
    EXPECT_EQ(bmp->ScanLine(3), bmp->Bits());
    EXPECT_THROW(bmp->ScanLine(4), std::out_of_range);
    EXPECT_THROW(bmp->ScanLine(-1), std::out_of_range);
    const TDibView dib = bmp->Dib();
    EXPECT_EQ(dib.Bits, bmp->Bits());
    EXPECT_EQ(dib.BitCount, c.bits);
    EXPECT_EQ(dib.Palette.size(), c.bits == 1 ? 2u : c.bits == 8 ? 256u : 0u);
  }
}

TEST(Bitmap, PalettesStartBlackWhiteAndGray) {
  auto one = MakeBitmap(pf1bit, 2, 2);
  EXPECT_EQ(one->Palette()[0], (TRGB{0, 0, 0}));
  EXPECT_EQ(one->Palette()[1], (TRGB{255, 255, 255}));
  EXPECT_TRUE(one->IsGrayPalette());
  auto eight = MakeBitmap(pf8bit, 2, 2);
  EXPECT_TRUE(eight->IsGrayPalette());
  // One changed entry out of 256 is enough for the palette to stop counting as gray.
  eight->Palette()[77] = TRGB{1, 2, 3};
  EXPECT_FALSE(eight->IsGrayPalette());
  eight->SetGrayPalette();
  EXPECT_TRUE(eight->IsGrayPalette());
  EXPECT_EQ(eight->Palette()[77], (TRGB{77, 77, 77}));
  EXPECT_FALSE(MakeBitmap(pf24bit, 2, 2)->IsGrayPalette());
}

TEST(Bitmap, NewPixelsAreWhiteInEveryFormat) {
  for (TPixelFormat pf : kFormats) {
    auto bmp = MakeBitmap(pf, 13, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(Pixel(*bmp, x, y), clWhite) << pf;
  }
  // The white of a custom 8-bit palette is its entry nearest to white.
  TBitmap bmp;
  bmp.SetPixelFormat(pf8bit);
  // The palette is changed before the bitmap gets its size, because SetSize is what fills the new
  // pixels and has to find white in the palette of that moment. Entry 42 is the nearest to white,
  // all others being black.
  for (auto& e : bmp.Palette()) e = TRGB{0, 0, 0};
  bmp.Palette()[42] = TRGB{250, 251, 252};
  bmp.SetSize(3, 2);
  // The stored index is read directly, since the colour alone would not show which entry was
  // chosen.
  EXPECT_EQ(bmp.ScanLine(1)[2], 42);
}

TEST(Bitmap, SetSizeKeepsTheTopLeftPixels) {
  struct Resize {
    int w0, h0, w1, h1;
  };
  // In turn: both sides grow, both shrink, the width shrinks while the height grows, and the
  // bitmap becomes empty. In the last case the pixel loops do not run and just the size is
  // checked.
  const Resize resizes[] = {{11, 7, 17, 9}, {17, 9, 5, 4}, {9, 3, 3, 8}, {6, 6, 0, 0}};
  for (TPixelFormat pf : kFormats) {
    for (const Resize& r : resizes) {
      SCOPED_TRACE(testing::Message()
                   << pf << " " << r.w0 << "x" << r.h0 << " -> " << r.w1 << "x" << r.h1);
      auto bmp = MakeBitmap(pf, r.w0, r.h0);
      FillPattern(*bmp);
      bmp->SetSize(r.w1, r.h1);
      ASSERT_EQ(bmp->Width(), r.w1);
      ASSERT_EQ(bmp->Height(), r.h1);
      for (int y = 0; y < r.h1; ++y)
        for (int x = 0; x < r.w1; ++x) {
          // A pixel survives when it lies in both the old and the new size; the area gained is
          // white. Since the row length and the bottom-up position of each row change with the
          // size, a plain copy of the storage would move pixels.
          const bool kept = x < r.w0 && y < r.h0;
          ASSERT_EQ(Pixel(*bmp, x, y), kept ? PatternColor(pf, x, y) : clWhite) << x << "," << y;
        }
    }
  }
}

TEST(Bitmap, SizesThatCannotBeHadFailCleanly) {
  auto bmp = MakeBitmap(pf24bit, 4, 3);
  FillPattern(*bmp);
  // Two negative sizes, then two whose byte counts are far too large. 2^30 x 2^30 pixels of 3
  // bytes still fit a signed 64-bit count, while 2147483647 squared times 3, about 1.4e19, does
  // not, so the size calculation itself would overflow.
  const struct {
    int w, h;
  } bad[] = {{-1, 5}, {5, -1}, {1 << 30, 1 << 30}, {2147483647, 2147483647}};
  for (auto [w, h] : bad) {
    EXPECT_THROW(bmp->SetSize(w, h), std::runtime_error) << w << "x" << h;
    // A failed SetSize must leave the old size and pixels in place; (3, 2) is the bottom right
    // pixel of the 4 x 3 bitmap.
    ASSERT_EQ(bmp->Width(), 4);
    ASSERT_EQ(bmp->Height(), 3);
    EXPECT_EQ(Pixel(*bmp, 3, 2), PatternColor(pf24bit, 3, 2));
  }
}

TEST(Bitmap, FormatChangesConvertByTheRules) {
  const TColor colors[] = {clBlack,
                           clWhite,
                           RGBColor(200, 10, 30),
                           RGBColor(128, 128, 128),
                           RGBColor(100, 150, 200),
                           RGBColor(90, 200, 0),
                           RGBColor(127, 127, 140)};
  const int n = int(std::size(colors));
  // Expected result of a colour stored in `to`, starting from a 24-bit value.
  const auto convert = [](TColor c, TPixelFormat to) {
    // Going to one bit uses a threshold on the gray level rather than the nearest palette entry.
    // (127, 127, 140) sits right on it: 2667 + 9017 + 1120 = 12804 gives 128, so it becomes white.
    if (to == pf1bit) return Gray(c) >= 128 ? clWhite : clBlack;
    if (to == pf8bit) return GrayColor(Gray(c));
    return c;
  };
  struct Case {
    TPixelFormat from, via, to;
  };
  // Where via equals from, the first change keeps the format and one real conversion is tested.
  // The other rows chain two, so that the loss of the first step shows in the result.
  const Case cases[] = {
      {pf24bit, pf24bit, pf1bit},   {pf24bit, pf24bit, pf8bit}, {pf24bit, pf24bit, pf32bit},
      {pf24bit, pf32bit, pf24bit},  {pf24bit, pf32bit, pf1bit}, {pf24bit, pf32bit, pf8bit},
      {pf24bit, pf1bit, pf8bit},    {pf24bit, pf1bit, pf24bit}, {pf24bit, pf1bit, pf32bit},
      {pf24bit, pf8bit, pf24bit},   {pf24bit, pf8bit, pf1bit},  {pf24bit, pf8bit, pfDevice},
      {pf24bit, pfDevice, pf24bit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.via << " -> " << c.to);
    auto bmp = MakeBitmap(c.from, n, 2);
    // Only the lower row is coloured. It is the row stored first, so a conversion that mixed up
    // the row order would read white from the other one.
    for (int x = 0; x < n; ++x) bmp->Canvas().SetPixel(x, 1, colors[x]);
    bmp->SetPixelFormat(c.via);
    bmp->SetPixelFormat(c.to);
    EXPECT_EQ(bmp->PixelFormat(), c.to);
    for (int x = 0; x < n; ++x)
      EXPECT_EQ(Pixel(*bmp, x, 1), convert(convert(colors[x], c.via), c.to)) << x;
    if (c.to == pf1bit || c.to == pf8bit) {
      EXPECT_TRUE(bmp->IsGrayPalette());
    }
    // The fourth byte of a 32-bit pixel is not part of its TColor, so it needs a check of its own:
    // a conversion has to fill it with 0xFF.
    if (c.to == pf32bit || c.to == pfDevice) {
      EXPECT_EQ(bmp->ScanLine(1)[3], 0xFF);
    }
  }
}

TEST(Bitmap, PaletteFormatsConvertThroughTheirPalette) {
  // None of these colours is a gray, so the results can be right only if the conversion looks the
  // indices up in the bitmap's own palette.
  const TRGB entries[] = {{10, 20, 250}, {200, 200, 10}, {0, 128, 0}};
  auto eight = MakeBitmap(pf8bit, 3, 1);
  for (int i = 0; i < 3; ++i) {
    eight->Palette()[i] = entries[i];
    eight->ScanLine(0)[i] = std::uint8_t(i);
  }
  auto one = MakeBitmap(pf1bit, 3, 1);
  one->Palette()[0] = entries[0];
  one->Palette()[1] = entries[1];
  // The highest bit is the leftmost pixel, so this byte holds the indices 0, 1, 0 for the three
  // pixels.
  one->ScanLine(0)[0] = 0b01000000;
  eight->SetPixelFormat(pf24bit);
  one->SetPixelFormat(pf24bit);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Pixel(*eight, i, 0), TRGB2TColor(entries[i]));
  EXPECT_EQ(Pixel(*one, 0, 0), TRGB2TColor(entries[0]));
  EXPECT_EQ(Pixel(*one, 1, 0), TRGB2TColor(entries[1]));
  EXPECT_EQ(Pixel(*one, 2, 0), TRGB2TColor(entries[0]));
}

// --- Canvas -------------------------------------------------------------------------------

constexpr TColor kRed = 0x0000FF;
// A TColor keeps red in its lowest byte and blue in its third, the reverse of the usual RRGGBB
// notation.
constexpr TColor kBlue = 0xFF0000;

TEST(Canvas, FillRectIsRightAndBottomExclusiveAndClipped) {
  // Besides plain and cut rectangles there are one with left and right swapped and one of zero
  // width, which draw nothing, and two wholly outside. The last is 4294967295 pixels wide, more
  // than a 32-bit int can hold, so its width must not be computed in one before clipping.
  const TRect rects[] = {{2, 1, 5, 4},     {-3, -2, 2, 3}, {4, 5, 20, 20},
                         {-5, -5, 50, 50}, {5, 1, 2, 4},   {3, 3, 3, 9},
                         {-9, 2, -1, 6},   {8, 7, 9, 8},   {INT32_MIN, 2, INT32_MAX, 3}};
  for (TPixelFormat pf : kFormats) {
    for (const TRect& r : rects) {
      SCOPED_TRACE(testing::Message()
                   << pf << " " << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom);
      auto bmp = MakeBitmap(pf, 9, 8);
      TCanvas& canvas = bmp->Canvas();
      // The colour has to be one that the format can store exactly, because the pixels read back
      // are compared with Brush.Color itself.
      canvas.Brush.Color = pf == pf8bit ? GrayColor(90) : pf == pf1bit ? clBlack : kRed;
      canvas.FillRect(r);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 9; ++x) {
          const bool inside = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
          ASSERT_EQ(Pixel(*bmp, x, y), inside ? canvas.Brush.Color : clWhite) << x << "," << y;
        }
    }
  }
}

TEST(Canvas, FillRectWithAClearBrushDrawsNothing) {
  auto bmp = MakeBitmap(pf24bit, 4, 4);
  // The colour is assigned after the style, so this also shows that setting a colour does not turn
  // a clear brush solid again.
  bmp->Canvas().Brush.Style = bsClear;
  bmp->Canvas().Brush.Color = kRed;
  bmp->Canvas().FillRect(Rect(0, 0, 4, 4));
  EXPECT_EQ(Pixel(*bmp, 1, 1), clWhite);
}

TEST(Canvas, ColoursGoToTheNearestPaletteEntry) {
  auto gray = MakeBitmap(pf8bit, 1, 1);
  auto custom = MakeBitmap(pf8bit, 1, 1);
  // The products wrap at 256, as in i = 40, where 280 becomes 24. The entries are therefore
  // scattered and the nearest one is not simply the index of a gray level.
  for (int i = 0; i < 256; ++i)
    custom->Palette()[i] = TRGB{std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 3)};
  auto one = MakeBitmap(pf1bit, 1, 1);
  // 128 and 127 lie on either side of the middle between black and white: 128 is 127 away from
  // white and 128 from black, and 127 the other way round. clBtnFace goes through ColorToRGB below
  // before it is compared.
  const TColor probes[] = {RGBColor(200, 10, 30), RGBColor(128, 128, 128), RGBColor(127, 127, 127),
                           RGBColor(1, 250, 90), clBtnFace};
  for (TBitmap* bmp : {gray.get(), custom.get(), one.get()})
    for (TColor c : probes) {
      bmp->Canvas().SetPixel(0, 0, c);
      EXPECT_EQ(Pixel(*bmp, 0, 0), Stored(*bmp, ColorToRGB(c))) << bmp->BitCount() << " " << c;
    }
}

TEST(Canvas, RectangleOutlineWithPenInteriorWithBrush) {
  struct Case {
    TRect corners;
    int penWidth;
    TPenStyle pen;
    TBrushStyle brush;
    std::vector<std::string> expected;
  };
  // clang-format off
  const std::vector<std::string> framed =
      {"........", ".rrrrrr.", ".rbbbbr.", ".rbbbbr.", ".rrrrrr.", "........"};
  // A pen of width 2 stays inside the corners: the 8 x 6 rectangle has a frame of 2 on each side,
  // which leaves 4 x 2 pixels for the brush.
  const std::vector<std::string> wide =
      {"rrrrrrrr", "rrrrrrrr", "rrbbbbrr", "rrbbbbrr", "rrrrrrrr", "rrrrrrrr"};
  // The right and bottom corners are exclusive, so {1, 1, 7, 5} covers 6 x 4 pixels with an
  // outline of 16. Counted clockwise from 0, the top row holds 0 to 5, the right side continues
  // with 6 to 8, the bottom row with 9 to 13 and the left side with 14 and 15. The even ones are
  // red, which puts red at x = 2, 4 and 6 in the bottom row.
  const Case cases[] = {
      {{1, 1, 7, 5}, 1, psSolid, bsSolid, framed},
      {{7, 5, 1, 1}, 1, psSolid, bsSolid, framed},  // corners in either order
      {{1, 1, 7, 5}, 1, psSolid, bsClear,
       {"........", ".rrrrrr.", ".r....r.", ".r....r.", ".rrrrrr.", "........"}},
      {{0, 0, 8, 6}, 2, psSolid, bsSolid, wide},
      {{0, 0, 8, 6}, 2, psDot, bsSolid, wide},  // a wide dotted pen draws solid
      {{1, 1, 7, 5}, 1, psClear, bsSolid,
       {"........", ".bbbbbb.", ".bbbbbb.", ".bbbbbb.", ".bbbbbb.", "........"}},
      // Dotted: clockwise from the top-left corner, every other pixel; gaps in a solid brush.
      {{1, 1, 7, 5}, 1, psDot, bsClear,
       {"........", ".r.r.r..", "......r.", ".r......", "..r.r.r.", "........"}},
      {{1, 1, 7, 5}, 1, psDot, bsSolid,
       {"........", ".rbrbrb.", ".bbbbbr.", ".rbbbbb.", ".brbrbr.", "........"}},
      {{1, 2, 6, 3}, 1, psDot, bsClear,
       {"........", "........", ".r.r.r..", "........", "........", "........"}},
      {{2, 1, 3, 5}, 1, psSolid, bsSolid,
       {"........", "..r.....", "..r.....", "..r.....", "..r.....", "........"}},
      {{2, 1, 2, 5}, 1, psSolid, bsSolid,
       {"........", "........", "........", "........", "........", "........"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const TRect& r = c.corners;
    SCOPED_TRACE(testing::Message() << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom
                                    << " pen " << c.pen << " w" << c.penWidth);
    auto bmp = MakeBitmap(pf24bit, 8, 6);
    TCanvas& canvas = bmp->Canvas();
    canvas.Pen.Color = kRed;
    canvas.Pen.Width = c.penWidth;
    canvas.Pen.Style = c.pen;
    canvas.Brush.Color = kBlue;
    canvas.Brush.Style = c.brush;
    canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
    EXPECT_EQ(Picture(*bmp, {{kRed, 'r'}, {kBlue, 'b'}}), c.expected);
  }
}

// The dotted outline of a larger rectangle, against a walk of its outline made here.
TEST(Canvas, DottedRectangleAlternatesAlongTheWholeOutline) {
  const int x1 = 3, y1 = 2, x2 = 20, y2 = 13;
  std::vector<std::pair<int, int>> walk;
  // Each side starts one pixel past the corner that the side before it ended on, so no corner is
  // counted twice and the alternation carries on round it. The sides give 17 + 10 + 16 + 9 = 52
  // pixels; the total is even, so the last pixel is a gap next to the red first one.
  for (int x = x1; x < x2; ++x) walk.emplace_back(x, y1);
  for (int y = y1 + 1; y < y2; ++y) walk.emplace_back(x2 - 1, y);
  for (int x = x2 - 2; x >= x1; --x) walk.emplace_back(x, y2 - 1);
  for (int y = y2 - 2; y > y1; --y) walk.emplace_back(x1, y);
  auto expected = MakeBitmap(pf24bit, 24, 16);
  for (std::size_t k = 0; k < walk.size(); k += 2)
    expected->Canvas().SetPixel(walk[k].first, walk[k].second, kRed);
  auto bmp = MakeBitmap(pf24bit, 24, 16);
  bmp->Canvas().Pen.Color = kRed;
  bmp->Canvas().Pen.Style = psDot;
  bmp->Canvas().Brush.Style = bsClear;
  bmp->Canvas().Rectangle(x1, y1, x2, y2);
  EXPECT_EQ(Picture(*bmp, {{kRed, 'r'}}), Picture(*expected, {{kRed, 'r'}}));
}

TEST(Canvas, LinesLeaveOutTheEndPoint) {
  struct Case {
    TPoint from, to;
    std::vector<TPoint> pixels;  // every pixel drawn
  };
  // The cases run in both directions because the missing pixel is the one at `to`, not the right
  // or lower end: from 6 to 1 the pixel at 6 is drawn and the one at 1 is not. Equal points draw
  // nothing.
  const Case cases[] = {
      {{1, 1}, {6, 1}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}},
      {{6, 1}, {1, 1}, {{6, 1}, {5, 1}, {4, 1}, {3, 1}, {2, 1}}},
      {{2, 5}, {2, 2}, {{2, 5}, {2, 4}, {2, 3}}},
      {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
      {{4, 0}, {0, 4}, {{4, 0}, {3, 1}, {2, 2}, {1, 3}}},
      {{3, 3}, {3, 3}, {}},
  };
  for (const Case& c : cases) {
    auto bmp = MakeBitmap(pf24bit, 8, 6);
    TCanvas& canvas = bmp->Canvas();
    canvas.Pen.Color = kRed;
    canvas.MoveTo(c.from.X, c.from.Y);
    canvas.LineTo(c.to.X, c.to.Y);
    // The pen moves to the end point although that pixel is not drawn, so a following LineTo
    // starts there and fills it.
    EXPECT_EQ(canvas.PenPos(), c.to);
    auto expected = MakeBitmap(pf24bit, 8, 6);
    for (TPoint p : c.pixels) expected->Canvas().SetPixel(p.X, p.Y, kRed);
    EXPECT_EQ(Picture(*bmp, {{kRed, 'r'}}), Picture(*expected, {{kRed, 'r'}}))
        << c.from.X << "," << c.from.Y << " -> " << c.to.X << "," << c.to.Y;
  }
}

// Any slope: step i along the longer axis puts the shorter one at Round(i * d / n), halves up.
TEST(Canvas, SlopedLinesFollowTheRoundingRule) {
  const std::pair<TPoint, TPoint> lines[] = {
      {{0, 0}, {7, 2}}, {{7, 2}, {0, 0}}, {{1, 9}, {4, 0}}, {{12, 3}, {0, 8}}, {{2, 1}, {11, 10}}};
  for (auto [from, to] : lines) {
    auto bmp = MakeBitmap(pf24bit, 14, 11);
    TCanvas& canvas = bmp->Canvas();
    canvas.Pen.Color = kRed;
    canvas.MoveTo(from.X, from.Y);
    canvas.LineTo(to.X, to.Y);
    auto expected = MakeBitmap(pf24bit, 14, 11);
    const int dx = to.X - from.X, dy = to.Y - from.Y;
    // The number of steps is the length of the longer axis; counting i up to n - 1 leaves out the
    // end point.
    const int n = std::max(std::abs(dx), std::abs(dy));
    for (int i = 0; i < n; ++i) {
      const auto along = [&](int d) {
        // Adding n before dividing by 2n rounds to nearest in whole numbers. For (0, 0) to (7, 2),
        // step 1 gives (4 + 7) / 14 = 0 and step 2 gives (8 + 7) / 14 = 1. The sign is put back
        // afterwards, so the rounding works on the distance from the start point.
        const int q = (2 * i * std::abs(d) + n) / (2 * n);
        return d < 0 ? -q : q;
      };
      // The longer axis moves one pixel per step and the other follows the rounding; a 45 degree
      // line counts as x being the longer one.
      const int x = std::abs(dx) >= std::abs(dy) ? from.X + (dx > 0 ? i : -i) : from.X + along(dx);
      const int y = std::abs(dx) >= std::abs(dy) ? from.Y + along(dy) : from.Y + (dy > 0 ? i : -i);
      expected->Canvas().SetPixel(x, y, kRed);
    }
    EXPECT_EQ(Picture(*bmp, {{kRed, 'r'}}), Picture(*expected, {{kRed, 'r'}}))
        << from.X << "," << from.Y << " -> " << to.X << "," << to.Y;
  }
}

TEST(Canvas, DottedAndWideLines) {
  auto bmp = MakeBitmap(pf24bit, 9, 7);
  TCanvas& canvas = bmp->Canvas();
  canvas.Pen.Color = kRed;
  canvas.Pen.Style = psDot;
  canvas.Brush.Style = bsClear;
  canvas.MoveTo(0, 0);
  // The dots are counted from the start point, so x = 0, 2, 4 and 6 are red and the clear brush
  // leaves the gaps untouched.
  canvas.LineTo(8, 0);
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = kBlue;
  canvas.MoveTo(8, 2);
  // Drawn from the right, the count starts at x = 8: the even columns down to 2 are red, the gaps
  // take the solid brush's blue, and x = 0 is the end point left out.
  canvas.LineTo(0, 2);
  canvas.Pen.Style = psSolid;
  canvas.Pen.Width = 3;
  canvas.MoveTo(2, 5);
  // The pen of width 3 covers one pixel on each side of the line's own pixels x = 2 to 5, which
  // gives columns 1 to 6 and rows 4 to 6.
  canvas.LineTo(6, 5);
  const std::vector<std::string> expected = {"r.r.r.r..", ".........", ".brbrbrbr", ".........",
                                             ".rrrrrr..", ".rrrrrr..", ".rrrrrr.."};
  EXPECT_EQ(Picture(*bmp, {{kRed, 'r'}, {kBlue, 'b'}}), expected);
}

TEST(Canvas, LinesFarOutsideAreClippedQuickly) {
  auto bmp = MakeBitmap(pf24bit, 20, 10);
  TCanvas& canvas = bmp->Canvas();
  canvas.Pen.Color = kRed;
  canvas.MoveTo(-2000000000, 5);
  // The line is 4000000000 pixels long, which overflows a signed 32-bit difference and would take
  // billions of steps if walked from its start.
  canvas.LineTo(2000000000, 5);
  // Steep: x steps once, half-way along, at y = -2e9 + 4000000010 / 2 = 5.
  canvas.MoveTo(7, -2000000000);
  canvas.LineTo(8, 2000000010);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(Pixel(*bmp, x, 5), kRed) << x;
  for (int y = 0; y < 10; ++y) {
    // Row 5 is already red all along from the horizontal line, so it cannot show where the steep
    // line steps from x = 7 to x = 8.
    if (y == 5) continue;
    EXPECT_EQ(Pixel(*bmp, 7, y), y < 5 ? kRed : clWhite) << y;
    EXPECT_EQ(Pixel(*bmp, 8, y), y < 5 ? clWhite : kRed) << y;
  }
}

TEST(Canvas, ShapesClipAtEveryEdgeLikeOnALargerBitmap) {
  // Every coordinate has dx or dy added, because the same drawing is made again at an offset on
  // the larger bitmap. The coordinates have to stay within the 64 pixel margin of
  // ExpectClippedLikeUnclipped, or the larger bitmap would clip too and stop being a reference.
  const std::vector<std::pair<const char*, DrawOp>> ops = {
      {"fill",
       [](TCanvas& c, int dx, int dy) {
         c.Brush.Color = kRed;
         c.FillRect(Rect(-7 + dx, -3 + dy, 5 + dx, 30 + dy));
         c.FillRect(Rect(9 + dx, 6 + dy, 40 + dx, 11 + dy));
       }},
      {"rectangle",
       [](TCanvas& c, int dx, int dy) {
         c.Pen.Color = kRed;
         c.Pen.Width = 2;
         c.Brush.Color = kBlue;
         c.Rectangle(-5 + dx, -4 + dy, 8 + dx, 6 + dy);
         c.Rectangle(10 + dx, 5 + dy, 30 + dx, 25 + dy);
       }},
      {"dotted",
       [](TCanvas& c, int dx, int dy) {
         c.Pen.Style = psDot;
         c.Brush.Style = bsClear;
         // The outlines of the first two rectangles lie wholly outside the 15 x 12 bitmap, so they
         // must leave no dot in it. The third is cut at the bottom alone.
         c.Rectangle(-5 + dx, -3 + dy, 17 + dx, 13 + dy);
         c.Rectangle(-20 + dx, -20 + dy, 40 + dx, 40 + dy);
         c.Rectangle(3 + dx, 2 + dy, 9 + dx, 21 + dy);
       }},
      {"lines",
       [](TCanvas& c, int dx, int dy) {
         c.Pen.Style = psDot;
         // This dotted line starts outside the bitmap. Clipping has to count the pixels it skips,
         // or red and gap would change places in the visible part.
         c.MoveTo(-9 + dx, -4 + dy);
         c.LineTo(30 + dx, 18 + dy);
         c.Pen.Style = psSolid;
         c.Pen.Width = 3;
         c.MoveTo(20 + dx, -10 + dy);
         c.LineTo(-3 + dx, 25 + dy);
         c.Pen.Width = 1;
         // The last two lines run one pixel outside, along x = -1 and y = 12, and must not be
         // pulled onto the edge.
         c.MoveTo(-1 + dx, 11 + dy);
         c.LineTo(-1 + dx, 3 + dy);
         c.MoveTo(15 + dx, 12 + dy);
         c.LineTo(-12 + dx, 12 + dy);
       }},
  };
  for (TPixelFormat pf : kFormats)
    for (const auto& [name, op] : ops) {
      SCOPED_TRACE(testing::Message() << name << " " << pf);
      ExpectClippedLikeUnclipped(pf, 15, 12, op);
    }
}

// --- Stretch blit ---------------------------------------------------------------------------

// The destination pixel (x, y) of a stretch takes the source pixel at
// (sl + Trunc((x - dl) * sw / dw), st + Trunc((y - dt) * sh / dh)) when that is in the source.
void ExpectNearestNeighbour(const TBitmap& target, const TBitmap& before, const TRect& dest,
                            const TRect& source, const TBitmap& src) {
  for (int y = 0; y < target.Height(); ++y)
    for (int x = 0; x < target.Width(); ++x) {
      TColor expected = Pixel(before, x, y);
      // Pixels outside dest keep their earlier value. The test also keeps an empty dest away from
      // the divisions by its width and height, and makes x - dest.Left non-negative, so that the
      // integer division rounds down.
      if (x >= dest.Left && x < dest.Right && y >= dest.Top && y < dest.Bottom) {
        // Multiplying before dividing keeps the fraction until the end: with dest from 2 to 13 and
        // a source 5 wide, x = 5 reads column 3 * 5 / 11 = 1.
        const int sx = source.Left + (x - dest.Left) * source.Width() / dest.Width();
        const int sy = source.Top + (y - dest.Top) * source.Height() / dest.Height();
        if (sx >= 0 && sy >= 0 && sx < src.Width() && sy < src.Height())
          expected = Stored(target, Pixel(src, sx, sy));
      }
      ASSERT_EQ(Pixel(target, x, y), expected) << x << "," << y;
    }
}

std::unique_ptr<TBitmap> ColourfulSource(TPixelFormat pf, int w, int h) {
  // The palette is set before the pixels because SetPixel picks the nearest entry of the palette
  // it finds. The 8-bit source gets its indices written directly, and the palettes are not gray,
  // so a blit that ignored the source palette would give wrong colours.
  auto src = MakeBitmap(pf, w, h);
  if (pf == pf8bit)
    for (int i = 0; i < 256; ++i)
      src->Palette()[i] = TRGB{std::uint8_t(i * 5), std::uint8_t(i * 11), std::uint8_t(255 - i)};
  if (pf == pf1bit) {
    src->Palette()[0] = TRGB{200, 40, 10};
    src->Palette()[1] = TRGB{10, 250, 90};
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (pf == pf8bit)
        src->ScanLine(y)[x] = std::uint8_t(x * 13 + y * 7);
      else if (pf == pf1bit)
        src->Canvas().SetPixel(
            x, y,
            (x + 2 * y) % 3 ? TRGB2TColor(src->Palette()[1]) : TRGB2TColor(src->Palette()[0]));
      else
        src->Canvas().SetPixel(
            x, y,
            RGBColor(std::uint8_t(x * 40 + 5), std::uint8_t(y * 30 + 9), std::uint8_t(x * y * 7)));
    }
  return src;
}

TEST(Canvas, StretchDIBitsIsNearestNeighbourInEveryFormatPair) {
  struct Case {
    TRect dest, source;
  };
  const Case cases[] = {
      {{2, 1, 13, 9}, {0, 0, 5, 4}},    // enlarge by uneven factors
      {{1, 1, 4, 3}, {0, 0, 5, 4}},     // reduce
      {{0, 0, 16, 12}, {1, 1, 4, 3}},   // a part of the source
      {{-5, -3, 9, 20}, {0, 0, 5, 4}},  // destination cut at the left, top and bottom
      {{8, 4, 30, 7}, {0, 0, 5, 4}},    // cut at the right
      {{0, 0, 10, 8}, {-2, -1, 7, 5}},  // source partly outside the DIB: those pixels stay
      {{3, 3, 3, 9}, {0, 0, 5, 4}},     // empty destination
      {{4, 2, 9, 6}, {0, 0, 5, 4}},     // 1:1
      {{-2, 9, 3, 13}, {0, 0, 5, 4}},   // 1:1, cut at the left and bottom
      {{13, 0, 18, 4}, {0, 0, 5, 4}},   // 1:1, cut at the right
  };
  for (TPixelFormat from : kFormats)
    for (TPixelFormat to : kFormats)
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << from << " -> " << to << " dest " << c.dest.Left << "," << c.dest.Top << ","
                     << c.dest.Right << "," << c.dest.Bottom);
        auto src = ColourfulSource(from, 5, 4);
        auto target = MakeBitmap(to, 16, 12);
        // The left half is darkened so that the target starts with two colours, and a pixel that
        // the blit should have left alone is noticed on either background.
        target->Canvas().Brush.Color = GrayColor(20);
        target->Canvas().FillRect(Rect(0, 0, 8, 12));
        auto before = MakeBitmap(to, 16, 12);
        // The copy is taken before the blit, as the target's earlier pixels are the expected
        // values wherever nothing is drawn.
        before->Canvas().Draw(0, 0, *target);
        target->Canvas().StretchDIBits(c.dest, c.source, src->Dib());
        ExpectNearestNeighbour(*target, *before, c.dest, c.source, *src);
      }
}

TEST(Canvas, StretchDIBitsReadsAPackedBottomUpDib) {
  // 2 x 2, 24 bits: rows padded to 8 bytes, the bottom row stored first.
  const std::uint8_t bits[] = {1, 2, 3, 4,  5,  6,  0, 0,  // bottom row: (3,2,1) (6,5,4) as R,G,B
                               7, 8, 9, 10, 11, 12, 0, 0};
  TDibView dib;
  dib.Width = 2;
  dib.Height = 2;
  dib.BitCount = 24;
  dib.Bits = bits;
  auto target = MakeBitmap(pf24bit, 2, 2);
  target->Canvas().StretchDIBits(Rect(0, 0, 2, 2), Rect(0, 0, 2, 2), dib);
  // The top left pixel comes from the second stored row, whose first bytes 7, 8, 9 are blue, green
  // and red.
  EXPECT_EQ(Pixel(*target, 0, 0), RGBColor(9, 8, 7));
  EXPECT_EQ(Pixel(*target, 1, 0), RGBColor(12, 11, 10));
  EXPECT_EQ(Pixel(*target, 0, 1), RGBColor(3, 2, 1));
  EXPECT_EQ(Pixel(*target, 1, 1), RGBColor(6, 5, 4));
  // A DIB that is not one is ignored.
  for (int bitCount : {0, 4, 16}) {
    dib.BitCount = bitCount;
    target->Canvas().StretchDIBits(Rect(0, 0, 2, 2), Rect(0, 0, 2, 2), dib);
  }
  dib.BitCount = 24;
  dib.Bits = nullptr;
  target->Canvas().StretchDIBits(Rect(0, 0, 2, 2), Rect(0, 0, 2, 2), dib);
  EXPECT_EQ(Pixel(*target, 0, 0), RGBColor(9, 8, 7));
}

TEST(Canvas, DrawCopiesAtAnOffsetEvenOntoItself) {
  auto bmp = ColourfulSource(pf24bit, 7, 5);
  auto original = MakeBitmap(pf24bit, 7, 5);
  original->Canvas().Draw(0, 0, *bmp);
  // Source and target overlap here. Copying plainly from the top left would read pixels that had
  // already been overwritten, so the result is compared with the copy made beforehand.
  bmp->Canvas().Draw(2, 1, *bmp);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const bool moved = x >= 2 && y >= 1;
      ASSERT_EQ(Pixel(*bmp, x, y), Pixel(*original, moved ? x - 2 : x, moved ? y - 1 : y))
          << x << "," << y;
    }
  bmp->Canvas().StretchDraw(Rect(0, 0, 14, 10), *original);
  // Passing bmp as its own earlier state does no harm: dest covers the whole bitmap and each
  // source position exists, so the earlier value is replaced for every pixel.
  ExpectNearestNeighbour(*bmp, *bmp, Rect(0, 0, 14, 10), Rect(0, 0, 7, 5), *original);
}

TEST(Canvas, StretchClipsLikeOnALargerBitmap) {
  auto src = ColourfulSource(pf8bit, 6, 5);
  for (TPixelFormat pf : kFormats)
    ExpectClippedLikeUnclipped(pf, 10, 9, [&](TCanvas& c, int dx, int dy) {
      // The target is cut on all four sides, and the sampling must still count from the uncut left
      // edge: x = 0 reads source column 7 * 6 / 22 = 1, not 0.
      c.StretchDIBits(Rect(-7 + dx, -4 + dy, 15 + dx, 13 + dy), Rect(0, 0, 6, 5), src->Dib());
    });
}

}  // namespace
}  // namespace sw
