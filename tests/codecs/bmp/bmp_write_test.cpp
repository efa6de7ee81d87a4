// The writer: header fields and sizes, the output depth rules, palettes, the 1-bit colour rule,
// RLE output, the OS/2 header forms, alpha, and failures that leave the abort flag set. The
// bytes are checked against the file layout directly, not through our own reader.

#include <gtest/gtest.h>

#include <set>

#include "bitmap/sw_color_rules.h"
#include "tests/codecs/bmp/bmp_test_util.h"

namespace sw::bmptest {
namespace {

// The tests build small bitmaps from a colour function, run them through the writer and read the
// resulting bytes at fixed offsets. Most go through SaveBmp, which hands back the bytes and a
// success flag; the failure tests call BMPWriteStream directly, because they need the progress
// record with its abort flag and error. Bitmap row 0 is the top of the picture while the file
// stores the bottom row first, so the pixel checks flip y. Palette order is mostly left open: a
// check looks an index up in the stored palette and compares colours.
TRGB Gradient(int x, int y) {
  return TRGB{std::uint8_t(x * 9), std::uint8_t(y * 13), std::uint8_t((x * y) ^ 0x5A)};
}

// Calls color once for each pixel, with y = 0 as the top row. The result is a 24-bit bitmap, so
// palette and 1-bit output in these tests come from the writer's own conversion.
TSWBitmap MakeBitmap(int w, int h, const std::function<TRGB(int, int)>& color) {
  TSWBitmap b(w, h, sw24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixels_ie24RGB(x, y, color(x, y));
  return b;
}

// The pixel data of an uncompressed file, as stored.
const std::uint8_t* Data(const std::vector<std::uint8_t>& f) {
  // The 32-bit value at offset 10 is where the pixel data starts. Reading it from the file keeps
  // the pixel checks valid for any header length or palette size.
  return f.data() + Get32(f, 10);
}

TEST(BMPWrite, DefaultParametersWriteA24BitInfoHeaderFile) {
  TSWBitmap bitmap = MakeBitmap(5, 3, Gradient);
  TIOParams params;
  params.SetDpi(300);
  bool ok = false;
  const auto f = SaveBmp(bitmap, params, false, &ok);
  ASSERT_TRUE(ok);
  // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, so the stride is 16 and
  // the file is 54 + 48 = 102 bytes. An odd width is needed here to make the padding show.
  const std::int64_t stride = Stride(5, 24);
  ASSERT_EQ(f.size(), std::size_t(54 + stride * 3));
  // The letters BM, read as a little-endian 16-bit number.
  EXPECT_EQ(Get16(f, 0), 0x4D42);
  EXPECT_EQ(Get32(f, 2), f.size());
  EXPECT_EQ(Get32(f, 6), 0u);
  EXPECT_EQ(Get32(f, 10), 54u);
  EXPECT_EQ(Get32(f, 14), 40u);
  EXPECT_EQ(Get32(f, 18), 5u);
  EXPECT_EQ(Get32(f, 22), 3u);
  EXPECT_EQ(Get16(f, 26), 1);
  EXPECT_EQ(Get16(f, 28), 24);
  EXPECT_EQ(Get32(f, 30), 0u);
  EXPECT_EQ(Get32(f, 34), std::uint32_t(stride * 3));
  EXPECT_EQ(Get32(f, 38), 11811u);  // Round(300 / 2.54 * 100)
  EXPECT_EQ(Get32(f, 42), 11811u);
  EXPECT_EQ(Get32(f, 46), 0u);
  EXPECT_EQ(Get32(f, 50), 16777216u);
  // Bottom row first.
  for (int r = 0; r < 3; ++r) {
    for (int x = 0; x < 5; ++x) {
      // Stored row r holds bitmap row 2 - r. TRGB is filled in the order of the bytes in the file,
      // so no channels are swapped in the comparison.
      const std::uint8_t* p = Data(f) + r * stride + 3 * std::ptrdiff_t{x};
      EXPECT_EQ((TRGB{p[0], p[1], p[2]}), Gradient(x, 2 - r));
    }
  }
}

// One sample per pixel selects a palette of the requested depth, even when alpha is to be kept.
// Three or four samples give 24 bits whatever BitsPerSample says, and 32 bits come only from a
// bitmap with alpha that is kept.
TEST(BMPWrite, OutputDepthFollowsTheParameters) {
  struct Case {
    int bitsPerSample, samplesPerPixel;
    bool alpha, keepAlpha;
    int bits;
    std::uint32_t colorsUsed, colorsImportant;
  };
  const Case cases[] = {
      {1, 1, false, false, 1, 2, 2},
      {4, 1, false, false, 4, 16, 16},
      {8, 1, false, false, 8, 256, 256},
      {8, 3, false, false, 24, 0, 16777216},
      {5, 3, false, false, 24, 0, 16777216},
      {8, 4, false, false, 24, 0, 16777216},
      {8, 3, true, true, 32, 0, 1},
      {8, 3, true, false, 24, 0, 16777216},  // alpha flattened first
      {4, 1, true, true, 4, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bitsPerSample) + "/" + std::to_string(c.samplesPerPixel) +
                 (c.alpha ? " alpha" : ""));
    TSWBitmap bitmap = MakeBitmap(6, 4, Gradient);
    if (c.alpha) bitmap.AlphaChannel()->Fill(128);
    TIOParams params;
    params.BitsPerSample = c.bitsPerSample;
    params.SamplesPerPixel = c.samplesPerPixel;
    bool ok = false;
    const auto f = SaveBmp(bitmap, params, c.keepAlpha, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Get16(f, 28), c.bits);
    EXPECT_EQ(Get32(f, 46), c.colorsUsed);
    EXPECT_EQ(Get32(f, 50), c.colorsImportant);
    // Four bytes for each of 2^bits entries: 8 bytes at 1 bit, 64 at 4 bits, 1024 at 8 bits. The
    // full table is expected even if the image has fewer colours.
    const std::uint32_t palette = c.bits <= 8 ? 4u << c.bits : 0u;
    EXPECT_EQ(Get32(f, 10), 54 + palette);
    // At 4 bits, 6 pixels take 3 bytes padded to 4, so the file is 54 + 64 + 4 * 4 = 134 bytes.
    EXPECT_EQ(f.size(), 54 + palette + Stride(6, c.bits) * 4);
    // The writer also changes the caller's params: afterwards they hold a colour map as long as
    // the palette written, or an empty one for 24 and 32 bits.
    EXPECT_EQ(params.ColorMapCount(), c.bits <= 8 ? 1 << c.bits : 0);
  }
}

TEST(BMPWrite, PaletteImagesMapEveryPixelToAPaletteEntryOfItsColour) {
  // 12 distinct colours fit both palettes exactly.
  const auto color = [](int x, int y) {
    // x + 2 * y runs from 0 to 14, so all twelve values of i occur and the last few wrap round. No
    // component overflows a byte: the largest are 220, 255 and 121.
    const int i = (x + 2 * y) % 12;
    return TRGB{std::uint8_t(i * 20), std::uint8_t(255 - i * 7), std::uint8_t(i * i)};
  };
  for (int bits : {4, 8}) {
    SCOPED_TRACE(bits);
    TSWBitmap bitmap = MakeBitmap(7, 5, color);
    TIOParams params;
    params.BitsPerSample = bits;
    params.SamplesPerPixel = 1;
    const auto f = SaveBmp(bitmap, params, false);
    const std::uint8_t* pal = f.data() + 54;
    for (int y = 0; y < 5; ++y) {
      const std::uint8_t* row = Data(f) + (4 - y) * Stride(7, bits);
      for (int x = 0; x < 7; ++x) {
        // At 4 bits the even pixel is in the high nibble and the odd one in the low nibble: x = 3
        // is row[1] & 15.
        const int index = bits == 8 ? row[x] : (x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4);
        const std::uint8_t* e = pal + 4 * std::ptrdiff_t{index};
        // The colour is compared through the palette, because the order in which the writer places
        // its entries is not part of the rule.
        EXPECT_EQ((TRGB{e[0], e[1], e[2]}), color(x, y));
        EXPECT_EQ(e[3], 0);
      }
    }
  }
}

// A source that is already 8 bits deep must keep its indices, so here the stored byte itself is
// checked as well as its colour. A gray bitmap gets a ramp in which entry i is (i, i, i).
TEST(BMPWrite, EightBitPaletteAndGrayBitmapsGiveTheirBytes) {
  TSWBitmap pal(5, 2, sw8p);
  for (int i = 0; i < 256; ++i) pal.SetPalette(i, TRGB{std::uint8_t(i), 0, std::uint8_t(255 - i)});
  TSWBitmap gray(5, 2, sw8g);
  for (TSWBitmap* b : {&pal, &gray}) {
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 5; ++x) b->SetPixels_ie8(x, y, std::uint8_t(37 * x + 101 * y));
    TIOParams params;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 1;
    const auto f = SaveBmp(*b, params, false);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 5; ++x) {
        // 5 one-byte pixels are padded to a stride of 8. The values reach at most 37 * 4 + 101 =
        // 249, so none wraps.
        const int index = Data(f)[(1 - y) * 8 + x];
        EXPECT_EQ(index, 37 * x + 101 * y);
        const std::uint8_t* e = f.data() + 54 + 4 * std::ptrdiff_t{index};
        const TRGB want = b == &pal
                              ? pal.Palette(index)
                              : TRGB{std::uint8_t(index), std::uint8_t(index), std::uint8_t(index)};
        EXPECT_EQ((TRGB{e[0], e[1], e[2]}), want);
      }
    }
  }
}

