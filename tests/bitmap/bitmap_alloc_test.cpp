// Allocation of TSWBitmap: row lengths, the memory/file decision, fragments, fill values, and
// sizes that cannot be had.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_globals.h"
#include "bitmap_test_util.h"

namespace sw {
namespace {

// Row lengths round up to whole alignment units: 33 one-bit pixels at 32-bit alignment need (33 +
// 31) / 32 = 2 units of 4 bytes, so 8 bytes.
TEST(BitmapRowLen, FollowsWidthBitsAndAlignment) {
  struct Case {
    int width;
    TSWPixelFormat pf;
    int alignment;
    std::int64_t rowLen;
  };
  const Case cases[] = {
      {1, sw1g, 32, 4},      {32, sw1g, 32, 4},  {33, sw1g, 32, 8},  {3, sw24RGB, 32, 12},
      {3, sw24RGB, 8, 9},    {1, sw8g, 32, 4},   {5, sw16g, 32, 12}, {2, sw48RGB, 32, 12},
      {3, swCIELab, 16, 10}, {7, sw32f, 64, 32}, {9, sw1g, 8, 2},    {1, sw24RGB, 128, 16},
  };
  for (const Case& c : cases) {
    // The rule itself, written out for any alignment A: ceil(width * bits / A) * A / 8.
    const std::int64_t bits = std::int64_t{c.width} * BitsPerPixel(c.pf);
    const std::int64_t byRule = (bits + c.alignment - 1) / c.alignment * (c.alignment / 8);
    // Checks the table against the rule first, so a wrong table entry is told apart from a wrong
    // RowLen.
    EXPECT_EQ(byRule, c.rowLen) << c.width << " " << c.pf << " " << c.alignment;
    TSWBitmap b;
    b.SetBitAlignment(c.alignment);
    ASSERT_TRUE(b.Allocate(c.width, 2, c.pf));
    EXPECT_EQ(b.RowLen(), c.rowLen) << c.width << " " << c.pf << " " << c.alignment;
  }
}

TEST(BitmapAlloc, ImageOfExactlyMinFileSizeStaysInMemoryOneByteMoreGoesToFile) {
  test::ScopedTempPath temp;
  // sw8g, width 4: 4 bytes per row, 10 rows = 40 bytes.
  for (std::int64_t threshold : {40, 39, 0}) {
    TSWBitmap b;
    b.SetMinFileSize(threshold);
    ASSERT_TRUE(b.Allocate(4, 10, sw8g, 0));
    // The limit is inclusive: 40 bytes stay in memory at a threshold of 40, and go to a file at 39
    // and at 0.
    EXPECT_EQ(b.Location(), threshold >= 40 ? swMemory : swFile) << threshold;
  }
  EXPECT_EQ(temp.EntryCount(), 0);
}

TEST(BitmapAlloc, FileLocationIsAnUnlinkedFileInTempPath) {
  test::ScopedTempPath temp;
  {
    TSWBitmap b;
    b.SetMinFileSize(0);
    ASSERT_TRUE(b.Allocate(16, 16, sw24RGB, clWhite));
    EXPECT_EQ(b.Location(), swFile);
    // The bitmap holds the file open after its name is gone, so it counts as an open deleted file
    // while the directory shows no entry.
    EXPECT_EQ(temp.OpenDeletedFiles(), 1);
    EXPECT_EQ(temp.EntryCount(), 0);
  }
  // The inner block has destroyed the bitmap, which must close the file.
  EXPECT_EQ(temp.OpenDeletedFiles(), 0);
}

// A setting of zero or more is taken as it is, so 0 is a real threshold; -1 asks for physical
// memory divided by 1.1.
TEST(BitmapAlloc, DefaultMinFileSizeComesFromTheSettingOrPhysicalMemory) {
  TSWGlobalSettings& s = SWGlobalSettings();
  // The settings object is shared by the whole process, so the old value is put back at the end
  // for later tests.
  const std::int64_t saved = s.DefMinFileSize();
  s.SetDefMinFileSize(1234);
  EXPECT_EQ(TSWBitmap().MinFileSize(), 1234);
  s.SetDefMinFileSize(0);
  EXPECT_EQ(TSWBitmap().MinFileSize(), 0);
  s.SetDefMinFileSize(-1);
  const std::int64_t physical = TotalPhysicalMemory();
  ASSERT_GT(physical, 0);
  EXPECT_EQ(TSWBitmap().MinFileSize(), static_cast<std::int64_t>(physical / 1.1));
  s.SetDefMinFileSize(saved);
}

TEST(BitmapAlloc, ContiguousMemoryIsAlignedAndBottomUp) {
  TSWBitmap b;
  // A threshold of 1 GiB keeps this tiny bitmap in memory, whatever default the machine would
  // give.
  b.SetMinFileSize(1 << 30);
  ASSERT_TRUE(b.Allocate(5, 4, sw24RGB, 0));
  ASSERT_EQ(b.Location(), swMemory);
  ASSERT_EQ(b.FragmentsCount(), 0);
  // The last image row is the first stored row, at the aligned start of the block.
  const auto bottom = reinterpret_cast<std::uintptr_t>(b.ScanLine(3));
  EXPECT_EQ(bottom % 64, 0u);
  // Row 0 lies 3 row lengths above the block's start and row 3 at offset 0, so stepping down the
  // image means stepping back in memory.
  for (int r = 0; r < 4; ++r) EXPECT_EQ(b.ScanLine(r), b.ScanLine(3) + (3 - r) * b.RowLen());
}

TEST(BitmapAlloc, TopLeftOriginTurnsRowIndexes) {
  TSWBitmap b;
  ASSERT_TRUE(b.Allocate(2, 3, sw8g, 0));
  b.ScanLine(0)[0] = 10;
  b.ScanLine(2)[0] = 30;
  // Changing the origin moves no pixels, only the mapping from index to stored row: with 3 rows,
  // index r now reaches what was row 2 - r.
  b.SetOrigin(swboTOPLEFT);
  EXPECT_EQ(b.ScanLine(0)[0], 30);
  EXPECT_EQ(b.ScanLine(2)[0], 10);
}

TEST(BitmapAlloc, SameSizeAndFormatKeepsPixelsAfterTheFirstAllocation) {
  TSWBitmap b;
  EXPECT_TRUE(b.FullReallocate());
  ASSERT_TRUE(b.Allocate(4, 3, sw24RGB));
  b.SetPixels_ie24RGB(1, 1, TRGB{1, 2, 3});
  // The address is kept as well as the pixel, to prove that the second Allocate reuses the storage
  // and does not merely copy it.
  const std::uint8_t* row = b.ScanLine(1);
  int changes = 0;
  b.OnChanged = [&](TObject*) { ++changes; };
  // Cleared after the pixel write, so that a true Modified below can only come from Allocate; the
  // handler must likewise count one change from here on.
  b.SetModified(false);
  ASSERT_TRUE(b.Allocate(4, 3, sw24RGB));
  EXPECT_EQ(b.ScanLine(1), row);
  EXPECT_EQ(b.Pixels_ie24RGB(1, 1), (TRGB{1, 2, 3}));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(b.Modified());
  // A fill value, an alpha or a forced reallocation make it start afresh.
  ASSERT_TRUE(b.Allocate(4, 3, sw24RGB, 0));
  EXPECT_EQ(b.Pixels_ie24RGB(1, 1), (TRGB{0, 0, 0}));
  // The fill value is -1 here, so the alpha of 100 is the only reason to start afresh.
  ASSERT_TRUE(b.Allocate(4, 3, sw24RGB, -1, 100));
  EXPECT_EQ(b.Alpha(2, 2), 100);
  b.SetFullReallocate(true);
  b.SetPixels_ie24RGB(0, 0, TRGB{9, 9, 9});
  ASSERT_TRUE(b.Allocate(4, 3, sw24RGB, clBlack));
  EXPECT_EQ(b.Pixels_ie24RGB(0, 0), (TRGB{0, 0, 0}));
  // The alpha channel made by the previous Allocate must go, since this call asks for none.
  EXPECT_FALSE(b.HasAlphaChannel());
}

// One special fill value sets two things, white pixels and an alpha channel of 0, and must do so
// in 8, 24 and 48 bit formats alike.
TEST(BitmapAlloc, WhiteTransparentFillValue) {
  EXPECT_EQ(swFillWhiteTransparent, 0x1FFFFFFF);
  for (TSWPixelFormat pf : {sw24RGB, sw8g, sw48RGB}) {
    TSWBitmap b(3, 2, pf, swFillWhiteTransparent);
    ASSERT_TRUE(b.HasAlphaChannel());
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(b.Pixels(x, y), (TRGB{255, 255, 255}));
        EXPECT_EQ(b.Alpha(x, y), 0);
      }
    }
    EXPECT_TRUE(b.Full());
    // Full differs between the two: the white image counts as full, its all-zero alpha channel
    // does not.
    EXPECT_FALSE(b.AlphaChannel()->Full());
  }
}

