// The reader on files built in the test from readable recipes: every depth and header form
// against colours computed from the layout rules, the palette rules of 1-bit images, the alpha
// rules of 32-bit images, the native pixel forms, the parameters, and the clean failures.

#include <gtest/gtest.h>

#include <random>

#include "codecs/bmp/bmp_codec.h"
#include "tests/codecs/bmp/bmp_test_util.h"

namespace sw::bmptest {
namespace {

// A bit-field channel scaled to 8 bits: runs of 8 bits or more keep their top 8 bits, shorter
// runs are stretched over 0..255 with rounding.
std::uint8_t Channel(std::uint32_t pixel, std::uint32_t mask) {
  // Must come before the search for the lowest set bit, which would not end on an empty mask.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  // Counts the run of ones that starts at shift. The test against 32 stops a run that reaches bit
  // 31 before the shift goes out of range.
  int width = 0;
  while (shift + width < 32 && ((mask >> (shift + width)) & 1) != 0) ++width;
  // 64 bits wide because a full mask has width 32, and a 32-bit 1 cannot be shifted that far.
  const std::uint64_t top = (std::uint64_t{1} << width) - 1;
  const std::uint64_t v = (pixel >> shift) & top;
  if (width >= 8) return static_cast<std::uint8_t>(v >> (width - 8));
  // Adding half of the divisor rounds to nearest: a 5-bit 16 gives (4080 + 15) / 31 = 132, and 31
  // gives 255.
  return static_cast<std::uint8_t>((v * 255 + top / 2) / top);
}

// Scrambles a position into 32 bits that depend on x and y alone, so the same call yields the
// stored value and later the expected one. The casts come before the products, so overflow wraps
// as unsigned arithmetic.
std::uint32_t Hash(int x, int y) {
  std::uint32_t h =
      static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  return h * 0x5bd1e995u;
}

// The same seed gives the same palette in each run: the mt19937 sequence is fixed by the standard,
// and a braced list is evaluated left to right.
std::vector<TRGB> RandomPalette(int n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<TRGB> p;
  for (int i = 0; i < n; ++i)
    p.push_back(TRGB{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())});
  return p;
}

// One file form with two functions: value fills the file and color states what must be read. The
// test compares each loaded pixel with color(value(x, y)), so the expectation does not pass
// through the reader.
struct DepthCase {
  const char* name;
  BmpRecipe recipe;
  std::function<std::uint32_t(int, int)> value;  // stored value of pixel (x, y)
  std::function<TRGB(std::uint32_t)> color;      // the colour the rules give that value
};

std::vector<DepthCase> DepthCases() {
  const auto pal16 = RandomPalette(16, 1);
  const auto pal20 = RandomPalette(20, 2);
  const auto pal256 = RandomPalette(256, 3);
  // The palette is copied into the returned function, because the vectors of DepthCases are gone
  // by the time the test calls it. Indexes past the table give black.
  const auto lookup = [](std::vector<TRGB> p) {
    return [p](std::uint32_t v) { return v < p.size() ? p[v] : TRGB{0, 0, 0}; };
  };
  // Masks are taken in the order red, green, blue, as in the file, while TRGB is filled blue
  // first.
  const auto fields = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return [=](std::uint32_t v) { return TRGB{Channel(v, b), Channel(v, g), Channel(v, r)}; };
  };
  // Random bits also land outside the masks, such as bit 15 of a 5-5-5 pixel, and must not affect
  // the colour.
  const auto hash16 = [](int x, int y) { return Hash(x, y) & 0xFFFF; };
  const auto hash24 = [](int x, int y) { return Hash(x, y) & 0xFFFFFF; };
  const auto hash32 = [](int x, int y) { return Hash(x, y); };
  std::vector<DepthCase> cases;
  const auto add = [&](const char* name, BmpRecipe s, std::function<std::uint32_t(int, int)> v,
                       std::function<TRGB(std::uint32_t)> c) {
    // The odd width forces row padding at most depths: 13 pixels take 7 bytes padded to 8 at 4
    // bits, 13 to 16 at 8 bits and 39 to 40 at 24 bits. The size and topDown must be set before
    // PackRows uses them.
    s.width = 13, s.height = 7;
    s.pixels = PackRows(s.width, s.height, s.bits, v, s.topDown);
    cases.push_back({name, s, v, c});
  };
  add(
      "4-bit", BmpRecipe().Bits(4).Colors(pal16), [](int x, int y) { return (x * 3 + y) % 16; },
      lookup(pal16));
  // Stored values run to 31 but the table ends at 19: pixel (2, 1) holds 19 and gets the last
  // entry, pixel (3, 0) holds 21 and must be black.
  add(
      "8-bit, indexes past a 20-entry table read black", BmpRecipe().Bits(8).Colors(pal20),
      [](int x, int y) { return (x * 7 + y * 5) % 32; }, lookup(pal20));
  add(
      "8-bit OS/2 core header", BmpRecipe().Header(12).Bits(8).Colors(pal256),
      [](int x, int y) { return Hash(x, y) & 0xFF; }, lookup(pal256));
  add(
      "8-bit OS/2 2.x 64-byte header", BmpRecipe().Header(64).Bits(8).Colors(pal256),
      [](int x, int y) { return Hash(x, y) & 0xFF; }, lookup(pal256));
  add(
      "8-bit 16-byte OS/2 2.x header", BmpRecipe().Header(16).Bits(8).Colors(pal256),
      [](int x, int y) { return Hash(x, y) & 0xFF; }, lookup(pal256));
  add("16-bit default 5-5-5", BmpRecipe().Bits(16), hash16, fields(0x7C00, 0x03E0, 0x001F));
  add("16-bit 5-6-5 bit fields",
      BmpRecipe().Bits(16).Compression(3).Masks({0xF800, 0x07E0, 0x001F}), hash16,
      fields(0xF800, 0x07E0, 0x001F));
  // The fourth mask is the alpha field. It must not disturb the three colours, which are the part
  // compared here.
  add("16-bit 4-4-4 bit fields, 124-byte header",
      BmpRecipe().Header(124).Bits(16).Compression(3).Masks({0x0F00, 0x00F0, 0x000F, 0xF000}),
      hash16, fields(0x0F00, 0x00F0, 0x000F));
  // A full red mask with empty green and blue ones means gray, so the top byte of the 16-bit value
  // goes to the three channels: 0x1234 gives 0x12. fields() cannot state this rule, as its empty
  // masks would give 0.
  add("16-bit gray by a full mask", BmpRecipe().Bits(16).Compression(3).Masks({0xFFFFFFFF, 0, 0}),
      hash16, [](std::uint32_t v) {
        const auto g = std::uint8_t(v >> 8);
        return TRGB{g, g, g};
      });
  add("24-bit", BmpRecipe().Bits(24), hash24, [](std::uint32_t v) {
    return TRGB{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)};
  });
  add("24-bit top-down", BmpRecipe().Bits(24).TopDown(), hash24, [](std::uint32_t v) {
    return TRGB{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)};
  });
  // Runs of ten bits lose their lowest two: 1023 becomes 255 and 512 becomes 128. The top two bits
  // of the pixel belong to no mask.
  add("32-bit 10-10-10 bit fields",
      BmpRecipe().Bits(32).Compression(3).Masks({0x3FF00000, 0x000FFC00, 0x000003FF}), hash32,
      fields(0x3FF00000, 0x000FFC00, 0x000003FF));
  // Red sits in the lowest byte, the reverse of the usual order, so a reader that ignored the
  // masks in the header would swap red and blue.
  add("32-bit bit fields inside a 52-byte header",
      BmpRecipe().Header(52).Bits(32).Compression(3).Masks({0x000000FF, 0x0000FF00, 0x00FF0000}),
      hash32, fields(0x000000FF, 0x0000FF00, 0x00FF0000));
  return cases;
}