// Exactly two colours are kept as they are instead of being turned into black and white. Pixel (0,
// 0) is yellow, yet teal must take entry 0, so the order follows darkness and not first
// appearance. With a single colour both entries are equal and either bit value is right.
TEST(BMPWrite, OneBitKeepsTwoColoursDarkerFirst) {
  const TRGB teal{200, 128, 0}, yellow{0, 230, 250};
  struct Case {
    const char* name;
    std::function<TRGB(int, int)> color;
    TRGB entry0, entry1;
  };
  const Case cases[] = {
      {"two colours", [&](int x, int y) { return (x + y) % 2 ? teal : yellow; }, teal, yellow},
      {"one colour", [&](int, int) { return teal; }, teal, teal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSWBitmap bitmap = MakeBitmap(10, 3, c.color);
    TIOParams params;
    params.BitsPerSample = 1;
    params.SamplesPerPixel = 1;
    const auto f = SaveBmp(bitmap, params, false);
    const std::uint8_t* pal = f.data() + 54;
    EXPECT_EQ((TRGB{pal[0], pal[1], pal[2]}), c.entry0);
    EXPECT_EQ((TRGB{pal[4], pal[5], pal[6]}), c.entry1);
    for (int y = 0; y < 3; ++y) {
      const std::uint8_t* row = Data(f) + std::ptrdiff_t{2 - y} * 4;
      for (int x = 0; x < 10; ++x) {
        // The leftmost pixel is the highest bit: x = 9 is bit 6 of row[1].
        const int bit = (row[x / 8] >> (7 - x % 8)) & 1;
        EXPECT_EQ(bit ? c.entry1 : c.entry0, c.color(x, y));
      }
      // Pixels 8 and 9 use the top two bits of the second byte; the other six must be zero.
      EXPECT_EQ(row[1] & 0x3F, 0) << "padding bits";
    }
  }
}

// Sixteen grays are too many for a two-entry palette, so the writer falls back to a threshold.
// BitsPerSample alone is set here, and that is enough to get 1-bit output.
TEST(BMPWrite, OneBitOfManyColoursIsBlackAndWhite) {
  TSWBitmap bitmap = MakeBitmap(16, 4, [](int x, int) {
    return TRGB{std::uint8_t(x * 16), std::uint8_t(x * 16), std::uint8_t(x * 16)};
  });
  TIOParams params;
  params.BitsPerSample = 1;
  const auto f = SaveBmp(bitmap, params, false);
  // Read as 32 bits, each entry also shows that its fourth byte is zero.
  EXPECT_EQ(Get32(f, 54), 0x000000u);
  EXPECT_EQ(Get32(f, 58), 0xFFFFFFu);
  // The bitmap's own threshold conversion: the mean gray 120 splits the ramp.
  const TGrayCoefs k = TGrayCoefs::FromSettings();
  for (int x = 0; x < 16; ++x) {
    const std::uint8_t v = std::uint8_t(x * 16);
    // The ramp runs from 0 to 240 in steps of 16. x = 7 has gray 112 and stays black, x = 8 has
    // 128 and turns white.
    const bool white = Gray8(TRGB{v, v, v}, k) >= 120;
    EXPECT_EQ((Data(f)[x / 8] >> (7 - x % 8)) & 1, white ? 1 : 0) << x;
  }
  EXPECT_EQ(bitmap.PixelFormat(), sw24RGB) << "the source stays as it was";
}

// 300 pixels are more than the one-byte run count can hold, so each row must be split in two runs.
TEST(BMPWrite, RLE8RowsEndWithEndOfLineAndTheFileWithEndOfBitmap) {
  TSWBitmap bitmap = MakeBitmap(300, 2, [](int, int y) {
    return y == 0 ? TRGB{10, 20, 30} : TRGB{40, 50, 60};
  });
  TIOParams params;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 1;
  params.BMP_Compression = ioBMP_RLE;
  bool ok = false;
  const auto f = SaveBmp(bitmap, params, false, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Get32(f, 30), 1u);
  const std::uint8_t* d = Data(f);
  // Bottom row (colour 40,50,60) first: runs of 255 and 45, end of line; then the top row.
  const std::uint8_t bottom = d[1], top = d[7];
  const std::vector<std::uint8_t> want = {255, bottom, 45,  bottom, 0, 0, 255,
                                          top, 45,     top, 0,      0, 0, 1};
  EXPECT_EQ(std::vector<std::uint8_t>(d, f.data() + f.size()), want);
  // The image size field holds the encoded length, 14 bytes, not stride times height. It is known
  // only after the rows are coded.
  EXPECT_EQ(Get32(f, 34), want.size());
  EXPECT_EQ(Get32(f, 2), f.size());
  const std::uint8_t* e = f.data() + 54 + 4 * std::ptrdiff_t{bottom};
  EXPECT_EQ((TRGB{e[0], e[1], e[2]}), (TRGB{40, 50, 60}));
}

// Three different pixels make the shortest literal the format allows, as the counts 0, 1 and 2
// after a zero byte are escapes. The literal is 0, 3 and two bytes of nibbles; end of line and end
// of bitmap bring the total to 8.
TEST(BMPWrite, RLE4UsesCompression2AndPackedLiterals) {
  const TRGB colors[3] = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}};
  TSWBitmap bitmap = MakeBitmap(3, 1, [&](int x, int) { return colors[x]; });
  TIOParams params;
  params.BitsPerSample = 4;
  params.BMP_Compression = ioBMP_RLE;
  const auto f = SaveBmp(bitmap, params, false);
  EXPECT_EQ(Get32(f, 30), 2u);
  const std::uint8_t* d = Data(f);
  ASSERT_EQ(f.size() - Get32(f, 10), 8u);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[1], 3);
  EXPECT_EQ(d[3] & 0x0F, 0) << "the odd last pixel sits in the high nibble";
  EXPECT_EQ((std::vector<std::uint8_t>(d + 4, d + 8)), (std::vector<std::uint8_t>{0, 0, 0, 1}));
}

