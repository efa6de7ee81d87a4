// The alpha channel, filling, rectangle copies and masks of TSWBitmap.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_exception.h"
#include "bitmap/sw_mask.h"

namespace sw {
namespace {

// b + floor((c − b) × a ÷ 256), modulo 256, written out with floating floor.
std::uint8_t MergeRule(int c, int b, int a) {
  // The floor matters because c − b can be negative. For c = 0, b = 255, a = 128 the quotient is
  // −127.5, which floors to −128 and gives 127; plain integer division would cut it to −127 and
  // give 128.
  const int v = b + static_cast<int>(std::floor((c - b) * a / 256.0));
  // C++ keeps the sign of a negative remainder, so 256 is added before the second modulo. With a
  // in 0..255 the value already lies between b and c, and the wrap changes nothing.
  return static_cast<std::uint8_t>(((v % 256) + 256) % 256);
}

// Black at alpha 128 over white gives 127, as worked out for MergeRule. The loops then check 6
// sample levels over 6 backgrounds at 6 alphas, one alpha per column, so a failure names its exact
// combination.
TEST(BitmapAlpha, RemoveAlphaChannelMergesOverTheBackground) {
  TSWBitmap b(1, 1, sw24RGB, clBlack);
  b.AlphaChannel()->ScanLine(0)[0] = 128;
  b.RemoveAlphaChannel(true, clWhite);
  EXPECT_FALSE(b.HasAlphaChannel());
  EXPECT_EQ(b.Pixels_ie24RGB(0, 0), (TRGB{127, 127, 127}));

  const int samples[] = {0, 1, 77, 128, 200, 255};
  const int alphas[] = {0, 1, 64, 128, 254, 255};
  for (int c : samples) {
    for (int bg : samples) {
      TSWBitmap img(6, 1, sw24RGB, c * 0x010101);  // the pixel value c, c, c
      for (int x = 0; x < 6; ++x) img.SetAlpha(x, 0, std::uint8_t(alphas[x]));
      // The three background channels differ: bg, 0 and 255 − bg. As bg can't equal 255 − bg for
      // whole numbers, swapping red and blue in the merge would show up here.
      img.RemoveAlphaChannel(true, RGBColor(std::uint8_t(bg), 0, std::uint8_t(255 - bg)));
      for (int x = 0; x < 6; ++x) {
        const TRGB p = img.Pixels_ie24RGB(x, 0);
        // Alpha 255 does not guarantee an exact copy under this rule: 255 over 0 gives floor(255 ×
        // 255 ÷ 256) = 254. Expecting the untouched source value for opaque pixels would therefore
        // fail.
        ASSERT_EQ(p.r, MergeRule(c, bg, alphas[x])) << c << " over " << bg << " at " << alphas[x];
        ASSERT_EQ(p.g, MergeRule(c, 0, alphas[x]));
        ASSERT_EQ(p.b, MergeRule(c, 255 - bg, alphas[x]));
      }
    }
  }
}

// In both halves pixel 0 has alpha 0, so a merge would have turned it into the white background.
// Finding the old value shows that the channel was dropped without touching the pixels.
TEST(BitmapAlpha, RemoveWithoutMergeOrOutside24BitLeavesPixels) {
  TSWBitmap g(2, 1, sw8g, 100);
  g.SetAlpha(0, 0, 0);
  g.RemoveAlphaChannel(true, clWhite);  // merging is done in sw24RGB only
  EXPECT_FALSE(g.HasAlphaChannel());
  EXPECT_EQ(g.Pixels_ie8(0, 0), 100);

  TSWBitmap c(2, 1, sw24RGB, clBlack);
  c.SetAlpha(0, 0, 0);
  c.RemoveAlphaChannel(false, clWhite);
  EXPECT_EQ(c.Pixels_ie24RGB(0, 0), (TRGB{0, 0, 0}));
}

// The order of the checks matters. GetAlphaChannelOpt and Alpha answer without creating a channel,
// giving null and 255, while AlphaChannel creates one; after that call the earlier expectations no
// longer hold.
TEST(BitmapAlpha, CreatedOnDemandOpaqueAtTheOwnersLocation) {
  TSWBitmap b(3, 2, sw24RGB, 0);
  EXPECT_FALSE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.Alpha(1, 1), 255);
  TSWBitmap* a = b.AlphaChannel();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->IsAlpha());
  EXPECT_EQ(a->PixelFormat(), sw8g);
  EXPECT_EQ(a->Width(), 3);
  EXPECT_EQ(a->Height(), 2);
  EXPECT_TRUE(a->Full());
  EXPECT_EQ(a->Location(), b.Location());
  EXPECT_EQ(a->AlphaChannel(), nullptr);  // an alpha channel has none of its own
  EXPECT_TRUE(b.HasAlphaChannel());
  // Validation drops a channel that is entirely opaque.
  EXPECT_FALSE(b.HasAlphaChannel(true));
  // The call with true changed the bitmap and did not merely report on it: the opaque channel is
  // gone, so the plain query now answers false too.
  EXPECT_FALSE(b.HasAlphaChannel());

