// The image store: the stored byte layout, round trips of every pixel format, the images held in
// memory, shared working copies, space reuse and growth, identifiers, and use from several
// threads. Most tests run over a temporary file and over memory alike.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_globals.h"
#include "imagelist/image_store.h"
#include "platform/graphics.h"
#include "tests/support/temp_dir.h"

namespace sw {
namespace {

using test::ScopedTempPath;

// --- test images, described by rules so that expected bytes need no code under test ---------

std::uint8_t PixelByte(int seed, std::int64_t k, int y) {
  // The product k * y makes the step from byte to byte 13 + y, so rows are not shifted copies of
  // each other and a swapped or misplaced row shows up. The sum is taken in 64 bits and cut to its
  // low byte: seed 7, k 3, y 1 gives 259 + 39 + 101 + 3 = 402, stored as 146.
  return static_cast<std::uint8_t>(std::int64_t{seed} * 37 + k * 13 + std::int64_t{y} * 101 +
                                   k * y);
}
std::uint8_t AlphaByte(int seed, int x, int y) {
  // Indexed by pixel rather than by byte, since an alpha row holds one byte per pixel. The factors
  // differ from those of PixelByte, so alpha rows mistaken for colour rows do not match.
  return static_cast<std::uint8_t>(seed * 11 + x * 7 + y * 29 + 1);
}
TRGB PaletteEntry(int seed, int i) {
  // The three components differ for nearly every index, so a palette stored in another component
  // order is caught. The seed enters through the last one alone.
  return TRGB{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
              static_cast<std::uint8_t>(i ^ seed)};
}
int BitsOf(TSWPixelFormat pf) {
  switch (pf) {
    case sw1g:
      return 1;
    case sw8p:
    case sw8g:
      return 8;
    case sw16g:
      return 16;
    case sw24RGB:
    case swCIELab:
      return 24;
    case sw48RGB:
      return 48;
    // swNull would land here too and give 32, so callers pass real formats only.
    default:
      return 32;  // sw32f, swCMYK, sw32RGB
  }
}
std::int64_t DataBytes(int w, TSWPixelFormat pf) {
  // Rounds up to whole bytes: 9 pixels of 1 bit take (9 + 7) / 8 = 2 bytes. The unused bits of
  // that last byte count as data in these tests and must survive storage as well.
  return (std::int64_t{w} * BitsOf(pf) + 7) / 8;
}
std::int64_t PaddedRow(int w, int bits) {
  // Rounds the row up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // units, 12 bytes for 9 bytes of data. The 64-bit product keeps wide rows from overflowing int.
  return ((std::int64_t{w} * bits + 31) / 32) * 4;
}

// Together with a seed this fully determines an image: FillImage writes it, ExpectImage checks a
// bitmap against it and StoredBytes derives its stored form, so no test has to keep the source
// pixels. alphaFull matters only where alpha is true.
struct Shape {
  int w;
  int h;
  TSWPixelFormat pf;
  bool alpha;
  bool alphaFull = false;  // an alpha channel of 255s flagged Full
};

// Fills b, already allocated with the shape of s.
void FillImage(TSWBitmap& b, const Shape& s, int seed) {
  // The count covers the data bytes and leaves out the padding at the end of each row, whose
  // content the tests do not rely on in a bitmap. StoredBytes, on the other hand, demands zeros
  // there in the buffer.
  const std::int64_t n = DataBytes(s.w, s.pf);
  for (int y = 0; y < s.h; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (std::int64_t k = 0; k < n; ++k) row[k] = PixelByte(seed, k, y);
  }
  if (s.pf == sw8p)
    for (int i = 0; i < 256; ++i) b.SetPalette(i, PaletteEntry(seed, i));
  if (s.alpha) {
    // Shapes without alpha must not get this far: ExpectImage tells the two cases apart by whether
    // GetAlphaChannelOpt gives null.
    TSWBitmap* a = b.AlphaChannel();
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) a->ScanLine(y)[x] = s.alphaFull ? 255 : AlphaByte(seed, x, y);
    // Set for both kinds of alpha, because the flag is stored as a byte of its own and compared on
    // its own. The values alone do not decide it.
    a->SetFull(s.alphaFull);
  }
}

// The seed is also the image's identity: tests that add several images give them different seeds,
// so that bytes taken from the wrong image fail the comparison.
std::unique_ptr<TSWBitmap> MakeImage(const Shape& s, int seed) {
  auto b = std::make_unique<TSWBitmap>(s.w, s.h, s.pf);
  FillImage(*b, s, seed);
  return b;
}

void ExpectImage(const TSWBitmap& b, const Shape& s, int seed) {
  // Size and format are asserted before any row is read, as the loops below take their bounds from
  // s and would run past a smaller bitmap. A failed ASSERT leaves this helper only; the calling
  // test carries on, already marked as failed.
  ASSERT_EQ(b.Width(), s.w);
  ASSERT_EQ(b.Height(), s.h);
  ASSERT_EQ(b.PixelFormat(), s.pf);
  const std::int64_t n = DataBytes(s.w, s.pf);
  for (int y = 0; y < s.h; ++y) {
    // Rows are read through a const bitmap and compared up to the last data byte, so differing row
    // padding in memory is no failure.
    const std::uint8_t* row = b.ScanLine(y);
    for (std::int64_t k = 0; k < n; ++k)
      ASSERT_EQ(row[k], PixelByte(seed, k, y)) << "byte " << k << " of row " << y;
  }
  if (s.pf == sw8p) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(b.GetPalette(i), PaletteEntry(seed, i)) << i;
  }
  const TSWBitmap* a = b.GetAlphaChannelOpt();
  ASSERT_EQ(a != nullptr, s.alpha);
  // Without this return the lines below would use the null channel.
  if (!s.alpha) return;
  EXPECT_EQ(a->Full(), s.alphaFull);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x)
      ASSERT_EQ(a->ScanLine(y)[x], s.alphaFull ? 255 : AlphaByte(seed, x, y)) << x << "," << y;
}

// The bytes the image of s and seed must occupy in the buffer: rows bottom first, each padded
// with zeros to 4 bytes; the palette (blue, green, red); the alpha flag and rows, bottom first.
std::vector<std::uint8_t> StoredBytes(const Shape& s, int seed) {
  // Built from the rules alone, without asking a bitmap or the store. A 5 by 3 sw8p image with
  // alpha comes to 3 rows of 8 bytes, 768 palette bytes, 1 flag byte and 3 alpha rows of 8 bytes:
  // 817 in all.
  std::vector<std::uint8_t> out;
  const std::int64_t rowLen = PaddedRow(s.w, BitsOf(s.pf));
  for (int y = s.h - 1; y >= 0; --y)
    for (std::int64_t k = 0; k < rowLen; ++k)
      out.push_back(k < DataBytes(s.w, s.pf) ? PixelByte(seed, k, y) : 0);
  if (s.pf == sw8p) {
    for (int i = 0; i < 256; ++i) {
      const TRGB c = PaletteEntry(seed, i);
      out.insert(out.end(), {c.b, c.g, c.r});
    }
  }
  if (s.alpha) {
    out.push_back(s.alphaFull ? 1 : 0);
    // Alpha rows are padded for 8 bits a pixel whatever the format of the colours, so the two row
    // lengths usually differ.
    const std::int64_t alphaRowLen = PaddedRow(s.w, 8);
    for (int y = s.h - 1; y >= 0; --y)
      for (std::int64_t x = 0; x < alphaRowLen; ++x)
        out.push_back(x < s.w ? (s.alphaFull ? 255 : AlphaByte(seed, int(x), y)) : 0);
  }
  return out;
}

std::vector<std::uint8_t> BufferBytes(const TSWVirtualImageList& store, TSWVirtualImage* image) {
  // Reads what the buffer holds now. An image held in memory for writing may not have reached it
  // yet, which is why callers set the limit of images in memory to 0 first when the image came
  // from AddSWBitmap.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(store.ImageLength(image)));
  EXPECT_TRUE(store.ReadBuffer(store.ImagePosition(image), bytes.data(),
                               static_cast<std::int64_t>(bytes.size())));
  return bytes;
}

// --- the buffer: a file or memory -------------------------------------------------------------

