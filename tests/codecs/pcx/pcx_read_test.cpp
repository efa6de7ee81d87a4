// The PCX reader against Pillow and netpbm on files written by three independent writers, and
// on recipes for the layouts and edge cases no writer at hand produces.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "bitmap/sw_globals.h"
#include "codecs/pcx/pcx_codec.h"
#include "codecs/pcx/pcx_format.h"
#include "tests/codecs/pcx/pcx_test_util.h"

namespace sw::pcxtest {
namespace {

void ReadPcx(TStream& s, TSWBitmap& b, TIOParams& p, bool paramsOnly, TProgressRec& r) {
  PCXReadStream(s, b, p, paramsOnly, r);
}

std::unique_ptr<Load> LoadPcx(const std::vector<std::uint8_t>& bytes, bool paramsOnly = false) {
  auto load = std::make_unique<Load>();
  load->Run(ReadPcx, bytes, paramsOnly);
  return load;
}

// A file from its header fields and plane lines (each bytesPerLine long, plane after plane,
// row after row), stored raw or run-length encoded, with an optional palette at the end.
struct PcxRecipe {
  pcx::THeader header;
  std::vector<std::uint8_t> lines;
  bool rle = false;
  std::vector<TRGB> tailPalette;   // written after the marker when not empty
  std::vector<std::uint8_t> data;  // stored data as given, instead of lines

  PcxRecipe(int width, int height, int bits, int planes) {
    header.xMax = width - 1;
    header.yMax = height - 1;
    header.bitsPerPixel = static_cast<std::uint8_t>(bits);
    header.planes = static_cast<std::uint8_t>(planes);
    header.bytesPerLine = static_cast<int>((std::int64_t{width} * bits + 15) / 16 * 2);
    header.encoding = 0;
    header.dpiX = header.dpiY = 96;
  }
  std::vector<std::uint8_t> Bytes() const {
    pcx::THeader h = header;
    h.encoding = rle || !data.empty() ? 1 : 0;
    const auto head = h.Serialize();
    std::vector<std::uint8_t> out(head.begin(), head.end());
    if (!data.empty()) {
      out.insert(out.end(), data.begin(), data.end());
    } else if (rle) {
      pcx::PCXEncodeLine(lines.data(), lines.size(), out);
    } else {
      out.insert(out.end(), lines.begin(), lines.end());
    }
    if (!tailPalette.empty()) {
      out.push_back(12);
      for (const TRGB& c : tailPalette) out.insert(out.end(), {c.r, c.g, c.b});
    }
    return out;
  }
};

// --- files of other writers ------------------------------------------------------------------

struct FixtureCase {
  const char* file;
  int bitsPerSample;
  int samplesPerPixel;
  bool pillowReads;
  bool netpbmReads;
};

// Every depth and plane layout that the writers at hand produce (recipes in make_fixtures.sh).
const FixtureCase kFixtures[] = {
    {"pil_rgb24.pcx", 8, 3, true, true},   {"pil_p8.pcx", 8, 1, true, true},
    {"pil_gray8.pcx", 8, 1, true, true},   {"pil_bw1.pcx", 1, 1, true, true},
    {"im_rgb24.pcx", 8, 3, true, true},    {"im_p8.pcx", 8, 1, true, true},
    {"im_c16.pcx", 8, 1, true, true},      {"im_bw24.pcx", 8, 3, true, true},
    {"nb_rgb24.pcx", 8, 3, true, true},    {"nb_bw1.pcx", 1, 1, true, true},
    {"nb_planes4.pcx", 4, 1, true, true},  {"nb_planes2.pcx", 2, 1, true, true},
    {"nb_packed4.pcx", 4, 1, false, true}, {"nb_packed2.pcx", 2, 1, false, true},
    {"nb_p8.pcx", 8, 1, true, true},
};

TEST(PCXRead, FilesOfOtherWritersDecodeAsPillowAndNetpbmDecodeThem) {
  ASSERT_TRUE(bmptest::PillowAvailable());
  ASSERT_TRUE(NetpbmAvailable());
  TempDir dir;
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.file);
    const std::string source = FixtureDir("pcx") + "/" + c.file;
    const std::string copy = dir.File(c.file);
    WriteFile(copy, ReadFile(source));
    const auto load = LoadPcx(ReadFile(copy));
    ASSERT_TRUE(load->ok) << load->error.Message;
    EXPECT_EQ(load->params.BitsPerSample, c.bitsPerSample);
    EXPECT_EQ(load->params.SamplesPerPixel, c.samplesPerPixel);
    EXPECT_EQ(load->params.Width(), 13);
    EXPECT_EQ(load->params.Height(), 7);
    const RgbaImage pillow = PillowDecode(copy);
    EXPECT_EQ(pillow.width > 0, c.pillowReads);
    if (pillow.width > 0) {
      EXPECT_TRUE(SamePixels(load->bitmap, pillow)) << "Pillow";
    }
    const RgbaImage netpbm = NetpbmDecode("pcxtoppm", copy);
    EXPECT_EQ(netpbm.width > 0, c.netpbmReads);
    if (netpbm.width > 0) {
      EXPECT_TRUE(SamePixels(load->bitmap, netpbm)) << "netpbm";
    }
  }
}