TEST(BMPRead, EveryDepthAndHeaderFormGivesTheColoursOfItsRules) {
  for (const DepthCase& c : DepthCases()) {
    SCOPED_TRACE(c.name);
    const auto load = LoadBmp(MakeBmp(c.recipe));
    ASSERT_TRUE(load->ok);
    // Without the native option these depths all come out as 24-bit colour, indexed and gray files
    // included.
    ASSERT_EQ(load->bitmap.PixelFormat(), sw24RGB);
    ASSERT_EQ(load->bitmap.Width(), c.recipe.width);
    ASSERT_EQ(load->bitmap.Height(), c.recipe.height);
    for (int y = 0; y < c.recipe.height; ++y) {
      for (int x = 0; x < c.recipe.width; ++x)
        ASSERT_EQ(load->Color(x, y), c.color(c.value(x, y))) << x << "," << y;
    }
  }
}

// Checks that reading the header alone reports the same parameters as a full load, over eight
// header sizes.
TEST(BMPRead, ParametersFollowTheHeader) {
  struct Case {
    int headerSize, bits;
    std::uint32_t compression;
    std::int32_t ppm;
    TIOBMPVersion version;
    int bitsPerSample, samplesPerPixel, dpi;
    TIOBMPCompression bmpCompression;
  };
  // The resolution is pixels per metre * 0.0254, rounded: 2835 gives 72, 3780 gives 96 and 11811
  // gives 299.9994, so 300. With 0, or a result below 2, the expected value is 300. The 16-bit
  // case counts as three samples of 5 bits, although its green mask has six.
  const Case cases[] = {
      {12, 8, 0, 0, ioBMP_BMOS2V1, 8, 1, 300, ioBMP_UNCOMPRESSED},
      {16, 4, 0, 0, ioBMP_BM, 4, 1, 300, ioBMP_UNCOMPRESSED},
      {40, 1, 0, 2835, ioBMP_BM3, 1, 1, 72, ioBMP_UNCOMPRESSED},
      {52, 16, 3, 3780, ioBMP_BM, 5, 3, 96, ioBMP_UNCOMPRESSED},
      {56, 24, 0, 11811, ioBMP_V3, 8, 3, 300, ioBMP_UNCOMPRESSED},
      {64, 8, 1, 39, ioBMP_BMOS2V2, 8, 1, 300, ioBMP_RLE},  // 0.99 dpi is below 2
      {108, 4, 2, 2835, ioBMP_V4, 4, 1, 72, ioBMP_RLE},
      {124, 32, 3, 2835, ioBMP_V5, 8, 4, 72, ioBMP_UNCOMPRESSED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headerSize);
    BmpRecipe s = BmpRecipe()
                      .Header(c.headerSize)
                      .Bits(c.bits)
                      .Compression(c.compression)
                      .Ppm(c.ppm)
                      .Size(5, 3);
    if (c.bits <= 8) s.palette = RandomPalette(1 << c.bits, 9);
    // The alpha mask is 0, yet the 32-bit case still reports four samples per pixel.
    s.masks = {0xF800, 0x07E0, 0x001F, 0};
    if (c.compression == 1 || c.compression == 2) {
      s.pixels = {0, 1};  // end of bitmap
    } else {
      // Uncompressed data need three complete rows even though their content does not matter: 5
      // pixels of 24 bits take 16 bytes a row, 48 in all.
      s.pixels.assign(static_cast<std::size_t>(Stride(5, c.bits) * 3), 0);
    }
    for (bool paramsOnly : {true, false}) {
      const auto load = LoadBmp(MakeBmp(s), false, paramsOnly);
      ASSERT_TRUE(load->ok);
      const TIOParams& p = load->params;
      EXPECT_EQ(p.BMP_Version, c.version);
      EXPECT_EQ(p.BMP_Compression, c.bmpCompression);
      EXPECT_EQ(p.BitsPerSample, c.bitsPerSample);
      EXPECT_EQ(p.SamplesPerPixel, c.samplesPerPixel);
      EXPECT_EQ(p.DpiX(), c.dpi);
      EXPECT_EQ(p.DpiY(), c.dpi);
      EXPECT_EQ(p.Width(), 5);
      EXPECT_EQ(p.Height(), 3);
      EXPECT_EQ(p.OriginalWidth(), 5);
      EXPECT_EQ(p.OriginalHeight(), 3);
      EXPECT_EQ(p.ImageCount(), 1);
      EXPECT_EQ(p.ColorMap, s.palette);
      // The bitmap must stay empty in the header-only pass and be filled in the other.
      EXPECT_EQ(load->bitmap.IsEmpty(), paramsOnly);
    }
  }
}