class ImageStore : public ::testing::TestWithParam<bool> {
 protected:
  // Declared before the store on purpose: members are built in order, so the temporary folder is
  // in place when the store makes its file, and on the way out the store is destroyed before the
  // folder.
  ScopedTempPath fTemp;
  TSWVirtualImageList fStore{"ILIST", GetParam()};
};

// The names given here end the test names, so a failure tells at once whether the file or the
// memory variant broke.
INSTANTIATE_TEST_SUITE_P(Buffer, ImageStore, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Disk" : "Memory"; });

TEST_P(ImageStore, StartsEmptyWithOneAllocationBlock) {
  EXPECT_EQ(fStore.ImageCount(), 0);
  // One block is reserved before the first image, so an empty store has a buffer size above zero;
  // the insertion point is what tells how much of it is in use.
  EXPECT_EQ(fStore.BufferSize(), 262144);
  EXPECT_EQ(fStore.AllocationBlock(), 262144);
  EXPECT_EQ(fStore.InsertionPoint(), 0);
  EXPECT_EQ(fStore.MaxImagesInMemory(), 10);
  EXPECT_EQ(fStore.Descriptor(), "ILIST");
  EXPECT_EQ(fStore.BufferOnDisk(), GetParam());
}

TEST_P(ImageStore, StoresTheExactByteLayout) {
  // The widths are picked for their padding. Nine pixels of sw1g fill 2 of 4 bytes, three of
  // sw24RGB 9 of 12, while two of sw48RGB fill exactly 12 and need none.
  const Shape cases[] = {
      {1, 1, sw1g, false},   {9, 3, sw1g, false},  {3, 2, sw24RGB, false},
      {5, 3, sw8p, true},    {7, 2, sw16g, false}, {2, 2, sw48RGB, true, true},
      {3, 3, sw32RGB, true}, {5, 4, sw8g, false},  {3, 1, sw8p, false},
  };
  int seed = 0;
  for (const Shape& s : cases) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " format " << s.pf);
    auto bitmap = MakeImage(s, ++seed);
    const std::vector<std::uint8_t> expected = StoredBytes(s, seed);
    // Straight into the buffer.
    TSWVirtualImage* direct = fStore.AddSWBitmapNoMap(*bitmap);
    ASSERT_NE(direct, nullptr);
    EXPECT_FALSE(fStore.IsImageInMemory(direct));
    EXPECT_EQ(fStore.ImageLength(direct), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(BufferBytes(fStore, direct), expected);
    // Held in memory for writing, reaching the buffer when dropped.
    TSWVirtualImage* mapped = fStore.AddSWBitmap(*bitmap);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(fStore.ImageAccessMode(mapped), swiaWrite);
    // Lowering the limit takes effect at once, without waiting for the next access, and an image
    // dropped this way has its written block stored first. The limit goes back to 10 below so that
    // the next mapped image is held again.
    fStore.SetMaxImagesInMemory(0);
    EXPECT_FALSE(fStore.IsImageInMemory(mapped));
    EXPECT_EQ(BufferBytes(fStore, mapped), expected);
    fStore.SetMaxImagesInMemory(10);
  }
}

// However the source holds its rows (one block, shown top-left first, in fragments, in a file),
// the stored bytes are the same; rows without padding may be taken as one block.
TEST_P(ImageStore, EveryRowLayoutOfTheSourceStoresTheSameBytes) {
  // The setting is shared by the whole process, so its old value is kept and put back in the last
  // line for the tests that follow.
  const bool savedFragment = SWGlobalSettings().AutoFragmentBitmap();
  SWGlobalSettings().SetAutoFragmentBitmap(true);
  // One width of each sort: 40 pixels are 120 bytes and need no padding, 13 pixels are 39 bytes
  // padded to 40. Only the first has rows that lie end to end without gaps.
  for (const Shape& s : {Shape{40, 30, sw24RGB, true}, Shape{13, 30, sw24RGB, false}}) {
    for (int kind = 0; kind < 4; ++kind) {
      SCOPED_TRACE(testing::Message() << s.w << " wide, source kind " << kind);
      TSWBitmap b;
      // A limit of 1 GiB, far above the 3,600 colour bytes of the larger shape, so that size alone
      // should not put the bitmap in a file. Kind 3 asks for the file itself.
      b.SetMinFileSize(std::int64_t{1} << 30);
      // Must come before Allocate, which is where the rows get their memory. For the 40 pixel
      // shape the limit is 120 * 30 / 2 = 1,800 bytes, half of what the rows need, so one block
      // cannot hold them.
      if (kind == 2) b.SetMaxMemoryBlock(PaddedRow(s.w, 24) * s.h / 2);  // rows in fragments
      ASSERT_TRUE(b.Allocate(s.w, s.h, s.pf));
      // Guards the setup: if the fragments did not come about for kind 2, or did for another kind,
      // the comparisons below would pass without covering the layout they name.
      ASSERT_EQ(b.FragmentsCount() > 0, kind == 2);
      FillImage(b, s, kind + 1);
      // Changed after filling. The expected bytes stay those of the seed, so the origin may alter
      // how rows lie in memory but not the stored row order.
      if (kind == 1) b.SetOrigin(swboTOPLEFT);
      if (kind == 3) b.SetLocation(swFile);
      const std::vector<std::uint8_t> expected = StoredBytes(s, kind + 1);
      EXPECT_EQ(BufferBytes(fStore, fStore.AddSWBitmapNoMap(b)), expected);
      EXPECT_EQ(BufferBytes(fStore, fStore.AddSWBitmapConcurrently(b)), expected);
    }
  }
  SWGlobalSettings().SetAutoFragmentBitmap(savedFragment);
}

// Images of several megabytes cross the buffer's units of transfer (and, in a file, its
// stripes) at unaligned positions.
TEST_P(ImageStore, LargeImagesComeBackWhole) {
  // Takes 12 bytes, which puts the first large image at offset 12. Each large one is 3,300 * 700 +
  // 1 + 1,100 * 700 = 3,080,001 bytes long, an odd number, so the following ones start at
  // 3,080,013 and 6,160,014.
  const Shape small{3, 3, sw8g, false};
  const Shape large{1100, 700, sw24RGB, true};
  ASSERT_NE(fStore.AddSWBitmapNoMap(*MakeImage(small, 1)), nullptr);
  auto bitmap = MakeImage(large, 2);
  const std::vector<std::uint8_t> expected = StoredBytes(large, 2);
  // The list is complete before the first pass, so all three images are added while the limit is
  // still 10, and the first SetMaxImagesInMemory(0) drops the one held for writing.
  for (TSWVirtualImage* image :
       {fStore.AddSWBitmapNoMap(*bitmap), fStore.AddSWBitmapConcurrently(*bitmap),
        fStore.AddSWBitmap(*bitmap)}) {
    ASSERT_NE(image, nullptr);
    fStore.SetMaxImagesInMemory(0);  // the last one reaches the buffer only when dropped
    EXPECT_EQ(BufferBytes(fStore, image), expected);
    TSWBitmap out;
    ASSERT_TRUE(fStore.CopyToSWBitmap(image, out));
    ExpectImage(out, large, 2);
  }
}

TEST_P(ImageStore, EveryFormatComesBackIdentical) {
  const TSWPixelFormat formats[] = {sw1g,  sw8p,   sw8g,    sw16g,    sw24RGB,
                                    sw32f, swCMYK, sw48RGB, swCIELab, sw32RGB};
  int seed = 0;
  for (TSWPixelFormat pf : formats) {
    for (int alphaKind = 0; alphaKind < 3; ++alphaKind) {
      // At 13 pixels the rows of every format except the 32-bit ones need padding, for instance 39
      // bytes to 40 at 24 bits and 78 to 80 at 48. Alpha kind 0 is no channel, 1 mixed values, 2
      // all 255 and flagged Full.
      const Shape s{13, 5, pf, alphaKind > 0, alphaKind == 2};
      SCOPED_TRACE(testing::Message() << "format " << pf << " alpha kind " << alphaKind);
      auto bitmap = MakeImage(s, ++seed);
      TSWVirtualImage* image = fStore.AddSWBitmapNoMap(*bitmap);
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(fStore.GetImageWidth(image), 13);
      EXPECT_EQ(fStore.GetImageHeight(image), 5);
      EXPECT_EQ(fStore.GetImageBitCount(image), BitsOf(pf));
      EXPECT_EQ(fStore.GetImagePixelFormat(image), pf);
      EXPECT_EQ(fStore.GetImageHasAlpha(image), s.alpha);

      TSWBitmap* copy = fStore.GetBitmap(image);
      ASSERT_NE(copy, nullptr);
      ExpectImage(*copy, s, seed);
      // Released before CopyToSWBitmap below, which would otherwise answer from the outstanding
      // copy and leave the stored image unread.
      fStore.ReleaseBitmap(copy, false);

      // Into a caller's bitmap that had an alpha channel of its own: none is left when the image
      // has none.
      TSWBitmap target(2, 2, sw24RGB, 0, 10);
      ASSERT_TRUE(fStore.CopyToSWBitmap(image, target));
      ExpectImage(target, s, seed);
    }
  }
}

