// Damaged and hostile input: truncation at several points, damage after the last row (which
// leaves the load successful), compressed chunks that inflate to tens of megabytes, huge
// dimensions in tiny files, absurd chunk lengths and palette indexes past the palette. Each must
// end in a clean result: no crash, no read outside a buffer (run under ASan/UBSan), no huge
// allocation.

#include <random>

#include "tests/codecs/png/png_test_util.h"

namespace sw::pngtest {
namespace {

constexpr int kSide = 256;
constexpr std::size_t kRowBytes = 1 + 3 * kSide;

// kSide x kSide RGB noise stored without compression (level 0), so that a cut at a fraction of
// the image data leaves about that fraction of the rows decodable.
Bytes NoiseFile() {
  std::mt19937 random(7);
  std::vector<Bytes> rows(kSide, Bytes(std::size_t{kSide} * 3));
  for (Bytes& row : rows)
    for (std::uint8_t& v : row) v = std::uint8_t(random());
  Bytes raw;
  for (const Bytes& row : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  Bytes png = Signature();
  for (const Bytes& c :
       {IHDR(kSide, kSide, 8, 2), Chunk("IDAT", Deflate(raw, 0)), Chunk("IEND", {})})
    png.insert(png.end(), c.begin(), c.end());
  return png;
}

std::size_t IendOffset(const Bytes& png) {
  return png.size() - 12;
}

TEST(PngHostile, TruncatedFilesFailAndKeepTheRowsBeforeTheCut) {
  const Bytes full = NoiseFile();
  auto whole = LoadPng(full);
  ASSERT_FALSE(whole->failed);
  const std::size_t idatStart = 8 + 25;
  const std::size_t idatEnd = IendOffset(full);
  struct Case {
    std::size_t length;
    int rowsKept;  // rows that must equal the whole file's
  };
  const Case cases[] = {
      {0, 0},
      {4, 0},                                           // inside the signature
      {20, 0},                                          // inside IHDR
      {idatStart + 6, 0},                               // IDAT header only
      {idatStart + (idatEnd - idatStart) / 3, 16},      // a third of the rows
      {idatStart + (idatEnd - idatStart) * 2 / 3, 38},  // two thirds
      {idatEnd - 5, 60},                                // the CRC and the last bytes missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes cut(full.begin(), full.begin() + long(c.length));
    auto loaded = LoadPng(cut);
    EXPECT_TRUE(loaded->failed);
    for (int y = 0; y < c.rowsKept; ++y)
      for (int x = 0; x < 64; ++x)
        ASSERT_EQ(PixelOf(loaded->bitmap, x, y), PixelOf(whole->bitmap, x, y)) << x << "," << y;
  }
}

TEST(PngHostile, DamageAfterTheLastRowLeavesTheLoadSuccessful) {
  const Bytes full = NoiseFile();
  auto whole = LoadPng(full);
  Bytes noEnd(full.begin(), full.begin() + long(IendOffset(full)));
  Bytes badEndCrc = full;
  badEndCrc.back() ^= 0xFF;
  Bytes garbageEnd(full.begin(), full.begin() + long(IendOffset(full)));
  garbageEnd.insert(garbageEnd.end(), {0xFF, 0xFF, 0xFF, 0xFF, 'z', 'z', 'z', 'z'});
  for (const Bytes* file : {&noEnd, &badEndCrc, &garbageEnd}) {
    auto loaded = LoadPng(*file);
    EXPECT_FALSE(loaded->failed);
    for (int y = 0; y < kSide; y += 9)
      for (int x = 0; x < kSide; ++x)
        ASSERT_EQ(PixelOf(loaded->bitmap, x, y), PixelOf(whole->bitmap, x, y));
  }
}

TEST(PngHostile, CompressedChunksInflatingToTensOfMegabytesAreDropped) {
  const Bytes bomb(std::size_t{40} * 1024 * 1024, 'a');  // deflates to about 40 KB
  const Bytes z = Deflate(bomb);
  ASSERT_LT(z.size(), 100000u);
  Bytes ztxt = Text(std::string("Comment\0\0", 9));
  ztxt.insert(ztxt.end(), z.begin(), z.end());
  Bytes itxt = Text(std::string("XML:com.adobe.xmp\0\1\0\0\0", 22));
  itxt.insert(itxt.end(), z.begin(), z.end());
  Bytes iccp = Text(std::string("ICC\0\0", 5));
  iccp.insert(iccp.end(), z.begin(), z.end());
  const Bytes file = MakePng(2, 2, 8, 0, {{10, 20}, {30, 40}},
                             {Chunk("zTXt", ztxt), Chunk("iTXt", itxt), Chunk("iCCP", iccp),
                              Chunk("tEXt", Text(std::string("Title\0small", 11)))});
  auto loaded = LoadPng(file);
  ASSERT_FALSE(loaded->failed);
  EXPECT_EQ(PixelOf(loaded->bitmap, 1, 1), (RGBA{40, 40, 40}));
  EXPECT_EQ(loaded->params.PNG_TextKeys, (TIOStringList{"Title"}));
  EXPECT_EQ(loaded->params.PNG_Chunks, (TIOStringList{"Title=small"}));
  EXPECT_TRUE(loaded->params.XMP_Info.empty());
  EXPECT_TRUE(loaded->params.InputICCProfile.Empty());
}

TEST(PngHostile, HugeDimensionsInTinyFilesFailWithoutAllocating) {
  struct Case {
    std::uint32_t width, height;
    int depth, colorType;
  };
  const Case cases[] = {
      {1000000, 1000000, 8, 2},                         // at libpng's limit, 3 TB of pixels
      {65535, 65535, 16, 6},    {0x7FFFFFFF, 1, 8, 0},  // past the limit
      {1, 0x7FFFFFFF, 1, 0},    {0, 10, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    Bytes file = Signature();
    const Bytes ihdr = IHDR(c.width, c.height, c.depth, c.colorType);
    const Bytes idat = Chunk("IDAT", Deflate(Bytes(1000, 0)));
    file.insert(file.end(), ihdr.begin(), ihdr.end());
    file.insert(file.end(), idat.begin(), idat.end());
    auto loaded = LoadPng(file);
    EXPECT_TRUE(loaded->failed);
    EXPECT_TRUE(loaded->bitmap.IsEmpty());
  }
}

TEST(PngHostile, AbsurdChunksAndIndexesFailOrReadSafely) {
  const Bytes good =
      MakePng(4, 1, 8, 3, {{0, 1, 200, 255}}, {Chunk("PLTE", Bytes{255, 0, 0, 0, 255, 0})});
  // Indexes past a two-entry palette read black, natively and expanded.
  for (bool native : {false, true}) {
    auto loaded = LoadPng(good, native);
    ASSERT_FALSE(loaded->failed);
    EXPECT_EQ(PixelOf(loaded->bitmap, 0, 0), (RGBA{255, 0, 0}));
    EXPECT_EQ(PixelOf(loaded->bitmap, 2, 0), (RGBA{0, 0, 0}));
    EXPECT_EQ(PixelOf(loaded->bitmap, 3, 0), (RGBA{0, 0, 0}));
  }
  // A chunk claiming 2 GB before IDAT, and one claiming more than the file holds.
  for (std::uint32_t length : {0x7FFFFFFFu, 0xFFFFFFF0u, 5000u}) {
    Bytes file(good.begin(), good.begin() + 33);
    PutBE32(file, length);
    file.insert(file.end(), {'t', 'E', 'X', 't', 'a', 0, 'b'});
    EXPECT_TRUE(LoadPng(file)->failed) << length;
  }
  // Text chunk keywords without a terminator, and an iTXt cut inside its header.
  const Bytes odd =
      MakePng(2, 2, 8, 0, {{1, 2}, {3, 4}},
              {Chunk("tEXt", Text("nokeyterminator")), Chunk("iTXt", Text(std::string("k\0", 2))),
               Chunk("zTXt", Text(std::string("k\0\1", 3)))});
  auto loaded = LoadPng(odd);
  EXPECT_FALSE(loaded->failed);
  EXPECT_TRUE(loaded->params.PNG_Chunks.empty());
}

TEST(PngHostile, EveryCutOfASmallFileFailsCleanly) {
  // Interlaced, palette, transparency and text: every prefix shorter than the last IDAT's end.
  const Bytes file = ReadFileBytes(SuiteFile("pngsuite/tbbn3p08.png"));
  for (std::size_t length = 0; length + 12 < file.size(); length += 7) {
    const Bytes cut(file.begin(), file.begin() + long(length));
    EXPECT_TRUE(LoadPng(cut)->failed) << length;
  }
  const Bytes interlaced = ReadFileBytes(SuiteFile("pngsuite/basi6a16.png"));
  for (std::size_t length = 0; length + 12 < interlaced.size(); length += 53) {
    const Bytes cut(interlaced.begin(), interlaced.begin() + long(length));
    EXPECT_TRUE(LoadPng(cut)->failed) << length;
  }
}

}  // namespace
}  // namespace sw::pngtest
