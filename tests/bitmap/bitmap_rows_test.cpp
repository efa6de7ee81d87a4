// Rows of TSWBitmap in a temporary file, moves between locations, size and alignment changes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_exception.h"
#include "bitmap_test_util.h"

namespace sw {
namespace {

// A value for pixel (x, y) that differs between neighbours and rows.
std::uint8_t Pattern(int x, int y) {
  // The value grows by 7 for each byte and 31 for each row and wraps at 256; (2, 1) gives 14 + 31
  // + 1 = 46. Callers pass a byte index as x, not a pixel index, so the bytes of one colour pixel
  // differ too.
  return static_cast<std::uint8_t>(x * 7 + y * 31 + 1);
}

void FillPattern(TSWBitmap& b) {
  // This is 0 for sw1g, so nothing is written in that format and the caller has to fill the bits
  // itself. Padding at the end of the rows isn't touched.
  const int bytes = b.BitCount() / 8;
  for (int y = 0; y < b.Height(); ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < b.Width() * bytes; ++x) row[x] = Pattern(x, y);
  }
}

::testing::AssertionResult HasPattern(const TSWBitmap& b) {
  // For sw1g this is 0 as well, so the check would pass without looking at a byte. Tests of 1-bit
  // images have to compare the rows themselves.
  const int bytes = b.BitCount() / 8;
  for (int y = 0; y < b.Height(); ++y) {
    const std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < b.Width() * bytes; ++x)
      if (row[x] != Pattern(x, y))
        return ::testing::AssertionFailure() << "byte " << x << " of row " << y << " is "
                                             << int(row[x]) << ", not " << int(Pattern(x, y));
  }
  return ::testing::AssertionSuccess();
}

class FileRows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The limit must be set before Allocate, which uses it to choose the location. With 0 even
    // this 48-byte image goes to a file.
    fBitmap.SetMinFileSize(0);
    ASSERT_TRUE(fBitmap.Allocate(8, 6, sw8g, 0));
    ASSERT_EQ(fBitmap.Location(), swFile);
  }
  // Members are destroyed in reverse order, so declaring the path first keeps it alive until the
  // bitmap that has its rows there is gone.
  test::ScopedTempPath fTemp;
  TSWBitmap fBitmap;
};

// In a file, ScanLine hands out a buffer that the next call reuses. Moving to row 1 stores row 0,
// so the 11 is kept, while the late write goes into the buffer of another row and row 0 still
// reads 0 at column 1.
TEST_F(FileRows, ScanLinePointerIsStaleAfterTheNextScanLine) {
  std::uint8_t* row0 = fBitmap.ScanLine(0);
  row0[0] = 11;
  std::uint8_t* row1 = fBitmap.ScanLine(1);
  row1[0] = 22;
  row0[1] = 99;  // too late: this buffer now holds row 1
  EXPECT_EQ(fBitmap.ScanLine(0)[0], 11);
  EXPECT_EQ(fBitmap.ScanLine(0)[1], 0);
  EXPECT_EQ(fBitmap.ScanLine(1)[0], 22);
}

TEST_F(FileRows, GetRowKeepsSeveralRowsUntilFreed) {
  std::uint8_t* rows[3];
  // Unlike ScanLine, GetRow gives each held row a buffer of its own, so all three pointers stay
  // usable at the same time until their FreeRow.
  for (int r = 0; r < 3; ++r) rows[r] = fBitmap.GetRow(r);
  EXPECT_NE(rows[0], rows[1]);
  EXPECT_NE(rows[1], rows[2]);
  fBitmap.ScanLine(5)[0] = 55;  // ScanLine in between disturbs none of them
  for (int r = 0; r < 3; ++r) rows[r][0] = static_cast<std::uint8_t>(100 + r);
  // A held row is the one ScanLine answers, so no two buffers hold the same row.
  EXPECT_EQ(fBitmap.ScanLine(1), rows[1]);
  // The values were written through the held pointers after the ScanLine call, and they must still
  // reach the file when the rows are released.
  for (int r = 0; r < 3; ++r) fBitmap.FreeRow(r);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(fBitmap.ScanLine(r)[0], 100 + r);
  EXPECT_EQ(fBitmap.ScanLine(5)[0], 55);
}