// The 12-byte core header has 16-bit sizes, at offsets 18 and 20, and no compression field.
TEST(BMPWrite, OS2HeaderForms) {
  TSWBitmap bitmap = MakeBitmap(4, 2, Gradient);
  TIOParams core;
  core.BMP_Version = ioBMP_BMOS2V1;
  core.BitsPerSample = 8;
  core.SamplesPerPixel = 1;
  core.BMP_Compression = ioBMP_RLE;  // never for the core header
  const auto a = SaveBmp(bitmap, core, false);
  EXPECT_EQ(Get32(a, 14), 12u);
  EXPECT_EQ(Get16(a, 18), 4);
  EXPECT_EQ(Get16(a, 20), 2);
  EXPECT_EQ(Get16(a, 22), 1);
  EXPECT_EQ(Get16(a, 24), 8);
  EXPECT_EQ(Get32(a, 10), 14u + 12 + 3 * 256);  // 3-byte entries
  // Plain rows of 4 bytes account for the whole size, which shows that the RLE request was
  // ignored.
  EXPECT_EQ(a.size(), 14u + 12 + 3 * 256 + 4 * 2);

  TIOParams v2;
  v2.BMP_Version = ioBMP_BMOS2V2;
  const auto b = SaveBmp(bitmap, v2, false);
  EXPECT_EQ(Get32(b, 14), 64u);
  // The default output is 24-bit, so no palette lies between the 64-byte header and the pixels.
  EXPECT_EQ(Get32(b, 10), 14u + 64);

  TSWBitmap wide(70000, 1, sw24RGB);
  // Starts true so that the check passes only if SaveBmp reports the failure itself.
  bool ok = true;
  SaveBmp(wide, core, false, &ok);
  EXPECT_FALSE(ok) << "a width the core header cannot hold";
}