  // This location is the exception to the channel sharing its owner's location: the owner is in
  // swTBitmap, but its sw8g channel is created in swMemory.
  b.SetLocation(swTBitmap);
  EXPECT_EQ(b.AlphaChannel()->Location(), swMemory);
  // One alpha below 255 is enough for the channel to survive validation.
  b.SetAlpha(0, 0, 3);
  EXPECT_TRUE(b.HasAlphaChannel(true));
}

TEST(BitmapAlpha, ReplaceDetachAndSync) {
  TSWBitmap b(4, 3, sw24RGB, 0);
  // The replacement has the wrong size and format on purpose: 2 × 2 in sw24RGB for a 4 × 3 owner.
  // ReplaceAlphaChannel takes ownership and adapts it to sw8g and the owner's width. Equal
  // channels of 200 stay 200 in gray, as the weights 21, 71 and 8 add up to 100.
  auto mine = std::make_unique<TSWBitmap>(2, 2, sw24RGB, RGBColor(200, 200, 200));
  b.ReplaceAlphaChannel(std::move(mine));
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.AlphaChannel()->PixelFormat(), sw8g);
  EXPECT_EQ(b.AlphaChannel()->Width(), 4);
  EXPECT_EQ(b.Alpha(1, 1), 200);

  // Detaching hands the channel to the caller through the unique_ptr, so it outlives its link to
  // the bitmap and keeps its pixels, while the bitmap is left without one.
  std::unique_ptr<TSWBitmap> detached = b.DetachAlphaChannel();
  ASSERT_NE(detached, nullptr);
  EXPECT_FALSE(b.HasAlphaChannel());
  EXPECT_EQ(detached->Pixels_ie8(0, 0), 200);

  b.AlphaChannel();
  b.ReplaceAlphaChannel(nullptr);
  EXPECT_FALSE(b.HasAlphaChannel());
}

// Fill reads its number by the format: any nonzero value is white in sw1g, gray formats take a
// level, sw32f takes a fraction, and the colour formats take a TColor with red in the lowest byte.
// Full is expected exactly where every sample is at its maximum.
TEST(BitmapFill, ValuesAndFullPerFormat) {
  struct Case {
    TSWPixelFormat pf;
    double value;
    // The members are listed blue, green, red, so {0, 0, 255} is red. A 16-bit level shows its
    // high byte, 0x3412 giving 0x34, and the float 0.5 becomes 127.5, rounded to 128.
    TRGB expected;
    bool full;
  };
  const Case cases[] = {
      {sw1g, 5, {255, 255, 255}, true},          {sw1g, 0, {0, 0, 0}, false},
      {sw8g, 255, {255, 255, 255}, true},        {sw8g, 7, {7, 7, 7}, false},
      {sw16g, 65535, {255, 255, 255}, true},     {sw16g, 0x3412, {0x34, 0x34, 0x34}, false},
      {sw24RGB, clWhite, {255, 255, 255}, true}, {sw24RGB, 0x123456, {0x12, 0x34, 0x56}, false},
      {sw32RGB, 0x0000FF, {0, 0, 255}, false},   {swCMYK, clWhite, {255, 255, 255}, true},
      {swCMYK, 0x00FF00, {0, 255, 0}, false},    {sw48RGB, clWhite, {255, 255, 255}, true},
      {sw32f, 1.0, {255, 255, 255}, true},       {sw32f, 0.5, {128, 128, 128}, false},
  };
  for (const Case& c : cases) {
    TSWBitmap b(3, 2, c.pf);
    b.Fill(c.value);
    EXPECT_EQ(b.Full(), c.full) << c.pf << " " << c.value;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(b.Pixels(x, y), c.expected) << c.pf << " " << c.value;
  }
  // TRGB48 lists red first, the reverse of TRGB. The 8-bit level is widened by 257, so 255 becomes
  // 65535.
  TSWBitmap w(2, 1, sw48RGB, 0x0000FF);  // red in a TColor
  EXPECT_EQ(w.Pixels_ie48RGB(1, 0), (TRGB48{65535, 0, 0}));
  TSWBitmap f(2, 1, sw16g, 0x1234);
  EXPECT_EQ(f.Pixels_ie16g(1, 0), 0x1234);
}

