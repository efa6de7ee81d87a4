// The TGA reader against Pillow and netpbm on files written by three independent writers, and
// on recipes for the origins, depths and edge cases that no writer at hand produces.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ctime>

#include "bitmap/sw_globals.h"
#include "codecs/tga/tga_codec.h"
#include "codecs/tga/tga_format.h"
#include "tests/codecs/pcx/pcx_test_util.h"

namespace sw::pcxtest {
namespace {

// Runs the TGA reader over files held in memory and checks the bitmap, the parameters and the
// error it leaves behind. Fixtures come from disk; TgaRecipe assembles the other files from a
// header, an ID, a map and pixel data, so a test states just the fields it is about and derives
// the expected colours from the same numbers. Where Pillow or netpbm can read a file, it is also
// written to a temporary directory and their decoding compared. Recipes store the bottom row first
// unless the descriptor has 0x20 set, which matters wherever a test turns a stored position into a
// row.
void ReadTga(TStream& s, TSWBitmap& b, TIOParams& p, bool paramsOnly, TProgressRec& r) {
  TGAReadStream(s, b, p, paramsOnly, r);
}

// The Load comes back after a failure too, so tests can look at its error and at the rows decoded
// before it.
std::unique_ptr<Load> LoadTga(const std::vector<std::uint8_t>& bytes, bool paramsOnly = false) {
  auto load = std::make_unique<Load>();
  load->Run(ReadTga, bytes, paramsOnly);
  return load;
}

// Our pixels against a reference in 5-bit steps: readers widen 5-bit samples differently (we
// multiply by 8 as the format's 15- and 16-bit colours are commonly read; Pillow and netpbm
// stretch to 255).
::testing::AssertionResult SameFiveBitPixels(TSWBitmap& ours, const RgbaImage& ref) {
  // The sizes come first, so that the loop below does not reach outside either picture.
  if (ref.width != ours.Width() || ref.height != ours.Height())
    return ::testing::AssertionFailure() << "size differs";
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      const TRGB c = ours.Pixels(x, y);
      const std::uint8_t* r = ref.At(x, y);
      // Ours must be a multiple of 8 and share its upper five bits with the reference. The sample
      // 31 is 248 here and 255 when stretched; both give 31 after the shift.
      if (c.r % 8 || c.g % 8 || c.b % 8 || c.r >> 3 != r[0] >> 3 || c.g >> 3 != r[1] >> 3 ||
          c.b >> 3 != r[2] >> 3)
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ")";
    }
  return ::testing::AssertionSuccess();
}

// A file from its header, image ID, colour map and stored pixel data, optionally followed by an
// extension area and the footer.
struct TgaRecipe {
  tga::THeader header;
  std::string id;
  std::vector<std::uint8_t> map, data;
  std::vector<std::uint8_t> extension;  // 495 bytes when given

  // Leaves the other header fields as THeader sets them; tests change them before calling Bytes.
  TgaRecipe(int width, int height, int type, int bits) {
    header.width = width, header.height = height;
    header.imageType = static_cast<std::uint8_t>(type);
    header.bitsPerPixel = static_cast<std::uint8_t>(bits);
  }
  std::vector<std::uint8_t> Bytes() const {
    // Works on a copy with the ID length filled in, so a recipe can be altered and written again.
    tga::THeader h = header;
    h.idLength = static_cast<std::uint8_t>(id.size());
    const auto head = h.Serialize();
    std::vector<std::uint8_t> out(head.size() + id.size());
    std::copy(head.begin(), head.end(), out.begin());
    std::memcpy(out.data() + head.size(), id.data(), id.size());
    out.insert(out.end(), map.begin(), map.end());
    out.insert(out.end(), data.begin(), data.end());
    if (extension.empty()) return out;
    // Offset of the extension area from the start of the file, taken before the area is appended.
    const auto offset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), extension.begin(), extension.end());
    // The footer holds the extension's offset in four bytes, four more that stay zero, and the
    // 18-byte signature.
    std::vector<std::uint8_t> footer(26, 0);
    sw::PutU32(footer.data(), offset);
    // 17 characters and the terminating zero, which belongs to the signature.
    std::memcpy(&footer[8], "TRUEVISION-XFILE.", 18);
    out.insert(out.end(), footer.begin(), footer.end());
    return out;
  }
};

