// Reading: pixel formats with and without NativePixelFormat, 16-bit samples, 1-bit palettes,
// transparency from tRNS, resolution from pHYs, background from bKGD, text chunks and the
// metadata pre-scan (EXIF, XMP, ICC, PNG_Chunks). Files come from PngSuite or are built in the
// test from the format's rules.

#include "bitmap/sw_globals.h"
#include "codecs/png/png_metadata.h"
#include "tests/codecs/png/png_test_util.h"

namespace sw::pngtest {
namespace {

// A file that cannot be opened comes back from ReadFileBytes as an empty vector, not as an
// exception, so a missing suite file first shows up in the checks of the calling test.
Bytes Suite(const std::string& name) {
  return ReadFileBytes(SuiteFile("pngsuite/" + name));
}

// The chunk data is nine bytes: both densities in big-endian order, then the unit. Unit 1 means
// pixels per metre. Unit 0 means the two numbers give only the shape of a pixel, not its size.
Bytes PHYs(std::uint32_t x, std::uint32_t y, int unit) {
  Bytes d;
  PutBE32(d, x);
  PutBE32(d, y);
  d.push_back(std::uint8_t(unit));
  return Chunk("pHYs", d);
}

// An entry's index is its place in the list. PLTE has no alpha, so the a of each colour is
// dropped; transparency for a palette needs a tRNS chunk of its own.
Bytes Palette(std::initializer_list<RGBA> colors) {
  Bytes d;
  for (const RGBA& c : colors) d.insert(d.end(), {c.r, c.g, c.b});
  return Chunk("PLTE", d);
}

// A 2 x 2 8-bit gray image, for files that only carry chunks under test.
Bytes TinyGray(const std::vector<Bytes>& before, const std::vector<Bytes>& after = {}) {
  // The four samples all differ, so a test that checks one pixel also checks its place: (1, 1)
  // must read 40.
  return MakePng(2, 2, 8, 0, {{10, 20}, {30, 40}}, before, after);
}

// One row of the table below: a suite file, the NativePixelFormat setting to load it with, and
// what the bitmap and the params must then report.
struct FormatCase {
  const char* file;
  bool native;
  TSWPixelFormat format;
  bool alpha;
  int bitsPerSample;
  int samplesPerPixel;
};

// Each file is loaded through LoadPng with the native setting of its row. The bits and samples
// reported describe the file and not the bitmap: basn2c16 lands in sw24RGB but still reports 16
// bits and 3 samples.
TEST(PngRead, PixelFormatByFileAndNativeSetting) {
  // Points that are easy to break: 1-bit gray gives sw1g under both settings, 4-bit gray gives
  // sw24RGB even with native on, and the palette files report 8 bits per sample even when their
  // indexes have 1 bit. The tbbn3p08 rows expect alpha because that file carries tRNS.
  const FormatCase cases[] = {
      {"basn3p08.png", true, sw8p, false, 8, 1},
      {"basn3p08.png", false, sw24RGB, false, 8, 1},
      {"tbbn3p08.png", true, sw8p, true, 8, 1},
      {"tbbn3p08.png", false, sw24RGB, true, 8, 1},
      {"basn2c16.png", false, sw24RGB, false, 16, 3},
      {"basn2c16.png", true, sw24RGB, false, 16, 3},
      {"basn0g16.png", true, sw16g, false, 16, 1},
      {"basn0g16.png", false, sw24RGB, false, 16, 1},
      {"basn0g08.png", true, sw8g, false, 8, 1},
      {"basn0g04.png", true, sw24RGB, false, 4, 1},
      {"basn0g01.png", false, sw1g, false, 1, 1},
      {"basn0g01.png", true, sw1g, false, 1, 1},
      {"basn3p01.png", false, sw24RGB, false, 8, 1},
      {"basn6a08.png", false, sw24RGB, true, 8, 4},
      {"basn4a16.png", false, sw24RGB, true, 16, 2},
      {"basi6a08.png", false, sw24RGB, true, 8, 4},
  };
  for (const FormatCase& c : cases) {
    // The trace names file and setting, since several files stand in the table twice.
    SCOPED_TRACE(std::string(c.file) + (c.native ? " native" : ""));
    auto loaded = LoadPng(Suite(c.file), c.native);
    ASSERT_FALSE(loaded->failed);
    EXPECT_EQ(loaded->bitmap.PixelFormat(), c.format);
    EXPECT_EQ(loaded->bitmap.HasAlphaChannel(), c.alpha);
    EXPECT_EQ(loaded->params.BitsPerSample, c.bitsPerSample);
    EXPECT_EQ(loaded->params.SamplesPerPixel, c.samplesPerPixel);
    EXPECT_EQ(loaded->params.ImageCount(), 1);
    // PngSuite names carry the interlace mark as their fourth character: basn is not interlaced,
    // basi is. A file added to the table must follow that naming or this check compares against
    // the wrong letter.
    EXPECT_EQ(loaded->params.PNG_Interlaced, c.file[3] == 'i');
  }
}

TEST(PngRead, NativePaletteKeepsIndexesPaletteAndTransparency) {
  const Bytes file = Suite("tbbn3p08.png");
  // The same file is loaded both ways, so the plain load can serve as the reference for the
  // colours that the native indexes resolve to.
  auto native = LoadPng(file, true);
  auto plain = LoadPng(file, false);
  ASSERT_FALSE(native->failed);
  // The palette entries are the file's PLTE, the indexes the file's samples.
  const std::vector<ParsedChunk> plte = ChunksOfType(file, "PLTE");
  ASSERT_EQ(plte.size(), 1u);
  // PLTE has three bytes per entry, so this ties the colour map size to the file. It is an ASSERT
  // because the loop below indexes the chunk data by that count.
  ASSERT_EQ(native->params.ColorMapCount() * 3, int(plte[0].data.size()));
  for (int i = 0; i < native->params.ColorMapCount(); ++i) {
    const TRGB c = native->bitmap.Palette(i);
    // Alpha is fixed at 255 on both sides, so only the three colour bytes are compared here; the
    // transparency is checked with the pixels below.
    EXPECT_EQ((RGBA{c.r, c.g, c.b, 255}),
              (RGBA{plte[0].data[3 * std::size_t(i)], plte[0].data[3 * std::size_t(i) + 1],
                    plte[0].data[3 * std::size_t(i) + 2], 255}));
  }
  // PixelOf includes alpha, so equality here covers both the colour looked up through the palette
  // and the transparency from tRNS. The suite image is 32 x 32.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      ASSERT_EQ(PixelOf(native->bitmap, x, y), PixelOf(plain->bitmap, x, y));
}

// Pillow decodes the same file on its own and supplies the 16-bit samples. A reader that went
// through 8 bits would lose the low byte and fail the comparison.
TEST(PngRead, Native16BitGrayKeepsEverySampleBit) {
  TempDir dir;
  const std::string path = SuiteFile("pngsuite/basn0g16.png");
  const PillowView pillow = ReadWithPillow(path);
  ASSERT_TRUE(pillow.ok);
  // PillowView.ok covers only the RGBA pixels, so the number of 16-bit samples is checked
  // separately before the loop indexes them.
  ASSERT_EQ(pillow.samples16.size(), 32u * 32u);
  auto loaded = LoadPng(ReadFileBytes(path), true);
  ASSERT_EQ(loaded->bitmap.PixelFormat(), sw16g);
  int lowBytesSeen = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const std::uint16_t want = pillow.samples16[std::size_t(y) * 32 + x];
      ASSERT_EQ(loaded->bitmap.Pixels_ie16g(x, y), want) << x << "," << y;
      // The comparison adds 0 or 1, which counts the samples whose low byte is not zero. Were
      // there none, the equality above could not tell 16-bit reading from 8-bit reading.
      lowBytesSeen += (want & 0xFF) != 0;
    }
  }
  EXPECT_GT(lowBytesSeen, 0);  // the file really uses the low byte
}