TEST(BitmapFill, FillRectUsesInclusiveCornersClippedToTheImage) {
  TSWBitmap b(5, 4, sw8g, 255);
  ASSERT_TRUE(b.Full());
  // The corners are (1, 1) and (2, 7). Row 7 lies below the last row, 3, so columns 1 to 2 of rows
  // 1 to 3 are filled. The Full state seen just before must be given up as well.
  b.FillRect(1, 1, 2, 7, 9);
  EXPECT_FALSE(b.Full());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(b.Pixels_ie8(x, y), (x >= 1 && x <= 2 && y >= 1) ? 9 : 255) << x << "," << y;
  TSWBitmap one(10, 1, sw1g, 0);
  // Columns 2 to 8 cross a byte boundary in a 1-bit row: six bits of the first byte and one of the
  // second. The neighbours at 1 and 9 must keep their 0.
  one.FillRect(2, 0, 8, 0, 1);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(one.Pixels_ie1g(x, 0), x >= 2 && x <= 8);
}

TEST(BitmapFill, NormalizeStretchesFloatsToTheUnitRange) {
  const float in[] = {0.25f, 0.5f, 0.75f, 0.3f};
  TSWBitmap b(4, 1, sw32f);
  for (int x = 0; x < 4; ++x) b.SetPixels_ie32f(x, 0, in[x]);
  // The minimum 0.25 maps to 0 and the maximum 0.75 to 1, so 0.3 becomes 0.05 ÷ 0.5 = 0.1.
  b.Normalize();
  for (int x = 0; x < 4; ++x) EXPECT_NEAR(b.Pixels_ie32f(x, 0), (in[x] - 0.25f) / 0.5f, 1e-6);

  TSWBitmap same(3, 1, sw32f, 0);
  for (int x = 0; x < 3; ++x) same.SetPixels_ie32f(x, 0, 0.4f);
  // With all values equal the range is zero and there is nothing to divide by, so the pixels must
  // stay at 0.4.
  same.Normalize();
  EXPECT_EQ(same.Pixels_ie32f(2, 0), 0.4f);

  TSWBitmap unit(2, 1, sw32f);
  unit.SetPixels_ie32f(0, 0, 0.0f);
  unit.SetPixels_ie32f(1, 0, 1.0f);
  // The flag is cleared after the pixels are set, so that it can tell whether Normalize itself
  // changed anything. Values that already span 0 to 1 must leave it clear.
  unit.SetModified(false);
  unit.Normalize();
  EXPECT_FALSE(unit.Modified());
}