TEST(PCXRead, HeaderFieldsBecomeParameters) {
  // netpbm writes the picture's size where the resolution belongs: the default DPI is taken.
  const auto sized = LoadPcx(ReadFile(FixtureDir("pcx") + "/nb_bw1.pcx"), true);
  ASSERT_TRUE(sized->ok);
  EXPECT_EQ(sized->params.DpiX(), SWGlobalSettings().DefaultDpiX());
  EXPECT_EQ(sized->bitmap.PixelFormat(), swNull);  // parameters only

  PcxRecipe r(5, 2, 8, 3);
  r.header.dpiX = 150, r.header.dpiY = 75, r.header.version = 3;
  r.header.xMin = 10, r.header.xMax = 14;  // a window away from the origin
  r.lines.assign(static_cast<std::size_t>(r.header.bytesPerLine) * 3 * 2, 9);
  const auto load = LoadPcx(r.Bytes());
  ASSERT_TRUE(load->ok);
  EXPECT_EQ(load->params.DpiX(), 150);
  EXPECT_EQ(load->params.DpiY(), 75);
  EXPECT_EQ(load->params.PCX_Version, 3);
  EXPECT_EQ(load->params.PCX_Compression, ioPCX_UNCOMPRESSED);
  EXPECT_EQ(load->params.ImageCount(), 1);
  EXPECT_EQ(load->bitmap.Width(), 5);
}

// --- recipes ---------------------------------------------------------------------------------

// Uncompressed files (none of the writers at hand makes them; of the readers only ImageMagick
// takes them), with odd widths whose lines carry a padding byte. ImageMagick reads a set bit of a
// 1-bit file as black where Pillow and netpbm (and we) read white, so 1 bit is left to the files
// of other writers above.
TEST(PCXRead, UncompressedLayoutsDecodeAsImageMagickDecodesThem) {
  ASSERT_TRUE(bmptest::MagickAvailable());
  TempDir dir;
  struct Case {
    int bits, planes;
  };
  for (const Case c : {Case{1, 4}, Case{4, 1}, Case{8, 1}, Case{8, 3}}) {
    SCOPED_TRACE(std::to_string(c.bits) + "x" + std::to_string(c.planes));
    PcxRecipe r(11, 5, c.bits, c.planes);
    for (int i = 0; i < 16; ++i)
      r.header.palette[static_cast<std::size_t>(i)] =
          TRGB{std::uint8_t(i * 16), std::uint8_t(255 - i * 9), std::uint8_t(i * 40)};
    r.lines.resize(static_cast<std::size_t>(r.header.bytesPerLine) *
                   static_cast<std::size_t>(c.planes) * 5);
    for (std::size_t i = 0; i < r.lines.size(); ++i) r.lines[i] = std::uint8_t(i * 37 + i / 7);
    if (c.bits == 8 && c.planes == 1)
      for (int i = 0; i < 256; ++i)
        r.tailPalette.push_back(
            TRGB{std::uint8_t(i), std::uint8_t(i ^ 0x55), std::uint8_t(255 - i)});
    const std::string path = dir.File("raw.pcx");
    WriteFile(path, r.Bytes());
    const auto load = LoadPcx(r.Bytes());
    ASSERT_TRUE(load->ok) << load->error.Message;
    const RgbaImage magick = MagickDecode("pcx:", path, 11, 5);
    ASSERT_GT(magick.width, 0);
    EXPECT_TRUE(SamePixels(load->bitmap, magick));
  }
}