// Allocate sets Modified even when it reuses the storage, as the test above shows, so constructors
// that allocate or copy must still end with it false.
TEST(BitmapAlloc, ConstructorsLeaveModifiedFalse) {
  EXPECT_FALSE(TSWBitmap().Modified());
  EXPECT_FALSE(TSWBitmap(2, 2, sw8g, 0).Modified());
  EXPECT_FALSE(TSWBitmap(2, 2, RGBColor(255, 0, 0)).Modified());
  const TSWBitmap source(2, 2, sw8g, 0);
  EXPECT_FALSE(TSWBitmap(source).Modified());
}

TEST(BitmapAlloc, SizesThatCannotBeHadFailCleanly) {
  test::ScopedTempPath temp;
  struct Case {
    int width, height;
    TSWPixelFormat pf;
  };
  const Case cases[] = {
      {INT_MAX, INT_MAX, sw48RGB},  // 2.8e19 bytes: the 64-bit product overflows
      {INT_MAX, INT_MAX, sw8g},     // 4.6e18 bytes: no memory, no disk holds it
      {-1, 5, sw24RGB},
      {5, -1, sw24RGB},
  };
  for (const Case& c : cases) {
    // Both routes are tried: 0 sends any image to a file, while 2^62 is just above the (2^31 -
    // 1)^2 bytes of the sw8g case, so that one starts with memory.
    for (std::int64_t minFileSize : {std::int64_t{0}, std::int64_t{1} << 62}) {
      // Starts with a real 3 x 3 image, so the zero sizes below show that a failed Allocate drops
      // the old image instead of keeping it.
      TSWBitmap b(3, 3, sw24RGB, 0);
      b.SetMinFileSize(minFileSize);
      EXPECT_FALSE(b.Allocate(c.width, c.height, c.pf)) << c.width << "x" << c.height;
      EXPECT_EQ(b.Width(), 0);
      EXPECT_EQ(b.Height(), 0);
      EXPECT_TRUE(b.IsEmpty());
      // The bitmap is still usable afterwards.
      EXPECT_TRUE(b.Allocate(2, 2, sw8g, 7));
      EXPECT_EQ(b.Pixels_ie8(1, 1), 7);
    }
  }
  // Neither the failed attempts nor the small bitmaps put in a file afterwards may leave one open.
  EXPECT_EQ(temp.OpenDeletedFiles(), 0);
}