TEST_P(ImageStore, KeepsOnlyTheMostRecentlyUsedInMemory) {
  const Shape s{17, 6, sw24RGB, false};
  std::vector<TSWVirtualImage*> images;
  // Added without mapping, so no image is in memory when the counting starts.
  for (int i = 0; i < 4; ++i) images.push_back(fStore.AddSWBitmapNoMap(*MakeImage(s, i)));
  fStore.SetMaxImagesInMemory(2);

  std::vector<TSWBitmap*> copies;
  for (TSWVirtualImage* image : images) copies.push_back(fStore.GetBitmap(image));
  // One more than the limit of 2: the image being fetched is kept in addition to it. Fetching 0,
  // 1, 2 and 3 in turn holds 0, 1, 2 until 3 arrives and 0 goes.
  EXPECT_EQ(fStore.ImagesInMemory(), 3);
  // The copy of image 0 is still out at this point. A working copy has its own pixels and does not
  // hold its image in memory.
  EXPECT_FALSE(fStore.IsImageInMemory(images[0]));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(fStore.ImageAccessMode(images[i]), swiaRead) << i;
  for (TSWBitmap* copy : copies) fStore.ReleaseBitmap(copy, false);

  // The first comes back from the buffer; the least recently used of the others makes room.
  TSWBitmap* again = fStore.GetBitmap(images[0]);
  ASSERT_NE(again, nullptr);
  ExpectImage(*again, s, 0);
  fStore.ReleaseBitmap(again, false);
  EXPECT_TRUE(fStore.IsImageInMemory(images[0]));
  EXPECT_FALSE(fStore.IsImageInMemory(images[1]));
  EXPECT_EQ(fStore.ImagesInMemory(), 3);

  // Using an image held already moves it to the recent end: image 2 is now the one to go.
  TSWBitmap* third = fStore.GetBitmap(images[3]);
  fStore.ReleaseBitmap(third, false);
  // After the use of 3 the order is 2, 0, 3, so bringing in 1 drops 2 and leaves 0, 3, 1.
  fStore.ReleaseBitmap(fStore.GetBitmap(images[1]), false);
  EXPECT_FALSE(fStore.IsImageInMemory(images[2]));
  EXPECT_TRUE(fStore.IsImageInMemory(images[3]));
}

TEST_P(ImageStore, AnotherAccessModeRereadsTheImage) {
  const Shape s{6, 6, sw8g, true};
  TSWVirtualImage* image = fStore.AddSWBitmap(*MakeImage(s, 3));
  ASSERT_EQ(fStore.ImageAccessMode(image), swiaWrite);
  // The image is held for writing, and reading needs it held the other way. Were the block given
  // up without being stored first, the copy would show whatever the buffer held before.
  TSWBitmap* copy = fStore.GetBitmap(image);  // the written block reaches the buffer first
  EXPECT_EQ(fStore.ImageAccessMode(image), swiaRead);
  ASSERT_NE(copy, nullptr);
  ExpectImage(*copy, s, 3);
  EXPECT_EQ(BufferBytes(fStore, image), StoredBytes(s, 3));
  fStore.ReleaseBitmap(copy, false);
}

TEST_P(ImageStore, WorkingCopiesAreSharedAndCounted) {
  const Shape s{8, 4, sw24RGB, false};
  TSWVirtualImage* image = fStore.AddSWBitmapNoMap(*MakeImage(s, 5));
  TSWBitmap* first = fStore.GetBitmap(image);
  TSWBitmap* second = fStore.GetBitmap(image);
  ASSERT_NE(first, nullptr);
  // The second request gives the same bitmap and raises its count of users; it is not a second
  // copy. Every GetBitmap therefore needs a release of its own.
  EXPECT_EQ(first, second);
  EXPECT_EQ(fStore.WorkingCopyCount(), 1);

  fStore.ReleaseBitmap(first, false);
  EXPECT_EQ(fStore.WorkingCopyCount(), 1);
  second->ScanLine(0)[0] = 0xEE;  // still a live bitmap; the change is never written back
  EXPECT_EQ(fStore.GetImageWidth(image), 8);
  fStore.ReleaseBitmap(second, false);
  EXPECT_EQ(fStore.WorkingCopyCount(), 0);

  // The store no longer tracks this bitmap, so the pointer may serve for comparison with the known
  // copies but must not be followed.
  fStore.ReleaseBitmap(second, true);  // no longer known: ignored
  TSWBitmap unknown(2, 2, sw24RGB);
  // This bitmap lives on the stack. If the store destroyed bitmaps it did not hand out, this one
  // would be destroyed twice.
  fStore.ReleaseBitmap(&unknown, true);
  fStore.ReleaseBitmap(nullptr, true);

  TSWBitmap* fresh = fStore.GetBitmap(image);
  ASSERT_NE(fresh, nullptr);
  ExpectImage(*fresh, s, 5);
  // Releases by the image instead of by the bitmap pointer, with the same effect on the count.
  fStore.ReleaseBitmapByImage(image, false);
  EXPECT_EQ(fStore.WorkingCopyCount(), 0);
}

TEST_P(ImageStore, CopyToSWBitmapGivesTheOutstandingCopy) {
  const Shape s{5, 5, sw24RGB, false};
  TSWVirtualImage* image = fStore.AddSWBitmapNoMap(*MakeImage(s, 1));
  TSWBitmap* copy = fStore.GetBitmap(image);
  // The copy is changed in both pixels and size, so the checks can tell from either one whether an
  // answer came from the copy or from the stored 5 by 5 image.
  copy->SetPixels_ie24RGB(2, 2, TRGB{1, 2, 3});
  copy->Resize(7, 5);
  EXPECT_EQ(fStore.GetImageWidth(image), 7);  // the copy's size while it is out
  TSWBitmap target;
  int changes = 0;
  target.OnChanged = [&](TObject*) { ++changes; };
  ASSERT_TRUE(fStore.CopyToSWBitmap(image, target));
  // Only that the target announces its change is checked; how many times it does so is left open.
  EXPECT_GT(changes, 0);
  EXPECT_EQ(target.Width(), 7);
  EXPECT_EQ(target.Pixels_ie24RGB(2, 2), (TRGB{1, 2, 3}));
  fStore.ReleaseBitmap(copy, false);
  EXPECT_EQ(fStore.GetImageWidth(image), 5);  // never written back
}