// --- files of other writers ------------------------------------------------------------------

struct FixtureCase {
  const char* file;
  // What the reader has to report. Gray and colour-mapped files both count one sample a pixel.
  int bitsPerSample, samplesPerPixel;
  bool hasAlpha;
  bool pillowReads;  // Pillow refuses run-length data with 16-bit colour maps
  bool netpbmReads;  // netpbm takes 16-bit gray and alpha for 15-bit colour
  // The colours come from 5-bit samples, so references are compared through SameFiveBitPixels.
  bool fiveBit;
};

// Recipes in make_fixtures.sh.
const FixtureCase kFixtures[] = {
    {"pil_rgb24.tga", 8, 3, false, true, true, false},
    {"pil_rgb24_rle.tga", 8, 3, false, true, true, false},
    {"pil_rgb24_top.tga", 8, 3, false, true, true, false},
    {"pil_rgba32_rle.tga", 8, 4, true, true, true, false},
    {"pil_gray8_rle.tga", 8, 1, false, true, true, false},
    {"pil_p8.tga", 8, 1, false, true, true, false},
    {"pil_gray_alpha16.tga", 8, 2, true, true, false, false},
    {"im_rgb24.tga", 8, 3, false, true, true, false},
    {"im_rgb24_rle.tga", 8, 3, false, true, true, false},
    {"im_rgba32_rle.tga", 8, 4, true, true, true, false},
    {"im_p8_rle.tga", 8, 1, false, true, true, false},
    {"im_gray8.tga", 8, 1, false, true, true, false},
    {"nb_cmap8.tga", 8, 1, false, true, true, false},
    {"nb_cmap8_rle.tga", 8, 1, false, true, true, false},
    {"nb_cmap16_rle.tga", 8, 1, false, false, true, true},
    {"nb_gray8_rle.tga", 8, 1, false, true, true, false},
    {"nb_rgb24.tga", 8, 3, false, true, true, false},
    {"nb_rgb24_rle.tga", 8, 3, false, true, true, false},
};

TEST(TGARead, FilesOfOtherWritersDecodeAsPillowAndNetpbmDecodeThem) {
  ASSERT_TRUE(bmptest::PillowAvailable());
  ASSERT_TRUE(NetpbmAvailable());
  TempDir dir;
  for (const FixtureCase& c : kFixtures) {
    // Adds the file's name to each failure message inside the loop.
    SCOPED_TRACE(c.file);
    const std::string copy = dir.File(c.file);
    // The reader and the outside decoders all get this copy, so they see the same bytes.
    WriteFile(copy, ReadFile(FixtureDir("tga") + "/" + c.file));
    const auto load = LoadTga(ReadFile(copy));
    ASSERT_TRUE(load->ok) << load->error.Message;
    EXPECT_EQ(load->params.BitsPerSample, c.bitsPerSample);
    EXPECT_EQ(load->params.SamplesPerPixel, c.samplesPerPixel);
    EXPECT_EQ(load->bitmap.HasAlphaChannel(), c.hasAlpha);
    if (c.pillowReads) {
      const RgbaImage pillow = PillowDecode(copy);
      ASSERT_GT(pillow.width, 0);
      if (c.fiveBit) {
        EXPECT_TRUE(SameFiveBitPixels(load->bitmap, pillow)) << "Pillow";
      } else {
        EXPECT_TRUE(SamePixels(load->bitmap, pillow)) << "Pillow";
      }
    }
    if (!c.netpbmReads) continue;
    const RgbaImage netpbm = NetpbmDecode("tgatoppm", copy);
    ASSERT_GT(netpbm.width, 0);
    if (c.fiveBit) {
      EXPECT_TRUE(SameFiveBitPixels(load->bitmap, netpbm)) << "netpbm";
    } else {
      EXPECT_TRUE(SamePixels(load->bitmap, netpbm, false)) << "netpbm";
    }
  }
}