// Holds are counted per row: the second GetRow returns the same buffer, and one FreeRow leaves it
// in place. A caller that frees once too few keeps the row held.
TEST_F(FileRows, GetRowTwiceNeedsTwoFrees) {
  std::uint8_t* a = fBitmap.GetRow(2);
  EXPECT_EQ(fBitmap.GetRow(2), a);
  a[3] = 7;
  fBitmap.FreeRow(2);
  EXPECT_EQ(fBitmap.ScanLine(2), a);  // still held
  fBitmap.FreeRow(2);
  EXPECT_EQ(fBitmap.ScanLine(2)[3], 7);
}

TEST_F(FileRows, ValuesPersistThroughTheFile) {
  FillPattern(fBitmap);
  EXPECT_TRUE(HasPattern(fBitmap));
  // A copy into memory reads every row back from the file.
  fBitmap.SetLocation(swMemory);
  EXPECT_EQ(fBitmap.Location(), swMemory);
  EXPECT_TRUE(HasPattern(fBitmap));
}

TEST_F(FileRows, ReadOnlyAccessDoesNotWriteBack) {
  fBitmap.ScanLine(0)[0] = 5;
  // Asking for another row makes the bitmap write row 0 back, so 5 is in the file before access is
  // restricted.
  fBitmap.ScanLine(1);
  fBitmap.SetAccess(swdRead);
  fBitmap.ScanLine(0)[0] = 6;
  // The same step under swdRead drops the changed buffer. The 6 is lost, and the next read of row
  // 0 finds 5 again.
  fBitmap.ScanLine(1);
  fBitmap.SetAccess(swdRead | swdWrite);
  EXPECT_EQ(fBitmap.ScanLine(0)[0], 5);
}

TEST(BitmapLocation, MovesKeepPixelsPaletteAndAlpha) {
  test::ScopedTempPath temp;
  for (TSWPixelFormat pf : {sw8p, sw24RGB, sw32RGB, sw1g}) {
    TSWBitmap b;
    // The high limit keeps the image in memory at first, so the moves below start from a known
    // location.
    b.SetMinFileSize(1 << 30);
    ASSERT_TRUE(b.Allocate(13, 5, pf));
    FillPattern(b);
    // FillPattern writes nothing for 1-bit images, so the first byte of each row, its first 8 of
    // 13 pixels, is set here.
    if (pf == sw1g) {
      for (int y = 0; y < 5; ++y) b.ScanLine(y)[0] = Pattern(0, y);
    }
    if (pf == sw8p) b.SetPalette(7, TRGB{1, 2, 3});
    b.AlphaChannel()->ScanLine(4)[12] = 77;
    // Starting in memory, this order goes through all six moves between two different locations,
    // each direction once. The contents are checked after every move, so a failure points at a
    // single step.
    for (TSWLocation loc : {swFile, swTBitmap, swMemory, swTBitmap, swFile, swMemory}) {
      b.SetLocation(loc);
      ASSERT_EQ(b.Location(), loc);
      ASSERT_EQ(b.PixelFormat(), pf);
      if (pf == sw1g) {
        for (int y = 0; y < 5; ++y) EXPECT_EQ(b.ScanLine(y)[0], Pattern(0, y));
      } else {
        EXPECT_TRUE(HasPattern(b)) << pf << " at " << loc;
      }
      if (pf == sw8p) {
        EXPECT_EQ(b.Palette(7), (TRGB{1, 2, 3}));
      }
      EXPECT_EQ(b.Alpha(12, 4), 77);
    }
  }
}