// Changes written back on release: the same shape, and every change of length.
TEST_P(ImageStore, ChangedCopiesAreWrittenBack) {
  struct Case {
    const char* name;
    Shape before;
    Shape after;
  };
  // The length decides whether the old range can serve. Gray to palette goes from 256 to 1,024
  // bytes, added alpha from 120 to 169, while both 4 by 4 formats take 48 bytes, so there the
  // format has to change though the range need not.
  const Case cases[] = {
      {"same shape", {9, 4, sw24RGB, false}, {9, 4, sw24RGB, false}},
      {"larger", {9, 4, sw24RGB, false}, {40, 30, sw24RGB, false}},
      {"smaller", {40, 30, sw24RGB, true}, {3, 2, sw24RGB, true}},
      {"gray to palette", {16, 16, sw8g, false}, {16, 16, sw8p, false}},
      {"palette to gray", {16, 16, sw8p, false}, {16, 16, sw8g, false}},
      {"alpha added", {6, 6, sw24RGB, false}, {6, 6, sw24RGB, true}},
      {"alpha removed", {6, 6, sw24RGB, true}, {6, 6, sw24RGB, false}},
      {"same length, other format", {4, 4, sw24RGB, false}, {4, 4, swCIELab, false}},
  };
  int seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored next to the image and from the same shape, so a write that goes astray from the
    // image's range can be seen in its bytes.
    TSWVirtualImage* neighbour = fStore.AddSWBitmap(*MakeImage(c.before, 100));
    TSWVirtualImage* image = fStore.AddSWBitmap(*MakeImage(c.before, ++seed));
    TSWBitmap* copy = fStore.GetBitmap(image);
    ASSERT_NE(copy, nullptr);
    // The new content gets a seed of its own, so even the case of the same shape has different
    // pixels and a skipped write back cannot go unnoticed.
    ++seed;
    // Replaces the content but keeps the bitmap object, so the store still knows the pointer at
    // the release. The temporary image lives until the end of this statement.
    copy->AssignImage(MakeImage(c.after, seed).get());
    fStore.ReleaseBitmap(copy, true);
    EXPECT_EQ(fStore.WorkingCopyCount(), 0);
    EXPECT_EQ(fStore.GetImageWidth(image), c.after.w);
    EXPECT_EQ(fStore.GetImagePixelFormat(image), c.after.pf);
    // The seed passed here does not matter, since the length depends on the shape alone.
    EXPECT_EQ(fStore.ImageLength(image), static_cast<std::int64_t>(StoredBytes(c.after, 0).size()));

    TSWBitmap* next = fStore.GetBitmap(image);
    ASSERT_NE(next, nullptr);
    ExpectImage(*next, c.after, seed);
    fStore.ReleaseBitmap(next, false);
    // Through the buffer as well, and the neighbour untouched.
    fStore.SetMaxImagesInMemory(0);
    EXPECT_EQ(BufferBytes(fStore, image), StoredBytes(c.after, seed));
    EXPECT_EQ(BufferBytes(fStore, neighbour), StoredBytes(c.before, 100));
    fStore.SetMaxImagesInMemory(10);
  }
}

TEST_P(ImageStore, ChangesOfASharedCopyAreWrittenAtEachRelease) {
  const Shape s{4, 4, sw8g, false};
  TSWVirtualImage* image = fStore.AddSWBitmapNoMap(*MakeImage(s, 7));
  TSWBitmap* copy = fStore.GetBitmap(image);
  // Taken a second time for the count only: the first release below then leaves the bitmap alive
  // for the second change.
  fStore.GetBitmap(image);
  copy->ScanLine(1)[2] = 0x42;
  fStore.ReleaseBitmap(copy, true);
  copy->ScanLine(1)[3] = 0x43;  // still valid after the first release
  TSWBitmap readBack;
  fStore.SetMaxImagesInMemory(0);
  ASSERT_TRUE(fStore.CopyToSWBitmap(image, readBack));  // answers the copy while out
  EXPECT_EQ(readBack.ScanLine(1)[3], 0x43);
  fStore.ReleaseBitmap(copy, false);
  ASSERT_TRUE(fStore.CopyToSWBitmap(image, readBack));  // now the stored image
  EXPECT_EQ(readBack.ScanLine(1)[2], 0x42);
  // The change made after the saving release is lost, since the last release did not save. What
  // remains is the seed's own byte, (259 + 39 + 101 + 3) mod 256 = 146, well apart from 0x43.
  EXPECT_EQ(readBack.ScanLine(1)[3], PixelByte(7, 3, 1));
}

TEST_P(ImageStore, CopyFromSWBitmapWritesAnImage) {
  const Shape s{10, 10, sw24RGB, false};
  TSWVirtualImage* image = fStore.AddSWBitmapNoMap(*MakeImage(s, 1));
  // The stored length grows from 320 bytes to 120 * 12 + 1 + 32 * 12 = 1,825, more than the
  // image's old range can hold.
  const Shape bigger{30, 12, sw32RGB, true};
  ASSERT_TRUE(fStore.CopyFromSWBitmap(image, *MakeImage(bigger, 2)));
  EXPECT_EQ(fStore.ImageAccessMode(image), swiaReadWrite);
  TSWBitmap out;
  ASSERT_TRUE(fStore.CopyToSWBitmap(image, out));
  ExpectImage(out, bigger, 2);
  EXPECT_FALSE(fStore.CopyFromSWBitmap(image, TSWBitmap()));  // nothing to write
  EXPECT_FALSE(fStore.CopyFromSWBitmap(nullptr, *MakeImage(s, 1)));
}

// --- space in the buffer ----------------------------------------------------------------------

TEST_P(ImageStore, DeletedSpaceIsReusedFirstFitInTheOrderFreed) {
  const Shape s{20, 20, sw24RGB, false};  // 1,200 bytes
  const std::int64_t L = StoredBytes(s, 0).size();
  TSWVirtualImage* img[4];
  for (int i = 0; i < 4; ++i) img[i] = fStore.AddSWBitmapNoMap(*MakeImage(s, i));
  // The images lie end to end with no gap or header between them: 0, 1,200, 2,400 and 3,600.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(fStore.ImagePosition(img[i]), i * L);
  const std::int64_t size = fStore.BufferSize();

  // Image 2 goes before image 0 so that the order of freeing differs from the order of positions.
  // Taking the lowest position would give 0 for the next add instead of 2,400.
  fStore.Delete(img[2]);
  fStore.Delete(img[0]);
  TSWVirtualImage* c = fStore.AddSWBitmapNoMap(*MakeImage(s, 9));
  EXPECT_EQ(fStore.ImagePosition(c), 2 * L);  // the range freed first
  fStore.Delete(img[1]);  // touches the range of image 0: merged on the next add
  // Needs 120 * 20 = 2,400 bytes. Neither of the two free ranges of 1,200 is enough alone; joined
  // they fit exactly and leave no free range behind.
  TSWVirtualImage* wide = fStore.AddSWBitmapNoMap(*MakeImage({40, 20, sw24RGB, false}, 8));
  EXPECT_EQ(fStore.ImagePosition(wide), 0);
  EXPECT_EQ(fStore.FreeRangeCount(), 0);
  TSWVirtualImage* small = fStore.AddSWBitmapNoMap(*MakeImage({2, 2, sw8g, false}, 1));
  EXPECT_EQ(fStore.ImagePosition(small), 4 * L);  // appended: nothing free
  fStore.Delete(c);
  // Takes 32 * 10 = 320 of the 1,200 bytes freed at 2,400, so the free range becomes 2,720 to
  // 3,600.
  TSWVirtualImage* smaller = fStore.AddSWBitmapNoMap(*MakeImage({10, 10, sw24RGB, false}, 4));
  EXPECT_EQ(fStore.ImagePosition(smaller), 2 * L);  // shrinks the free range from its start
  EXPECT_EQ(fStore.FreeRangeCount(), 1);
  EXPECT_EQ(fStore.BufferSize(), size);
  TSWVirtualImage* last = fStore.AddSWBitmapNoMap(*MakeImage(s, 6));
  // The 8 is the small image's length: two rows of 2 bytes, each padded to 4.
  EXPECT_EQ(fStore.ImagePosition(last), 4 * L + 8);  // the 880 bytes left are too few: appended

  // Checks all survivors at the end, after every reuse, so that an overlap between any two of them
  // shows as wrong bytes in one.
  for (auto [image, shape, seed] : {std::tuple{wide, Shape{40, 20, sw24RGB, false}, 8},
                                    {small, {2, 2, sw8g, false}, 1},
                                    {smaller, {10, 10, sw24RGB, false}, 4},
                                    {img[3], s, 3},
                                    {last, s, 6}}) {
    EXPECT_EQ(BufferBytes(fStore, image), StoredBytes(shape, seed));
  }
}