// --- recipes ---------------------------------------------------------------------------------

TEST(TGARead, EveryOriginLoadsTheSamePicture) {
  ASSERT_TRUE(bmptest::PillowAvailable());
  // 24 bits, 5 × 4: runs cross the row ends in the run-length variants.
  const int w = 5, h = 4;
  // TRGB's braces run blue, green, red, the order in which TGA stores a pixel. Columns 1 to 4 of
  // the last two rows share one colour and give runs of four; elsewhere neighbouring pixels
  // differ.
  const auto color = [](int x, int y) {
    return y >= 2 && x >= 1 ? TRGB{9, 8, 7} : TRGB{std::uint8_t(x * 50), std::uint8_t(y * 60), 3};
  };
  TempDir dir;
  for (const bool rle : {false, true}) {
    // Bit 0x20 means the top row is stored first, bit 0x10 the rightmost column.
    for (const std::uint8_t origin : {0x00, 0x10, 0x20, 0x30}) {
      SCOPED_TRACE(std::to_string(origin) + (rle ? " rle" : " raw"));
      TgaRecipe r(w, h, rle ? 10 : 2, 24);
      r.header.descriptor = origin;
      std::vector<TRGB> stored;
      for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
          // Turns a stored position into a picture position: with origin 0 the first stored pixel
          // is (0, 3), with 0x30 it is (4, 0).
          const int y = (origin & 0x20) ? row : h - 1 - row;
          const int x = (origin & 0x10) ? w - 1 - col : col;
          stored.push_back(color(x, y));
        }
      // In the raw variant n stays 1 and no packet header is written, so the same loop serves
      // both. With 20 pixels in the picture a run cannot exceed the 128 a packet holds.
      for (std::size_t i = 0; i < stored.size();) {
        std::size_t n = 1;
        while (rle && i + n < stored.size() && stored[i + n] == stored[i]) ++n;
        // A run of four gets the header 0x83; a lone pixel becomes a literal packet of one, header
        // 0.
        if (rle) r.data.push_back(n > 1 ? std::uint8_t(0x80 | (n - 1)) : 0);
        r.data.insert(r.data.end(), {stored[i].b, stored[i].g, stored[i].r});
        i += n;
      }
      const auto load = LoadTga(r.Bytes());
      ASSERT_TRUE(load->ok) << load->error.Message;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(load->Color(x, y), color(x, y)) << x << "," << y;
      WriteFile(dir.File("o.tga"), r.Bytes());
      EXPECT_TRUE(SamePixels(load->bitmap, PillowDecode(dir.File("o.tga")))) << "Pillow";
    }
  }
}

