// The built-in pictures: checked against what they are meant to show, not against themselves.

#include "imagelist/wrong_image.h"

#include <gtest/gtest.h>

#include "bitmap/sw_bitmap.h"

namespace sw {
namespace {

struct Census {
  int white = 0, red = 0, gray = 0, other = 0;
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;  // bounding box of non-white
};

Census Count(TSWBitmap& b) {
  Census c;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB p = b.Pixels(x, y);
      if (p == TRGB{255, 255, 255}) {
        ++c.white;
        continue;
      }
      c.left = std::min(c.left, x), c.right = std::max(c.right, x);
      c.top = std::min(c.top, y), c.bottom = std::max(c.bottom, y);
      if (p.r > 150 && p.g < 100 && p.b < 100) {
        ++c.red;
      } else if (p.r == p.g && p.g == p.b) {
        ++c.gray;
      } else {
        ++c.other;
      }
    }
  }
  return c;
}

TEST(WrongImage, QuestionMarkIsCentredDarkGrayOnWhite) {
  TSWBitmap b;
  DrawQuestionMarkPicture(b, 120, 100);
  ASSERT_EQ(b.Width(), 120);
  ASSERT_EQ(b.Height(), 100);
  EXPECT_EQ(b.PixelFormat(), sw24RGB);
  const Census c = Count(b);
  EXPECT_GT(c.gray, 200);  // anti-aliased glyph: gray levels only
  EXPECT_EQ(c.red + c.other, 0);
  EXPECT_LT(c.white, 120 * 100);
  // The glyph is about 75 % of the height and centred both ways (a few pixels of slack for
  // the font's side bearings and ascent).
  EXPECT_GT(c.bottom - c.top, 40);
  EXPECT_NEAR((c.left + c.right) / 2.0, 60, 6);
  EXPECT_NEAR((c.top + c.bottom) / 2.0, 50, 12);
  // The darkest pixel is the text colour 0x4E4E4E.
  int darkest = 255;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 120; ++x) darkest = std::min<int>(darkest, b.Pixels(x, y).g);
  EXPECT_EQ(darkest, 0x4E);
}

TEST(WrongImage, PagesFitTheCellAndTheMissingOneIsCrossedOut) {
  for (const TSize size : {TSize{100, 100}, TSize{160, 90}, TSize{30, 60}}) {
    SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
    TSWBitmap missing, plain;
    DrawMissingFilePicture(missing, size.cx, size.cy);
    DrawDefaultFilePicture(plain, size.cx, size.cy);
    ASSERT_EQ(missing.Width(), size.cx);
    ASSERT_EQ(plain.Height(), size.cy);
    const Census m = Count(missing), d = Count(plain);
    EXPECT_GT(m.red, 0);
    EXPECT_EQ(d.red, 0);
    EXPECT_GT(d.gray, 0);
    // The page is centred and keeps a white border.
    for (const Census& c : {m, d}) {
      EXPECT_GT(c.left, 0);
      EXPECT_LT(c.right, size.cx - 1);
      EXPECT_GT(c.top, 0);
      EXPECT_LT(c.bottom, size.cy - 1);
      EXPECT_NEAR((c.left + c.right) / 2.0, (size.cx - 1) / 2.0, 2);
      EXPECT_NEAR((c.top + c.bottom) / 2.0, (size.cy - 1) / 2.0, 2);
    }
  }
  TSWBitmap tiny;
  DrawMissingFilePicture(tiny, 0, -3);
  EXPECT_EQ(tiny.Width(), 1);
  EXPECT_EQ(tiny.Height(), 1);
}

}  // namespace
}  // namespace sw