TEST_P(ImageStore, DeletingTheLastImageResetsTheBuffer) {
  std::vector<TSWVirtualImage*> images;
  for (int i = 0; i < 5; ++i)
    images.push_back(fStore.AddSWBitmap(*MakeImage({200, 100, sw24RGB, false}, i)));
  // Five images of 600 * 100 = 60,000 bytes make 300,000, more than the first block, so the buffer
  // has grown and there is something to give back.
  EXPECT_GT(fStore.BufferSize(), 262144);
  EXPECT_EQ(fStore.InsertionPoint(), 5 * 60000);
  for (TSWVirtualImage* image : images) fStore.Delete(image);
  EXPECT_EQ(fStore.ImageCount(), 0);
  EXPECT_EQ(fStore.ImagesInMemory(), 0);
  EXPECT_EQ(fStore.BufferSize(), fStore.AllocationBlock());
  EXPECT_EQ(fStore.InsertionPoint(), 0);
  EXPECT_EQ(fStore.FreeRangeCount(), 0);
  TSWVirtualImage* next = fStore.AddSWBitmapNoMap(*MakeImage({3, 3, sw8g, false}, 1));
  // Starts again from the front: the reset has forgotten the old ranges instead of keeping them as
  // free ones.
  EXPECT_EQ(fStore.ImagePosition(next), 0);
}

TEST_P(ImageStore, AllocationBlockGrowsForLargeImages) {
  const Shape small{20, 20, sw24RGB, false};    // 1,200 bytes
  const Shape large{400, 300, sw24RGB, false};  // 360,000 bytes, more than one block
  TSWVirtualImage* a = fStore.AddSWBitmapNoMap(*MakeImage(small, 1));
  TSWVirtualImage* b = fStore.AddSWBitmapNoMap(*MakeImage(large, 2));
  ASSERT_NE(b, nullptr);
  // The image is longer than the block, so the block is raised to its length plus the 1,200 bytes
  // already in use. The buffer then grows by the new block on top of its old size.
  EXPECT_EQ(fStore.AllocationBlock(), 360000 + 1200);
  EXPECT_EQ(fStore.BufferSize(), 262144 + 361200);
  EXPECT_EQ(fStore.ImagePosition(b), 1200);
  // The next large image no longer exceeds the raised block, which stays; the buffer grows by it.

  TSWVirtualImage* c = fStore.AddSWBitmapNoMap(*MakeImage(large, 3));
  EXPECT_EQ(fStore.AllocationBlock(), 361200);
  // The third image would end at 361,200 + 360,000 = 721,200, past the 623,344 bytes there are, so
  // the buffer grows by one more block, to 984,544.
  EXPECT_EQ(fStore.BufferSize(), 262144 + 2 * 361200);
  EXPECT_EQ(BufferBytes(fStore, a), StoredBytes(small, 1));
  EXPECT_EQ(BufferBytes(fStore, b), StoredBytes(large, 2));
  EXPECT_EQ(BufferBytes(fStore, c), StoredBytes(large, 3));
}

TEST_P(ImageStore, PrepareSpaceForGrowsAtOnce) {
  ASSERT_TRUE(fStore.PrepareSpaceFor(100, 50, 24, 200));  // 300 bytes a row
  // The prepared bytes are added to the current size: 262,144 + 3,000,000. The empty first block
  // is not counted against the request, so all 200 images fit with room to spare.
  const std::int64_t size = 262144 + std::int64_t{200} * 50 * 300;
  EXPECT_EQ(fStore.BufferSize(), size);
  for (int i = 0; i < 200; ++i)
    ASSERT_NE(fStore.AddSWBitmapNoMap(*MakeImage({100, 50, sw24RGB, false}, i)), nullptr);
  EXPECT_EQ(fStore.BufferSize(), size);                                 // no step by step growth
  EXPECT_FALSE(fStore.PrepareSpaceFor(INT_MAX, INT_MAX, 48, INT_MAX));  // far past 64 bits
  EXPECT_FALSE(fStore.PrepareSpaceFor(0, 10, 24, 1));
  // A refused request leaves the buffer as it was. The huge product has to be recognised as too
  // large before it wraps round to a small or negative size.
  EXPECT_EQ(fStore.BufferSize(), size);
}

TEST_P(ImageStore, ShapesThatCannotBeStoredAreRefused) {
  EXPECT_EQ(fStore.AddSWBitmap(TSWBitmap()), nullptr);
  EXPECT_EQ(fStore.AddSWBitmapNoMap(TSWBitmap()), nullptr);
  EXPECT_EQ(fStore.AddBlankImage(INT_MAX, INT_MAX, 48, sw48RGB, true, false), nullptr);
  EXPECT_EQ(fStore.AddBlankImage(10, 10, 8, sw24RGB, false, false),
            nullptr);  // bits of another format
  EXPECT_EQ(fStore.AddBlankImage(0, 10, 24, sw24RGB, false, false), nullptr);
  EXPECT_EQ(fStore.AddBlankImage(10, 10, 0, swNull, false, false), nullptr);
  // A refusal leaves nothing behind: neither an image in the list nor a range taken from the
  // buffer.
  EXPECT_EQ(fStore.ImageCount(), 0);
  EXPECT_EQ(fStore.InsertionPoint(), 0);
}

TEST_P(ImageStore, BlankImagesAreZeroEvenInReusedSpace) {
  TSWVirtualImage* old = fStore.AddSWBitmapNoMap(*MakeImage({8, 8, sw24RGB, true}, 3));
  // This image lies behind the old one, which fills the first 24 * 8 + 1 + 8 * 8 = 257 bytes. With
  // the old one deleted, a blank image of the same shape lands exactly on its leftover pixels.
  fStore.AddSWBitmapNoMap(*MakeImage({1, 1, sw8g, false}, 3));  // keeps the buffer from resetting
  fStore.Delete(old);
  for (bool mapNow : {false, true}) {
    SCOPED_TRACE(mapNow ? "mapped" : "in the buffer");
    TSWVirtualImage* blank = fStore.AddBlankImage(8, 8, 24, sw24RGB, true, mapNow);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(fStore.ImagePosition(blank), 0);
    EXPECT_EQ(fStore.IsImageInMemory(blank), mapNow);
    if (mapNow) {
      EXPECT_EQ(fStore.ImageAccessMode(blank), swiaWrite);
    }
    TSWBitmap out;
    ASSERT_TRUE(fStore.CopyToSWBitmap(blank, out));
    EXPECT_EQ(out.PixelFormat(), sw24RGB);
    ASSERT_NE(out.GetAlphaChannelOpt(), nullptr);
    // The flag byte is part of the zeroed range, so a blank alpha channel is fully zero and not
    // flagged Full.
    EXPECT_FALSE(out.GetAlphaChannelOpt()->Full());
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        ASSERT_EQ(out.Pixels_ie24RGB(x, y), (TRGB{0, 0, 0}));
        ASSERT_EQ(out.Alpha(x, y), 0);
      }
    fStore.Delete(blank);
  }
}

// --- memory blocks that cannot be had ----------------------------------------------------------

TEST_P(ImageStore, RefusedBlocksDropOlderImagesThenFailCleanly) {
  const Shape s{50, 20, sw24RGB, false};  // 3,040 bytes
  TSWVirtualImage* a = fStore.AddSWBitmapNoMap(*MakeImage(s, 1));
  TSWVirtualImage* b = fStore.AddSWBitmapNoMap(*MakeImage(s, 2));
  // One block of 3,040 bytes fits below 4,000; two would need 6,080.
  fStore.SetMemoryLimit(4000);  // room for one block
  fStore.ReleaseBitmap(fStore.GetBitmap(a), false);
  // The limit on the number of images is still 10, so it is the refused block alone that makes the
  // store drop a and try again.
  TSWBitmap* copy = fStore.GetBitmap(b);  // a is dropped to make room
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(fStore.IsImageInMemory(a));
  EXPECT_TRUE(fStore.IsImageInMemory(b));
  ExpectImage(*copy, s, 2);
  fStore.ReleaseBitmap(copy, false);

  fStore.SetMemoryLimit(1000);  // no block at all
  EXPECT_EQ(fStore.GetBitmap(a), nullptr);
  // A failed GetBitmap leaves no entry for a copy behind, so there is nothing for the caller to
  // release.
  EXPECT_EQ(fStore.WorkingCopyCount(), 0);
  TSWBitmap out;
  EXPECT_FALSE(fStore.CopyToSWBitmap(a, out));
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_EQ(fStore.AddSWBitmap(*MakeImage(s, 3)), nullptr);
  EXPECT_EQ(fStore.AddBlankImage(50, 20, 24, sw24RGB, false, true), nullptr);
  // The two failed adds are undone completely. Adds that ask for a block fail without one, unlike
  // the write into an existing image below.
  EXPECT_EQ(fStore.ImageCount(), 2);
  // Written pixels are not lost for want of a block: they go straight to the buffer.
  ASSERT_TRUE(fStore.CopyFromSWBitmap(a, *MakeImage(s, 4)));
  EXPECT_EQ(BufferBytes(fStore, a), StoredBytes(s, 4));

  // A negative value lifts the limit, and reading works again straight away.
  fStore.SetMemoryLimit(-1);
  TSWBitmap* back = fStore.GetBitmap(a);
  ASSERT_NE(back, nullptr);
  ExpectImage(*back, s, 4);
  fStore.ReleaseBitmap(back, false);
}