TEST(BMPRead, OneBitPaletteRules) {
  const TRGB black{0, 0, 0}, white{255, 255, 255}, red{0, 0, 255}, blue{255, 0, 0};
  struct Case {
    const char* name;
    std::vector<TRGB> palette;
    bool native;
    TSWPixelFormat format;
  };
  // Black with white fits a 1-bit gray bitmap, whichever entry comes first. Other pairs lose that
  // form: they expand to 24 bits, or keep their two colours as a palette when the native form is
  // asked for.
  const Case cases[] = {
      {"black, white", {black, white}, false, sw1g},
      {"white, black: bits inverted", {white, black}, false, sw1g},
      {"white, black native", {white, black}, true, sw1g},
      {"red, blue", {red, blue}, false, sw24RGB},
      {"red, blue native: a two-entry palette", {red, blue}, true, sw8p},
  };
  const auto value = [](int x, int y) { return std::uint32_t((x + y) % 3 == 0); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Eleven pixels end in the middle of the second byte, so the last three columns test a partly
    // used byte.
    BmpRecipe s = BmpRecipe().Bits(1).Colors(c.palette).Size(11, 4);
    s.pixels = PackRows(s.width, s.height, 1, value);
    const auto load = LoadBmp(MakeBmp(s), c.native);
    ASSERT_TRUE(load->ok);
    ASSERT_EQ(load->bitmap.PixelFormat(), c.format);
    for (int y = 0; y < s.height; ++y) {
      // The expected colour is the file's own entry for the stored bit. With the table white,
      // black, pixel (0, 0) stores 1 and must read black, which fails if the bits are not inverted
      // for sw1g.
      for (int x = 0; x < s.width; ++x) ASSERT_EQ(load->Color(x, y), c.palette[value(x, y)]);
    }
    if (c.format == sw8p) {
      EXPECT_EQ(load->bitmap.PaletteUsed(), 2);
    }
  }
}

