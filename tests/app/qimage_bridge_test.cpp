#include "app/qimage_bridge.h"

#include <gtest/gtest.h>

namespace sw {
namespace {

// Each format gets a red, a green and a white pixel in its own encoding; QImage must show the
// same colours, opaque.
TEST(QImageBridge, EveryBitmapFormatShowsItsColours) {
  for (TPixelFormat pf : {pf24bit, pf32bit, pfDevice}) {
    TBitmap bmp;
    bmp.SetPixelFormat(pf);
    bmp.SetSize(3, 2);
    bmp.Canvas().SetPixel(0, 0, 0x0000FF);
    bmp.Canvas().SetPixel(1, 0, 0x00FF00);
    bmp.Canvas().SetPixel(2, 1, 0xFF0000);
    const QImage img = ToQImage(bmp);
    ASSERT_EQ(img.size(), QSize(3, 2)) << pf;
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0)) << pf;
    EXPECT_EQ(img.pixel(1, 0), qRgb(0, 255, 0)) << pf;
    EXPECT_EQ(img.pixel(2, 1), qRgb(0, 0, 255)) << pf;
    EXPECT_EQ(img.pixel(0, 1), qRgb(255, 255, 255)) << pf;  // new pixels are white
  }
}

TEST(QImageBridge, PalettesAndRowOrder) {
  TBitmap gray;
  gray.SetPixelFormat(pf8bit);
  gray.SetSize(2, 2);
  gray.ScanLine(0)[0] = 10;  // top row, gray ramp palette
  gray.ScanLine(1)[1] = 200;
  QImage img = ToQImage(gray);
  EXPECT_EQ(img.pixel(0, 0), qRgb(10, 10, 10));
  EXPECT_EQ(img.pixel(1, 1), qRgb(200, 200, 200));

  TBitmap mono;
  mono.SetPixelFormat(pf1bit);
  mono.SetSize(10, 1);
  mono.ScanLine(0)[0] = 0x80;  // only the first pixel set: palette entry 1
  mono.ScanLine(0)[1] = 0x40;  // pixel 9
  img = ToQImage(mono);
  const TRGB one = mono.Palette()[1];
  const TRGB zero = mono.Palette()[0];
  for (int x = 0; x < 10; ++x) {
    const TRGB c = (x == 0 || x == 9) ? one : zero;
    EXPECT_EQ(img.pixel(x, 0), qRgb(c.r, c.g, c.b)) << x;
  }
}

TEST(QImageBridge, EmptyBitmapGivesNullImage) {
  TBitmap empty;
  EXPECT_TRUE(ToQImage(empty).isNull());
}

}  // namespace
}  // namespace sw