// A picture large enough for the decoder's block walk, packed as one stream of packets of every
// length and kind that ignore the row ends; the pixels are known from the packing.
TEST(TGARead, LongPacketStreamsAcrossRowsDecodeToTheirPixels) {
  // Indexes into a colour map (decoded straight into colours), gray, 24 and 32 bits; widths off
  // the four-pixel steps in which alpha is split from the colours, and of one and two pixels;
  // bottom-up files, whose rows are decoded above rows already decoded.
  const std::array<int, 4> kCases[] = {{0, 97, 61, 1},  {8, 97, 61, 1},  {24, 97, 61, 1},
                                       {32, 97, 61, 1}, {32, 5, 300, 1}, {32, 6, 300, 1},
                                       {32, 1, 300, 1}, {0, 2, 300, 1},  {0, 1, 300, 1},
                                       {0, 97, 61, 0},  {24, 97, 61, 0}, {32, 5, 300, 0}};
  // kind is the bits of a pixel, except that 0 stands for 8-bit indexes into a colour map.
  for (const auto& [kind, kW, kH, topDown] : kCases) {
    SCOPED_TRACE(std::to_string(kind) + " bits, " + std::to_string(kW) + " pixels wide" +
                 (topDown ? "" : ", bottom-up"));
    const auto area = static_cast<std::size_t>(kW) * static_cast<std::size_t>(kH);
    const int bits = kind == 0 ? 8 : kind;
    const bool mapped = kind == 0;
    const std::size_t unit = static_cast<std::size_t>(bits / 8);
    // pixels collects the unpacked bytes in stored order as the expectation, data the packets that
    // go into the file.
    std::vector<std::uint8_t> pixels, data;
    // A fixed seed, set anew for each case, makes the stream the same on every run.
    std::uint32_t seed = 7;
    // Hands out the upper half of the state, as the low bits of such a generator repeat after a
    // few steps.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (std::size_t done = 0; done < area;) {
      // A packet holds 1 to 128 pixels; the last one is cut so that the stream ends exactly with
      // the picture.
      const std::size_t n = std::min<std::size_t>(1 + next() % 128, area - done);
      const bool run = next() % 2 == 0;
      // The high bit marks a run and the other seven hold the length less one: a run of 128 is
      // 0xFF.
      data.push_back(static_cast<std::uint8_t>((run ? 0x80 : 0) | (n - 1)));
      std::vector<std::uint8_t> value(unit);
      for (std::size_t k = 0; k < n; ++k) {
        // A run draws one value for its whole length, a literal packet a new one for each pixel. A
        // run of 3 at 24 bits adds three bytes to data behind the header but nine to pixels.
        if (k == 0 || !run)
          for (auto& b : value) b = static_cast<std::uint8_t>(next());
        // Done before the value is copied, so the file and the expectation agree. An alpha of 0
        // throughout would make the reader drop the channel.
        if (bits == 32) value[3] |= 1;  // alpha that is never 0 everywhere
        if (k == 0 || !run) data.insert(data.end(), value.begin(), value.end());
        pixels.insert(pixels.end(), value.begin(), value.end());
      }
      done += n;
    }
    // The run-length types: 9 for colour maps, 11 for gray and 10 for colours.
    TgaRecipe recipe(kW, kH, mapped ? 9 : bits == 8 ? 11 : 10, bits);
    // The 8 in the low bits of the descriptor declares eight alpha bits a pixel.
    recipe.header.descriptor = (topDown ? tga::kTopToBottom : 0) | (bits == 32 ? 8 : 0);
    recipe.data = data;
    // The third value wraps at 256, so entry 40 is blue 40, green 215, red 24. Blue equals the
    // index, so no two entries are alike and a wrong index shows.
    const auto entry = [](int i) {
      return TRGB{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)};
    };
    if (mapped) {
      recipe.header.colorMapType = 1;
      recipe.header.mapLength = 256;
      recipe.header.mapEntryBits = 24;
      for (int i = 0; i < 256; ++i) {
        const TRGB c = entry(i);
        recipe.map.insert(recipe.map.end(), {c.b, c.g, c.r});
      }
    }
    const auto load = LoadTga(recipe.Bytes());
    ASSERT_TRUE(load->ok) << load->error.Message;
    ASSERT_EQ(load->bitmap.HasAlphaChannel(), bits == 32);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // pixels follows the stored order; in a bottom-up file of 61 rows the top row is stored
        // row 60.
        const std::size_t stored = topDown ? std::size_t(y) : std::size_t(kH - 1 - y);
        const std::uint8_t* p = &pixels[(stored * std::size_t(kW) + std::size_t(x)) * unit];
        // A mapped pixel goes through the map, a gray one repeats its byte, and the others take
        // their bytes as stored, blue first.
        const TRGB want = mapped      ? entry(p[0])
                          : bits == 8 ? TRGB{p[0], p[0], p[0]}
                                      : TRGB{p[0], p[1], p[2]};
        // ASSERT ends the test at the first wrong pixel, since one misread packet would spoil the
        // pixels after it.
        ASSERT_EQ(load->Color(x, y), want) << x << ", " << y;
        if (bits == 32) {
          ASSERT_EQ(load->bitmap.Alpha(x, y), p[3]) << x << ", " << y;
        }
      }
  }
}