TEST(BitmapRect, CopyRectToClipsConvertsAndCarriesAlpha) {
  TSWBitmap src(4, 4, sw24RGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      src.SetPixels_ie24RGB(x, y, TRGB{std::uint8_t(x), std::uint8_t(y), std::uint8_t(10 * x + y)});
  src.SetAlpha(3, 3, 44);
  TSWBitmap dst(3, 3, sw24RGB, clWhite);
  // The first pair of numbers is the source start, the second the target start. Source (2, 2)
  // lands on (1, 1) and source (3, 3), with its alpha of 44, on (2, 2). Target pixels outside the
  // rectangle stay white and opaque.
  src.CopyRectTo(dst, 2, 2, 1, 1, 5, 5, true);  // only 2 × 2 fits
  EXPECT_EQ(dst.Pixels_ie24RGB(0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(dst.Pixels_ie24RGB(1, 1), (TRGB{2, 2, 22}));
  EXPECT_EQ(dst.Pixels_ie24RGB(2, 2), (TRGB{3, 3, 33}));
  EXPECT_EQ(dst.Alpha(2, 2), 44);
  EXPECT_EQ(dst.Alpha(0, 0), 255);

  TSWBitmap gray(4, 4, sw8g, 0);
  // Source columns −1, 0, 1 are meant for target columns 0, 1, 2. Clipping drops the first pair
  // and keeps the offset of the rest, so source column 0 still lands on column 1 and does not
  // slide to 0.
  src.CopyRectTo(gray, -1, 0, 0, 0, 3, 1, false);  // negative source start is clipped
  EXPECT_EQ(gray.Pixels_ie8(1, 0), 0);             // source (0, 0)
  EXPECT_EQ(gray.Pixels_ie8(2, 0), (21 * 10 + 71 * 0 + 8 * 1) / 100);  // source (1, 0)
  EXPECT_EQ(gray.Pixels_ie8(3, 0), 0);                                 // outside the 2 columns left
}

TEST(BitmapRect, MergeRectToBlendsWithTheSourceAlpha) {
  TSWBitmap src(2, 1, sw24RGB, clBlack);
  src.SetAlpha(0, 0, 128);
  src.SetAlpha(1, 0, 255);
  TSWBitmap dst(2, 1, sw24RGB, clWhite);
  // The target is the background here: black at 128 over white gives 127, and black at 255 gives
  // 255 − 255 = 0, since −254.004 is floored to −255.
  src.MergeRectTo(dst, 0, 0, 0, 0, 2, 1);
  EXPECT_EQ(dst.Pixels_ie24RGB(0, 0), (TRGB{127, 127, 127}));
  EXPECT_EQ(dst.Pixels_ie24RGB(1, 0),
            (TRGB{MergeRule(0, 255, 255), MergeRule(0, 255, 255), MergeRule(0, 255, 255)}));
}

TEST(BitmapMask, LayoutPixelsAndBounds) {
  TSWMask m(10, 3, 1);
  // Ten 1-bit pixels need two bytes, and the row is padded to four.
  EXPECT_EQ(m.RowLen(), 4);
  // In a 1-bit mask a nonzero value just sets the bit, so 200 and 1 store the same thing, and a
  // set pixel reads back as 255.
  m.SetPixel(9, 1, 200);
  m.SetPixel(2, 2, 1);
  EXPECT_EQ(m.GetPixel(9, 1), 255);
  EXPECT_EQ(m.GetPixel(8, 1), 0);
  // Rows are stored bottom-up: image row 2 is the first stored row.
  EXPECT_EQ(m.ScanLine(2) + 2 * m.RowLen(), m.ScanLine(0));
  EXPECT_EQ(m.ScanLine(1)[1], 0x40);  // pixel 9 is the second bit of byte 1
  // SyncRect works out the bounds from the pixels. The set pixels are (9, 1) and (2, 2), and the
  // right and bottom edges are exclusive, hence 10 and 3 and not 9 and 2.
  m.SyncRect();
  EXPECT_EQ(m.BoundingRect(), Rect(2, 1, 10, 3));
  EXPECT_FALSE(m.SyncFull());
  m.Fill(255);
  EXPECT_TRUE(m.Full());
  EXPECT_THROW(TSWMask(-1, 2, 8), ESWException);
  EXPECT_THROW(TSWMask(1, 2, 4), ESWException);
}

TEST(BitmapMask, CopiesIntoAndOutOfTheAlphaChannel) {
  TSWMask mask(3, 2, 8);
  mask.Fill(255);
  mask.SetPixel(1, 0, 0);
  mask.SetPixel(2, 1, 90);
  TSWBitmap b(3, 2, sw24RGB, 0);
  // The copy must also refresh what the channel knows about itself: it is no longer Full, yet it
  // still counts as an alpha channel.
  b.AlphaChannel()->CopyFromTSWMask(mask);
  EXPECT_EQ(b.Alpha(1, 0), 0);
  EXPECT_EQ(b.Alpha(2, 1), 90);
  EXPECT_EQ(b.Alpha(0, 0), 255);
  EXPECT_FALSE(b.AlphaChannel()->Full());
  EXPECT_TRUE(b.AlphaChannel()->IsAlpha());

  TSWMask back;
  // The target starts out default-constructed and takes its size and depth from the channel.
  b.AlphaChannel()->CopyToTSWMask(back);
  EXPECT_EQ(back.BitsPerPixel(), 8);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(back.GetPixel(x, y), mask.GetPixel(x, y));

  // A 1-bit mask becomes sw1g in a plain bitmap and 0/255 in an alpha channel.
  TSWMask bits(9, 1, 1);
  // Pixel 8 is the first bit of the second byte, so a copy that handled one byte per row would
  // lose it.
  bits.SetPixel(8, 0, 1);
  TSWBitmap plain;
  plain.CopyFromTSWMask(bits);
  EXPECT_EQ(plain.PixelFormat(), sw1g);
  EXPECT_TRUE(plain.Pixels_ie1g(8, 0));
  b.AlphaChannel()->CopyFromTSWMask(TSWMask(3, 2, 1));
  EXPECT_EQ(b.Alpha(2, 1), 0);
}

}  // namespace
}  // namespace sw
