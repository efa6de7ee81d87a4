// TSWBitmap on the platform bitmap: the canvas, the formats that cannot live there, wrapping an
// existing object, and copies to and from platform bitmaps.

#include <gtest/gtest.h>

#include <string>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_exception.h"
#include "platform/graphics.h"

namespace sw {
namespace {

// Follows a bitmap as it moves onto the platform bitmap object, and checks what happens to its
// pixel format, pixels and row memory. Asking for the canvas or the platform object is what
// triggers the move, which can convert the format or raise an exception. The later tests start
// from a platform object instead, either wrapping it so that both share the same rows or copying
// colours and alpha between the two. Expected bytes follow the blue, green, red order of the rows.
TEST(BitmapCanvas, FormatsThatCannotLiveInTBitmapRaise) {
  struct Case {
    TSWPixelFormat pf;
    const char* message;
  };
  const Case cases[] = {
      {sw32f, "sw32f pixel format not allowed when SWBitmap.Location=swTBitmap"},
      {swCMYK, "swCMYK pixel format not allowed when SWBitmap.Location=swTBitmap"},
      {sw48RGB, "swRGB48 pixel format not allowed when SWBitmap.Location=swTBitmap"},
      {swCIELab, "swCIELab pixel format not allowed when SWBitmap.Location=swTBitmap"},
  };
  for (const Case& c : cases) {
    TSWBitmap b(3, 2, c.pf, clWhite);
    const TSWLocation before = b.Location();
    // Three routes lead to the platform bitmap, and each must raise the same message. The same
    // bitmap serves all three attempts, so a failed one must leave it usable for the next.
    for (int attempt = 0; attempt < 3; ++attempt) {
      try {
        if (attempt == 0) b.Canvas();
        if (attempt == 1) b.VclBitmap();
        if (attempt == 2) b.SetLocation(swTBitmap);
        ADD_FAILURE() << "no exception for " << c.pf;
      } catch (const ESWException& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    }
    // A refused move has no side effects: location, format and pixels are as they were before the
    // first attempt.
    EXPECT_EQ(b.Location(), before);
    EXPECT_EQ(b.PixelFormat(), c.pf);
    EXPECT_EQ(b.Pixels(2, 1), (TRGB{255, 255, 255}));
  }
}

TEST(BitmapCanvas, SixteenBitGrayBecomesEightBitGray) {
  TSWBitmap b(4, 3, sw16g, 0xAB12);
  TCanvas& canvas = b.Canvas();
  EXPECT_EQ(b.PixelFormat(), sw8g);
  EXPECT_EQ(b.Location(), swTBitmap);
  EXPECT_EQ(b.VclBitmap().BitCount(), 8);
  EXPECT_TRUE(b.VclBitmap().IsGrayPalette());
  // The conversion keeps the high byte of each sample: 0xAB12 becomes 0xAB.
  EXPECT_EQ(b.Pixels_ie8(3, 2), 0xAB);
  canvas.Brush.Color = clBlack;
  // The right and bottom edges are exclusive, so only columns 0 and 1 of row 0 turn black.
  canvas.FillRect(Rect(0, 0, 2, 1));
  EXPECT_EQ(b.Pixels_ie8(0, 0), 0);
  EXPECT_EQ(b.Pixels_ie8(1, 0), 0);
  EXPECT_EQ(b.Pixels_ie8(2, 0), 0xAB);
  EXPECT_EQ(b.Pixels_ie8(0, 1), 0xAB);
}

TEST(BitmapCanvas, DrawsOnTheBitmapsOwnRows) {
  TSWBitmap b(5, 4, sw24RGB, clWhite);
  TCanvas& canvas = b.Canvas();
  // Five pixels of 3 bytes make 15, padded to a multiple of 4: 16.
  EXPECT_EQ(b.RowLen(), 16);
  canvas.Brush.Color = RGBColor(200, 10, 20);
  canvas.FillRect(Rect(1, 0, 3, 1));  // top row, columns 1 and 2
  // TRGB lists blue first, so RGBColor(200, 10, 20) reads back as {20, 10, 200}.
  EXPECT_EQ(b.Pixels_ie24RGB(1, 0), (TRGB{20, 10, 200}));
  EXPECT_EQ(b.Pixels_ie24RGB(2, 0), (TRGB{20, 10, 200}));
  EXPECT_EQ(b.Pixels_ie24RGB(3, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(b.Pixels_ie24RGB(1, 1), (TRGB{255, 255, 255}));
  EXPECT_EQ(b.ScanLine(0), b.VclBitmap().ScanLine(0));
  // The canvas stays valid through a reallocation in the same location.
  ASSERT_TRUE(b.Allocate(7, 2, sw24RGB, clBlack));
  EXPECT_EQ(&b.Canvas(), &canvas);
  EXPECT_EQ(b.VclBitmap().Width(), 7);
}

TEST(BitmapCanvas, EmptyBitmapBecomes24Bit) {
  TSWBitmap b;
  b.Canvas();
  EXPECT_EQ(b.PixelFormat(), sw24RGB);
  EXPECT_EQ(b.Location(), swTBitmap);
  // Once on the platform bitmap, a new allocation stays there. The fill value 2 is a palette
  // index, so setting entry 2 afterwards recolours the pixels already written.
  ASSERT_TRUE(b.Allocate(3, 3, sw8p, 2));
  EXPECT_EQ(b.Location(), swTBitmap);
  EXPECT_EQ(b.VclBitmap().BitCount(), 8);
  b.SetPalette(2, TRGB{9, 8, 7});
  EXPECT_EQ(b.Pixels(1, 1), (TRGB{9, 8, 7}));
}

TEST(BitmapCanvas, PixelFormatMapsToTheObjectsBitCount) {
  struct Case {
    TSWPixelFormat pf;
    int bits;
  };
  for (const Case& c :
       {Case{sw1g, 1}, Case{sw8p, 8}, Case{sw8g, 8}, Case{sw24RGB, 24}, Case{sw32RGB, 32}}) {
    TSWBitmap b(9, 2, c.pf, 0);
    EXPECT_EQ(b.VclBitmap().BitCount(), c.bits) << c.pf;
    EXPECT_EQ(b.PixelFormat(), c.pf);
    // Both sides must agree on the row stride, since they address the same rows.
    EXPECT_EQ(b.RowLen(), b.VclBitmap().RowLen());
  }
}

TEST(BitmapEncapsulate, WrapsWithoutCopyingAndNeverFrees) {
  TBitmap obj;
  obj.SetPixelFormat(pf24bit);
  obj.SetSize(5, 3);
  {
    // The inner scope destroys the wrapper before the object, so the lines after it can show that
    // the object outlives it.
    TSWBitmap b;
    b.EncapsulateTBitmap(obj, true);
    EXPECT_TRUE(b.EncapsulatedFromTBitmap());
    EXPECT_EQ(b.Location(), swTBitmap);
    EXPECT_EQ(b.Width(), 5);
    EXPECT_EQ(b.Height(), 3);
    EXPECT_EQ(b.PixelFormat(), sw24RGB);
    EXPECT_EQ(b.ScanLine(2), obj.ScanLine(2));
    b.SetPixels_ie24RGB(4, 2, TRGB{1, 2, 3});
    // Column 4 starts at byte 4 * 3 = 12, and the first byte of the TRGB value lands there.
    EXPECT_EQ(obj.ScanLine(2)[12], 1);
    // Size and format follow the object when it changes behind the bitmap's back.
    obj.SetSize(8, 2);
    EXPECT_EQ(b.Width(), 8);
    EXPECT_EQ(b.Height(), 2);
    EXPECT_EQ(b.ScanLine(1), obj.ScanLine(1));
    b.EncapsulateTBitmap(obj, true);  // the same object again: nothing happens
    EXPECT_EQ(b.ScanLine(0), obj.ScanLine(0));
    // Allocating reuses the wrapped object.
    ASSERT_TRUE(b.Allocate(4, 4, sw32RGB, 0));
    EXPECT_EQ(obj.Width(), 4);
    EXPECT_EQ(obj.BitCount(), 32);
  }
  EXPECT_EQ(obj.Width(), 4);  // still alive after the bitmap went
  // Row 3 is the last of the four rows allocated through the wrapper; writing to it touches the
  // object's pixel memory after the wrapper is gone.
  obj.ScanLine(3)[0] = 5;
}

TEST(BitmapEncapsulate, EightBitObjectsArePaletteOrGray) {
  TBitmap obj;
  obj.SetPixelFormat(pf8bit);
  obj.SetSize(2, 2);
  // Bit depth alone cannot tell gray from palette: with 8 bits, a gray palette gives sw8g and
  // other colours give sw8p.
  obj.SetGrayPalette();
  TSWBitmap gray;
  gray.EncapsulateTBitmap(obj);
  EXPECT_EQ(gray.PixelFormat(), sw8g);

  TBitmap pal;
  pal.SetPixelFormat(pf8bit);
  pal.SetSize(2, 2);
  pal.Palette()[5] = TRGB{10, 20, 30};
  TSWBitmap p;
  p.EncapsulateTBitmap(pal);
  EXPECT_EQ(p.PixelFormat(), sw8p);
  EXPECT_EQ(p.Palette(5), (TRGB{10, 20, 30}));
  std::unique_ptr<TSWBitmap> alpha = TSWBitmap::CreateAsAlphaChannel(1, 1, swMemory);
  alpha->EncapsulateTBitmap(pal);
  // An alpha channel reads an 8-bit object as gray whatever its palette holds; the same object
  // gave sw8p just above.
  EXPECT_EQ(alpha->PixelFormat(), sw8g);

  TBitmap device;  // device format is switched to 24 bits when read
  device.SetSize(2, 1);
  TSWBitmap d;
  d.EncapsulateTBitmap(device);
  EXPECT_EQ(d.PixelFormat(), sw24RGB);
  // The switch is made on the wrapped object itself, not on a copy.
  EXPECT_EQ(device.BitCount(), 24);
}

TEST(BitmapTBitmapCopies, AssignFromObjectTakesColoursAndAlpha) {
  TBitmap obj;
  obj.SetPixelFormat(pf32bit);
  obj.SetSize(2, 1);
  std::uint8_t* row = obj.ScanLine(0);
  const std::uint8_t px[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  std::copy(px, px + 8, row);
  TSWBitmap b;
  b.Assign(obj);
  EXPECT_EQ(b.PixelFormat(), sw24RGB);
  EXPECT_EQ(b.Pixels_ie24RGB(1, 0), (TRGB{4, 5, 6}));
  EXPECT_FALSE(b.HasAlphaChannel());  // an all-transparent fourth byte is no alpha
  // Byte 7 is the fourth byte of pixel 1. One non-zero value is enough for the whole row to count
  // as alpha, so pixel 0 then keeps its 0 as real transparency.
  row[7] = 99;
  b.Assign(obj);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.Alpha(1, 0), 99);
  EXPECT_EQ(b.Alpha(0, 0), 0);

  TBitmap one;
  one.SetPixelFormat(pf1bit);
  one.SetSize(3, 1);
  one.SetGrayPalette();
  // The highest bit is pixel 0, so 0x20, binary 0010 0000, sets pixel 2.
  one.ScanLine(0)[0] = 0x20;  // pixel 2 white
  b.Assign(one);
  EXPECT_EQ(b.Pixels_ie24RGB(2, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(b.Pixels_ie24RGB(1, 0), (TRGB{0, 0, 0}));
}

TEST(BitmapTBitmapCopies, CopyToObjectMapsFormats) {
  TSWBitmap b(3, 1, sw16g);
  b.SetPixels_ie16g(2, 0, 0xC0DE);
  TBitmap out;
  b.CopyToTBitmap(out);
  EXPECT_EQ(out.BitCount(), 8);
  EXPECT_EQ(out.ScanLine(0)[2], 0xC0);

  TSWBitmap cmyk(2, 1, swCMYK);
  // Ink values are inverted: 0 is full ink and 255 is none, so the last 255 means no black.
  cmyk.SetPixels_ieCMYK(1, 0, TCMYK{0, 255, 0, 255});  // full cyan and yellow ink: green
  // The target still holds the 8-bit gray result and must be switched to 24 bits. Pixel 1 then
  // occupies bytes 3 to 5 as blue, green, red.
  cmyk.CopyToTBitmap(out);
  EXPECT_EQ(out.BitCount(), 24);
  EXPECT_EQ(out.ScanLine(0)[3], 0);
  EXPECT_EQ(out.ScanLine(0)[4], 255);
  EXPECT_EQ(out.ScanLine(0)[5], 0);
}

}  // namespace
}  // namespace sw