// 32-bit pixels whose fourth byte is the given alpha; colour from the position.
BmpRecipe Rgba32(int headerSize, const std::function<std::uint8_t(int, int)>& alpha,
                 bool topDown = false) {
  BmpRecipe s = BmpRecipe().Header(headerSize).Bits(32).TopDown(topDown).Size(6, 5);
  // The alpha byte is widened to 32 bits before the shift, since values from 128 up would overflow
  // a signed int. PackRows finishes before the return, so capturing alpha by reference is sound.
  s.pixels = PackRows(
      s.width, s.height, 32,
      [&](int x, int y) { return (std::uint32_t{alpha(x, y)} << 24) | (Hash(x, y) & 0xFFFFFF); },
      topDown);
  return s;
}

// The counterpart of the low 24 bits written from Hash, blue in the lowest byte. It serves files
// of 24 and 32 bits alike.
TRGB ColorOfHash(int x, int y) {
  const std::uint32_t v = Hash(x, y);
  return TRGB{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)};
}

TEST(BMPRead, ThirtyTwoBitAlphaRules) {
  struct Case {
    const char* name;
    std::function<std::uint8_t(int, int)> alpha;
    bool topDown;
    bool expectAlpha;
  };
  // A constant fourth byte of 0 or 255 counts as no alpha; without that rule, files that leave the
  // byte at 0 would load fully transparent. The varying values reach 5 * 40 + 4 = 204 and so do
  // not wrap.
  const Case cases[] = {
      {"fourth bytes all 0", [](int, int) { return std::uint8_t{0}; }, false, false},
      {"fourth bytes all 255", [](int, int) { return std::uint8_t{255}; }, false, false},
      {"varying", [](int x, int y) { return std::uint8_t(x * 40 + y); }, false, true},
      {"varying, top-down", [](int x, int y) { return std::uint8_t(x * 40 + y); }, true, true},
  };
  for (const Case& c : cases) {
    for (bool native : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (native ? " native" : ""));
      const BmpRecipe s = Rgba32(40, c.alpha, c.topDown);
      // Through the front end's reader, which moves the mask into the alpha channel.
      TSWBitmap bitmap;
      TIOParams params;
      params.NativePixelFormat = native;
      std::atomic<bool> aborting{false};
      TProgressRec progress;
      // BMPReadImage has its result read from this flag, so it must be connected before the call
      // and tested before the pixels are.
      progress.Aborting = &aborting;
      const auto bytes = MakeBmp(s);
      TSpanStream stream(bytes);
      BMPReadImage(stream, bitmap, params, progress, false);
      ASSERT_FALSE(aborting.load());
      EXPECT_EQ(bitmap.PixelFormat(), native ? sw32RGB : sw24RGB);
      EXPECT_EQ(params.BMP_HandleTransparency, c.expectAlpha);
      EXPECT_EQ(bitmap.HasAlphaChannel(), c.expectAlpha);
      for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
          ASSERT_EQ(bitmap.Pixels(x, y), ColorOfHash(x, y));
          // Where no alpha channel is made, the bitmap must answer 255, that is opaque, and not
          // the byte stored in the file.
          ASSERT_EQ(bitmap.Alpha(x, y), c.expectAlpha ? c.alpha(x, y) : 255);
        }
      }
    }
  }
}