// --- identifiers ---------------------------------------------------------------------------

TEST(ImageStoreIdentifier, HashIsFnv1aAndNeverZero) {
  // Published FNV-1a 32-bit test vectors.
  EXPECT_EQ(TSWVirtualImageList::IdentifierHash("a"), 0xe40c292cu);
  EXPECT_EQ(TSWVirtualImageList::IdentifierHash("foobar"), 0xbf9cf968u);
  EXPECT_EQ(TSWVirtualImageList::IdentifierHash(""), 0u);
}

TEST_P(ImageStore, IdentifiersFindTheFirstImageWithAnEqualText) {
  const Shape s{2, 2, sw8g, false};
  TSWVirtualImage* a = fStore.AddSWBitmapNoMap(*MakeImage(s, 1));
  TSWVirtualImage* b = fStore.AddSWBitmapNoMap(*MakeImage(s, 2));
  TSWVirtualImage* c = fStore.AddSWBitmapNoMap(*MakeImage(s, 3));
  // Zero stands for an image without an identifier.
  EXPECT_EQ(fStore.GetImageIdentifier(a), 0u);
  // Set on c before b, so that the lookup shows which order counts: that in which the images were
  // added, not that in which they got their texts.
  fStore.SetImageIdentifier(c, "cell 120x90 photo.jpg");
  fStore.SetImageIdentifier(b, "cell 120x90 photo.jpg");
  fStore.SetImageIdentifier(a, "cell 120x90 other.jpg");
  EXPECT_EQ(fStore.GetImageIdentifier(b), fStore.GetImageIdentifier(c));
  EXPECT_EQ(fStore.GetImageIdentifier(b),
            TSWVirtualImageList::IdentifierHash("cell 120x90 photo.jpg"));
  EXPECT_EQ(fStore.GetImageByIdentifier("cell 120x90 photo.jpg"), b);  // added before c
  EXPECT_EQ(fStore.GetImageByIdentifier("cell 120x90 other.jpg"), a);
  EXPECT_EQ(fStore.GetImageByIdentifier("nothing"), nullptr);
  EXPECT_EQ(fStore.GetImageByIdentifier(""), nullptr);
  fStore.Delete(b);
  // The image that was hidden behind b is found now. Equal texts on several images are allowed,
  // and deleting one does not affect the others.
  EXPECT_EQ(fStore.GetImageByIdentifier("cell 120x90 photo.jpg"), c);
  fStore.SetImageIdentifier(c, "");
  EXPECT_EQ(fStore.GetImageIdentifier(c), 0u);
  EXPECT_EQ(fStore.GetImageByIdentifier("cell 120x90 photo.jpg"), nullptr);
}

TEST_P(ImageStore, TextsWithTheSameHashAreKeptApart) {
  // Two words with one FNV-1a value (a known pair, checked with a separate script).
  const std::string first = "costarring", second = "liquid";
  ASSERT_EQ(TSWVirtualImageList::IdentifierHash(first),
            TSWVirtualImageList::IdentifierHash(second));
  TSWVirtualImage* a = fStore.AddSWBitmapNoMap(*MakeImage({2, 2, sw8g, false}, 1));
  fStore.SetImageIdentifier(a, first);
  // The hash alone would match here, so the search has to compare the text itself before it
  // accepts an image.
  EXPECT_EQ(fStore.GetImageByIdentifier(second), nullptr);
  EXPECT_EQ(fStore.GetImageByIdentifier(first), a);
}

// --- handles ----------------------------------------------------------------------------------

TEST_P(ImageStore, UnknownHandlesAreNoImage) {
  TSWVirtualImage* image = fStore.AddSWBitmapNoMap(*MakeImage({4, 4, sw24RGB, false}, 1));
  TSWVirtualImageList other("ICACHE", GetParam());
  TSWVirtualImage* foreign = other.AddSWBitmapNoMap(*MakeImage({4, 4, sw24RGB, false}, 1));
  // The handle keeps its value after the delete. The store must look a handle up among its own
  // images before following it, because here it leads to nothing the store still holds.
  fStore.Delete(image);
  // Three ways of being unknown: deleted, belonging to another store, and null. All give the same
  // neutral answers, and the calls without a result simply do nothing.
  for (TSWVirtualImage* handle : {image, foreign, static_cast<TSWVirtualImage*>(nullptr)}) {
    EXPECT_EQ(fStore.GetBitmap(handle), nullptr);
    EXPECT_EQ(fStore.GetImageWidth(handle), 0);
    EXPECT_EQ(fStore.GetImageHeight(handle), 0);
    EXPECT_EQ(fStore.GetImageBitCount(handle), 0);
    EXPECT_EQ(fStore.GetImagePixelFormat(handle), swNull);
    // The answer is -1 and not 0, because 0 is a real position, that of the first image.
    EXPECT_EQ(fStore.ImagePosition(handle), -1);
    TSWBitmap out;
    EXPECT_FALSE(fStore.CopyToSWBitmap(handle, out));
    EXPECT_FALSE(fStore.CopyFromSWBitmap(handle, *MakeImage({4, 4, sw24RGB, false}, 1)));
    fStore.SetImageIdentifier(handle, "x");
    fStore.ReleaseBitmapByImage(handle, true);
    fStore.Delete(handle);
  }
  // The foreign handle went through Delete and the rest on the wrong store above; its own store
  // must still have the image intact.
  EXPECT_EQ(other.ImageCount(), 1);
  EXPECT_EQ(other.GetImageWidth(foreign), 4);
}

TEST_P(ImageStore, AddBitmapWrapsOrCopiesAPlatformBitmap) {
  TBitmap rgb;
  rgb.SetPixelFormat(pf24bit);
  rgb.SetSize(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 15; ++x) rgb.ScanLine(y)[x] = PixelByte(1, x, y);
  // Not checked for null on its own: an unknown handle makes CopyToSWBitmap return false, so a
  // failed add stops the test two lines on.
  TSWVirtualImage* wrapped = fStore.AddBitmap(rgb);
  TSWBitmap out;
  ASSERT_TRUE(fStore.CopyToSWBitmap(wrapped, out));
  ExpectImage(out, {5, 3, sw24RGB, false}, 1);

  TBitmap indexed;
  indexed.SetPixelFormat(pf8bit);
  indexed.SetSize(4, 2);
  for (int i = 0; i < 256; ++i) indexed.Palette()[i] = PaletteEntry(2, i);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) indexed.ScanLine(y)[x] = PixelByte(2, x, y);
  // Reuses the bitmap that held the 24-bit image, so its size, format and palette all have to be
  // replaced.
  ASSERT_TRUE(fStore.CopyToSWBitmap(fStore.AddBitmap(indexed), out));
  ExpectImage(out, {4, 2, sw8p, false}, 2);

  TBitmap device;  // the device format is drawn as 32 bits: colours and alpha from its fourth byte
  device.SetSize(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      std::uint8_t* p = device.ScanLine(y) + std::ptrdiff_t{4} * x;
      // The fourth byte carries values from 34 to 77 here, neither 0 nor 255, so an alpha channel
      // that was left out or made opaque is noticed.
      p[0] = std::uint8_t(10 * x), p[1] = std::uint8_t(20 * y), p[2] = 7, p[3] = AlphaByte(3, x, y);
    }
  ASSERT_TRUE(fStore.CopyToSWBitmap(fStore.AddBitmap(device), out));
  ASSERT_EQ(out.PixelFormat(), sw24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(out.Pixels_ie24RGB(x, y), (TRGB{std::uint8_t(10 * x), std::uint8_t(20 * y), 7}));
      EXPECT_EQ(out.Alpha(x, y), AlphaByte(3, x, y));
    }
  TBitmap empty;
  EXPECT_EQ(fStore.AddBitmap(empty), nullptr);
}

