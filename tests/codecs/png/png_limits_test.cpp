// Decode limits and failure reasons of the PNG reader: the pixel limit before any allocation
// (a valid 20000 × 20000 file included), libpng's own words for what it refuses, the metadata
// budget, and files cut short that load with the rows they have and white where nothing came.

#include <chrono>
#include <cstdio>
#include <regex>

#include "imageio/format_registry.h"
#include "imageio/image_io.h"
#include "platform/decode_limits.h"
#include "tests/codecs/png/png_test_util.h"
#include "tests/support/limit_cases.h"

namespace sw::pngtest {
namespace {

// Builds PNG files that are too large, damaged or cut short, and checks the exact status, the
// message and what is left in the bitmap. Two outcomes are kept apart: a refusal leaves the bitmap
// empty, while a cut inside the image data still counts as failed but keeps the decoded part.
// Files made with stored, incompressible data let a test place a cut by fraction of the bytes and
// expect about that fraction of the picture. Limits are changed through guard objects, so that
// small files can cross them.
constexpr RGBA kWhite{255, 255, 255, 255};

// A non-interlaced file of width × height with every sample 0x40 (palette files: index 0).
Bytes Flat(std::uint32_t width, std::uint32_t height, int depth, int colorType) {
  // Colour type 2 is RGB, 6 is RGBA and 4 is gray with alpha; gray and palette files have one
  // sample.
  const int samples = colorType == 2 ? 3 : colorType == 6 ? 4 : colorType == 4 ? 2 : 1;
  // Rows are padded to whole bytes: 10000 pixels of 1 bit take 1250 bytes, and 100 pixels of 4
  // bits take 50.
  const std::size_t rowBytes = (std::size_t(width) * samples * depth + 7) / 8;
  // The palette written below has two entries, so 0x40 would be an index past its end.
  const std::uint8_t value = colorType == 3 ? 0 : 0x40;
  std::vector<Bytes> rows(height, Bytes(rowBytes, value));
  std::vector<Bytes> before;
  if (colorType == 3) before.push_back(Chunk("PLTE", Bytes{10, 20, 30, 255, 255, 255}));
  return MakePng(width, height, depth, colorType, rows, before);
}

// The empty bitmap is the sign that the refusal came before any pixels were stored.
void ExpectRefused(const Loaded& load, TSWIOStatus status, const std::string& message) {
  EXPECT_TRUE(load.failed);
  EXPECT_EQ(load.error.Status, status) << load.error.Message;
  EXPECT_EQ(load.error.Message, message);
  EXPECT_TRUE(load.bitmap.IsEmpty());
}

TEST(PngLimits, PixelLimitIsCheckedForEveryKindOfFileBeforeAllocating) {
  constexpr std::int64_t kLimit = std::int64_t{100} * 100;
  const test::TMaxPixelsGuard guard(kLimit);
  struct Case {
    const char* name;
    std::uint32_t width, height;
    int depth, colorType;
    bool native;
  };
  // Each case holds exactly 10000 pixels in a different shape, so it is the product that counts
  // and not either side. One more row crosses the limit, most narrowly at 1 x 10001.
  const Case cases[] = {
      {"gray 8", 100, 100, 8, 0, false},    {"gray 16, native", 50, 200, 16, 0, true},
      {"gray 1", 10000, 1, 1, 0, false},    {"palette 8, native", 100, 100, 8, 3, true},
      {"palette 4", 100, 100, 4, 3, false}, {"RGBA 8", 100, 100, 8, 6, false},
      {"RGB 16", 1, 10000, 16, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto at = LoadPng(Flat(c.width, c.height, c.depth, c.colorType), c.native);
    EXPECT_FALSE(at->failed) << at->error.Message;
    EXPECT_EQ(at->bitmap.Width(), int(c.width));

    const auto over = LoadPng(Flat(c.width, c.height + 1, c.depth, c.colorType), c.native);
    ExpectRefused(*over, iosOverLimit, PixelLimitMessage(c.width, c.height + 1, kLimit));
    // With the third argument true the same oversized file does not fail.
    EXPECT_FALSE(
        LoadPng(Flat(c.width, c.height + 1, c.depth, c.colorType), c.native, true)->failed);
  }
}

// 20000 × 20000 gray pixels, all 0, compressed row by row: a valid file of about 400 KB.
Bytes HugeZeroPng() {
  constexpr std::uint32_t kSide = 20000;
  // Zeroed allocator fields make zlib use its own allocation functions.
  z_stream z{};
  // Runs of one byte are all there is to find.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE), Z_OK);
  // One buffer serves for each row, so the 20000 * 20001 bytes of raw data, about 400 MB, never
  // exist in memory at once.
  const Bytes row(kSide + 1, 0);  // filter byte and samples
  Bytes out(1 << 16);
  Bytes idat;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    z.next_in = const_cast<Bytef*>(row.data());
    z.avail_in = uInt(row.size());
    // Z_FINISH belongs to the last row alone; it ends the stream and writes the checksum.
    const int flush = y + 1 == kSide ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled output buffer may mean more is pending, so deflate is called again with
    // the same flush. Room left over means this row has been taken in full, and on the last row
    // that the stream is finished.
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      deflate(&z, flush);
      idat.insert(idat.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  Bytes png = Signature();
  for (const Bytes& c : {IHDR(kSide, kSide, 8, 0), Chunk("IDAT", idat), Chunk("IEND", {})})
    png.insert(png.end(), c.begin(), c.end());
  return png;
}

TEST(PngLimits, HugeFilesAreRefusedFromTheirHeaderWithoutAllocating) {
  struct Case {
    const char* name;
    Bytes file;
    TSWIOStatus status;
    std::string message;
  };
  // The header promises w x h pixels, but the data inflate to just 1000 bytes.
  const auto headerOnly = [](std::uint32_t w, std::uint32_t h, int depth, int type) {
    Bytes file = Signature();
    for (const Bytes& c : {IHDR(w, h, depth, type), Chunk("IDAT", Deflate(Bytes(1000, 0)))})
      file.insert(file.end(), c.begin(), c.end());
    return file;
  };
  std::vector<Case> cases;
  const Bytes huge = HugeZeroPng();
  std::printf("20000 x 20000 zeros: %zu bytes of file\n", huge.size());
  cases.push_back({"valid 20000 x 20000 zeros", huge, iosOverLimit,
                   PixelLimitMessage(20000, 20000, kDefaultMaxPixels)});
  // 3.6 billion pixels is more than a signed 32-bit count can hold, so this also catches a product
  // that overflows.
  cases.push_back({"header of 60000 x 60000 RGBA", headerOnly(60000, 60000, 8, 6), iosOverLimit,
                   PixelLimitMessage(60000, 60000, kDefaultMaxPixels)});
  // 256 million pixels pass the pixel limit, but they need 768 MB of samples. The refusal here
  // rests on the size of the file, which the message quotes.
  Bytes under = headerOnly(16000, 16000, 8, 2);
  cases.push_back({"header of 16000 x 16000 RGB, under the limit", under, iosInvalid,
                   "the file holds " + std::to_string(under.size()) +
                       " bytes, too few for 16000 \u00d7 16000 pixels"});
  // Two million pixels are well under the pixel limit; libpng's own cap on the width stops this
  // one, and it is still reported as iosOverLimit.
  cases.push_back({"past libpng's width limit", headerOnly(2000000, 1, 8, 0), iosOverLimit,
                   "Invalid IHDR data (Image width exceeds user limit in IHDR)"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the lambda so that the result outlives the measurement.
    std::unique_ptr<Loaded> load;
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t growth = test::PeakMemoryGrowth([&] { load = LoadPng(c.file); });
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%s: refused in %.2f ms, peak memory grew by %lld KiB\n", c.name, took.count(),
                static_cast<long long>(growth / 1024));
    ExpectRefused(*load, c.status, c.message);
    // Even at one byte a pixel, 20000 x 20000 needs 400 MB, so this bound clearly separates a
    // refusal from an allocation. The time is printed but not tested, as it depends on the
    // machine.
    EXPECT_LT(growth, std::int64_t{32} << 20);
  }
}

TEST(PngLimits, LibpngMessagesAreKeptAsTheReason) {
  Bytes badCrc = Flat(4, 4, 8, 0);
  // Skips the signature, then the chunk's length and type, and reaches the low byte of the width:
  // 4 becomes 5 while the CRC still describes 4.
  badCrc[8 + 8 + 3] ^= 1;  // IHDR's width, under its CRC
  Bytes badZlib = Flat(4, 4, 8, 0);
  // Signature, the whole IHDR chunk (4 + 4 + 13 + 4 = 25), then the length and type of IDAT.
  const std::size_t idatData = 8 + 25 + 8;
  // The chunk's CRC no longer matches either, but the zlib header is the fault expected in the
  // message.
  badZlib[idatData] = 0xFF;  // the zlib header
  Bytes badDepth = Flat(4, 4, 8, 0);
  badDepth[8 + 8 + 8] = 7;
  // The CRC covers the type and the 13 data bytes, 17 from offset 12. It is renewed so that the
  // depth is what gets refused, not the checksum.
  std::uint32_t crc = std::uint32_t(crc32(0, badDepth.data() + 12, 17));
  // Stored with the high byte first, in the four bytes after the IHDR data: 8 + 8 + 13 = 29.
  for (int i = 0; i < 4; ++i) badDepth[29 + i] = std::uint8_t(crc >> (24 - 8 * i));
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  };
  const Case cases[] = {
      {"IHDR CRC", badCrc, "IHDR: CRC error"},
      {"zlib header", badZlib, "IDAT: invalid window size (libpng)"},
      {"bit depth 7", badDepth, "Invalid IHDR data (Invalid bit depth in IHDR)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto load = LoadPng(c.file);
    EXPECT_TRUE(load->failed);
    EXPECT_EQ(load->error.Status, iosInvalid);
    EXPECT_EQ(load->error.Message, c.message);
  }
}

Bytes ZtxtChunk(const std::string& key, std::size_t inflatedSize) {
  Bytes data = Text(key);
  // The first zero ends the keyword, the second names the compression method, deflate.
  data.insert(data.end(), {0, 0});
  const Bytes z = Deflate(Bytes(inflatedSize, 'a'));
  data.insert(data.end(), z.begin(), z.end());
  return Chunk("zTXt", data);
}

TEST(PngLimits, MetadataStayWithinTheBudgetOfOneImage) {
  const test::TMaxMetadataGuard guard(std::int64_t{100} * 1024);
  // Three texts of 40 KiB: the third would pass the budget and is dropped; so is everything
  // after it, however small.
  constexpr std::size_t kText = std::size_t{40} * 1024;
  const Bytes file =
      MakePng(2, 1, 8, 0, {{1, 2}},
              {ZtxtChunk("One", kText), ZtxtChunk("Two", kText), ZtxtChunk("Three", kText),
               Chunk("tEXt", Text(std::string("Four\0tiny", 9)))});
  const auto load = LoadPng(file);
  ASSERT_FALSE(load->failed) << load->error.Message;
  EXPECT_EQ(load->params.PNG_TextKeys, (TIOStringList{"One", "Two"}));
  ASSERT_EQ(load->params.PNG_Chunks.size(), 2u);
  // A text that fits is kept whole: the second brings the total to 80 of 100 KiB, and the third
  // would make it 120.
  EXPECT_EQ(load->params.PNG_TextValues[1], std::string(kText, 'a'));

  // A text that inflates past the whole budget on its own, before a small one.
  const auto bomb = LoadPng(
      MakePng(2, 1, 8, 0, {{1, 2}},
              {ZtxtChunk("Bomb", 4 << 20), Chunk("tEXt", Text(std::string("After\0x", 7)))}));
  ASSERT_FALSE(bomb->failed);
  EXPECT_TRUE(bomb->params.PNG_TextKeys.empty());
  {
    // The same 4 MiB text is accepted under a budget of 8 MiB, so it was the budget that dropped
    // it above.
    const test::TMaxMetadataGuard roomy(8 << 20);
    EXPECT_EQ(
        LoadPng(MakePng(2, 1, 8, 0, {{1, 2}}, {ZtxtChunk("Bomb", 4 << 20)}))->params.PNG_TextKeys,
        (TIOStringList{"Bomb"}));
  }
}

// Rows number "cut short: K of H rows" gives equal the whole file's; the rest are white.
// Answers K.
int ExpectRowsThenWhite(const Loaded& cut, const Loaded& whole, int height) {
  EXPECT_EQ(cut.error.Status, iosTruncated);
  std::smatch m;
  // The match results point into this string, so it has to be a named copy that lives as long as
  // they are read.
  const std::string message = cut.error.Message;
  if (!std::regex_match(message, m, std::regex("cut short: (\\d+) of (\\d+) rows"))) {
    ADD_FAILURE() << message;
    return -1;
  }
  const int rows = std::stoi(m[1]);
  EXPECT_EQ(std::stoi(m[2]), height);
  EXPECT_LT(rows, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < whole.bitmap.Width(); ++x) {
      const RGBA want = y < rows ? PixelOf(const_cast<TSWBitmap&>(whole.bitmap), x, y) : kWhite;
      if (PixelOf(const_cast<TSWBitmap&>(cut.bitmap), x, y) != want) {
        ADD_FAILURE() << "pixel " << x << "," << y << " of " << rows << " rows";
        // Stops at the first wrong pixel, so a bad decode gives one failure and not thousands.
        return rows;
      }
    }
  }
  return rows;
}

// Where the data of the file's only IDAT chunk begin, and their size.
std::pair<std::size_t, std::size_t> IdatData(const Bytes& png) {
  // Chunks start after the 8-byte signature. Each takes 12 bytes besides its data, for length,
  // type and CRC, which is both the least that must remain and the extra step to the next chunk.
  std::size_t pos = 8;
  while (pos + 12 <= png.size()) {
    const std::uint32_t length = BE32(&png[pos]);
    if (std::string(png.begin() + long(pos) + 4, png.begin() + long(pos) + 8) == "IDAT")
      return {pos + 8, length};
    pos += 12 + length;
  }
  ADD_FAILURE() << "no IDAT";
  return {0, 0};
}

Bytes NoiseRgbaPng(int width, int height, bool interlaced, bool alpha) {
  TSWBitmap noise = Noise(width, height, 11);
  if (alpha) {
    TSWBitmap* a = noise.GetAlphaChannel();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) a->GetScanline(y)[x] = std::uint8_t(x * 7 + y);
    a->SyncFull();
  }
  TIOParams params;
  params.PNG_Interlaced = interlaced;
  // Stored without compression, the bytes run in step with the rows, so a cut at 40% of the data
  // leaves roughly 40% of the picture.
  params.PNG_Compression = 0;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = alpha ? 4 : 3;
  return SavePng(noise, params);
}

// Rows of random bytes, which deflate cannot shrink.
std::vector<Bytes> RandomRows(int count, std::size_t bytes) {
  // A fixed seed gives the same file on each run.
  std::mt19937 random(5);
  std::vector<Bytes> rows(static_cast<std::size_t>(count), Bytes(bytes, 0));
  for (Bytes& row : rows)
    for (std::uint8_t& v : row) v = std::uint8_t(random());
  return rows;
}

TEST(PngLimits, FilesCutInsideTheImageDataKeepTheirRows) {
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"RGB", NoiseRgbaPng(48, 40, false, false)},
      {"RGBA", NoiseRgbaPng(48, 40, false, true)},
      {"palette 1 bit",
       MakePng(200, 100, 1, 3, RandomRows(100, 25), {Chunk("PLTE", Bytes{200, 0, 0, 0, 0, 200})})},
  };
  for (const Case& c : cases) {
    const auto whole = LoadPng(c.file);
    ASSERT_FALSE(whole->failed) << c.name;
    const int height = whole->bitmap.Height();
    const std::vector<ParsedChunk> idat = ChunksOfType(c.file, "IDAT");
    ASSERT_EQ(idat.size(), 1u);
    const auto [start, size] = IdatData(c.file);
    int lastRows = 0;
    // In rising order, because the row count of each cut is compared with that of the one before.
    for (double part : {0.05, 0.4, 0.8, 0.99}) {
      SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(part));
      const auto cut = LoadPng(
          Bytes(c.file.begin(), c.file.begin() + long(start + std::size_t(double(size) * part))));
      EXPECT_TRUE(cut->failed);
      const int rows = ExpectRowsThenWhite(*cut, *whole, height);
      // The bytes before the cut are decoded, to within libpng's read size.
      EXPECT_GE(rows, lastRows);
      // The smallest cut may leave no complete row, so rows are demanded from 40% on.
      if (part >= 0.4) {
        EXPECT_GT(rows, 0);
      }
      lastRows = rows;
    }
    // The image data end before the rows do, in a file that is otherwise whole.
    Bytes shortData = Signature();
    const Bytes ihdr(c.file.begin() + 8, c.file.begin() + 33);
    shortData.insert(shortData.end(), ihdr.begin(), ihdr.end());
    // The palette has to come before IDAT for the indexed case to decode; other chunks are left
    // out.
    for (const ParsedChunk& chunk : ParseChunks(c.file)) {
      if (chunk.type == "PLTE") {
        const Bytes plte = Chunk("PLTE", chunk.data);
        shortData.insert(shortData.end(), plte.begin(), plte.end());
      }
    }
    // Chunk computes a length and CRC that fit the halved data, so it is the zlib stream that ends
    // early and not the file.
    const Bytes half =
        Chunk("IDAT", Bytes(idat[0].data.begin(), idat[0].data.begin() + long(size / 2)));
    const Bytes iend = Chunk("IEND", {});
    shortData.insert(shortData.end(), half.begin(), half.end());
    shortData.insert(shortData.end(), iend.begin(), iend.end());
    ExpectRowsThenWhite(*LoadPng(shortData), *whole, height);
  }
}