TEST(BitmapGeometry, WidthAndHeightKeepTheTopLeftPart) {
  for (TSWLocation loc : {swMemory, swFile, swTBitmap}) {
    test::ScopedTempPath temp;
    TSWBitmap b;
    // A limit of 0 sends the image to a file, and the high one keeps it in memory, from where the
    // swTBitmap case is then moved.
    b.SetMinFileSize(loc == swFile ? 0 : 1 << 30);
    ASSERT_TRUE(b.Allocate(6, 5, sw24RGB));
    if (loc == swTBitmap) b.SetLocation(swTBitmap);
    FillPattern(b);
    b.AlphaChannel()->ScanLine(1)[1] = 9;
    b.SetWidth(4);
    b.SetHeight(7);
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.Height(), 7);
    EXPECT_EQ(b.AlphaChannel()->Width(), 4);
    EXPECT_EQ(b.AlphaChannel()->Height(), 7);
    EXPECT_EQ(b.Alpha(1, 1), 9);
    // Four remaining pixels of 3 bytes make 12 bytes in each of the 5 old rows. The two added rows
    // are not compared, so no fill value is promised here.
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 12; ++x) ASSERT_EQ(b.ScanLine(y)[x], Pattern(x, y)) << loc;
    EXPECT_THROW(b.SetWidth(-1), ESWException);
  }
}

// Three 24-bit pixels take 9 bytes. The starting layout pads them to 12; an alignment of 8 bits
// needs no padding, and 64 bits rounds up to 16. As the row length changes, the rows have to be
// moved, not just reinterpreted.
TEST(BitmapGeometry, BitAlignmentRelaysRowsKeepingPixels) {
  TSWBitmap b;
  ASSERT_TRUE(b.Allocate(3, 4, sw24RGB));
  FillPattern(b);
  ASSERT_EQ(b.RowLen(), 12);
  b.SetBitAlignment(8);
  EXPECT_EQ(b.RowLen(), 9);
  EXPECT_TRUE(HasPattern(b));
  b.SetBitAlignment(64);
  EXPECT_EQ(b.RowLen(), 16);
  EXPECT_TRUE(HasPattern(b));
}

TEST(BitmapGeometry, ResizePlacesTheOldImageByTheAlignments) {
  struct Case {
    TSWVertAlign v;
    TSWHorizAlign h;
    int newW, newH;
    // Centring gives half the difference, (4 − 2) ÷ 2 = 1, and right or bottom the whole of it, 5
    // − 2 = 3. A negative value means that old rows are cut: at height 1 with bottom alignment dy
    // is −1, and old row 1 is what remains.
    int dx, dy;  // where the old (2 × 2) top-left pixel lands
  };
  const Case cases[] = {
      {swvaTop, swhaLeft, 4, 4, 0, 0},      {swvaCenter, swhaCenter, 4, 4, 1, 1},
      {swvaBottom, swhaRight, 4, 5, 2, 3},  {swvaTop, swhaRight, 5, 2, 3, 0},
      {swvaCenter, swhaCenter, 1, 1, 0, 0},  // shrinking: (2-1)/2 = 0 columns cut on the left
      {swvaBottom, swhaLeft, 2, 1, 0, -1},
  };
  for (const Case& c : cases) {
    TSWBitmap b;
    ASSERT_TRUE(b.Allocate(2, 2, sw8g));
    b.ScanLine(0)[0] = 10;
    b.ScanLine(0)[1] = 11;
    b.ScanLine(1)[0] = 20;
    b.ScanLine(1)[1] = 21;
    b.Resize(c.newW, c.newH, 200, 255, c.v, c.h);
    ASSERT_EQ(b.Width(), c.newW);
    ASSERT_EQ(b.Height(), c.newH);
    for (int y = 0; y < c.newH; ++y) {
      for (int x = 0; x < c.newW; ++x) {
        const int ox = x - c.dx, oy = y - c.dy;
        const bool old = ox >= 0 && ox < 2 && oy >= 0 && oy < 2;
        // The old pixels were set to 10, 11, 20 and 21, so the formula rebuilds them from their
        // old position. Every other place must hold the fill value 200.
        const int expected = old ? 10 * (oy + 1) + ox : 200;
        EXPECT_EQ(b.Pixels_ie8(x, y), expected)
            << x << "," << y << " case " << c.newW << "x" << c.newH;
      }
    }
    // The new area was given alpha 255, which is no reason to create a channel.
    EXPECT_FALSE(b.HasAlphaChannel());
  }
}