TEST(BMPWrite, AlphaIsKeptInTheFourthByteOrFlattenedOverWhite) {
  TSWBitmap bitmap = MakeBitmap(3, 2, Gradient);
  // Alpha is different for each pixel, from 0 to 201, so a swapped row or column would show.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) bitmap.SetAlpha(x, y, std::uint8_t(x * 100 + y));
  TIOParams params;
  const auto kept = SaveBmp(bitmap, params, true);
  ASSERT_EQ(Get16(kept, 28), 32);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // Three 4-byte pixels fill a 12-byte row with no padding.
      const std::uint8_t* p = Data(kept) + std::ptrdiff_t{1 - y} * 12 + 4 * std::ptrdiff_t{x};
      EXPECT_EQ((TRGB{p[0], p[1], p[2]}), Gradient(x, y));
      EXPECT_EQ(p[3], x * 100 + y);
    }
  }
  const auto flat = SaveBmp(bitmap, params, false);
  ASSERT_EQ(Get16(flat, 28), 24);
  // Flattened rows are 9 bytes padded to 12. Alpha 0 must give pure white, although the colour
  // under it is (0, 0, 0x5A).
  const std::uint8_t* p = Data(flat) + 12;  // top row, first pixel: alpha 0
  EXPECT_EQ((TRGB{p[0], p[1], p[2]}), (TRGB{255, 255, 255}));
  EXPECT_TRUE(bitmap.HasAlphaChannel()) << "the source keeps its alpha";
  EXPECT_EQ(bitmap.Pixels(0, 0), Gradient(0, 0));
}