// Adam7: pixel (x, y) belongs to pass Pass(x, y), 0 to 6.
int Adam7Pass(int x, int y) {
  // Indexed by row, then column: pixel (4, 0) belongs to pass 1 and pixel (0, 4) to pass 2.
  static constexpr int kPass[8][8] = {{0, 5, 3, 5, 1, 5, 3, 5}, {6, 6, 6, 6, 6, 6, 6, 6},
                                      {4, 5, 4, 5, 4, 5, 4, 5}, {6, 6, 6, 6, 6, 6, 6, 6},
                                      {2, 5, 3, 5, 2, 5, 3, 5}, {6, 6, 6, 6, 6, 6, 6, 6},
                                      {4, 5, 4, 5, 4, 5, 4, 5}, {6, 6, 6, 6, 6, 6, 6, 6}};
  // The pattern repeats every 8 pixels both ways, so (13, 10) is looked up at row 2, column 5,
  // which gives pass 5.
  return kPass[y & 7][x & 7];
}

TEST(PngLimits, InterlacedFilesCutShortShowTheCoarsePictureOfThePassesRead) {
  for (bool alpha : {false, true}) {
    const Bytes file = NoiseRgbaPng(40, 32, true, alpha);
    const auto whole = LoadPng(file);
    ASSERT_FALSE(whole->failed);
    ASSERT_TRUE(whole->params.PNG_Interlaced);
    TSWBitmap& ref = whole->bitmap;
    ASSERT_EQ(ChunksOfType(file, "IDAT").size(), 1u);
    const auto [start, size] = IdatData(file);
    int lastPass = 0;
    for (double part : {0.01, 0.1, 0.3, 0.6, 0.9}) {
      SCOPED_TRACE(std::string(alpha ? "RGBA" : "RGB") + " cut at " + std::to_string(part));
      const std::size_t at = start + std::size_t(double(size) * part);
      const auto cut = LoadPng(Bytes(file.begin(), file.begin() + long(at)));
      EXPECT_TRUE(cut->failed);
      EXPECT_EQ(cut->error.Status, iosTruncated);
      std::smatch m;
      const std::string message = cut->error.Message;
      ASSERT_TRUE(std::regex_match(
          message, m, std::regex("cut short in interlace pass (\\d) of 7, at row (\\d+) of 32")))
          << message;
      // The message counts passes from 1. Less one, the number is both the index of the unfinished
      // pass and the count of complete ones: "pass 3" gives 2, with passes 0 and 1 read in full.
      const int pass = std::stoi(m[1]) - 1;
      EXPECT_GE(pass, lastPass);
      lastPass = pass;
      TSWBitmap& b = cut->bitmap;
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 40; ++x) {
          const RGBA got = PixelOf(b, x, y);
          // The pixels of the passes read are exact.
          if (Adam7Pass(x, y) < pass) {
            ASSERT_EQ(got, PixelOf(ref, x, y)) << x << "," << y;
          }
          // Until the first pass is complete, some blocks may have no pixel at all.
          if (pass == 0) continue;
          // Past the first pass, every pixel shows one of its 8 × 8 block: no white holes.
          bool fromBlock = false;
          // The block starts at the coordinate rounded down to a multiple of 8, so x = 37 searches
          // columns 32 to 39, clipped to the picture.
          for (int by = y & ~7; by < std::min((y & ~7) + 8, 32) && !fromBlock; ++by)
            for (int bx = x & ~7; bx < std::min((x & ~7) + 8, 40) && !fromBlock; ++bx)
              fromBlock = got == PixelOf(ref, bx, by);
          ASSERT_TRUE(fromBlock) << x << "," << y;
        }
      }
    }
    // Without a cut beyond the first pass, the checks of exact pixels and blocks would never have
    // run.
    EXPECT_GT(lastPass, 0);
  }
}