TEST(PCXRead, RunsCarryOverLineEnds) {
  // 256 colours, 3 × 3 pixels, lines of 4 bytes: one run of 10 bytes covers the first two lines
  // and two bytes of the third, as some writers encode whole pictures.
  PcxRecipe r(3, 3, 8, 1);
  r.data = {0xC0 | 10, 7, 0xC1, 200, 0xC0 | 1, 1};
  for (int i = 0; i < 256; ++i)
    r.tailPalette.push_back(TRGB{std::uint8_t(i), 0, std::uint8_t(i / 2)});
  const auto load = LoadPcx(r.Bytes());
  ASSERT_TRUE(load->ok) << load->error.Message;
  const auto lut = [](int i) { return TRGB{std::uint8_t(i), 0, std::uint8_t(i / 2)}; };
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(load->Color(x, y), lut(7));
  EXPECT_EQ(load->Color(0, 2), lut(7));
  EXPECT_EQ(load->Color(1, 2), lut(7));
  EXPECT_EQ(load->Color(2, 2), lut(200));
}

TEST(PCXRead, LongEightBitStreamsDecodeToTheirColours) {
  // Runs of up to 63 and literals in random order, across line ends and through the padding
  // byte of odd widths; 2 pixels is the narrowest line decoded straight into colours.
  const auto entry = [](int i) {
    return TRGB{std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i)};
  };
  for (const int w : {97, 2, 1, 64}) {
    SCOPED_TRACE(w);
    const int h = 23;
    PcxRecipe r(w, h, 8, 1);
    const std::size_t line = std::size_t(r.header.bytesPerLine), total = line * h;
    std::vector<std::uint8_t> indexes;
    std::uint32_t seed = 11;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    while (indexes.size() < total) {
      const std::size_t n = std::min<std::size_t>(1 + next() % 63, total - indexes.size());
      const auto v = static_cast<std::uint8_t>(next());
      if (next() % 2 == 0) {
        r.data.insert(r.data.end(), {std::uint8_t(0xC0 | n), v});
        indexes.insert(indexes.end(), n, v);
      } else {
        const auto literal = static_cast<std::uint8_t>(v & 0xBF);
        r.data.push_back(literal);
        indexes.push_back(literal);
      }
    }
    for (int i = 0; i < 256; ++i) r.tailPalette.push_back(entry(i));
    const auto load = LoadPcx(r.Bytes());
    ASSERT_TRUE(load->ok) << load->error.Message;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(load->Color(x, y), entry(indexes[std::size_t(y) * line + std::size_t(x)]))
            << x << ", " << y;
  }
}

// Run-length data that the writers at hand never produce: long literal stretches, runs of
// 0 to 63, escaped literals, chains of count bytes whose values look like counts, runs across
// plane and row ends. Big enough to span several blocks of the reader.
struct CodeStream {
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> bytes;  // what the codes give, by the rule