TEST(PngRead, OneBitPaletteTakesItsTwoEntries) {
  // Red is index 0 and blue is index 1, so a set bit must come out blue.
  const RGBA red{255, 0, 0}, blue{0, 0, 255};
  // Rows of 10 pixels: 1010101010 and 0000011111 (bits, first pixel in the high bit).
  const Bytes file = MakePng(10, 2, 1, 3, {{0xAA, 0x80}, {0x07, 0xC0}}, {Palette({red, blue})});
  auto loaded = LoadPng(file);
  ASSERT_FALSE(loaded->failed);
  EXPECT_EQ(loaded->bitmap.PixelFormat(), sw24RGB);
  // 0xAA 0x80 starts with the bits 10101010 10, so even x is blue. 0x07 0xC0 starts with 00000111
  // 11, so x from 5 on is blue. The width of 10 makes each row run into a second byte that is only
  // partly used.
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(PixelOf(loaded->bitmap, x, 0), x % 2 == 0 ? blue : red) << x;
    EXPECT_EQ(PixelOf(loaded->bitmap, x, 1), x >= 5 ? blue : red) << x;
  }
  // An index past a one-entry palette reads black instead of outside the colour map.
  auto shortPalette = LoadPng(MakePng(2, 1, 1, 3, {{0x40}}, {Palette({red})}));
  // The row byte 0x40 starts with the bits 01: the first pixel uses the only entry, the second
  // asks for index 1, which the palette lacks. The load must still succeed.
  ASSERT_FALSE(shortPalette->failed);
  EXPECT_EQ(PixelOf(shortPalette->bitmap, 0, 0), red);
  EXPECT_EQ(PixelOf(shortPalette->bitmap, 1, 0), (RGBA{0, 0, 0}));
}