// --- the buffer file -----------------------------------------------------------------------

TEST(ImageStoreFile, NamedAfterTheDescriptorAndUnlinkedAtOnce) {
  ScopedTempPath temp;
  TSWVirtualImageList store("ICACHE", true);
  ASSERT_TRUE(store.BufferOnDisk());
  // The file has no name in the folder any more; the store still reports the one it was made
  // under.
  const std::string name = store.BufferFileName();
  const std::string prefix = temp.Path() + "/ICACHE-";
  // After the prefix come 8 hexadecimal digits and the 4 characters of the ending, 12 in all.
  ASSERT_EQ(name.size(), prefix.size() + 12) << name;
  EXPECT_EQ(name.substr(0, prefix.size()), prefix);
  EXPECT_EQ(name.substr(prefix.size() + 8), ".tmp");
  for (char c : name.substr(prefix.size(), 8))
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << name;
  // An unlinked file stays usable through its open descriptor, and the system takes back its space
  // when that closes, even if the process ends abruptly. The check after the add shows that
  // writing does not bring the name back.
  EXPECT_EQ(temp.EntryCount(), 0);
  ASSERT_NE(store.AddSWBitmapNoMap(*MakeImage({4, 4, sw24RGB, false}, 1)), nullptr);
  EXPECT_EQ(temp.EntryCount(), 0);

  TSWVirtualImageList memory("ILIST", false);
  EXPECT_FALSE(memory.BufferOnDisk());
  EXPECT_EQ(memory.BufferFileName(), "");
}

TEST(ImageStoreFile, WorksFromMemoryWhenTheFileCannotBeMade) {
  const std::string saved = SWGlobalSettings().TempPath();
  SWGlobalSettings().SetTempPath("/nonexistent/folder/for/store/tests");
  TSWVirtualImageList store("ILIST", true);
  // Put back right after construction: the path matters when the store makes its file, and other
  // tests need the real one.
  SWGlobalSettings().SetTempPath(saved);
  // UseDisk tells what was asked for and BufferOnDisk what was obtained, so a fallback can be
  // recognised by comparing them.
  EXPECT_TRUE(store.UseDisk());
  EXPECT_FALSE(store.BufferOnDisk());
  const Shape s{30, 10, sw24RGB, true};
  TSWVirtualImage* image = store.AddSWBitmapNoMap(*MakeImage(s, 5));
  TSWBitmap* copy = store.GetBitmap(image);
  ASSERT_NE(copy, nullptr);
  ExpectImage(*copy, s, 5);
  store.ReleaseBitmap(copy, false);
}

// --- working copies that outlive their image --------------------------------------------------

TEST_P(ImageStore, ACopyOutlivesDeleteAndClear) {
  const Shape s{12, 12, sw24RGB, true};
  TSWVirtualImage* a = fStore.AddSWBitmapNoMap(*MakeImage(s, 1));
  TSWVirtualImage* b = fStore.AddSWBitmap(*MakeImage(s, 2));
  TSWBitmap* copyA = fStore.GetBitmap(a);
  TSWBitmap* copyB = fStore.GetBitmap(b);
  // Raises the count of the copy of b to two, so that it stays alive after its first release
  // further down.
  fStore.GetBitmap(b);
  fStore.Delete(a);
  fStore.Clear();
  EXPECT_EQ(fStore.ImageCount(), 0);
  // Two bitmaps, not three: the count is of copies, not of their users. Clear removes the images
  // and resets the buffer but leaves copies that are still out to their holders.
  EXPECT_EQ(fStore.WorkingCopyCount(), 2);
  EXPECT_EQ(fStore.InsertionPoint(), 0);
  EXPECT_EQ(fStore.BufferSize(), 262144);
  // New images take the old space; the copies keep their own pixels.
  for (int i = 0; i < 3; ++i) fStore.AddSWBitmap(*MakeImage(s, 10 + i));
  ExpectImage(*copyA, s, 1);
  ExpectImage(*copyB, s, 2);
  // Asked to save, the store must notice that the image is gone. Writing to the old position would
  // damage one of the three new images, the first of which now starts at 0.
  fStore.ReleaseBitmap(copyA, true);  // its image is gone: nothing to write
  fStore.ReleaseBitmap(copyB, true);
  EXPECT_EQ(fStore.WorkingCopyCount(), 1);
  ExpectImage(*copyB, s, 2);
  fStore.ReleaseBitmap(copyB, false);
  EXPECT_EQ(fStore.WorkingCopyCount(), 0);
  // The late releases have touched none of the new images.
  EXPECT_EQ(fStore.ImageCount(), 3);
}

TEST_P(ImageStore, ACopyTakenOnOneThreadSurvivesADeleteOnAnother) {
  const Shape s{64, 48, sw24RGB, true};
  TSWVirtualImage* image = fStore.AddSWBitmapNoMap(*MakeImage(s, 7));
  // The two promises fix the order: the copy is taken, then the image deleted and its space
  // reused, and only then does the reader look at its copy. Without them the delete might come too
  // late to prove anything.
  std::promise<TSWBitmap*> taken;
  std::promise<void> deleted;
  std::thread reader([&] {
    TSWBitmap* copy = fStore.GetBitmap(image);
    taken.set_value(copy);
    deleted.get_future().wait();
    ExpectImage(*copy, s, 7);
    fStore.ReleaseBitmap(copy, true);
  });
  TSWBitmap* copy = taken.get_future().get();
  ASSERT_NE(copy, nullptr);
  fStore.Delete(image);
  for (int i = 0; i < 4; ++i) fStore.AddSWBitmap(*MakeImage(s, 20 + i));  // reuses the space
  deleted.set_value();
  // Joined before the counts are read, since the reader's release is what brings the number of
  // copies to 0.
  reader.join();
  EXPECT_EQ(fStore.WorkingCopyCount(), 0);
  EXPECT_EQ(fStore.ImageCount(), 4);
}