  CodeStream(std::size_t total, std::uint32_t seed) {
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    const auto code = [&](std::size_t n, std::uint8_t v) {
      data.insert(data.end(), {std::uint8_t(0xC0 | n), v});
      bytes.insert(bytes.end(), n, v);
    };
    while (bytes.size() < total) {
      const std::size_t left = total - bytes.size();
      switch (next() % 5) {
        case 0:  // a literal stretch, up to three windows long
          for (std::size_t k = 1 + next() % 200; k > 0 && bytes.size() < total; --k) {
            const auto v = static_cast<std::uint8_t>(next() % 0xC0);
            data.push_back(v);
            bytes.push_back(v);
          }
          break;
        case 1:
          code(std::min<std::size_t>(next() % 64, left), static_cast<std::uint8_t>(next()));
          break;
        case 2:  // escaped literals whose values have the top bits of a count
          for (std::size_t k = 1 + next() % 40; k > 0 && bytes.size() < total; --k)
            code(1, static_cast<std::uint8_t>(0xC0 | next()));
          break;
        case 3:
          code(0, static_cast<std::uint8_t>(next()));
          break;
        default:
          code(std::min<std::size_t>(1 + next() % 3, left), static_cast<std::uint8_t>(next()));
          break;
      }
    }
  }
};

TEST(PCXRead, UnusualRunLengthStreamsDecodeByTheRule) {
  const auto entry = [](int i) {
    return TRGB{std::uint8_t(i), std::uint8_t(i * 5), std::uint8_t(255 - i)};
  };
  struct Case {
    int width, height, planes;
  };
  // Odd widths leave a padding byte per line; 17 and 1001 pixels end off the 16-pixel steps.
  for (const Case c : {Case{1001, 41, 3}, Case{17, 300, 3}, Case{1, 900, 3}, Case{1001, 120, 1},
                       Case{17, 900, 1}, Case{2, 900, 1}, Case{1, 900, 1}}) {
    SCOPED_TRACE(std::to_string(c.width) + " × " + std::to_string(c.height) + " × " +
                 std::to_string(c.planes));
    PcxRecipe r(c.width, c.height, 8, c.planes);
    const auto line = std::size_t(r.header.bytesPerLine);
    const std::size_t rowBytes = line * std::size_t(c.planes);
    const CodeStream stream(rowBytes * std::size_t(c.height), 5u + std::uint32_t(c.width));
    r.data = stream.data;
    if (c.planes == 1)
      for (int i = 0; i < 256; ++i) r.tailPalette.push_back(entry(i));
    const auto pixel = [&](int x, int y, const std::function<TRGB(int)>& colour) {
      const std::uint8_t* row = &stream.bytes[std::size_t(y) * rowBytes];
      if (c.planes == 1) return colour(row[x]);
      TRGB t;
      t.r = row[x], t.g = row[line + std::size_t(x)], t.b = row[2 * line + std::size_t(x)];
      return t;
    };
    const auto load = LoadPcx(r.Bytes());
    ASSERT_TRUE(load->ok) << load->error.Message;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        ASSERT_EQ(load->Color(x, y), pixel(x, y, entry)) << x << ", " << y;

    // Cut inside the data, the rows that the codes before the cut complete are kept. An 8-bit
    // file so cut is gray unless the byte 769 from its end happens to be the palette marker.
    for (const std::size_t cut : {r.data.size() / 3, r.data.size() - 1}) {
      std::vector<std::uint8_t> bytes = r.Bytes();
      bytes.resize(128 + cut);
      std::size_t end = cut;
      std::function<TRGB(int)> colour = [](int i) {
        return TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
      };
      if (c.planes == 1 && cut >= 769 && r.data[cut - 769] == 12) {
        end = cut - 769;
        colour = [&r, cut](int i) {
          const std::uint8_t* e = &r.data[cut - 768 + 3 * std::size_t(i)];
          TRGB t;
          t.r = e[0], t.g = e[1], t.b = e[2];
          return t;
        };
      }
      const auto part = LoadPcx(bytes);
      EXPECT_FALSE(part->ok);
      ASSERT_EQ(part->error.Status, iosTruncated) << part->error.Message;
      std::size_t given = 0;
      for (std::size_t at = 0; at < end;) {
        const std::uint8_t b = r.data[at];
        if (b < 0xC0) {
          ++given, ++at;
        } else if (at + 1 < end) {
          given += b & 0x3F, at += 2;
        } else {
          break;
        }
      }
      const int rows = static_cast<int>(given / rowBytes);
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < c.width; ++x)
          ASSERT_EQ(part->Color(x, y), pixel(x, y, colour))
              << "cut " << cut << ": " << x << ", " << y;
      for (int x = 0; x < c.width; ++x) ASSERT_EQ(part->Color(x, rows), (TRGB{255, 255, 255}));
    }
  }
}