// For gray and RGB images tRNS names one colour that is fully transparent. Each sample takes two
// bytes, high byte first, even in an 8-bit image, hence the zero before every value.
TEST(PngRead, TransparencyOfGrayAndRgbBecomesAlpha) {
  Bytes grayKey;
  grayKey.insert(grayKey.end(), {0, 20});
  Bytes rgbKey;
  rgbKey.insert(rgbKey.end(), {0, 1, 0, 2, 0, 3});
  auto gray = LoadPng(MakePng(2, 1, 8, 0, {{20, 21}}, {Chunk("tRNS", grayKey)}));
  // The second pixel differs from the key in its last sample alone, so a reader that compared only
  // some of the samples would make it transparent too.
  auto rgb = LoadPng(MakePng(2, 1, 8, 2, {{1, 2, 3, 1, 2, 4}}, {Chunk("tRNS", rgbKey)}));
  ASSERT_FALSE(gray->failed);
  ASSERT_FALSE(rgb->failed);
  EXPECT_EQ(PixelOf(gray->bitmap, 0, 0), (RGBA{20, 20, 20, 0}));
  EXPECT_EQ(PixelOf(gray->bitmap, 1, 0), (RGBA{21, 21, 21, 255}));
  EXPECT_EQ(PixelOf(rgb->bitmap, 0, 0), (RGBA{1, 2, 3, 0}));
  EXPECT_EQ(PixelOf(rgb->bitmap, 1, 0), (RGBA{1, 2, 4, 255}));
}