// Several threads add, read, change, release and delete at once, with room for two images in
// memory so that images are dropped and brought back all the time, and share one image.
TEST_P(ImageStore, ServesSeveralThreadsAtOnce) {
  fStore.SetMaxImagesInMemory(2);
  const Shape shared{16, 16, sw8p, true};
  TSWVirtualImage* common = fStore.AddSWBitmapNoMap(*MakeImage(shared, 99));
  constexpr int kThreads = 4;
  constexpr int kRounds = 30;
  // Failures inside the threads are counted and asserted after the joins, so that one bad round
  // does not end a thread's work early.
  std::atomic<int> failures{0};
  auto work = [&](int t) {
    std::vector<std::pair<TSWVirtualImage*, int>> mine;
    for (int r = 0; r < kRounds; ++r) {
      const int seed = t * 1000 + r;
      // Widths run from 8 to 14 and heights from 5 to 8, so row 1 and byte 2, which the checks
      // use, exist in every shape. Both the format and the way of adding alternate with r.
      const Shape s{8 + r % 7, 5 + t, r % 2 ? sw24RGB : sw8g, r % 3 == 0};
      auto source = MakeImage(s, seed);
      TSWVirtualImage* image =
          r % 2 ? fStore.AddSWBitmap(*source) : fStore.AddSWBitmapNoMap(*source);
      if (image == nullptr) {
        ++failures;
        continue;
      }
      const std::string id = "t" + std::to_string(t) + "-" + std::to_string(r);
      fStore.SetImageIdentifier(image, id);
      TSWBitmap* copy = fStore.GetBitmap(image);
      if (copy == nullptr || copy->Width() != s.w ||
          copy->ScanLine(1)[2] != PixelByte(seed, 2, 1)) {
        ++failures;
      } else {
        // Flipping all eight bits gives a value different from the old one whatever it was, so the
        // read back below proves that the change was stored.
        copy->ScanLine(1)[2] ^= 0xFF;
        fStore.ReleaseBitmap(copy, true);
      }
      TSWBitmap check;
      if (!fStore.CopyToSWBitmap(image, check) ||
          check.ScanLine(1)[2] != static_cast<std::uint8_t>(PixelByte(seed, 2, 1) ^ 0xFF))
        ++failures;
      // The texts contain the thread and the round, so each is unique and the first match can only
      // be this image.
      if (fStore.GetImageByIdentifier(id) != image) ++failures;
      TSWBitmap* common_copy = fStore.GetBitmap(common);
      // Read only: the threads share this copy.
      const TSWBitmap* readOnly = common_copy;
      if (readOnly == nullptr || readOnly->GetPalette(7) != PaletteEntry(99, 7) ||
          readOnly->ScanLine(3)[4] != PixelByte(99, 4, 3))
        ++failures;
      fStore.ReleaseBitmap(common_copy, false);
      mine.emplace_back(image, seed);
      // Every second round deletes the oldest image of this thread. Of its 30 images 15 go here
      // and 15 after the loop, so adds keep meeting freed space.
      if (r % 2) {
        fStore.Delete(mine.front().first);
        mine.erase(mine.begin());
      }
    }
    for (auto [image, seed] : mine) fStore.Delete(image);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(fStore.ImageCount(), 1);
  EXPECT_EQ(fStore.WorkingCopyCount(), 0);
  // The limit of 2 plus the image being fetched.
  EXPECT_LE(fStore.ImagesInMemory(), 3);
  TSWBitmap out;
  ASSERT_TRUE(fStore.CopyToSWBitmap(common, out));
  ExpectImage(out, shared, 99);
}

// Adds that copy without the store's lock, from several threads at once, while another thread
// adds, reads and deletes the usual way. The images are large enough against the first
// allocation block that the buffer grows many times while copies are in flight.
TEST_P(ImageStore, ConcurrentAddsStoreTheRightBytesSideBySide) {
  // One image of each shape takes 222,586 bytes in all. Every thread stores three of each, so the
  // four threads together need 2,671,032 bytes, more than ten blocks of 262,144. No image exceeds
  // a block, so the growth comes in many steps.
  const std::vector<Shape> shapes = {
      {301, 97, sw24RGB, false}, {129, 64, sw8p, true},     {77, 150, sw32RGB, false},
      {250, 33, sw8g, true},     {45, 200, sw48RGB, false},
  };
  constexpr int kThreads = 4;
  constexpr int kPerThread = 15;
  struct Added {
    TSWVirtualImage* image;
    int shape;
    int seed;
  };
  // Sized before the threads start, and each thread appends to its own inner list, so the lists
  // need no lock.
  std::vector<std::vector<Added>> added(kThreads);
  std::atomic<bool> adding{true};
  std::atomic<int> churnFailures{0};
  std::thread churn([&] {
    const Shape s{90, 70, sw24RGB, false};
    // At least five rounds run even if the adders finish before this thread gets going.
    for (int r = 0; adding.load() || r < 5; ++r) {
      TSWVirtualImage* image = fStore.AddSWBitmapNoMap(*MakeImage(s, 500 + r));
      TSWBitmap out;
      if (image == nullptr || !fStore.CopyToSWBitmap(image, out) ||
          out.ScanLine(3)[5] != PixelByte(500 + r, 5, 3))
        ++churnFailures;
      fStore.Delete(image);  // its space is taken again by the next add, of either kind
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, as the loop changes it while the threads are running.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Starts each thread at a different shape, so that ranges of different lengths are being
        // filled at the same time.
        const int shape = (t + i) % static_cast<int>(shapes.size());
        const int seed = t * 100 + i;
        added[t].push_back(
            {fStore.AddSWBitmapConcurrently(*MakeImage(shapes[shape], seed)), shape, seed});
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Cleared after the adders are joined, so the other thread keeps freeing and taking space for as
  // long as any concurrent add runs.
  adding.store(false);
  churn.join();
  EXPECT_EQ(churnFailures.load(), 0);

  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (const auto& list : added) {
    for (const Added& a : list) {
      ASSERT_NE(a.image, nullptr);
      const Shape& s = shapes[a.shape];
      EXPECT_EQ(BufferBytes(fStore, a.image), StoredBytes(s, a.seed)) << "seed " << a.seed;
      TSWBitmap out;
      ASSERT_TRUE(fStore.CopyToSWBitmap(a.image, out));
      ExpectImage(out, s, a.seed);
      ranges.emplace_back(fStore.ImagePosition(a.image), fStore.ImageLength(a.image));
    }
  }
  EXPECT_EQ(fStore.ImageCount(), kThreads * kPerThread);
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i)
    EXPECT_LE(ranges[i - 1].first + ranges[i - 1].second, ranges[i].first) << i;
  EXPECT_LE(ranges.back().first + ranges.back().second, fStore.BufferSize());
}

TEST_P(ImageStore, ConcurrentAddRefusesWhatCannotBeStored) {
  const TSWBitmap empty;
  EXPECT_EQ(fStore.AddSWBitmapConcurrently(empty), nullptr);
  EXPECT_EQ(fStore.ImageCount(), 0);
}

// Clear waits for copies in flight; whatever was added before the last Clear is gone, and the
// store afterwards is as new.
TEST_P(ImageStore, ClearRacingConcurrentAddsLeavesACleanStore) {
  // Each image is 600 * 120 = 72,000 bytes. Three fit into the first block and a fourth makes the
  // buffer grow, so Clear can meet both a grown and an ungrown buffer.
  const Shape s{200, 120, sw24RGB, false};
  std::atomic<bool> done{false};
  std::thread adder([&] {
    // The handles are dropped, as a Clear on the other thread may have removed the image before
    // the call even returns.
    for (int i = 0; i < 40; ++i) fStore.AddSWBitmapConcurrently(*MakeImage(s, i));
    done.store(true);
  });
  while (!done.load()) {
    fStore.Clear();
    std::this_thread::yield();
  }
  adder.join();
  // Needed after the join: images added since the last Clear in the loop may still be there.
  fStore.Clear();
  EXPECT_EQ(fStore.ImageCount(), 0);
  EXPECT_EQ(fStore.BufferSize(), TSWVirtualImageList::InitialAllocationBlock);
  EXPECT_EQ(fStore.InsertionPoint(), 0);
  TSWVirtualImage* image = fStore.AddSWBitmapConcurrently(*MakeImage(s, 77));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(fStore.ImagePosition(image), 0);
  EXPECT_EQ(BufferBytes(fStore, image), StoredBytes(s, 77));
}

// Bytes cut off by a reset read as zeros when the buffer grows over them again. The third image
// lies past the size the reset goes back to (one allocation block, grown by the second image).
TEST_P(ImageStore, BytesCutByAResetComeBackAsZeros) {
  std::vector<TSWVirtualImage*> images;
  // The lengths are 100,000, 400,000 and 250,000 bytes. The second raises the block to 500,000 and
  // the buffer to 762,144, so the third fits at 500,000 to 750,000 without further growth.
  for (int h : {100, 400, 250})
    images.push_back(fStore.AddSWBitmapNoMap(*MakeImage({1000, h, sw8g, false}, h)));
  ASSERT_GT(fStore.ImagePosition(images[2]) + fStore.ImageLength(images[2]),
            fStore.AllocationBlock());
  for (TSWVirtualImage* image : images) fStore.Delete(image);
  // The raised block survives the reset, so the buffer goes back to 500,000 bytes and cuts off the
  // whole third image.
  const std::int64_t reset = fStore.BufferSize();
  ASSERT_EQ(reset, fStore.AllocationBlock());
  // Grows the buffer by 400,000 bytes to 900,000, which covers the place where the third image
  // was.
  ASSERT_TRUE(fStore.PrepareSpaceFor(1000, 400, 8, 1));
  const std::int64_t count = fStore.BufferSize() - reset;
  // Filled with a value other than zero, so that bytes the read fails to deliver are not taken for
  // zeros.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count), 0xAA);
  ASSERT_TRUE(fStore.ReadBuffer(reset, bytes.data(), count));
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), count);
}

}  // namespace
}  // namespace sw