TEST(TGARead, SixteenBitColoursAreFiveBitsTimesEight) {
  ASSERT_TRUE(NetpbmAvailable());
  TgaRecipe r(6, 2, 2, 16);
  // Black, white and each pure channel come first; 0x8421 and 0xFFFF also set the attribute bit.
  std::vector<std::uint16_t> values = {0x0000, 0x7FFF, 0x001F, 0x03E0, 0x7C00, 0x8421,
                                       0x1234, 0x5678, 0x2AAA, 0x5555, 0xFFFF, 0x0421};
  for (const std::uint16_t v : values)
    r.data.insert(r.data.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
  // Top row first, so value i lands at column i % 6 of row i / 6.
  r.header.descriptor = 0x20;
  const auto load = LoadTga(r.Bytes());
  ASSERT_TRUE(load->ok) << load->error.Message;
  EXPECT_EQ(load->params.BitsPerSample, 5);
  EXPECT_EQ(load->params.SamplesPerPixel, 3);
  // The attribute bit (15) is not alpha: only 32-bit pixels and colour maps carry alpha.
  EXPECT_FALSE(load->bitmap.HasAlphaChannel());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int v = values[i];
    // Blue is in the lowest five bits. 0x1234 holds blue 20, green 17 and red 4, hence 160, 136
    // and 32; full intensity ends at 248, not 255.
    const TRGB want{std::uint8_t((v & 31) * 8), std::uint8_t(((v >> 5) & 31) * 8),
                    std::uint8_t(((v >> 10) & 31) * 8)};
    EXPECT_EQ(load->Color(int(i % 6), int(i / 6)), want) << i;
  }
  TempDir dir;
  WriteFile(dir.File("c16.tga"), r.Bytes());
  EXPECT_TRUE(SameFiveBitPixels(load->bitmap, NetpbmDecode("tgatoppm", dir.File("c16.tga"))));
  EXPECT_TRUE(SameFiveBitPixels(load->bitmap, PillowDecode(dir.File("c16.tga"))));
}

TEST(TGARead, AColourMapFromAFirstIndexAboveZero) {
  ASSERT_TRUE(NetpbmAvailable());
  TgaRecipe r(4, 2, 1, 8);
  r.header.colorMapType = 1;
  // The map in the file starts with the colour of index 5, so pixel value 5 takes the first stored
  // entry and 8 the last.
  r.header.mapFirst = 5;
  r.header.mapLength = 4;
  r.header.mapEntryBits = 24;
  for (int i = 0; i < 4; ++i)
    r.map.insert(r.map.end(), {std::uint8_t(i * 60), std::uint8_t(200 - i), 77});
  r.data = {5, 6, 7, 8, 8, 7, 6, 5};
  r.header.descriptor = 0x20;
  const auto load = LoadTga(r.Bytes());
  ASSERT_TRUE(load->ok) << load->error.Message;
  const auto entry = [](int index) {
    return TRGB{std::uint8_t((index - 5) * 60), std::uint8_t(200 - (index - 5)), 77};
  };
  // Index 6, for example, must give blue 60, green 199 and red 77.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(load->Color(i % 4, i / 4), entry(r.data[std::size_t(i)]));
  EXPECT_FALSE(load->params.TGA_GrayLevel);
  TempDir dir;
  WriteFile(dir.File("first.tga"), r.Bytes());
  EXPECT_TRUE(SamePixels(load->bitmap, NetpbmDecode("tgatoppm", dir.File("first.tga")), false));
  EXPECT_TRUE(SamePixels(load->bitmap, PillowDecode(dir.File("first.tga"))));
}

// Builds an extension area with the given month, so a caller can ask for an impossible date.
// Fields that are not set stay zero, which also ends the texts.
std::vector<std::uint8_t> Extension(int month) {
  std::vector<std::uint8_t> ext(495, 0);
  // The area begins with its own size.
  sw::PutU16(&ext[0], 495);
  std::memcpy(&ext[2], "A. Author", 9);
  // Month, day, year, hour, minute, second: the order in the file, not the year-first order of
  // TIODateTime.
  const int date[] = {month, 24, 2019, 13, 45, 30};
  for (int i = 0; i < 6; ++i)
    sw::PutU16(&ext[367 + std::size_t{2} * static_cast<std::size_t>(i)], std::uint32_t(date[i]));
  std::memcpy(&ext[379], "Job", 3);
  ext[470] = 0x30, ext[471] = 0x20, ext[472] = 0x10, ext[473] = 0xFF;  // A:R:G:B 0xFF102030
  // Ratios are stored as numerator and denominator: 3 / 2 is the aspect ratio 1.5, and 18 / 10
  // below the gamma 1.8.
  sw::PutU16(&ext[474], 3), sw::PutU16(&ext[476], 2);
  sw::PutU16(&ext[478], 18), sw::PutU16(&ext[480], 10);
  return ext;
}