TEST(PngRead, ResolutionFromPhysInPixelsPerMetre) {
  struct Case {
    std::vector<Bytes> chunks;
    int dpiX, dpiY;
  };
  SWGlobalSettings().SetDefaultDpiX(150);  // told apart from a computed 300
  SWGlobalSettings().SetDefaultDpiY(150);
  // 2835 / 100 * 2.54 = 72.009 and 5670 gives 144.018, so the second case also shows that the axes
  // are not swapped. The last two cases, unit 0 and no chunk at all, must fall back to the default
  // of 150 set above.
  const Case cases[] = {
      {{PHYs(11811, 11811, 1)}, 300, 300},  // 11811 / 100 * 2.54 = 299.9994
      {{PHYs(2835, 5670, 1)}, 72, 144},
      {{PHYs(1, 4, 0)}, 150, 150},  // an aspect ratio only
      {{}, 150, 150},
  };
  for (const Case& c : cases) {
    auto loaded = LoadPng(TinyGray(c.chunks));
    EXPECT_EQ(loaded->params.DpiX(), c.dpiX);
    EXPECT_EQ(loaded->params.DpiY(), c.dpiY);
  }
  // The defaults are global and would carry over into later tests, so they are set back to 300.
  // The checks in the loop are EXPECTs, which do not return early, so a mismatch does not skip
  // this.
  SWGlobalSettings().SetDefaultDpiX(300);
  SWGlobalSettings().SetDefaultDpiY(300);
}

// bKGD holds samples in the image's depth (palette: an index); the expected colour is worked
// out here from the chunk's bytes.
TEST(PngRead, BackgroundFromBkgdInEightBits) {
  // The list mixes palette, gray and colour files with depths of 4, 8 and 16 bits, to reach each
  // branch of the calculation below.
  for (const char* name : {"bgwn6a08.png", "bgyn6a16.png", "bggn4a16.png", "tbbn0g04.png",
                           "tbbn3p08.png", "tbrn2c08.png", "tbbn2c16.png"}) {
    SCOPED_TRACE(name);
    const Bytes file = Suite(name);
    const Header h = ParseIHDR(file);
    const Bytes bkgd = ChunksOfType(file, "bKGD").at(0).data;
    // Reads the i-th two-byte sample and brings it to 8 bits. At depth 16 the high byte is kept.
    // Below that the value is scaled by the largest sample: at depth 4 a 7 gives 7 * 255 / 15 =
    // 119 and a 15 gives 255. At depth 8 it stays as it is.
    const auto sample = [&](std::size_t i) {
      const unsigned v = unsigned(bkgd[2 * i]) << 8 | bkgd[2 * i + 1];
      if (h.depth == 16) return std::uint8_t(v >> 8);
      return std::uint8_t(v * 255 / ((1u << h.depth) - 1));
    };
    RGBA want;
    // Colour type 3 stores a single index byte, so sample(), which reads two bytes, must not be
    // used for it.
    if (h.colorType == 3) {
      const Bytes plte = ChunksOfType(file, "PLTE").at(0).data;
      const std::size_t entry = 3 * std::size_t{bkgd[0]};
      want = RGBA{plte[entry], plte[entry + 1], plte[entry + 2]};
    } else if ((h.colorType & 2) == 0) {
      // Bit 2 of the colour type marks colour. Types 0 and 4 lack it and have one gray sample in
      // bKGD, repeated here for the three channels; types 2 and 6 have three.
      want = RGBA{sample(0), sample(0), sample(0)};
    } else {
      want = RGBA{sample(0), sample(1), sample(2)};
    }
    auto loaded = LoadPng(file);
    const TRGB got = loaded->params.PNG_Background;
    EXPECT_EQ((RGBA{got.r, got.g, got.b}), want);
  }
  // Without bKGD the caller's colour stays.
  Loaded loaded;
  // LoadPng creates its own params, so a colour set beforehand needs this direct call to
  // PNGReadStream.
  loaded.params.PNG_Background = TRGB{1, 2, 3};
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  const Bytes file = Suite("basn2c08.png");
  TSpanStream stream(file);
  PNGReadStream(stream, loaded.bitmap, loaded.params, false, progress);
  EXPECT_EQ(loaded.params.PNG_Background, (TRGB{1, 2, 3}));
}