TEST(PCXRead, SixteenColoursInFourPlanesReadAsFourBitsOneSample) {
  PcxRecipe r(8, 1, 1, 4);
  for (int i = 0; i < 16; ++i)
    r.header.palette[static_cast<std::size_t>(i)] = TRGB{std::uint8_t(i), std::uint8_t(i * 2), 1};
  r.header.bytesPerLine = 1;
  r.lines = {0x55, 0x33, 0x0F, 0xAA};  // plane 0 .. plane 3 of the one row
  const auto load = LoadPcx(r.Bytes());
  ASSERT_TRUE(load->ok) << load->error.Message;
  EXPECT_EQ(load->params.BitsPerSample, 4);
  EXPECT_EQ(load->params.SamplesPerPixel, 1);
  EXPECT_EQ(load->params.ColorMap.size(), 16u);
  for (int x = 0; x < 8; ++x) {
    int index = 0;
    for (int p = 0; p < 4; ++p) index |= ((r.lines[std::size_t(p)] >> (7 - x)) & 1) << p;
    EXPECT_EQ(load->Color(x, 0), (TRGB{std::uint8_t(index), std::uint8_t(index * 2), 1})) << x;
  }
}

// Version 3 files, and files that leave the header palette black, take the 16 colours of the
// adapter (Pillow shows such files black; netpbm takes a table of its own with white at 1).
TEST(PCXRead, SixteenColoursWithoutPaletteTakeTheAdapterColours) {
  for (const int version : {3, 5}) {
    PcxRecipe r(16, 1, 1, 4);
    r.header.version = static_cast<std::uint8_t>(version);
    r.header.bytesPerLine = 2;
    for (int p = 0; p < 4; ++p) {
      int bits = 0;
      for (int x = 0; x < 16; ++x) bits |= ((x >> p) & 1) << (15 - x);
      r.lines.insert(r.lines.end(), {std::uint8_t(bits >> 8), std::uint8_t(bits)});
    }
    if (version == 3) r.header.palette[1] = TRGB{1, 2, 3};  // ignored
    const auto load = LoadPcx(r.Bytes());
    ASSERT_TRUE(load->ok);
    EXPECT_EQ(load->Color(1, 0), (TRGB{170, 0, 0}));    // blue
    EXPECT_EQ(load->Color(6, 0), (TRGB{0, 85, 170}));   // brown
    EXPECT_EQ(load->Color(9, 0), (TRGB{255, 85, 85}));  // light blue
    EXPECT_EQ(load->Color(15, 0), (TRGB{255, 255, 255}));
  }
}

TEST(PCXRead, AnEightBitFileWithoutPaletteMarkerIsGrayAsPillowReadsIt) {
  ASSERT_TRUE(bmptest::PillowAvailable());
  PcxRecipe r(40, 30, 8, 1);
  r.lines.resize(static_cast<std::size_t>(40 * 30));
  for (std::size_t i = 0; i < r.lines.size(); ++i) r.lines[i] = std::uint8_t(i * 7);
  r.rle = true;
  const auto load = LoadPcx(r.Bytes());
  ASSERT_TRUE(load->ok) << load->error.Message;
  EXPECT_EQ(load->Color(3, 0), (TRGB{21, 21, 21}));
  TempDir dir;
  WriteFile(dir.File("gray.pcx"), r.Bytes());
  EXPECT_TRUE(SamePixels(load->bitmap, PillowDecode(dir.File("gray.pcx"))));
}

// --- hostile and broken files --------------------------------------------------------------

