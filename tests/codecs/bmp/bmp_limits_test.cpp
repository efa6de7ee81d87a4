// Decode limits and failure reasons of the bitmap reader: the pixel limit before any allocation,
// headers that claim more than the file holds, the reason of each refusal, and files cut short
// that load with the rows they have and white below.

#include <gtest/gtest.h>

#include <cstdio>

#include "codecs/bmp/bmp_rle.h"
#include "imageio/format_registry.h"
#include "imageio/image_io.h"
#include "platform/decode_limits.h"
#include "tests/codecs/bmp/bmp_test_util.h"
#include "tests/support/limit_cases.h"

namespace sw::bmptest {
namespace {

// Spreads 2^bits grays evenly from black to white: 1 bit gives 0 and 255, 4 bits give steps of 17
// (entry 5 is 85), 8 bits give v = i. bits must be at least 1, or the divisor (1 << bits) - 1 is
// zero. The last entry is white, the colour the cut-file tests expect for missing rows.
std::vector<TRGB> GrayPalette(int bits) {
  std::vector<TRGB> palette;
  for (int i = 0; i < (1 << bits); ++i) {
    const auto v = static_cast<std::uint8_t>(i * 255 / ((1 << bits) - 1));
    palette.push_back(TRGB{v, v, v});
  }
  return palette;
}

// Changes by 37 per column and 11 per row, so shifted or swapped rows show up in a comparison.
// Pixel (2, 1) is 85, which Plain's mask turns into 5 at 4 bits and 1 at 1 bit.
std::uint32_t Pattern(int x, int y) {
  return std::uint32_t(x * 37 + y * 11) & 0xFFFFFF;
}

// An uncompressed file of width × height at bits per pixel, with a pattern in every row.
BmpRecipe Plain(int width, int height, int bits, bool topDown = false) {
  BmpRecipe s = BmpRecipe().Size(width, height).Bits(bits).TopDown(topDown);
  if (bits <= 8) s.palette = GrayPalette(bits);
  // Keeps a value inside its pixel: 0xF at 4 bits, 0xFFFF at 16, 24 bits above that. A 32-bit
  // pixel therefore has a zero fourth byte, which the reader takes as no alpha.
  const std::uint32_t mask = bits >= 24 ? 0xFFFFFFu : (1u << std::min(bits, 16)) - 1;
  // topDown goes to the recipe and to PackRows alike; the header and the stored row order must
  // agree, or the image comes out upside down.
  s.pixels = PackRows(
      width, height, bits, [mask](int x, int y) { return Pattern(x, y) & mask; }, topDown);
  return s;
}

// An RLE file, and where each stored row's codes begin in it.
struct RleFile {
  std::vector<std::uint8_t> bytes;
  // Positions counted from the start of the file, not of the pixel data. Index 0 is the first
  // stored row, which is the bottom row of the image.
  std::vector<std::size_t> rowStart;
};

// Encodes the rows one after another into the recipe's pixels, noting the length reached before
// each, and turns those lengths into file positions once the file is built.
RleFile Rle(int width, int height, int bits) {
  BmpRecipe s = BmpRecipe().Size(width, height).Bits(bits).Compression(bits == 8 ? 1 : 2);
  s.palette = GrayPalette(bits);
  std::vector<std::size_t> starts;
  for (int r = 0; r < height; ++r) {
    starts.push_back(s.pixels.size());
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
    // Runs of three equal pixels whose values shift with the row: at 4 bits, x = 12 in row 2 gives
    // (4 * 5 + 2) % 16 = 6.
    for (int x = 0; x < width; ++x) row[x] = std::uint8_t(((x / 3) * 5 + r) % (1 << bits));
    bmp::EncodeRLERow(row, bits, s.pixels);
  }
  // The end-of-bitmap code. The cut test counts on these being the last two bytes of the file when
  // it looks for the end of the last row.
  s.pixels.insert(s.pixels.end(), {0, 1});
  RleFile file{MakeBmp(s), {}};
  // The data offset is known only after MakeBmp has laid out the headers and the palette, so the
  // row starts are made absolute here.
  const std::size_t offset = Get32(file.bytes, 10);
  for (std::size_t start : starts) file.rowStart.push_back(offset + start);
  return file;
}

// A refusal leaves neither bitmap nor mask, unlike a file cut short, which keeps a bitmap of full
// size. The message is compared whole, so a change of wording in the reader must be made here too.
void ExpectRefused(const BmpLoad& load, TSWIOStatus status, const std::string& message) {
  EXPECT_FALSE(load.ok);
  EXPECT_EQ(load.error.Status, status) << load.error.Message;
  EXPECT_EQ(load.error.Message, message);
  EXPECT_TRUE(load.bitmap.IsEmpty());
  EXPECT_EQ(load.mask, nullptr);
}

// The recipes hold exactly 10,000 pixels (100 x 100, 50 x 200, 1 x 10000) and must load, so the
// limit itself is still allowed; one more row must be refused.
TEST(BMPLimits, PixelLimitIsCheckedForEveryKindOfFileBeforeAllocating) {
  constexpr std::int64_t kLimit = std::int64_t{100} * 100;
  const test::TMaxPixelsGuard guard(kLimit);
  struct Case {
    const char* name;
    BmpRecipe recipe;
    bool native;
  };
  // Holds nothing but the end-of-bitmap code. Two bytes for 100 x 100 pixels must still load, so
  // the check for too little RLE data may not demand a code for every pixel.
  const auto rle8 = [](int w, int h) {
    BmpRecipe s = BmpRecipe().Size(w, h).Bits(8).Compression(1).Colors(GrayPalette(8));
    s.pixels = {0, 1};
    return s;
  };
  const Case cases[] = {
      {"24-bit", Plain(100, 100, 24), false},
      {"1-bit", Plain(50, 200, 1), false},
      {"4-bit palette, native", Plain(1, 10000, 4), true},
      {"8-bit palette", Plain(100, 100, 8), false},
      {"16-bit", Plain(100, 100, 16), false},
      {"32-bit with alpha", Plain(100, 100, 32), false},
      {"RLE8", rle8(100, 100), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpLoad at;
    at.Run(MakeBmp(c.recipe), c.native);
    EXPECT_TRUE(at.ok) << at.error.Message;

    BmpRecipe over = c.recipe;
    // The added row has no data, so a reader that looked at the amount of data first would give
    // another error. Expecting iosOverLimit pins the order of the two checks.
    over.height += 1;  // one row over; the data stay as they were
    BmpLoad load;
    load.Run(MakeBmp(over), c.native);
    ExpectRefused(load, iosOverLimit, PixelLimitMessage(over.width, over.height, kLimit));
    // The header alone still tells the size.
    BmpLoad info;
    info.Run(MakeBmp(over), c.native, true);
    EXPECT_TRUE(info.ok);
    EXPECT_EQ(info.params.Height(), over.height);
  }
}

TEST(BMPLimits, HeadersClaimingHugeSizesAreRefusedWithoutAllocating) {
  struct Case {
    const char* name;
    int width, height, bits;
    std::uint32_t compression;
    TSWIOStatus status;
    std::string message;
  };
  // 16000 pixels of 1 bit are 2000 bytes, already a multiple of four, so the header asks for
  // 32,000,000 bytes.
  const std::int64_t needed1 = Stride(16000, 1) * 16000;
  // The first and last cases exceed the pixel limit. The two of 16000 x 16000 stay under it and
  // must fail because 64 bytes cannot hold the image: even 32 RLE8 runs of 255 pixels draw just
  // 8,160 of 256,000,000.
  const Case cases[] = {
      {"24-bit 65535 x 65535", 65535, 65535, 24, 0, iosOverLimit,
       PixelLimitMessage(65535, 65535, kDefaultMaxPixels)},
      {"1-bit 16000 x 16000, under the pixel limit", 16000, 16000, 1, 0, iosInvalid,
       "the file holds 64 bytes of pixels, the header needs " + std::to_string(needed1)},
      {"RLE8 16000 x 16000", 16000, 16000, 8, 1, iosInvalid,
       "the file holds 64 bytes of RLE data, too few for 16000 \u00d7 16000 pixels"},
      {"32-bit 2^31-1 wide", 2147483647, 1, 32, 0, iosOverLimit,
       PixelLimitMessage(2147483647, 1, kDefaultMaxPixels)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpRecipe s = BmpRecipe().Size(c.width, c.height).Bits(c.bits).Compression(c.compression);
    if (c.bits <= 8) s.palette = GrayPalette(c.bits);
    // The messages above quote this 64, so the two must change together.
    s.pixels.assign(64, 0);
    const auto bytes = MakeBmp(s);
    BmpLoad load;
    // The file is built before the measurement, so the growth comes from the load and not from
    // MakeBmp.
    const std::int64_t growth = test::PeakMemoryGrowth([&] { load.Run(bytes); });
    std::printf("%s: %zu bytes of file, peak memory grew by %lld KiB\n", c.name, bytes.size(),
                static_cast<long long>(growth / 1024));
    ExpectRefused(load, c.status, c.message);
    // The bound is 32 MiB; one byte per pixel for the RLE8 case would already take about 244 MiB.
    EXPECT_LT(growth, std::int64_t{32} << 20);
  }
}

TEST(BMPLimits, EachBrokenHeaderSaysWhatIsWrong) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    TSWIOStatus status;
    std::string message;
  };
  // Offsets are those of a file with a 40-byte header: header size at 14, width at 18, bit count
  // at 28, compression at 30. The colour table runs from 54 to 1078, so a cut at 154 falls inside
  // it. Known but unhandled forms give iosUnsupported, senseless values iosInvalid, missing bytes
  // iosTruncated.
  const Case cases[] = {
      {"bit count 7", [](auto& b) { Put16(b, 28, 7); }, iosInvalid, "bit count 7 is not valid"},
      {"bit count 48", [](auto& b) { Put16(b, 28, 48); }, iosInvalid, "bit count 48 is not valid"},
      {"not BM", [](auto& b) { b[1] = 'A'; }, iosInvalid, "the file does not begin with \"BM\""},
      {"JPEG data", [](auto& b) { Put32(b, 30, 4); }, iosUnsupported,
       "embedded JPEG data are not supported"},
      {"RLE4 on 8 bits", [](auto& b) { Put32(b, 30, 2); }, iosUnsupported,
       "RLE4 (compression 2) with 8 bits per pixel is not supported"},
      {"header of 8 bytes", [](auto& b) { Put32(b, 14, 8); }, iosInvalid,
       "header size 8 is too small"},
      {"negative width", [](auto& b) { Put32(b, 18, std::uint32_t(-5)); }, iosInvalid,
       "width -5 is negative"},
      {"cut in the file header", [](auto& b) { b.resize(9); }, iosTruncated,
       "the file ends inside the file header"},
      {"cut in the colour table", [](auto& b) { b.resize(14 + 40 + 100); }, iosTruncated,
       "the file ends inside the colour table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built afresh for each case, so one damage does not carry over into the next.
    auto bytes = MakeBmp(Plain(8, 4, 8));
    c.damage(bytes);
    BmpLoad load;
    load.Run(bytes);
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.error.Status, c.status);
    EXPECT_EQ(load.error.Message, c.message);
  }
}

// Rows the file holds equal those of the complete file; the others are white (and opaque).
void ExpectRowsThenWhite(const BmpLoad& cut, const BmpLoad& full, const std::vector<bool>& kept) {
  // A cut file still gets the full size and format from its header. Both are asserted before the
  // loops, which index the two bitmaps with the same coordinates.
  ASSERT_EQ(cut.bitmap.Height(), full.bitmap.Height());
  ASSERT_EQ(cut.bitmap.PixelFormat(), full.bitmap.PixelFormat());
  for (int y = 0; y < full.bitmap.Height(); ++y) {
    for (int x = 0; x < full.bitmap.Width(); ++x) {
      // kept is indexed by bitmap row, 0 at the top; callers convert from the stored order.
      if (kept[std::size_t(y)]) {
        ASSERT_EQ(cut.Color(x, y), full.Color(x, y)) << x << "," << y;
      } else {
        ASSERT_EQ(cut.Color(x, y), (TRGB{255, 255, 255})) << x << "," << y;
      }
    }
  }
}

TEST(BMPLimits, FilesCutShortKeepTheirRowsAndTheRestIsWhite) {
  struct Case {
    const char* name;
    BmpRecipe recipe;
    bool native;
  };
  const Case cases[] = {
      {"24-bit bottom-up", Plain(13, 20, 24), false},
      {"24-bit top-down", Plain(13, 20, 24, true), false},
      {"8-bit palette native, bottom-up", Plain(9, 16, 8), true},
      {"4-bit top-down", Plain(9, 16, 4, true), false},
      {"1-bit", Plain(30, 12, 1), false},
      {"16-bit top-down", Plain(7, 10, 16, true), false},
  };
  for (const Case& c : cases) {
    const auto file = MakeBmp(c.recipe);
    const std::int64_t offset = Get32(file, 10);
    const std::int64_t stride = Stride(c.recipe.width, c.recipe.bits);
    const int h = c.recipe.height;
    BmpLoad full;
    full.Run(file, c.native);
    ASSERT_TRUE(full.ok);
    // With 0 rows the whole bitmap must be white; with h - 1 just the last stored row is missing.
    for (int rows : {0, 1, h / 2, h - 1}) {
      SCOPED_TRACE(std::string(c.name) + ", rows " + std::to_string(rows));
      BmpLoad cut;
      // Ends halfway into the next row, and that half row must not count or show. At 13 pixels of
      // 24 bits the stride is 40, so 10 rows keep offset + 400 + 20 bytes and report "10 of 20
      // rows".
      cut.Run({file.begin(), file.begin() + offset + rows * stride + stride / 2}, c.native);
      EXPECT_FALSE(cut.ok);
      EXPECT_EQ(cut.error.Status, iosTruncated);
      EXPECT_EQ(cut.error.Message,
                "cut short: " + std::to_string(rows) + " of " + std::to_string(h) + " rows");
      // File row r is bitmap row h-1-r unless the file is top-down.
      std::vector<bool> kept(static_cast<std::size_t>(h), false);
      for (int r = 0; r < rows; ++r) kept[std::size_t(c.recipe.topDown ? r : h - 1 - r)] = true;
      ExpectRowsThenWhite(cut, full, kept);
    }
  }
}

TEST(BMPLimits, RleFilesCutShortKeepTheRowsDecodedSoFar) {
  for (int bits : {8, 4}) {
    const int w = 40, h = 12;
    const RleFile file = Rle(w, h, bits);
    BmpLoad full;
    full.Run(file.bytes);
    ASSERT_TRUE(full.ok);
    for (int row : {0, 5, h - 1}) {
      SCOPED_TRACE("RLE" + std::to_string(bits) + " cut in row " + std::to_string(row));
      // Cut in the middle of the row's codes: that row comes out partly drawn.
      const std::size_t end = row + 1 < h ? file.rowStart[row + 1] : file.bytes.size() - 2;
      // The sum and the division bind before the &, so the midpoint is rounded down to an even
      // position and a two-byte code is not split: 100 and 130 give 115, then 114.
      const std::size_t at = (file.rowStart[row] + end) / 2 & ~std::size_t{1};
      BmpLoad cut;
      cut.Run({file.bytes.begin(), file.bytes.begin() + std::ptrdiff_t(at)});
      EXPECT_FALSE(cut.ok);
      EXPECT_EQ(cut.error.Status, iosTruncated);
      // The partly drawn row counts here, unlike in uncompressed files: a cut in row 5 reports "6
      // of 12 rows".
      EXPECT_EQ(cut.error.Message,
                "cut short: " + std::to_string(row + 1) + " of " + std::to_string(h) + " rows");
      ASSERT_EQ(cut.bitmap.Height(), h);
      for (int r = 0; r < h; ++r) {
        const int y = h - 1 - r;
        for (int x = 0; x < w; ++x) {
          // Row r == row is left unchecked, as its pixels are drawn up to some point inside it.
          if (r < row) {
            ASSERT_EQ(cut.Color(x, y), full.Color(x, y)) << x << "," << y;
          } else if (r > row) {
            ASSERT_EQ(cut.Color(x, y), (TRGB{255, 255, 255})) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(BMPLimits, AFailingStreamIsAnIOErrorAndKeepsTheRowsRead) {
  const BmpRecipe recipe = Plain(16, 10, 24);
  const auto file = MakeBmp(recipe);
  const std::int64_t offset = Get32(file, 10);
  BmpLoad full;
  full.Run(file);
  // The first point lies in the info header, before there is a bitmap to check. The second is 7
  // bytes into the fifth row, at offset + 4 * 48 + 7.
  for (std::int64_t failAt : {std::int64_t{20}, offset + 4 * Stride(16, 24) + 7}) {
    SCOPED_TRACE(failAt);
    test::TFailingStream stream(file, failAt);
    BmpLoad load;
    // Calls the reader directly because the bytes come from a failing stream. The flag and the
    // error are wired to load by hand, or the checks below would see nothing.
    TProgressRec progress;
    progress.Aborting = &load.aborting;
    progress.Error = &load.error;
    BMPReadStream(stream, load.bitmap, 0, load.mask, false, false, progress, load.params);
    EXPECT_TRUE(load.aborting.load());
    // A stream that fails is told apart from one that merely ends, which gives iosTruncated,
    // though the rows read are kept in both.
    EXPECT_EQ(load.error.Status, iosIOError);
    EXPECT_EQ(load.error.Message, "cannot read: Input/output error");
    if (failAt < offset) continue;
    std::vector<bool> kept(10, false);
    for (int y = 6; y < 10; ++y) kept[std::size_t(y)] = true;  // the bottom four rows came first
    ExpectRowsThenWhite(load, full, kept);
  }
}

TEST(BMPLimits, FrontEndReportsACutFileAsIncompleteWithItsRows) {
  RegisterBMPCodec(FileFormats());
  TempDir dir;
  const auto file = MakeBmp(Plain(16, 10, 24));
  const std::string path = dir.File("cut.bmp");
  // Drops 3 * 48 + 5 bytes: three whole rows and a piece of a fourth, which leaves 6 complete rows
  // of 10.
  WriteFile(path, {file.begin(), file.end() - 3 * Stride(16, 24) - 5});
  TImageIO io;
  EXPECT_FALSE(io.LoadFromFile(path, false));
  EXPECT_TRUE(io.Incomplete());
  EXPECT_EQ(io.LastError().Status, iosTruncated);
  EXPECT_EQ(io.LastError().Message, "cut short: 6 of 10 rows");
  EXPECT_EQ(io.SWBitmap()->Height(), 10);
  EXPECT_EQ(io.SWBitmap()->Pixels(0, 0), (TRGB{255, 255, 255}));  // the top rows were missing

  // The same io loads the complete file next, so the incomplete state of the failed load must be
  // cleared.
  WriteFile(path, file);
  EXPECT_TRUE(io.LoadFromFile(path, false));
  EXPECT_FALSE(io.Incomplete());
}

}  // namespace
}  // namespace sw::bmptest