TEST(TGARead, TheImageIdAndExtensionAreaBecomeParameters) {
  TgaRecipe r(2, 1, 2, 24);
  // The explicit length keeps the two zeros, which the reader must not carry over into the
  // descriptor text.
  r.id = std::string("scan 7\0\0", 8);
  r.data.assign(6, 0x40);
  r.header.xOrigin = 12, r.header.yOrigin = 34;
  r.extension = Extension(4);
  const auto load = LoadTga(r.Bytes());
  ASSERT_TRUE(load->ok) << load->error.Message;
  const TIOParams& p = load->params;
  EXPECT_EQ(p.TGA_Descriptor, "scan 7");
  EXPECT_EQ(p.TGA_XPos, 12);
  EXPECT_EQ(p.TGA_YPos, 34);
  EXPECT_EQ(p.TGA_Author, "A. Author");
  EXPECT_EQ(p.TGA_ImageName, "Job");
  EXPECT_EQ(p.TGA_Date, (TIODateTime{2019, 4, 24, 13, 45, 30}));
  EXPECT_EQ(p.TGA_Background, (TRGB{0x30, 0x20, 0x10}));
  EXPECT_DOUBLE_EQ(p.TGA_AspectRatio, 1.5);
  EXPECT_DOUBLE_EQ(p.TGA_Gamma, 1.8);
  EXPECT_FALSE(p.TGA_Compressed);
  EXPECT_EQ(p.ImageCount(), 1);

  // Month 13 is no date: the current time stays.
  r.extension = Extension(13);
  // Just the date is rejected; the load succeeds and the author is still read.
  const auto bad = LoadTga(r.Bytes());
  ASSERT_TRUE(bad->ok);
  const std::time_t now = std::time(nullptr);
  // The clock has moved on since the load, so only the year is compared.
  EXPECT_EQ(bad->params.TGA_Date.Year, std::gmtime(&now)->tm_year + 1900);
  EXPECT_EQ(bad->params.TGA_Author, "A. Author");
  // Without the footer every field keeps its default.
  r.extension.clear();
  // An empty extension makes Bytes leave out the footer as well, so there is no signature to find.
  const auto plain = LoadTga(r.Bytes());
  EXPECT_EQ(plain->params.TGA_Author, "");
  EXPECT_DOUBLE_EQ(plain->params.TGA_Gamma, 2.2);
}

TEST(TGARead, AlphaZeroEverywhereIsDroppedAndOpaqueAlphaKept) {
  for (const std::uint8_t a : {0, 255}) {
    TgaRecipe r(3, 2, 2, 32);
    for (int i = 0; i < 6; ++i) r.data.insert(r.data.end(), {1, 2, 3, a});
    const auto load = LoadTga(r.Bytes());
    ASSERT_TRUE(load->ok);
    EXPECT_EQ(load->bitmap.HasAlphaChannel(), a == 255);
    // Holds in both cases: a stored 255 is kept, and once the channel is dropped the pixel counts
    // as opaque.
    EXPECT_EQ(load->bitmap.Alpha(2, 1), 255);
    EXPECT_EQ(load->Color(2, 1), (TRGB{1, 2, 3}));
  }
}