// Here alpha lives inside the 32-bit pixels, marked by iaRGBA, instead of being set with SetAlpha.
// The four bytes of each pixel must reach the file in the same order.
TEST(BMPWrite, ThirtyTwoBitPixelsWithAlphaInTheFourthByte) {
  TSWBitmap bitmap(2, 1, sw32RGB);
  bitmap.SetPixels_ie32RGB(0, 0, TRGBA{1, 2, 3, 40});
  bitmap.SetPixels_ie32RGB(1, 0, TRGBA{4, 5, 6, 250});
  bitmap.SetAlphaLocation(iaRGBA);
  TIOParams params;
  const auto f = SaveBmp(bitmap, params, true);
  ASSERT_EQ(Get16(f, 28), 32);
  EXPECT_EQ((std::vector<std::uint8_t>(Data(f), Data(f) + 8)),
            (std::vector<std::uint8_t>{1, 2, 3, 40, 4, 5, 6, 250}));
}

// A stream that takes only so many bytes.
class TShortStream : public TMemoryStream {
 public:
  explicit TShortStream(std::int64_t limit) : fLimit(limit) {}
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    // The limit applies to the position, not to a running total, so seeking back and rewriting
    // earlier bytes still works. Past the limit the difference is negative and max turns it into a
    // count of 0. The caller learns of the shortage only from the returned count.
    const std::int64_t n = std::min(count, std::max<std::int64_t>(fLimit - Position(), 0));
    return TMemoryStream::Write(buffer, n);
  }

 private:
  std::int64_t fLimit;
};