TEST(BitmapAlloc, ZeroSizeIsAnEmptyBitmap) {
  TSWBitmap b;
  // A zero width succeeds with an empty bitmap, unlike a negative one, which makes Allocate return
  // false.
  EXPECT_TRUE(b.Allocate(0, 10, sw24RGB));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_TRUE(TSWBitmap().IsEmpty());
  EXPECT_EQ(TSWBitmap().PixelFormat(), swNull);
}

// Limits the largest memory block to imitate a heap that refuses big requests. The tests switch
// process-wide settings, and TearDown restores them even when an ASSERT ends a test early.
class BitmapFragments : public ::testing::Test {
 protected:
  void SetUp() override {
    fSavedFragment = SWGlobalSettings().AutoFragmentBitmap();
    fSavedDisk = SWGlobalSettings().AutoLocateOnDisk();
  }
  void TearDown() override {
    SWGlobalSettings().SetAutoFragmentBitmap(fSavedFragment);
    SWGlobalSettings().SetAutoLocateOnDisk(fSavedDisk);
  }
  // 100 rows of 100 bytes (sw8g), kept in memory by the threshold.
  static bool AllocateLimited(TSWBitmap& b, std::int64_t maxBlock) {
    // The image's 10,000 bytes are far below this threshold, so only the block limit can push it
    // out of memory.
    b.SetMinFileSize(1 << 30);
    b.SetMaxMemoryBlock(maxBlock);
    return b.Allocate(100, 100, sw8g);
  }
  test::ScopedTempPath fTemp;
  bool fSavedFragment = true;
  bool fSavedDisk = true;
};