TEST(BitmapGeometry, ResizeFillsNewAlphaAndRejectsNegativeSizes) {
  TSWBitmap b(2, 1, sw24RGB, 0);
  // An alpha below 255 for the new area forces a channel into being, and the old pixels must then
  // be opaque in it.
  b.Resize(3, 1, clWhite, 40, swvaTop, swhaLeft);
  EXPECT_EQ(b.Alpha(0, 0), 255);
  EXPECT_EQ(b.Alpha(1, 0), 255);
  EXPECT_EQ(b.Alpha(2, 0), 40);
  EXPECT_EQ(b.Pixels(2, 0), (TRGB{255, 255, 255}));
  try {
    b.Resize(-1, 3);
    FAIL() << "no exception";
  } catch (const ESWException& e) {
    EXPECT_STREQ(e.what(), "Invalid size");
  }
  // The size is still 3, so the rejected call left the image as it was.
  EXPECT_EQ(b.Width(), 3);
}

TEST(BitmapAssign, CopiesPixelsAlphaPaletteAndParams) {
  test::ScopedTempPath temp;
  // The high limit runs the test in memory, the limit of 0 with rows in a file.
  for (std::int64_t minFileSize : {std::int64_t{1} << 30, std::int64_t{0}}) {
    TSWBitmap source;
    source.SetMinFileSize(minFileSize);
    ASSERT_TRUE(source.Allocate(5, 3, sw8p));
    source.SetOrigin(swboTOPLEFT);
    FillPattern(source);
    source.SetPalette(3, TRGB{4, 5, 6});
    source.SetPaletteUsed(17);
    source.AlphaChannel()->ScanLine(2)[4] = 33;
    source.Params().SetDpiX(123);

    TSWBitmap copy;
    copy.SetMinFileSize(minFileSize);
    copy.Assign(source);
    EXPECT_EQ(copy.Location(), source.Location());
    EXPECT_EQ(copy.Origin(), swboTOPLEFT);
    EXPECT_TRUE(HasPattern(copy));
    EXPECT_EQ(copy.Palette(3), (TRGB{4, 5, 6}));
    EXPECT_EQ(copy.PaletteUsed(), 17);
    EXPECT_EQ(copy.Alpha(4, 2), 33);
    ASSERT_TRUE(copy.ParamsEnabled());
    EXPECT_EQ(copy.Params().DpiX(), 123);

    // Independent copies: writing one leaves the other alone.
    copy.ScanLine(0)[0] = 0;
    EXPECT_TRUE(HasPattern(source));

    // AssignImage takes the pixels only; a source without alpha removes this one's.
    TSWBitmap plain(5, 3, sw8g, 1);
    // Set to a value different from the copied 123, so the check after AssignImage shows that the
    // parameters were neither copied nor reset.
    copy.Params().SetDpiX(77);
    copy.AssignImage(&plain);
    EXPECT_EQ(copy.Params().DpiX(), 77);
    EXPECT_FALSE(copy.HasAlphaChannel());
    EXPECT_EQ(copy.Pixels_ie8(4, 2), 1);
  }
}

TEST(BitmapAssign, CopyConstructorsAndRectangle) {
  TSWBitmap source(4, 4, sw24RGB);
  FillPattern(source);
  source.AlphaChannel()->ScanLine(2)[2] = 5;
  const TSWBitmap whole(source);
  EXPECT_TRUE(HasPattern(whole));
  EXPECT_EQ(whole.Alpha(2, 2), 5);

  const TSWBitmap part(source, Rect(1, 2, 2, 3));  // inclusive: 2 × 2
  ASSERT_EQ(part.Width(), 2);
  ASSERT_EQ(part.Height(), 2);
  EXPECT_EQ(part.PixelFormat(), sw24RGB);
  // The rectangle starts at column 1, row 2. One pixel is 3 bytes, so byte x of the part comes
  // from byte x + 3 two rows further down, and the alpha at (2, 2) moves to (1, 0).
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(part.ScanLine(y)[x], Pattern(x + 3, y + 2));
  EXPECT_EQ(part.Alpha(1, 0), 5);
}