// The order matters too: entry i of the keys, the values and PNG_Chunks must be the i-th text
// Pillow reports. PNG_Chunks joins the two as key=value.
TEST(PngRead, TextChunksAsPillowReadsThem) {
  TempDir dir;
  for (const char* name : {"ct1n0g04.png", "ctzn0g04.png", "cthn0g04.png", "ctfn0g04.png"}) {
    SCOPED_TRACE(name);
    const std::string path = SuiteFile(std::string("pngsuite/") + name);
    const PillowView pillow = ReadWithPillow(path);
    ASSERT_TRUE(pillow.ok);
    auto loaded = LoadPng(ReadFileBytes(path));
    // The three sizes are asserted first because the loop indexes all the lists by Pillow's count.
    ASSERT_EQ(loaded->params.PNG_TextKeys.size(), pillow.text.size());
    ASSERT_EQ(loaded->params.PNG_TextValues.size(), pillow.text.size());
    ASSERT_EQ(loaded->params.PNG_Chunks.size(), pillow.text.size());
    for (std::size_t i = 0; i < pillow.text.size(); ++i) {
      EXPECT_EQ(loaded->params.PNG_TextKeys[i], pillow.text[i].first);
      EXPECT_EQ(loaded->params.PNG_TextValues[i], pillow.text[i].second);
      EXPECT_EQ(loaded->params.PNG_Chunks[i], pillow.text[i].first + "=" + pillow.text[i].second);
    }
  }
}

TEST(PngRead, CommentChunkGoesToTextListsAndChunks) {
  // The lengths are given because a plain literal would end at its first NUL: 7 + 1 + 3 = 11 for
  // the first text and 5 + 1 = 6 for the second.
  auto loaded = LoadPng(TinyGray({Chunk("tEXt", Text(std::string("Comment\0abc", 11))),
                                  Chunk("tEXt", Text(std::string("Empty\0", 6)))}));
  ASSERT_FALSE(loaded->failed);
  EXPECT_EQ(loaded->params.PNG_TextKeys, (TIOStringList{"Comment", "Empty"}));
  EXPECT_EQ(loaded->params.PNG_TextValues, (TIOStringList{"abc", ""}));
  // A text with an empty value appears in the key and value lists but not in PNG_Chunks, so the
  // lists can differ in length.
  EXPECT_EQ(loaded->params.PNG_Chunks, (TIOStringList{"Comment=abc"}));
}

// A little-endian TIFF block with one entry, Make = "Canon".
Bytes ExifBlock() {
  // The TIFF header: II for little-endian, the number 42 and the offset 8 of the directory, which
  // follows at once and starts with its entry count of 1.
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
  // The value offset is counted from the start of the block: 8 header bytes + 2 for the count + 12
  // for this entry + 4 for the link below = 26. Adding an entry would move it.
  b.insert(b.end(), {0x0F, 0x01, 2, 0, 6, 0, 0, 0, 26, 0, 0, 0});  // tag, ASCII, count, offset
  // The link to the next directory; zero ends the chain.
  b.insert(b.end(), {0, 0, 0, 0});
  for (char c : std::string("Canon")) b.push_back(std::uint8_t(c));
  // The ending NUL belongs to the value: five letters and this byte make the count of 6.
  b.push_back(0);
  return b;
}

// Builds the text form that DecodeRawProfile takes apart: a newline, the name, the decimal byte
// count and the hex digits, each on its own line. The count is of data bytes, not of digits.
std::string RawProfile(const std::string& name, const Bytes& data) {
  static const char* hex = "0123456789abcdef";
  std::string text = "\n" + name + "\n" + std::to_string(data.size()) + "\n";
  for (std::size_t i = 0; i < data.size(); ++i) {
    text += hex[data[i] >> 4];
    text += hex[data[i] & 15];
    // Breaks the line after 36 bytes, that is 72 digits, so longer data also tests that line ends
    // between digits are skipped.
    if (i % 36 == 35) text += '\n';
  }
  return text + "\n";
}