TEST_F(BitmapFragments, BlockTooLargeForTheHeapIsSplitInFourTopDown) {
  TSWBitmap b;
  // 10,000 bytes exceed the limit of 5000, but four fragments of 25 rows, 2500 bytes each, fit.
  ASSERT_TRUE(AllocateLimited(b, 5000));
  EXPECT_EQ(b.Location(), swMemory);
  EXPECT_EQ(b.FragmentsCount(), 4);
  EXPECT_EQ(b.RowsPerFragment(), 25);  // Ceil(100 / 4)
  // Marks one pixel per row along the diagonal with a value from 1 to 100, so a misplaced row
  // shows up.
  for (int r = 0; r < 100; ++r) b.ScanLine(r)[r % 100] = static_cast<std::uint8_t>(r + 1);
  // Within a fragment rows follow each other top-down.
  EXPECT_EQ(b.ScanLine(1), b.ScanLine(0) + b.RowLen());
  EXPECT_EQ(b.ScanLine(24), b.ScanLine(0) + 24 * b.RowLen());
  // The pixels survive a move to the file and back into one block.
  b.SetLocation(swFile);
  // The limit must be lifted before the move back, or the block would be refused again and split.
  b.SetMaxMemoryBlock(-1);
  b.SetLocation(swMemory);
  EXPECT_EQ(b.FragmentsCount(), 0);
  for (int r = 0; r < 100; ++r) ASSERT_EQ(b.ScanLine(r)[r % 100], r + 1) << r;
}

TEST_F(BitmapFragments, SmallFragmentsAreNotTriedTwiceAndTheFileTakesOver) {
  TSWBitmap b;
  // Four fragments of 2500 bytes do not fit; eight would be under 10 MiB, so no retry.
  ASSERT_TRUE(AllocateLimited(b, 2000));
  EXPECT_EQ(b.Location(), swFile);
  EXPECT_EQ(b.FragmentsCount(), 0);

  // With the disk ruled out too, nothing is left to fall back on, so Allocate fails and leaves the
  // bitmap empty.
  SWGlobalSettings().SetAutoLocateOnDisk(false);
  TSWBitmap c;
  EXPECT_FALSE(AllocateLimited(c, 2000));
  EXPECT_TRUE(c.IsEmpty());

  SWGlobalSettings().SetAutoFragmentBitmap(false);
  SWGlobalSettings().SetAutoLocateOnDisk(true);
  TSWBitmap d;
  // Four fragments would fit under 5000, as the first test shows, so ending in the file proves
  // that the switch stops the splitting.
  ASSERT_TRUE(AllocateLimited(d, 5000));
  EXPECT_EQ(d.Location(), swFile);
}

}  // namespace
}  // namespace sw