// A base-class bitmap of another kind, which TSWBitmap cannot take pixels from.
class OtherBitmap : public TSWBaseBitmap {
 public:
  // The members are just enough to make the class concrete. They describe an empty image of format
  // swNull, so there are no pixels that Assign could take.
  std::uint8_t* GetScanline(int) override { return nullptr; }
  int GetBitCount() const override { return 0; }
  int GetHeight() const override { return 0; }
  int GetWidth() const override { return 0; }
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  TSWPixelFormat GetPixelFormat() const override { return swNull; }
  std::int64_t GetRowLen() const override { return 0; }
  TRGB* GetPaletteBuffer() override { return nullptr; }
  TRGB GetPalette(int) const override { return {}; }
  void SetPalette(int, TRGB) override {}
  int GetPaletteLen() const override { return 0; }
  int GetPaletteUsed() const override { return 0; }
  void SetPaletteUsed(int) override {}
  bool Allocate(int, int, TSWPixelFormat, int, int) override { return false; }
  bool Allocate(int, int, TColor, int) override { return false; }
  void Assign(const TSWBaseBitmap*) override {}
  void AssignImage(const TSWBaseBitmap*) override {}
  void CopyPaletteTo(TSWBaseBitmap&) const override {}
};

TEST(BitmapAssign, UnsupportedSourceRaisesInvalidSourceAndNullIsIgnored) {
  TSWBitmap b(2, 2, sw8g, 3);
  OtherBitmap other;
  try {
    b.Assign(&other);
    FAIL() << "no exception";
  } catch (const ESWException& e) {
    EXPECT_STREQ(e.what(), "Invalid Source");
  }
  // A null source is not an error, unlike one of the wrong kind: the call returns and the pixels
  // keep their 3.
  b.Assign(static_cast<const TSWBaseBitmap*>(nullptr));
  EXPECT_EQ(b.Pixels_ie8(1, 1), 3);
}

TEST(BitmapSwap, SwapImageExchangesPixelsButNotParams) {
  TSWBitmap a(2, 2, sw8g, 1);
  a.AlphaChannel()->Fill(9);
  a.Params().SetDpiX(50);
  TSWBitmap b(3, 1, sw24RGB, 0);
  // The alpha channel travels with the pixels, so the 9s end up in b, while the parameters stay
  // with the object that had them.
  a.SwapImage(b);
  EXPECT_EQ(a.Width(), 3);
  EXPECT_EQ(a.PixelFormat(), sw24RGB);
  EXPECT_FALSE(a.HasAlphaChannel());
  EXPECT_EQ(b.Pixels_ie8(1, 1), 1);
  EXPECT_EQ(b.Alpha(0, 0), 9);
  EXPECT_TRUE(a.ParamsEnabled());
  EXPECT_FALSE(b.ParamsEnabled());
}

TEST(BitmapLifetime, FreeImageEmptiesAndParamsFollowTheSwitch) {
  TSWBitmap b(4, 4, sw24RGB, 0);
  b.AlphaChannel();
  b.FreeImage();
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.PixelFormat(), swNull);
  EXPECT_EQ(b.BitCount(), 0);
  EXPECT_FALSE(b.HasAlphaChannel());
  EXPECT_FALSE(b.ParamsEnabled());
  // Merely asking for the parameters switches them on, so ParamsEnabled has to be queried before
  // this call to see the untouched state.
  b.Params();
  EXPECT_TRUE(b.ParamsEnabled());
  b.SetParamsEnabled(false);
  EXPECT_FALSE(b.ParamsEnabled());
}

}  // namespace
}  // namespace sw