// The NUL is added as a one-character string because appending a literal would stop at it.
Bytes KeyAndText(const std::string& key, const std::string& text) {
  return Text(key + std::string(1, '\0') + text);
}

Bytes ITXt(const std::string& key, const std::string& text) {
  // The five zero bytes are, in order: the end of the keyword, compression flag 0, compression
  // method 0, the end of an empty language tag and the end of an empty translated keyword.
  return Chunk("iTXt", Text(key + std::string("\0\0\0\0\0", 5) + text));
}

Bytes ZTXt(const std::string& key, const Bytes& text) {
  Bytes d = KeyAndText(key, std::string(1, '\0'));  // keyword, NUL, method 0
  const Bytes z = Deflate(text);
  d.insert(d.end(), z.begin(), z.end());
  return Chunk("zTXt", d);
}

// EXIF and XMP each arrive in more than one kind of chunk and must give the same params. The
// checks also run the other way: an EXIF case must leave XMP_Info empty, and an XMP case must
// leave the EXIF fields unset.
TEST(PngRead, MetadataChunksFillExifXmpAndProfile) {
  const Bytes exif = ExifBlock();
  // The same TIFF block behind the Exif prefix that JPEG files put before it; both forms must be
  // accepted.
  Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), exif.begin(), exif.end());
  Bytes profile(300);
  // The values wrap at 256 and include zeros, so a profile handled as text would not compare
  // equal.
  for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = std::uint8_t(i * 7);
  // iCCP is laid out like zTXt: a name, a NUL, method 0 and then a zlib stream.
  Bytes iccp = KeyAndText("ICC", std::string(1, '\0'));
  const Bytes z = Deflate(profile);
  iccp.insert(iccp.end(), z.begin(), z.end());
  // The two escaped bytes are one non-ASCII character in UTF-8; they must come through unchanged
  // and not be converted.
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\xC3\xA9</x:xmpmeta>";

  struct Case {
    const char* what;
    std::vector<Bytes> chunks;
    bool exif;
    std::string xmp;
  };
  const Case cases[] = {
      {"eXIf", {Chunk("eXIf", exif)}, true, ""},
      {"eXIf with prefix", {Chunk("eXIf", app1)}, true, ""},
      {"raw exif profile",
       {Chunk("tEXt", KeyAndText("Raw profile type exif", RawProfile("exif", app1)))},
       true,
       ""},
      {"compressed raw exif profile",
       {ZTXt("Raw profile type exif", Text(RawProfile("exif", exif)))},
       true,
       ""},
      {"XMP in iTXt", {ITXt("XML:com.adobe.xmp", xmp)}, false, xmp},
      {"raw xmp profile",
       {ZTXt("Raw profile type xmp", Text(RawProfile("xmp", Text(xmp))))},
       false,
       xmp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case is const, so its chunks are copied before the profile is added. Every case carries
    // iCCP and so shows that the profile is read alongside the other metadata.
    std::vector<Bytes> chunks = c.chunks;
    chunks.push_back(Chunk("iCCP", iccp));
    auto loaded = LoadPng(TinyGray(chunks));
    ASSERT_FALSE(loaded->failed);
    EXPECT_EQ(loaded->params.EXIF_HasEXIFData, c.exif);
    EXPECT_EQ(loaded->params.EXIF_Make, c.exif ? "Canon" : "");
    EXPECT_EQ(loaded->params.XMP_Info, c.xmp);
    EXPECT_EQ(loaded->params.InputICCProfile.Raw, profile);
    EXPECT_TRUE(loaded->params.PNG_Chunks.empty());  // metadata is not listed as text
  }
}