TEST(BMPRead, AlphaMaskComesFromTheAlphaBitFieldOfLongHeaders) {
  BmpRecipe s = Rgba32(124, [](int x, int) { return std::uint8_t(x * 50); });
  s.compression = 3;
  // The fourth mask names the top byte, where Rgba32 puts x * 50, so the mask must hold 150 at x =
  // 3.
  s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  const auto withAlpha = LoadBmp(MakeBmp(s));
  ASSERT_TRUE(withAlpha->ok);
  ASSERT_NE(withAlpha->mask, nullptr);
  EXPECT_EQ(withAlpha->mask->GetPixel(3, 2), 150);
  // The three masks after a 40-byte header carry no alpha.
  s.headerSize = 40;
  const auto noAlpha = LoadBmp(MakeBmp(s));
  ASSERT_TRUE(noAlpha->ok);
  EXPECT_EQ(noAlpha->mask, nullptr);
  // A right colour also shows that the pixels were found behind the masks that follow the short
  // header.
  EXPECT_EQ(noAlpha->Color(3, 2), ColorOfHash(3, 2));
}

TEST(BMPRead, NativeFormatsKeepIndexesAndSamples) {
  const auto pal = RandomPalette(16, 5);
  BmpRecipe four = BmpRecipe().Bits(4).Colors(pal).Size(9, 3);
  four.pixels = PackRows(9, 3, 4, [](int x, int y) { return (x + 5 * y) % 16; });
  const auto a = LoadBmp(MakeBmp(four), true);
  ASSERT_TRUE(a->ok);
  ASSERT_EQ(a->bitmap.PixelFormat(), sw8p);
  EXPECT_EQ(a->bitmap.PaletteUsed(), 16);
  // Two 4-bit indexes share a byte in the file but get a byte each in sw8p. Pixel (7, 2) holds 17
  // % 16 = 1.
  EXPECT_EQ(a->bitmap.Pixels_ie8(7, 2), (7 + 10) % 16);
  EXPECT_EQ(a->bitmap.Palette(3), pal[3]);

  BmpRecipe gray =
      BmpRecipe().Bits(16).Compression(3).Masks({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}).Size(4, 2);
  // The native form keeps the 16 bits whole: pixel (3, 1) is 3000 + 7 + 1 = 3008, where the 24-bit
  // form would keep just the top byte.
  gray.pixels = PackRows(4, 2, 16, [](int x, int y) { return 1000u * x + 7u * y + 1; });
  const auto g = LoadBmp(MakeBmp(gray), true);
  ASSERT_TRUE(g->ok);
  ASSERT_EQ(g->bitmap.PixelFormat(), sw16g);
  EXPECT_EQ(g->bitmap.Pixels_ie16g(3, 1), 3008);
}

TEST(BMPRead, DIBWithoutFileHeader) {
  BmpRecipe s = BmpRecipe().Bits(24).Size(3, 2);
  s.pixels = PackRows(3, 2, 24, [](int x, int y) { return Hash(x, y) & 0xFFFFFF; });
  const auto file = MakeBmp(s);
  // Drops the 14 bytes of the file header. The data offset goes with them, so the reader has to
  // work out where the pixels start from the info header.
  const std::vector<std::uint8_t> dib(file.begin() + 14, file.end());
  BmpLoad load;
  load.Run(dib, false, false, /*noFileHeader=*/true);
  ASSERT_TRUE(load.ok);
  EXPECT_EQ(load.Color(2, 1), ColorOfHash(2, 1));
  BmpLoad resource;
  // The second way to ask for a missing file header: by the parameters, with the argument left at
  // its default.
  resource.params.IsResource = true;
  resource.Run(dib);
  EXPECT_TRUE(resource.ok);
}