TEST(PngLimits, AFailingStreamIsAnIOErrorAndKeepsTheRowsRead) {
  const Bytes file = NoiseRgbaPng(48, 40, false, false);
  const auto whole = LoadPng(file);
  const auto [start, size] = IdatData(file);
  // Reading breaks off halfway through the image data, through an error and not an end of file.
  test::TFailingStream stream(file, std::int64_t(start + size / 2));
  Loaded load;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  // The reader reports through these pointers, so the flag and the error record must outlive the
  // call.
  progress.Aborting = &aborting;
  progress.Error = &load.error;
  PNGReadStream(stream, load.bitmap, load.params, false, progress);
  EXPECT_TRUE(aborting.load());
  // The rows survive as they do in a cut file, but the status must tell a failed read from a short
  // file.
  EXPECT_EQ(load.error.Status, iosIOError);
  EXPECT_EQ(load.error.Message, "cannot read: Input/output error");
  // Rows before the failure are kept, the others white.
  int rows = 0;
  while (rows < 40 && PixelOf(load.bitmap, 0, rows) == PixelOf(whole->bitmap, 0, rows)) ++rows;
  // About half of the 40 rows come before the failure; the low bound leaves room for data libpng
  // had not yet decoded.
  EXPECT_GT(rows, 5);
  for (int y = rows; y < 40; ++y) EXPECT_EQ(PixelOf(load.bitmap, 3, y), kWhite) << y;
}

TEST(PngLimits, FrontEndReportsACutFileAsIncompleteWithItsRows) {
  // A plain test has no fixture to register the codec, so it does so itself.
  RegisterPNGCodec(FileFormats());
  TempDir dir;
  const Bytes file = NoiseRgbaPng(48, 40, false, false);
  const std::string path = dir.File("cut.png");
  WriteFileBytes(path, Bytes(file.begin(), file.begin() + long(file.size() / 2)));
  TImageIO io;
  EXPECT_FALSE(io.LoadFromFile(path, false));
  EXPECT_TRUE(io.Incomplete());
  EXPECT_EQ(io.LastError().Status, iosTruncated);
  // The bitmap has its full height although the lower rows never arrived; the last one is white.
  EXPECT_EQ(io.SWBitmap()->Height(), 40);
  EXPECT_EQ(PixelOf(*io.SWBitmap(), 0, 39), kWhite);

  // The same object and path are used again, so the incomplete state has to be cleared by the next
  // good load.
  WriteFileBytes(path, file);
  EXPECT_TRUE(io.LoadFromFile(path, false));
  EXPECT_FALSE(io.Incomplete());
}

}  // namespace
}  // namespace sw::pngtest