TEST(PngRead, DamagedMetadataChunkIsDroppedAlone) {
  Bytes badCrc = Chunk("tEXt", KeyAndText("Author", "x"));
  // Flips one bit in the last byte of the chunk, which is part of its CRC; length, type and data
  // stay intact.
  badCrc.back() ^= 1;
  // The profile declares 99 bytes but holds the digits of two.
  const Bytes badProfile = Chunk("tEXt", KeyAndText("Raw profile type xmp", "\nxmp\n99\n00ff\n"));
  // The text is method 0 followed by seven letters that are not a zlib stream, so inflating must
  // fail.
  const Bytes badZ = Chunk("zTXt", KeyAndText("Title", std::string("\0garbage", 8)));
  const Bytes good = Chunk("tEXt", KeyAndText("Comment", "kept"));
  auto loaded = LoadPng(
      TinyGray({badCrc, badProfile, badZ, good}, {Chunk("tEXt", KeyAndText("After", "idat"))}));
  ASSERT_FALSE(loaded->failed);
  // Only the good chunk and the one after IDAT remain, in file order; the three damaged ones leave
  // no partial entry.
  EXPECT_EQ(loaded->params.PNG_Chunks, (TIOStringList{"Comment=kept", "After=idat"}));
  EXPECT_EQ(loaded->params.XMP_Info, "");
  EXPECT_EQ(PixelOf(loaded->bitmap, 1, 1), (RGBA{40, 40, 40}));
}

TEST(PngRead, RawProfileDecoding) {
  // Spaces before the length and hex digits of either case are accepted.
  EXPECT_EQ(DecodeRawProfile("\nexif\n   3\n0aFf10\n")->Data, (Bytes{0x0A, 0xFF, 0x10}));
  EXPECT_EQ(DecodeRawProfile("\nxmp\n2\n41\n42\n")->Name, "xmp");
  EXPECT_FALSE(DecodeRawProfile("\nexif\n4\n0aff10\n"));  // fewer digits than declared
  // One byte is declared and two characters are there, so the count fits and only the non-hex
  // letters can cause the refusal.
  EXPECT_FALSE(DecodeRawProfile("\nexif\n1\nzz\n"));
  EXPECT_FALSE(DecodeRawProfile("exif 3 0aff10"));
}

TEST(PngRead, BitmapsInTemporaryFilesDecodeAsInMemory) {
  // Rows of a file-located bitmap are fetched one at a time: interlaced passes must still find
  // the pixels of the earlier passes in them.
  for (const char* name : {"basi6a08.png", "basi3p01.png", "basi0g01.png", "basi0g16.png",
                           "tbbn3p08.png", "basn2c08.png"}) {
    // Both settings are run because native loading chooses other pixel formats, such as sw8p and
    // sw16g, whose rows are stored differently.
    for (bool native : {false, true}) {
      SCOPED_TRACE(std::string(name) + (native ? " native" : ""));
      const Bytes file = Suite(name);
      auto memory = LoadPng(file, native);
      TSWBitmap bitmap;
      // A minimum of one byte makes the bitmap go to a file even at this small size. LoadPng
      // offers no access to the bitmap before the read, hence the direct call below.
      bitmap.SetMinFileSize(1);
      TIOParams params;
      params.NativePixelFormat = native;
      std::atomic<bool> aborting{false};
      TProgressRec progress;
      progress.Aborting = &aborting;
      TSpanStream stream(file);
      PNGReadStream(stream, bitmap, params, false, progress);
      ASSERT_FALSE(aborting.load());
      // Without this check a bitmap that stayed in memory would pass the comparison and prove
      // nothing about file rows.
      ASSERT_EQ(bitmap.Location(), swFile);
      ASSERT_EQ(bitmap.PixelFormat(), memory->bitmap.PixelFormat());
      for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
          ASSERT_EQ(PixelOf(bitmap, x, y), PixelOf(memory->bitmap, x, y)) << x << "," << y;
    }
  }
}