// Loads the same file twice, once to the end and once with the callback raising the abort flag,
// and compares the reported percentages and the rows drawn.
TEST(BMPRead, ProgressPerRowAndAStopFromTheProgressEvent) {
  BmpRecipe s = BmpRecipe().Bits(24).Size(3, 40);
  s.pixels = PackRows(3, 40, 24, [](int, int) { return 0x336699u; });
  const auto bytes = MakeBmp(s);
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "to the end");
    TSWBitmap bitmap;
    TIOParams params;
    std::unique_ptr<TSWMask> mask;
    std::atomic<bool> aborting{false};
    TProgressRec progress;
    progress.Aborting = &aborting;
    std::vector<int> seen;
    progress.OnProgress = [&](TObject*, int per) {
      seen.push_back(per);
      // A stop is requested through the same flag that reports a failure, so the load that was not
      // stopped must leave it false.
      if (stop && per >= 50) aborting.store(true);
    };
    TSpanStream stream(bytes);
    BMPReadStream(stream, bitmap, 0, mask, false, false, progress, params);
    EXPECT_EQ(aborting.load(), stop);
    // Trunc(rows done x 100 / 40): 0, 2, 5, 7, 10, ... each value once.
    std::vector<int> want;
    // Forty rows make steps of 2.5 percent, so no two rows share a value. The stopped run ends
    // with the report of 50, at r = 20.
    for (int r = 0; r < 40; ++r) {
      const int per = r * 100 / 40;
      if (want.empty() || want.back() != per) want.push_back(per);
      if (stop && per >= 50) break;
    }
    EXPECT_EQ(seen, want);
    // Rows are stored bottom first: after a stop at row 20 the top half is white.
    const TRGB stored{0x99, 0x66, 0x33};
    // Row 39 is stored first and is present in both runs; row 0 is stored last and stays white
    // after the stop.
    EXPECT_EQ(bitmap.Pixels(1, 39), stored);
    EXPECT_EQ(bitmap.Pixels(1, 0), (stop ? TRGB{255, 255, 255} : stored));
  }
}

TEST(BMPRead, MalformedFilesFailCleanly) {
  BmpRecipe good = BmpRecipe().Bits(8).Colors(RandomPalette(256, 4)).Size(4, 2);
  // Two rows of four bytes, with no padding, all using index 1.
  good.pixels.assign(8, 1);
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  // The undamaged file is 14 + 40 + 1024 + 8 = 1086 bytes long, so a header size of 5000 and a
  // data offset of 100000 both point past its end.
  const Case cases[] = {
      {"not BM", [](auto& b) { b[0] = 'X'; }},
      {"header size larger than the file", [](auto& b) { Put32(b, 14, 5000); }},
      {"header size below 16", [](auto& b) { Put32(b, 14, 8); }},
      {"64 bits per pixel", [](auto& b) { Put16(b, 28, 64); }},
      {"2 bits per pixel", [](auto& b) { Put16(b, 28, 2); }},
      {"negative width", [](auto& b) { Put32(b, 18, std::uint32_t(-4)); }},
      {"8 bits with RLE4", [](auto& b) { Put32(b, 30, 2); }},
      {"8 bits with JPEG data", [](auto& b) { Put32(b, 30, 4); }},
      {"data offset past the end", [](auto& b) { Put32(b, 10, 100000); }},
      {"palette cut", [](auto& b) { b.resize(14 + 40 + 100); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = MakeBmp(good);
    c.damage(bytes);
    EXPECT_FALSE(LoadBmp(bytes)->ok);
  }
  // The same recipe without damage must load; otherwise the failures above could come from the
  // recipe itself.
  EXPECT_TRUE(LoadBmp(MakeBmp(good))->ok);
}

TEST(BMPRead, UnsupportedDepthAndCompressionPairsFail) {
  struct Case {
    int bits;
    std::uint32_t compression;
  };
  // Compression 1 needs 8 bits, 2 needs 4 bits, and bit fields (3) do not go with 1 bit. The pairs
  // here break those rules.
  for (const Case c : {Case{1, 1}, Case{1, 3}, Case{4, 1}, Case{8, 2}, Case{24, 1}, Case{32, 2}}) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, compression " + std::to_string(c.compression));
    BmpRecipe s = BmpRecipe().Bits(c.bits).Compression(c.compression).Size(4, 2);
    if (c.bits <= 8) s.palette = RandomPalette(1 << c.bits, 6);
    // More than the 32 bytes that the largest uncompressed case, 4 x 2 at 32 bits, would need, so
    // a shortage of data is not what makes these files fail.
    s.pixels.assign(64, 0);
    EXPECT_FALSE(LoadBmp(MakeBmp(s))->ok);
  }
}

}  // namespace
}  // namespace sw::bmptest