TEST(BMPWrite, FailuresSetTheAbortFlag) {
  TSWBitmap bitmap = MakeBitmap(20, 10, Gradient);
  // The full file needs 54 + 10 * 60 = 654 bytes. The limits fall at the very start, inside the
  // file header, six bytes into the first row, and in the fifth row.
  for (std::int64_t limit : {0, 10, 60, 300}) {
    TShortStream stream(limit);
    TIOParams params;
    std::atomic<bool> aborting{false};
    TSWIOError error;
    TProgressRec progress;
    progress.Aborting = &aborting;
    progress.Error = &error;
    BMPWriteStream(stream, bitmap, params, false, progress);
    EXPECT_TRUE(aborting.load()) << limit;
    EXPECT_EQ(error.Status, iosIOError) << limit;
    // rfind with position 0 tests for a prefix; the text after it is left open.
    EXPECT_EQ(error.Message.rfind("cannot write: ", 0), 0u) << error.Message;
  }
  // A stop asked for by the progress event ends the rows and leaves the header unwritten.
  TMemoryStream stream;
  TIOParams params;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  int calls = 0;
  progress.OnProgress = [&](TObject*, int per) {
    ++calls;
    // Sets the flag from inside the writer's own callback, so the writer has to look at it between
    // rows.
    if (per >= 50) aborting.store(true);
  };
  BMPWriteStream(stream, bitmap, params, false, progress);
  EXPECT_TRUE(aborting.load());
  EXPECT_LT(stream.Size(), 54 + 60 * 10);
  // The file size at offset 2 is still zero, which marks the file as unfinished.
  EXPECT_EQ(Get32(stream.Bytes(), 2), 0u);

  TSWBitmap empty;
  bool ok = true;
  SaveBmp(empty, params, false, &ok);
  EXPECT_FALSE(ok);

  // Reasons of the writer's own refusals.
  const auto reasonOf = [](TSWBitmap& b, TIOParams& p) {
    TMemoryStream out;
    std::atomic<bool> stop{false};
    TSWIOError error;
    TProgressRec rec;
    rec.Aborting = &stop;
    rec.Error = &error;
    BMPWriteStream(out, b, p, false, rec);
    EXPECT_TRUE(stop.load());
    return error;
  };
  TIOParams plain;
  const TSWIOError emptyReason = reasonOf(empty, plain);
  EXPECT_EQ(emptyReason.Status, iosInvalid);
  EXPECT_EQ(emptyReason.Message, "the bitmap is empty");
  TSWBitmap wide(70000, 1, sw24RGB);
  TIOParams core;
  core.BMP_Version = ioBMP_BMOS2V1;
  const TSWIOError coreReason = reasonOf(wide, core);
  EXPECT_EQ(coreReason.Status, iosOverLimit);
  EXPECT_EQ(coreReason.Message, "an OS/2 1.x bitmap holds at most 65535 pixels a side");
}

}  // namespace
}  // namespace sw::bmptest