// The opaque file is the counter-check: it must load into the same kind of target, so the abort
// comes from the image's alpha and not from the target alone.
TEST(PngRead, AnAlphaChannelCannotTakeAnImageWithAlpha) {
  for (const char* name : {"basn6a08.png", "basn2c08.png"}) {
    std::unique_ptr<TSWBitmap> target = TSWBitmap::CreateAsAlphaChannel(1, 1, swMemory);
    TIOParams params;
    std::atomic<bool> aborting{false};
    TProgressRec progress;
    progress.Aborting = &aborting;
    const Bytes file = Suite(name);
    TSpanStream stream(file);
    PNGReadStream(stream, *target, params, false, progress);
    EXPECT_EQ(aborting.load(), std::string(name) == "basn6a08.png") << name;
  }
}

// Checks that the params are filled from the chunks ahead of the pixels while the bitmap gets
// none. The file has 4-bit indexes, yet 8 bits per sample are reported, as for the palette files
// in the format table.
TEST(PngRead, ParamsOnlyLeavesTheBitmapEmpty) {
  auto loaded = LoadPng(Suite("basi3p04.png"), false, true);
  ASSERT_FALSE(loaded->failed);
  EXPECT_TRUE(loaded->bitmap.IsEmpty());
  EXPECT_EQ(loaded->params.Width(), 32);
  EXPECT_EQ(loaded->params.OriginalHeight(), 32);
  EXPECT_EQ(loaded->params.BitsPerSample, 8);
  EXPECT_EQ(loaded->params.SamplesPerPixel, 1);
  EXPECT_EQ(loaded->params.ColorMapCount(), 15);
  EXPECT_TRUE(loaded->params.PNG_Interlaced);
}

TEST(PngRead, StreamStandsAfterTheImage) {
  // A PNG inside a larger stream (as icons hold them): the read leaves the stream after IEND.
  Bytes file = Bytes{1, 2, 3};
  const Bytes png = Suite("basn2c08.png");
  file.insert(file.end(), png.begin(), png.end());
  file.insert(file.end(), {9, 9, 9, 9});
  TSpanStream stream(file);
  // The image starts behind three foreign bytes, so code that took position 0 as its start would
  // fail.
  stream.SetPosition(3);
  EXPECT_TRUE(PNGIsSignature(stream));
  // The signature test must put the position back, because the read below starts from where it
  // leaves the stream.
  EXPECT_EQ(stream.Position(), 3);
  TSWBitmap bitmap;
  TIOParams params;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  PNGReadStream(stream, bitmap, params, false, progress);
  EXPECT_FALSE(aborting.load());
  // The read must end right after the image: the four bytes of 9 that follow stay unread.
  EXPECT_EQ(stream.Position(), std::int64_t(3 + png.size()));
  stream.SetPosition(0);
  EXPECT_FALSE(PNGIsSignature(stream));
}

TEST(PngRead, ProgressRisesToHundredAndAbortStops) {
  const Bytes file = Suite("basi2c08.png");
  std::vector<int> seen;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  // Records each reported percentage. Sorted order allows repeats, so the check below demands only
  // that the value never falls.
  progress.OnProgress = [&](TObject*, int per) { seen.push_back(per); };
  TSWBitmap bitmap;
  TIOParams params;
  TSpanStream stream(file);
  PNGReadStream(stream, bitmap, params, false, progress);
  ASSERT_FALSE(aborting.load());
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100);  // 7 passes of 32 rows

  // The new callback sets the flag that the read itself polls, so the abort comes from within a
  // running read.
  progress.OnProgress = [&](TObject*, int per) {
    if (per >= 50) aborting.store(true);
  };
  // The progress record has already been through a complete read, so its last percentage is reset
  // before it is used again.
  progress.LastPer = -1;
  // A second stream is needed because the first one now stands after the image.
  TSpanStream again(file);
  PNGReadStream(again, bitmap, params, false, progress);
  EXPECT_TRUE(aborting.load());
}

}  // namespace
}  // namespace sw::pngtest