// Pillow refuses colour maps of 32-bit entries and netpbm drops their alpha: the colours are
// compared with netpbm's, the alpha with the entries'.
TEST(TGARead, ThirtyTwoBitColourMapEntriesCarryAlpha) {
  ASSERT_TRUE(NetpbmAvailable());
  TgaRecipe r(4, 2, 1, 8);
  r.header.colorMapType = 1, r.header.mapLength = 3, r.header.mapEntryBits = 32;
  // Four bytes an entry: blue, green, red, alpha.
  r.map = {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255};
  r.data = {0, 1, 2, 1, 2, 2, 0, 1};
  const auto load = LoadTga(r.Bytes());
  ASSERT_TRUE(load->ok) << load->error.Message;
  ASSERT_TRUE(load->bitmap.HasAlphaChannel());
  EXPECT_EQ(load->bitmap.Alpha(1, 1), 128);  // bottom-up: the first stored row is the bottom one
  // A single transparent entry keeps its 0, because the other entries show that the alpha is in
  // use.
  EXPECT_EQ(load->bitmap.Alpha(0, 1), 0);
  TempDir dir;
  WriteFile(dir.File("map32.tga"), r.Bytes());
  EXPECT_TRUE(SamePixels(load->bitmap, NetpbmDecode("tgatoppm", dir.File("map32.tga")), false));
}

TEST(TGARead, FourAndOneBitPixels) {
  // Four bits: two pixels a byte, high nibble first, through the colour map.
  TgaRecipe four(3, 1, 1, 4);
  four.header.colorMapType = 1, four.header.mapLength = 16, four.header.mapEntryBits = 24;
  for (int i = 0; i < 16; ++i)
    four.map.insert(four.map.end(), {std::uint8_t(i), 0, std::uint8_t(i * 16)});
  // 0x3C holds pixels 3 and 12, 0x70 holds pixel 7 and an unused low half that fills up the row's
  // last byte.
  four.data = {0x3C, 0x70};
  const auto load4 = LoadTga(four.Bytes());
  ASSERT_TRUE(load4->ok) << load4->error.Message;
  EXPECT_EQ(load4->Color(0, 0), (TRGB{3, 0, 48}));
  EXPECT_EQ(load4->Color(1, 0), (TRGB{12, 0, 192}));
  EXPECT_EQ(load4->Color(2, 0), (TRGB{7, 0, 112}));
  // One bit, right to left: set bits are white.
  TgaRecipe one(10, 1, 3, 1);
  one.header.descriptor = 0x10;
  // The set bits are stored pixels 0, 1 and 9. Counted from the right edge of ten columns they
  // land at x = 9, 8 and 0.
  one.data = {0xC0, 0x40};
  const auto load1 = LoadTga(one.Bytes());
  ASSERT_TRUE(load1->ok) << load1->error.Message;
  EXPECT_EQ(load1->bitmap.PixelFormat(), sw1g);
  for (int x = 0; x < 10; ++x)
    EXPECT_EQ(load1->Color(x, 0).r, (x == 8 || x == 9 || x == 0) ? 255 : 0) << x;
}

// --- hostile and broken files --------------------------------------------------------------

TEST(TGARead, ACutShortFileKeepsItsCompleteRowsAndWhitensTheRest) {
  TgaRecipe r(4, 6, 10, 24);  // bottom-up: the first stored rows are the bottom ones
  // Each row is one packet of four bytes: a run of four pixels and its colour.
  for (int i = 0; i < 6; ++i) r.data.insert(r.data.end(), {0x83, 5, 6, 7});
  // Leaves four whole packets and two bytes of the fifth, so the picture's rows 5 to 2 are
  // complete and rows 1 and 0 are not.
  r.data.resize(4 * 4 + 2);
  const auto load = LoadTga(r.Bytes());
  EXPECT_FALSE(load->ok);
  EXPECT_EQ(load->error.Status, iosTruncated);
  EXPECT_NE(load->error.Message.find("4 of 6"), std::string::npos) << load->error.Message;
  // The complete rows are in the bitmap although the load reports an error.
  EXPECT_EQ(load->Color(3, 5), (TRGB{5, 6, 7}));
  EXPECT_EQ(load->Color(3, 2), (TRGB{5, 6, 7}));
  EXPECT_EQ(load->Color(0, 1), (TRGB{255, 255, 255}));
  EXPECT_EQ(load->Color(0, 0), (TRGB{255, 255, 255}));
}