TEST(PCXRead, ACutShortFileKeepsItsCompleteRowsAndWhitensTheRest) {
  PcxRecipe r(6, 10, 8, 3);
  for (int line = 0; line < 3 * 10; ++line) r.data.insert(r.data.end(), {0xC6, 0x10});
  std::vector<std::uint8_t> bytes = r.Bytes();
  const std::size_t perRow = std::size_t{3} * 2;  // one run pair per plane line
  bytes.resize(128 + 4 * perRow + 3);
  const auto load = LoadPcx(bytes);
  EXPECT_FALSE(load->ok);
  EXPECT_EQ(load->error.Status, iosTruncated);
  EXPECT_NE(load->error.Message.find("4 of 10"), std::string::npos) << load->error.Message;
  EXPECT_EQ(load->Color(5, 3), (TRGB{0x10, 0x10, 0x10}));
  EXPECT_EQ(load->Color(0, 4), (TRGB{255, 255, 255}));
  EXPECT_EQ(load->Color(5, 9), (TRGB{255, 255, 255}));
}

TEST(PCXRead, BrokenHeadersFailWithTheirReason) {
  const auto header = [](auto change) {
    PcxRecipe r(4, 4, 8, 3);
    r.lines.assign(static_cast<std::size_t>(r.header.bytesPerLine) * 3 * 4, 1);
    change(r.header);
    return r.Bytes();
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    TSWIOStatus status;
  };
  const Case cases[] = {
      {"short", std::vector<std::uint8_t>(60, 10), iosInvalid},
      {"manufacturer", header([](pcx::THeader& h) { h.manufacturer = 11; }), iosInvalid},
      {"16 bits", header([](pcx::THeader& h) { h.bitsPerPixel = 16; }), iosUnsupported},
      {"2 planes of 8", header([](pcx::THeader& h) { h.planes = 2; }), iosUnsupported},
      {"encoding", header([](pcx::THeader& h) { h.encoding = 2; }), iosUnsupported},
      {"window", header([](pcx::THeader& h) { h.xMin = 5; }), iosInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = c.bytes;
    if (std::string(c.what) == "encoding") bytes[2] = 2;
    const auto load = LoadPcx(bytes);
    EXPECT_FALSE(load->ok);
    EXPECT_EQ(load->error.Status, c.status);
    EXPECT_FALSE(load->error.Message.empty());
  }
}

TEST(PCXRead, HugeHeadersInSmallFilesAllocateNothing) {
  PcxRecipe r(65535, 65535, 8, 3);
  r.data = {0xFF, 0, 0xFF, 0};
  const auto limited = LoadPcx(r.Bytes());
  EXPECT_EQ(limited->error.Status, iosOverLimit);

  const std::int64_t saved = SWGlobalSettings().MaxPixels();
  SWGlobalSettings().SetMaxPixels(0);
  const auto unlimited = LoadPcx(r.Bytes());
  SWGlobalSettings().SetMaxPixels(saved);
  EXPECT_EQ(unlimited->error.Status, iosInvalid);
  EXPECT_NE(unlimited->error.Message.find("too few"), std::string::npos);
  EXPECT_EQ(unlimited->bitmap.Width(), 0);
}

TEST(PCXRead, OddAndHostileFieldsStayInsideTheirBuffers) {
  // Lines declared shorter than their pixels, a palette marker that the file is too short to
  // hold, runs that go on past the last row, a zero-byte line length.
  PcxRecipe shortLines(20, 3, 8, 3);
  shortLines.header.bytesPerLine = 3;
  shortLines.lines.assign(27, 0x40);
  PcxRecipe tinyPalette(3, 2, 8, 1);
  tinyPalette.data = {0xC0 | 63, 90, 12, 1, 2};
  PcxRecipe zeroLines(9, 9, 1, 1);
  zeroLines.header.bytesPerLine = 0;
  zeroLines.data = {0xC5, 1};
  for (const PcxRecipe* r : {&shortLines, &tinyPalette, &zeroLines}) {
    const auto load = LoadPcx(r->Bytes());
    EXPECT_TRUE(load->ok || load->error.Status == iosTruncated) << load->error.Message;
  }
  const auto load = LoadPcx(tinyPalette.Bytes());
  EXPECT_TRUE(load->ok);
  EXPECT_EQ(load->Color(2, 1), (TRGB{90, 90, 90}));
}

}  // namespace
}  // namespace sw::pcxtest