TEST(TGARead, BrokenFilesFailWithTheirReason) {
  // Starts from a valid 4 x 4 file with its 48 bytes of pixels and applies one change, so each
  // failure has a single cause.
  const auto make = [](auto change) {
    TgaRecipe r(4, 4, 2, 24);
    r.data.assign(48, 1);
    change(r);
    return r.Bytes();
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    TSWIOStatus status;
  };
  const Case cases[] = {
      {"short", std::vector<std::uint8_t>(10, 2), iosInvalid},
      {"type 4", make([](TgaRecipe& r) { r.header.imageType = 4; }), iosUnsupported},
      {"12 bits", make([](TgaRecipe& r) { r.header.bitsPerPixel = 12; }), iosUnsupported},
      {"zero width", make([](TgaRecipe& r) { r.header.width = 0; }), iosInvalid},
      {"map past the end", make([](TgaRecipe& r) {
         // Claims a map of 240000 bytes in a file that holds 48 bytes behind its header.
         r.header.colorMapType = 1, r.header.mapLength = 60000, r.header.mapEntryBits = 32;
       }),
       iosInvalid},
      {"map of 8-bit entries", make([](TgaRecipe& r) {
         r.header.colorMapType = 1, r.header.mapLength = 2, r.header.mapEntryBits = 8;
       }),
       iosUnsupported},
      {"ID past the end", make([](TgaRecipe& r) {
         r.data.clear();
         r.id = "x";
       }),
       iosOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = c.bytes;
    // iosOk is no expected status here; it marks the case that has to be altered after the file is
    // built.
    if (c.status == iosOk) {
      // Byte 0 is the ID length, which Bytes fills in from the real ID, so the recipe cannot state
      // a wrong one. 200 exceeds the 19 bytes of this file.
      bytes[0] = 200;  // an ID longer than the file
      const auto load = LoadTga(bytes);
      EXPECT_FALSE(load->ok);
      EXPECT_EQ(load->error.Status, iosTruncated);
      continue;
    }
    const auto load = LoadTga(bytes);
    EXPECT_FALSE(load->ok);
    EXPECT_EQ(load->error.Status, c.status);
    EXPECT_FALSE(load->error.Message.empty());
  }
}

TEST(TGARead, HugeHeadersInSmallFilesAllocateNothing) {
  TgaRecipe r(65535, 65535, 10, 32);
  // One packet of five bytes can describe 128 pixels at most, against more than four thousand
  // million in the header.
  r.data = {0xFF, 1, 2, 3, 4};
  EXPECT_EQ(LoadTga(r.Bytes())->error.Status, iosOverLimit);
  // The limit is global, so it is put back before the checks below and later tests keep theirs.
  const std::int64_t saved = SWGlobalSettings().MaxPixels();
  SWGlobalSettings().SetMaxPixels(0);
  const auto unlimited = LoadTga(r.Bytes());
  SWGlobalSettings().SetMaxPixels(saved);
  // With the limit lifted by 0 the mismatch between header and data must still refuse the file,
  // before the bitmap gets a size.
  EXPECT_EQ(unlimited->error.Status, iosInvalid);
  EXPECT_EQ(unlimited->bitmap.Width(), 0);
}

TEST(TGARead, PacketsPastTheLastRowAndIndexesPastTheMapStayInside) {
  TgaRecipe r(3, 2, 9, 8);
  r.header.colorMapType = 1, r.header.mapLength = 2, r.header.mapEntryBits = 16;
  r.map = {0xFF, 0x7F, 0x00, 0x7C};
  r.data = {0xFF, 250, 0x7F, 1, 1, 1};  // a run of 128 for 6 pixels, of an index past the map
  const auto load = LoadTga(r.Bytes());
  ASSERT_TRUE(load->ok) << load->error.Message;
  // Index 250 has no entry in a map of two; it reads as the zero colour and does not fail the
  // load.
  EXPECT_EQ(load->Color(2, 0), (TRGB{}));
}

}  // namespace
}  // namespace sw::pcxtest
