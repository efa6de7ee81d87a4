// The icon and cursor codec: icons of Pillow, ImageMagick and netpbm decoded as Pillow decodes
// them, the choice of an image, cursors and their hot spots, the corners of the directory and
// the bitmaps, hostile directories and data, and icons we write read back by Pillow and netpbm.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/ico/ico_codec.h"
#include "tests/codecs/pnm/pnm_test_util.h"

namespace sw::codectest {
namespace {

// The script that Pillow() runs. For each file and index it is given, it must leave a file named
// path.index.rgba in the layout that ReadRGBAFile reads.
const std::string kPillowIcon = std::string(SW_SOURCE_DIR) + "/tests/codecs/ico/pillow_icon.py";

// Four bytes per pixel, rows from the top and without padding, so pixel (x, y) starts at (y *
// width + x) * 4. The default 0 x 0 image stands for a file that could not be read.
struct TRGBAImage {
  int width = 0;
  int height = 0;
  Bytes rgba;
};

// Goes through Pixels and Alpha rather than the stored bytes, so bilevel, palette, gray and colour
// bitmaps all end in one form that CompareShown can compare. The red, green, blue order comes from
// naming the members here, not from the order in which TRGB holds them.
TRGBAImage ToRGBA(const TSWBitmap& bitmap) {
  TRGBAImage image{bitmap.Width(), bitmap.Height(), {}};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const TRGB c = bitmap.Pixels(x, y);
      image.rgba.insert(image.rgba.end(), {c.r, c.g, c.b, bitmap.Alpha(x, y)});
    }
  }
  return image;
}

// The dump starts with the width and the height as 32-bit little-endian numbers, followed by the
// pixels. A file too short for those 8 bytes gives an empty image, which CompareShown then reports
// as a difference in size against a real picture.
TRGBAImage ReadRGBAFile(const std::string& path) {
  const Bytes b = ReadBytes(path);
  TRGBAImage image;
  if (b.size() < 8) return image;
  image.width = b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24;
  image.height = b[4] | b[5] << 8 | b[6] << 16 | b[7] << 24;
  // The number of bytes is not checked against width and height here; CompareShown compares the
  // lengths of the pixel data.
  image.rgba.assign(b.begin() + 8, b.end());
  return image;
}

// "same" when the alpha values agree everywhere and the colours wherever a pixel shows
// (a transparent pixel's colour is the reader's choice); else the first difference.
// withAlpha false compares the colours of the pixels that b shows, whatever a's alpha.
std::string CompareShown(const TRGBAImage& a, const TRGBAImage& b, bool withAlpha = true) {
  // The lengths must agree as well, since the loop below indexes both images by the length of a. A
  // dump that lost pixels can therefore read "size 16x16 against 16x16": the data differ, not the
  // dimensions. Two empty images count as the same.
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) {
    return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " against " +
           std::to_string(b.width) + "x" + std::to_string(b.height);
  }
  for (std::size_t p = 0; p < a.rgba.size(); p += 4) {
    // p counts bytes, so p / 4 is the pixel's number. In an image 16 wide, p = 136 is pixel 34,
    // which is (2, 2).
    const std::string at =
        "pixel (" + std::to_string(p / 4 % a.width) + ", " + std::to_string(p / 4 / a.width) + ")";
    if (withAlpha && a.rgba[p + 3] != b.rgba[p + 3]) {
      return at + " alpha " + std::to_string(a.rgba[p + 3]) + " against " +
             std::to_string(b.rgba[p + 3]);
    }
    // The alpha of b decides which colours count, so with withAlpha false the order of the
    // arguments matters: the image with the trusted transparency goes second.
    if (b.rgba[p + 3] == 0) continue;
    for (int c = 0; c < 3; ++c) {
      if (a.rgba[p + c] != b.rgba[p + c]) {
        return at + " channel " + std::to_string(c) + ": " + std::to_string(a.rgba[p + c]) +
               " against " + std::to_string(b.rgba[p + c]);
      }
    }
  }
  return "same";
}

// --- icons built in the test ---------------------------------------------------------------

void Put16(Bytes& b, std::uint32_t v) {
  // Low byte first, as icons and bitmaps store their numbers. Bits above the 16th are dropped.
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// Describes one icon bitmap for MakeDib. The tests fill it with designated initializers, which
// must follow the order of declaration, so moving a field breaks them. Width, height and bits
// decide how much data is laid out, while headerBits, headerSize and compression can make the
// header claim something else.
struct Dib {
  int width = 4;
  int height = 4;
  int bits = 8;
  int headerBits = -1;  // -1: bits
  int headerSize = 40;
  std::uint32_t compression = 0;
  std::vector<std::array<std::uint8_t, 3>> palette = {};  // B, G, R; default gray ramp
  // The raw pixel, with y counted from the top: a palette index up to 8 bits, and above that the
  // bytes from low to high. At 24 bits 0x102030 is blue 0x30, green 0x20, red 0x10; at 32 bits the
  // top byte is the alpha.
  std::function<std::uint32_t(int, int)> value = [](int x, int y) { return (x + y) & 1; };
  std::function<bool(int, int)> transparent = [](int, int) { return false; };
  bool mask = true;
};

// Lays out header, palette, colour rows and AND mask in the order an icon holds them. Tests patch
// the result by offset: width at 4, height at 8 and bit count at 14, with the palette starting at
// headerSize.
Bytes MakeDib(const Dib& d) {
  Bytes out;
  Put32(out, static_cast<std::uint32_t>(d.headerSize));
  Put32(out, static_cast<std::uint32_t>(d.width));
  // An icon's header counts the rows of the picture and of the mask together. The height is
  // doubled even when mask is false, so that such a bitmap promises a mask it does not hold.
  Put32(out, static_cast<std::uint32_t>(d.height * 2));
  Put16(out, 1);
  Put16(out, static_cast<std::uint32_t>(d.headerBits < 0 ? d.bits : d.headerBits));
  Put32(out, d.compression);
  // Image size, two resolutions, colours used and important colours. Zero colours used means a
  // full palette, which is why the loop below writes 1 << bits entries however few the test gives.
  // These five fields complete the 40-byte header, so the resize changes nothing unless headerSize
  // differs from 40.
  for (int i = 0; i < 5; ++i) Put32(out, 0);
  out.resize(static_cast<std::size_t>(d.headerSize), 0);
  if (d.bits <= 8) {
    for (int i = 0; i < (1 << d.bits); ++i) {
      if (static_cast<std::size_t>(i) < d.palette.size()) {
        for (std::uint8_t v : d.palette[static_cast<std::size_t>(i)]) out.push_back(v);
      } else {
        // Spreads the ramp over 0 to 255: at 4 bits the step is 17, so entry 15 is white; at 1 bit
        // the entries are black and white.
        const auto g = static_cast<std::uint8_t>(i * 255 / ((1 << d.bits) - 1));
        out.insert(out.end(), {g, g, g});
      }
      out.push_back(0);
    }
  }
  // Rows are padded to a multiple of 4 bytes. 6 pixels of 24 bits are 144 bits, (144 + 31) / 32 =
  // 5 words, so 20 bytes hold 18 bytes of pixels.
  const int stride = (d.width * d.bits + 31) / 32 * 4;
  // Bitmaps store the bottom row first, so data cut off at the end of the file costs the top rows
  // of the picture.
  for (int y = d.height - 1; y >= 0; --y) {
    Bytes row(static_cast<std::size_t>(stride), 0);
    for (int x = 0; x < d.width; ++x) {
      const std::uint32_t v = d.value(x, y);
      // Below 8 bits the leftmost pixel sits in the highest bits of its byte: at 1 bit x = 0 is
      // bit 7, at 4 bits an even x is the upper half.
      if (d.bits == 1)
        row[x / 8] |= std::uint8_t((v & 1) << (7 - x % 8));
      else if (d.bits == 4)
        row[x / 2] |= std::uint8_t((v & 15) << (x % 2 ? 0 : 4));
      else
        for (int i = 0; i < d.bits / 8; ++i) row[x * (d.bits / 8) + i] = std::uint8_t(v >> (8 * i));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  if (!d.mask) return out;
  // The mask has one bit per pixel whatever the depth of the picture, with its own padding to 4
  // bytes: 16 pixels take 4 bytes, 2 of them padding. A set bit means transparent.
  const int andStride = (d.width + 31) / 32 * 4;
  for (int y = d.height - 1; y >= 0; --y) {
    Bytes row(static_cast<std::size_t>(andStride), 0);
    for (int x = 0; x < d.width; ++x)
      if (d.transparent(x, y)) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// One directory entry and its data. A negative field is derived from the data; any other value is
// written as given, so a test can make the directory disagree with the image. Tests fill the
// fields by position, so their order matters. The derived height reads data[8], so shorter data
// needs an explicit heightByte.
struct Entry {
  Bytes data;
  int widthByte = -1;  // -1: from the DIB
  int heightByte = -1;
  int bitCount = -1;
  std::int64_t offset = -1;  // -1: packed after the previous image
  std::int64_t size = -1;
};

// Writes the 6-byte header, one 16-byte entry per image, then the data in the same order. Type 1
// is an icon, 2 a cursor. The lengths and places written to the entries may be false, but the data
// that follow are laid out whole.
Bytes MakeIcon(std::vector<Entry> entries, int type = 1) {
  Bytes out;
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(type));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  // The first image follows the directory: with two entries it starts at 6 + 2 * 16 = 38.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
  for (const Entry& e : entries) {
    // Takes the low byte of the number in the DIB header, so 256 becomes 0, which is how the
    // directory lists it.
    const auto dimension = [&](int byte, int at) {
      if (byte >= 0) return std::uint8_t(byte);
      return e.data.size() >= 12 ? std::uint8_t(e.data[at]) : std::uint8_t(0);
    };
    out.push_back(dimension(e.widthByte, 4));
    // The DIB's height counts the mask; a test gives heights it cares about itself.
    out.push_back(e.heightByte >= 0 ? std::uint8_t(e.heightByte) : std::uint8_t(e.data[8] / 2));
    out.push_back(0);
    out.push_back(0);
    Put16(out, 1);
    Put16(out, static_cast<std::uint32_t>(e.bitCount >= 0      ? e.bitCount
                                          : e.data.size() > 14 ? e.data[14]
                                                               : 0));
    Put32(out, static_cast<std::uint32_t>(e.size >= 0 ? e.size
                                                      : static_cast<std::int64_t>(e.data.size())));
    Put32(out, static_cast<std::uint32_t>(e.offset >= 0 ? e.offset : offset));
    // Advances by the real length of the data, whatever offset and size the entry claims, so a
    // false entry does not disturb the offsets of those after it.
    offset += static_cast<std::uint32_t>(e.data.size());
  }
  for (const Entry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

// A negative index selects nothing and so leaves the choice of the image to the codec.
TLoad LoadIcon(const Bytes& bytes, int index = -1, TIOFileType type = ioUnknown) {
  return LoadBytes(bytes, type, [index](TIOParams& p) {
    if (index >= 0) p.SelectImage(index);
  });
}

// Each test gets its own temporary directory, and the codecs are registered once for the whole
// suite. Fixtures are copied into that directory because Pillow's dumps are read from beside the
// input file.
class ICOCodec : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterCodecs(); }

  std::string Fixture(const std::string& name) {
    const std::string path = dir.File(name);
    // A test may ask for the same fixture more than once, and copy_file throws when the target
    // exists.
    if (!std::filesystem::exists(path))
      std::filesystem::copy_file(FixtureDir("ico") + "/" + name, path);
    return path;
  }
  // Pillow's reading of each (file, index) pair; index "default" is the image Pillow shows.
  std::vector<TRGBAImage> Pillow(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string args;
    // All pairs go into one command, so Python starts once per call. Single quotes protect the
    // paths from the shell, so a path must not contain one itself.
    for (const auto& [path, index] : items) args += " '" + path + "' " + index;
    RunShell("/usr/bin/python3 " + kPillowIcon + args);
    std::vector<TRGBAImage> images;
    for (const auto& [path, index] : items)
      images.push_back(ReadRGBAFile(path + "." + index + ".rgba"));
    return images;
  }

  test::TTempDir dir;
};

// Pillow decodes the whole table in one call first, so expected[i], items[i] and cases[i] belong
// together throughout. Besides the pixels, the test checks what the parameters report about the
// image loaded.
TEST_F(ICOCodec, DecodesEveryImageOfOtherWritersAsPillowDoes) {
  struct Case {
    const char* file;
    int index;
    int size;
    int bits;  // BitsPerSample x SamplesPerPixel
    bool png;
  };
  const Case cases[] = {
      {"pillow_png.ico", 0, 16, 32, true},   {"pillow_png.ico", 1, 32, 32, true},
      {"pillow_png.ico", 2, 48, 32, true},   {"pillow_png.ico", 3, 256, 32, true},
      {"pillow_bmp.ico", 0, 16, 32, false},  {"pillow_bmp.ico", 1, 32, 32, false},
      {"pillow_bmp.ico", 2, 48, 32, false},  {"imagemagick.ico", 0, 256, 32, true},
      {"imagemagick.ico", 1, 48, 32, false}, {"imagemagick.ico", 2, 32, 32, false},
      {"imagemagick.ico", 3, 16, 32, false}, {"netpbm.ico", 0, 32, 1, false},
      {"netpbm.ico", 1, 16, 4, false},       {"netpbm.ico", 2, 24, 8, false},
      {"big_mono.ico", 0, 256, 1, false},
  };
  std::vector<std::pair<std::string, std::string>> items;
  for (const Case& c : cases) items.emplace_back(Fixture(c.file), std::to_string(c.index));
  const std::vector<TRGBAImage> expected = Pillow(items);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.file) + "::" + std::to_string(c.index));
    TImageIO io;
    // The "::index" suffix on the file name selects one image of the file, counted from 0.
    ASSERT_TRUE(io.LoadFromFile(items[i].first + "::" + items[i].second, ioUnknown))
        << io.LastError().Message;
    const TIOParams& p = io.Params();
    EXPECT_EQ(p.FileType, ioICO);
    EXPECT_EQ(p.Width(), c.size);
    EXPECT_EQ(p.BitsPerSample * p.SamplesPerPixel, c.bits);
    EXPECT_EQ(p.ICO_Format, c.png ? swifPNG : swifICO);
    // ICO_Sizes and ICO_BitCount are indexed by the image's place in the directory, so the loaded
    // image is looked up at its own index and not at 0.
    EXPECT_EQ(p.ICO_Sizes[static_cast<std::size_t>(c.index)], (TSize{c.size, c.size}));
    EXPECT_EQ(p.ICO_BitCount[static_cast<std::size_t>(c.index)], c.bits);
    EXPECT_EQ(CompareShown(ToRGBA(*io.SWBitmap()), expected[i]), "same");
  }
}

TEST_F(ICOCodec, ShowsTheLargestDeepestImageUnlessOneIsAskedFor) {
  std::vector<std::pair<std::string, std::string>> items;
  for (const char* f : {"pillow_png.ico", "pillow_bmp.ico", "imagemagick.ico", "netpbm.ico"})
    items.emplace_back(Fixture(f), "default");
  const std::vector<TRGBAImage> expected = Pillow(items);
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].first);
    TImageIO io;
    ASSERT_TRUE(io.LoadFromFile(items[i].first, ioUnknown)) << io.LastError().Message;
    EXPECT_EQ(CompareShown(ToRGBA(*io.SWBitmap()), expected[i]), "same");
  }
  // Pillow's first image is 16 x 16 and its largest 256 x 256, listed last.
  TImageIO io;
  ASSERT_TRUE(io.LoadFromFile(items[0].first, ioUnknown));
  EXPECT_EQ(io.SWBitmap()->Width(), 256);
  EXPECT_EQ(io.Params().ImageCount(), 4);
  ASSERT_TRUE(io.LoadFromFile(items[0].first + "::0", ioUnknown));
  EXPECT_EQ(io.SWBitmap()->Width(), 16);

  // Equal sizes: the deeper image.
  Dib four{.width = 8, .height = 8, .bits = 4};
  Dib eight{.width = 8, .height = 8, .bits = 8};
  // The 8-bit image stands between two 4-bit ones of the same size, so neither taking the first
  // nor taking the last would pass.
  const TLoad load = LoadIcon(MakeIcon({{MakeDib(four)}, {MakeDib(eight)}, {MakeDib(four)}}));
  ASSERT_TRUE(load.ok) << load.error.Message;
  EXPECT_EQ(load.Params().BitsPerSample, 8);
}

TEST_F(ICOCodec, ReadsCursorsWithTheirHotSpots) {
  const std::string cursor = Fixture("hotspot.cur");
  const std::string icon = Fixture("netpbm.ico");
  // The cursor's three images are those of netpbm.ico, so the icon supplies the reference with its
  // transparency. Pillow's reading of the cursor itself is used just for the extra check of image
  // 0 below.
  const std::vector<TRGBAImage> expected =
      Pillow({{icon, "0"}, {icon, "1"}, {icon, "2"}, {cursor, "default"}});
  // The images are 32, 16 and 24 pixels wide and high, so the second and third hot spots lie in
  // the top right and bottom left corners. As x and y differ in each pair, swapping them would
  // fail.
  const int hotSpots[][2] = {{5, 7}, {15, 0}, {0, 23}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TImageIO io;
    ASSERT_TRUE(io.LoadFromFile(cursor + "::" + std::to_string(i), ioUnknown))
        << io.LastError().Message;
    EXPECT_EQ(io.Params().FileType, ioCUR);
    EXPECT_EQ(io.Params().CUR_XHotSpot, hotSpots[i][0]);
    EXPECT_EQ(io.Params().CUR_YHotSpot, hotSpots[i][1]);
    const TRGBAImage ours = ToRGBA(*io.SWBitmap());
    EXPECT_EQ(CompareShown(ours, expected[static_cast<std::size_t>(i)]), "same");
    // Pillow's cursor reader shows the first, largest image without its mask.
    if (i == 0) {
      // The arguments are the other way round than above: ours comes second, so our alpha picks
      // the pixels whose colours are compared.
      EXPECT_EQ(CompareShown(expected[3], ours, false), "same");
    }
  }
  // A cursor named .ico is still read with its hot spot, and the other way round.
  const std::string renamed = dir.File("cursor.ico");
  std::filesystem::copy_file(cursor, renamed);
  TImageIO io;
  ASSERT_TRUE(io.LoadFromFileICO(renamed));
  EXPECT_EQ(io.Params().CUR_XHotSpot, 5);
}

TEST_F(ICOCodec, TakesTheBitmapHeaderOverTheDirectoryAndReads256AsZero) {
  // The directory lists 48 x 48, the bitmap is 24 x 24: the bitmap's size is the picture's.
  Bytes patched = ReadBytes(Fixture("netpbm.ico"));
  // Entries are 16 bytes long after the 6-byte header, so this is the width byte of image 2, and
  // the next one is its height.
  patched[6 + 2 * 16] = 48;
  patched[6 + 2 * 16 + 1] = 48;
  const TLoad wrong = LoadIcon(patched, 2);
  ASSERT_TRUE(wrong.ok) << wrong.error.Message;
  EXPECT_EQ(wrong.Bitmap().Width(), 24);
  // ICO_Sizes keeps what the directory lists, even where the bitmap that was loaded has another
  // size.
  EXPECT_EQ(wrong.Params().ICO_Sizes[2], (TSize{48, 48}));
  const TLoad right = LoadIcon(ReadBytes(Fixture("netpbm.ico")), 2);
  EXPECT_EQ(CompareShown(ToRGBA(wrong.Bitmap()), ToRGBA(right.Bitmap())), "same");

  // A header height that is not doubled but matches the directory holds the picture alone.
  Dib plain{.width = 6, .height = 3, .bits = 24, .value = [](int x, int y) {
              return 0x102030u * (x + y);
            }};
  Bytes dib = MakeDib(plain);
  // MakeDib wrote 6, the doubled height. The low byte becomes 3, and the entry must then give its
  // height itself, since the derived value would be 3 / 2 = 1 and would not match.
  dib[8] = 3;
  const TLoad undoubled = LoadIcon(MakeIcon({{dib, 6, 3}}));
  ASSERT_TRUE(undoubled.ok) << undoubled.error.Message;
  EXPECT_EQ(undoubled.Bitmap().Height(), 3);
  // x + y is 3, and 3 * 0x102030 = 0x306090 carries nothing from one byte into the next. TRGB is
  // written blue first, so the low byte 0x90 comes first.
  EXPECT_EQ(undoubled.Bitmap().Pixels(2, 1), (TRGB{0x30 * 3, 0x20 * 3, 0x10 * 3}));

  const TLoad big = LoadIcon(ReadBytes(Fixture("big_mono.ico")));
  ASSERT_TRUE(big.ok) << big.error.Message;
  EXPECT_EQ(big.Params().ICO_Sizes[0], (TSize{256, 256}));
  EXPECT_EQ(big.Bitmap().PixelFormat(), sw1g);
}

// Each block builds a small icon whose mask and pixel values disagree in some place, then reads
// pixels on both sides of that line to show which of the two wins. The mask of corner covers the 2
// x 2 pixels at the top left.
TEST_F(ICOCodec, AppliesTheMaskRulesOfEachDepth) {
  const auto corner = [](int x, int y) { return x < 2 && y < 2; };
  // 32 bits with every alpha 0: the AND mask holds the transparency.
  Dib zeroAlpha{.width = 4,
                .height = 4,
                .bits = 32,
                .value = [](int x, int) { return 0x00405060u + std::uint32_t(x); },
                .transparent = corner};
  const TLoad a = LoadIcon(MakeIcon({{MakeDib(zeroAlpha)}}));
  ASSERT_TRUE(a.ok) << a.error.Message;
  EXPECT_EQ(a.Bitmap().Alpha(0, 0), 0);
  EXPECT_EQ(a.Bitmap().Alpha(3, 3), 255);
  EXPECT_EQ(a.Bitmap().Pixels(3, 3), (TRGB{0x63, 0x50, 0x40}));

  // 32 bits with alpha: the alpha, whatever the AND mask says.
  Dib withAlpha = zeroAlpha;
  // The alpha is x * 60 + y, at most 183, so it fits the top byte. The mask still covers the
  // corner, yet (1, 1) must keep its alpha of 61.
  withAlpha.value = [](int x, int y) { return std::uint32_t(x * 60 + y) << 24 | 0x405060u; };
  const TLoad b = LoadIcon(MakeIcon({{MakeDib(withAlpha)}}));
  ASSERT_TRUE(b.ok) << b.error.Message;
  EXPECT_EQ(b.Bitmap().Alpha(0, 0), 0);
  EXPECT_EQ(b.Bitmap().Alpha(1, 1), 61);
  EXPECT_EQ(b.Bitmap().Alpha(3, 2), 182);

  // 1 bit: a transparent pixel whose XOR bit is 1 inverts the screen, so it shows black on the
  // white background; one whose bit is 0 shows the background.
  Dib mono{.width = 4,
           .height = 2,
           .bits = 1,
           .palette = {{0, 0, 0}, {255, 255, 255}},
           .value = [](int x, int) { return std::uint32_t(x & 1); },
           .transparent = [](int x, int y) { return y == 0 && x < 2; }};
  // In the top row pixels 0 and 1 are masked with bits 0 and 1, which gives white and black. (1,
  // 1) has the same bit as (1, 0) but is not masked, so it shows its palette colour, white.
  const TLoad c = LoadIcon(MakeIcon({{MakeDib(mono)}}));
  ASSERT_TRUE(c.ok) << c.error.Message;
  ASSERT_EQ(c.Bitmap().PixelFormat(), sw1g);
  EXPECT_EQ(c.Bitmap().Pixels(0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(c.Bitmap().Pixels(1, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(c.Bitmap().Pixels(1, 1), (TRGB{255, 255, 255}));
  EXPECT_EQ(c.Bitmap().Alpha(1, 0), 0);
  EXPECT_EQ(c.Bitmap().Alpha(2, 0), 255);

  // 4 bits: transparent pixels take ICO_Background; opaque ones their palette colour.
  Dib colour{.width = 4,
             .height = 2,
             .bits = 4,
             .palette = {{10, 20, 30}, {40, 50, 60}},
             .value = [](int x, int) { return std::uint32_t(x & 1); },
             .transparent = corner};
  const TLoad d = LoadBytes(MakeIcon({{MakeDib(colour)}}), ioUnknown, [](TIOParams& p) {
    p.ICO_Background = TRGB{1, 2, 3};
  });
  ASSERT_TRUE(d.ok) << d.error.Message;
  EXPECT_EQ(d.Bitmap().Pixels(0, 0), (TRGB{1, 2, 3}));
  EXPECT_EQ(d.Bitmap().Pixels(3, 1), (TRGB{40, 50, 60}));
  EXPECT_EQ(d.Bitmap().Pixels(2, 1), (TRGB{10, 20, 30}));
  // The test gives two colours, but MakeDib fills the palette up to the 16 that 4 bits can
  // address, and all of them are reported.
  EXPECT_EQ(d.Params().ColorMapCount(), 16);

  // Native: the indices and palette of a palette picture.
  const TLoad e = LoadBytes(MakeIcon({{MakeDib(colour)}}), ioUnknown,
                            [](TIOParams& p) { p.NativePixelFormat = true; });
  ASSERT_TRUE(e.ok) << e.error.Message;
  ASSERT_EQ(e.Bitmap().PixelFormat(), sw8p);
  // The stored index is x & 1, so 1 at x = 3. The mask still reaches the alpha of an indexed
  // bitmap, as the next check shows.
  EXPECT_EQ(e.Bitmap().Pixels_ie8(3, 1), 1);
  EXPECT_EQ(e.Bitmap().Alpha(0, 0), 0);
}

TEST_F(ICOCodec, RefusesHostileFilesWithTheReason) {
  const Dib small{.width = 16, .height = 16, .bits = 8};
  const Bytes good = MakeDib(small);
  // The count at bytes 4 and 5 becomes 65535, so the directory alone would need 6 + 65535 * 16 =
  // 1048566 bytes, while the file is cut to 200.
  Bytes manyEntries = MakeIcon({{good}});
  manyEntries[4] = 0xFF;
  manyEntries[5] = 0xFF;
  manyEntries.resize(200);
  // A correct PNG signature and a chunk length of 13, but the chunk is not the IHDR that must come
  // first. The data are thus taken for a PNG and must fail in the PNG reader, whose message gets
  // the prefix naming the image.
  Bytes notPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'J', 'U', 'N', 'K'};
  notPng.resize(64, 7);
  // Only the header size changes, to 12; the rest remains that of a 40-byte header.
  Bytes coreHeader = good;
  coreHeader[0] = 12;
  // The mask is the last thing in the file and stored bottom row first, so the 5 rows left are the
  // lowest ones and the picture's own rows are untouched.
  Bytes maskShort = MakeIcon({{good}});
  maskShort.resize(maskShort.size() - std::size_t{4} * 11);  // 11 of the 16 rows of 4 bytes
  Bytes rowsShort = MakeIcon({{good}});
  // Header, entry, bitmap header and 256 palette entries, then 5 whole rows of 16 bytes and 3
  // bytes of the sixth. A partial row does not count, hence "5 of 16 rows".
  rowsShort.resize(6 + 16 + 40 + 1024 + 16 * 5 + 3);
  // Bytes 4 and 5 make the width 0x3E80 = 16000, bytes 8 and 9 the height 0x7D00 = 32000, which is
  // 16000 when halved. The data remain those of a 2 x 2 picture, so the size must be checked
  // against the file.
  Bytes huge = MakeDib(Dib{.width = 2, .height = 2, .bits = 32});
  huge[4] = 0x80;  // 16000 x 16000
  huge[5] = 0x3E;
  huge[8] = 0x00;
  huge[9] = 0x7D;

  struct Case {
    const char* name;
    Bytes bytes;
    int index;
    TSWIOStatus status;
    const char* message;
  };
  // The values after the data are width, height, bit count, offset and size. In the overlapping
  // case image 0 starts at 38 and image 1 claims 1000 bytes from 40, so both claim the bytes from
  // there on. Offset 10 in a file of one image lies within its 22 bytes of header and directory.
  const std::vector<Case> cases = {
      {"65535 entries in a small file", manyEntries, -1, iosInvalid,
       "directory of 65535 images runs past the end of the 200-byte file"},
      {"data past the end", MakeIcon({{good, -1, -1, -1, 5000}}), -1, iosInvalid,
       "lie past the end"},
      {"data inside the directory", MakeIcon({{good, -1, -1, -1, 10}}), -1, iosInvalid,
       "begin inside the directory"},
      {"overlapping images", MakeIcon({{good}, {good, -1, -1, -1, 40, 1000}}), 0, iosInvalid,
       "data of image 0 and image 1 overlap"},
      {"a PNG that is not one", MakeIcon({{notPng, 16, 16, 32}}), -1, iosInvalid,
       "image 0 (PNG): "},
      {"neither PNG nor bitmap", MakeIcon({{coreHeader}}), -1, iosInvalid,
       "neither a PNG nor a bitmap (header size 12)"},
      {"mask cut short", maskShort, -1, iosTruncated,
       "transparency mask of image 0 is cut short: 5 of 16 rows"},
      {"rows cut short", rowsShort, -1, iosTruncated, "cut short: 5 of 16 rows"},
      {"huge picture in a small file", MakeIcon({{huge, 0, 0}}), -1, iosTruncated,
       "declares 16000 x 16000 pixels, but the file holds"},
      {"no such image", MakeIcon({{good}}), 5, iosInvalid, "no image 5 in a file of 1"},
      {"16 bits", MakeIcon({{MakeDib(Dib{.bits = 16})}}), -1, iosUnsupported, "16 bits per pixel"},
      {"compressed", MakeIcon({{MakeDib(Dib{.compression = 1})}}), -1, iosUnsupported,
       "compression 1"},
      {"no bit count", MakeIcon({{MakeDib(Dib{.headerBits = 0}), -1, -1, 0}}), -1, iosInvalid,
       "gives no bit count"},
      {"empty directory", Bytes{0, 0, 1, 0, 0, 0}, -1, iosInvalid, "lists no images"},
  };
  // Each message is looked for as a part of the whole text, so wording around it may change, but
  // the numbers and reasons listed must stay.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TLoad load = LoadIcon(c.bytes, c.index, ioICO);
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.error.Status, c.status) << load.error.Message;
    EXPECT_NE(load.error.Message.find(c.message), std::string::npos) << load.error.Message;
  }

  // A mask cut short leaves the picture whole and marks the rows it has.
  const TLoad partial = LoadIcon(maskShort);
  // The load fails with iosTruncated, as the table above checks, and still hands over a bitmap.
  // Row 3 is one whose mask row is missing, so comparing a pixel there shows that the picture does
  // not depend on the mask being present.
  EXPECT_TRUE(partial.incomplete);
  const TLoad whole = LoadIcon(MakeIcon({{good}}));
  EXPECT_EQ(partial.Bitmap().Pixels(3, 3), whole.Bitmap().Pixels(3, 3));
}

// A 32 x 32 picture with opaque, half transparent and clear parts.
TSWBitmap Picture() {
  // Every pixel has its own colour, 1024 in all, so a palette cannot hold them. The left 4 columns
  // are clear from top to bottom, then the upper 8 rows are half transparent, and the rest is
  // opaque.
  TSWBitmap b(32, 32, sw24RGB);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      b.SetPixels(x, y, TRGB{std::uint8_t(x * 8), std::uint8_t(y * 8), std::uint8_t((x ^ y) * 8)});
      b.SetAlpha(x, y, x < 4 ? 0 : y < 8 ? 128 : 255);
    }
  }
  return b;
}

// A PAM image of netpbm as RGBA; empty when the file is not one of 4 channels of 8 bits.
TRGBAImage ReadPamRGBA(const std::string& path) {
  const Bytes b = ReadBytes(path);
  const std::string text(b.begin(), b.end());
  const std::size_t end = text.find("ENDHDR\n");
  // Returning an empty image instead of failing leaves the report to CompareShown, which shows the
  // wrong size.
  if (text.rfind("P7\n", 0) != 0 || end == std::string::npos) return {};
  std::istringstream header(text.substr(3, end - 3));
  TRGBAImage image;
  int depth = 0;
  int maxval = 0;
  // Reads the header word by word. Keys that are not needed, such as TUPLTYPE, and their values
  // match nothing and are passed over.
  for (std::string key; header >> key;) {
    if (key == "WIDTH") header >> image.width;
    if (key == "HEIGHT") header >> image.height;
    if (key == "DEPTH") header >> depth;
    if (key == "MAXVAL") header >> maxval;
  }
  const std::size_t size = static_cast<std::size_t>(image.width) * image.height * 4;
  // The pixels begin 7 bytes past end, the length of "ENDHDR\n". The size check keeps the copy
  // below inside the file.
  if (depth != 4 || maxval != 255 || b.size() < end + 7 + size) return {};
  image.rgba.assign(b.begin() + static_cast<std::ptrdiff_t>(end + 7),
                    b.begin() + static_cast<std::ptrdiff_t>(end + 7 + size));
  return image;
}

TEST_F(ICOCodec, WritesIconsThatPillowAndNetpbmReadBack) {
  const TSWBitmap picture = Picture();
  TImageIO io;
  io.SWBitmap()->Assign(picture);
  // Slots 0 to 4 store the same picture at each depth, and slot 5 adds a second size. Sizes and
  // bit counts are parallel arrays: the same index in both describes one image.
  const int depths[] = {32, 24, 8, 4, 1};
  for (int i = 0; i < 5; ++i) {
    io.Params().ICO_Sizes[static_cast<std::size_t>(i)] = TSize{32, 32};
    io.Params().ICO_BitCount[static_cast<std::size_t>(i)] = depths[i];
  }
  io.Params().ICO_Sizes[5] = TSize{16, 16};
  io.Params().ICO_BitCount[5] = 8;
  const std::string path = dir.File("written.ico");
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting()) << io.LastError().Message;

  const Bytes file = ReadBytes(path);
  // Past the header and six entries of 16 bytes, so the loop below can read every entry without
  // leaving the file.
  ASSERT_GT(file.size(), 6u + 6 * 16);
  EXPECT_EQ(file[4], 6);
  // Colour count, planes and bit count of each entry: direct colour lists its depth, palette
  // pictures their colour count.
  const int listed[][3] = {{0, 1, 32}, {0, 1, 24}, {255, 0, 0}, {16, 0, 0}, {2, 0, 0}, {255, 0, 0}};
  for (int i = 0; i < 6; ++i) {
    // Within an entry, byte 2 is the colour count, bytes 4 and 5 the planes, 6 and 7 the bit
    // count. The 256 colours of an 8-bit image do not fit a byte and are listed as 255.
    const std::uint8_t* e = file.data() + 6 + std::ptrdiff_t{16} * i;
    EXPECT_EQ(e[2], listed[i][0]) << i;
    EXPECT_EQ(e[4] | e[5] << 8, listed[i][1]) << i;
    EXPECT_EQ(e[6] | e[7] << 8, listed[i][2]) << i;
  }

  std::vector<std::pair<std::string, std::string>> items;
  for (int i = 0; i < 6; ++i) items.emplace_back(path, std::to_string(i));
  const std::vector<TRGBAImage> pillow = Pillow(items);
  // What the picture looks like when a mask alone carries the transparency: the half transparent
  // pixels become clear, so their colours no longer count.
  TSWBitmap opaqueOrClear(picture);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) opaqueOrClear.SetAlpha(x, y, picture.Alpha(x, y) == 255 ? 255 : 0);
  // 32 bits keep everything; 24 bits every colour and an AND mask of the pixels not opaque.
  EXPECT_EQ(CompareShown(pillow[0], ToRGBA(picture)), "same");
  EXPECT_EQ(CompareShown(pillow[1], ToRGBA(opaqueOrClear)), "same");
  // The palette images cannot keep all the colours of the picture, so here Pillow's reading of the
  // written file is the reference, not the source.
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    TImageIO back;
    ASSERT_TRUE(back.LoadFromFile(path + "::" + std::to_string(i), ioUnknown))
        << back.LastError().Message;
    EXPECT_EQ(CompareShown(ToRGBA(*back.SWBitmap()), pillow[static_cast<std::size_t>(i)]), "same");
  }
  // Without netpbm the test ends here, so checks that do not need the tool must come before this
  // line.
  if (!HasTool("winicontopam")) return;
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const std::string pam = dir.File("written" + std::to_string(i) + ".pam");
    // Its notes on stderr must not end up in the image.
    RunShell("(winicontopam -image=" + std::to_string(i) + " '" + path + "' 2>/dev/null) > '" +
             pam + "'");
    EXPECT_EQ(CompareShown(ReadPamRGBA(pam), pillow[static_cast<std::size_t>(i)]), "same");
  }
}

TEST_F(ICOCodec, WritesOneImageWhenNoSizeIsListedAndPNGWhenAsked) {
  // No size listed: one 32-bit image at the picture's size, fitted into 256 x 256.
  TImageIO io;
  io.SWBitmap()->Assign(Picture());
  io.SWBitmap()->Resample(512, 256, rfNone);
  const std::string fitted = dir.File("fitted.ico");
  io.SaveToFile(fitted);
  ASSERT_FALSE(io.Aborting()) << io.LastError().Message;
  TImageIO back;
  ASSERT_TRUE(back.LoadFromFile(fitted, ioUnknown)) << back.LastError().Message;
  EXPECT_EQ(back.Params().ImageCount(), 1);
  EXPECT_EQ(back.SWBitmap()->Width(), 256);
  // 512 x 256 is halved to fit 256, and the height is halved with it, which keeps the proportions.
  EXPECT_EQ(back.SWBitmap()->Height(), 128);
  EXPECT_EQ(back.Params().BitsPerSample * back.Params().SamplesPerPixel, 32);

  // PNG storage, 256 listed as 0.
  TImageIO png;
  png.SWBitmap()->Assign(Picture());
  png.Params().ICO_Format = swifPNG;
  png.Params().ICO_Sizes[0] = TSize{256, 256};
  png.Params().ICO_BitCount[0] = 32;
  png.Params().ICO_Sizes[1] = TSize{32, 32};
  png.Params().ICO_BitCount[1] = 32;
  const std::string stored = dir.File("png.ico");
  png.SaveToFile(stored);
  ASSERT_FALSE(png.Aborting()) << png.LastError().Message;
  const Bytes file = ReadBytes(stored);
  // Byte 6 is the width of the first entry, and byte 6 + 6 the low byte of its bit count.
  EXPECT_EQ(file[6], 0);
  EXPECT_EQ(file[6 + 6], 32);
  const std::vector<TRGBAImage> pillow = Pillow({{stored, "0"}, {stored, "1"}});
  // The 32 x 32 source is enlarged for the first image, so just its width is checked. The second
  // is stored at the source's own size and can be compared pixel by pixel.
  EXPECT_EQ(pillow[0].width, 256);
  EXPECT_EQ(CompareShown(pillow[1], ToRGBA(Picture())), "same");
  TImageIO reread;
  ASSERT_TRUE(reread.LoadFromFile(stored + "::1", ioUnknown));
  EXPECT_EQ(reread.Params().ICO_Format, swifPNG);
  EXPECT_EQ(CompareShown(ToRGBA(*reread.SWBitmap()), pillow[1]), "same");
}

// Frames of each kind the frame writer tells apart, with the depth each must be stored at.
struct TFrameSet {
  // Add returns a reference that the caller goes on drawing through. A deque leaves references to
  // its elements valid when more are added at the end, which a vector would not.
  std::deque<TSWBitmap> bitmaps;
  std::deque<TIOParams> params;
  std::vector<int> bits;

  // The three containers grow together, so one index means the same frame in each. storedBits is
  // the result the test expects and is not passed to the writer, while the two depth fields are
  // what the frame asks for.
  TSWBitmap& Add(TSWBitmap bitmap, int bitsPerSample, int samplesPerPixel, int storedBits) {
    bitmaps.push_back(std::move(bitmap));
    params.emplace_back();
    params.back().BitsPerSample = bitsPerSample;
    params.back().SamplesPerPixel = samplesPerPixel;
    bits.push_back(storedBits);
    return bitmaps.back();
  }
  std::vector<TICOFrame> Frames() const {
    std::vector<TICOFrame> frames;
    for (std::size_t i = 0; i < bitmaps.size(); ++i) frames.push_back({bitmaps[i], params[i]});
    return frames;
  }
};

// colors distinct colours in a w x h picture, the top left corner clear.
TSWBitmap FewColors(int w, int h, int colors) {
  TSWBitmap b(w, h, sw24RGB);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int c = (y * w + x) % colors;
      b.SetPixels(x, y, TRGB{std::uint8_t(c * 37), std::uint8_t(255 - c), std::uint8_t(c * 11)});
      // Clears 3 x 2 pixels and leaves the rest opaque. With no alpha in between, the frame needs
      // no 32-bit storage and the depth fields decide.
      b.SetAlpha(x, y, x < 3 && y < 2 ? 0 : 255);
    }
  }
  return b;
}

TFrameSet MixedFrames() {
  TFrameSet set;
  // Graded alpha goes to 32 bits whatever the depth fields say.
  set.Add(Picture(), 8, 3, 32);
  set.Add(FewColors(48, 40, 48 * 40), 8, 3, 24);
  set.Add(FewColors(16, 16, 200), 8, 1, 8);
  // 21 pixels end inside a padded row: 84 bits of colour take 12 bytes and 21 bits of mask take 4.
  set.Add(FewColors(21, 13, 12), 4, 1, 4);
  // A bilevel frame is stored at 1 bit whatever the depth fields say.
  TSWBitmap& mono = set.Add(TSWBitmap(21, 13, sw1g), 8, 3, 1);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 21; ++x) mono.SetPixels_ie1g(x, y, (x + 2 * y) % 3 == 0);
  // The pixels are taken modulo 40, so they stay within the 40 palette entries declared as used.
  TSWBitmap& indexed = set.Add(TSWBitmap(24, 24, sw8p), 8, 1, 8);
  indexed.SetPaletteUsed(40);
  for (int i = 0; i < 40; ++i)
    indexed.SetPalette(i, TRGB{std::uint8_t(i * 6), std::uint8_t(i * 3), std::uint8_t(250 - i)});
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) indexed.SetPixels_ie8(x, y, std::uint8_t((x * y) % 40));
  // Gray is taken as colour; 256 colours of the ramp keep every value.
  TSWBitmap& gray = set.Add(TSWBitmap(16, 16, sw8g), 8, 1, 8);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) gray.SetPixels_ie8(x, y, std::uint8_t(y * 16 + x));
  // 256 wide: 0 in both directory bytes.
  set.Add(FewColors(256, 40, 256 * 40), 8, 3, 24);
  return set;
}

// What a frame stored at bits shows: below 32 bits the AND mask leaves alpha 0 or 255.
TRGBAImage Shown(const TSWBitmap& bitmap, int bits) {
  // An alpha of 128 becomes 0, in line with a mask that marks every pixel that is not fully
  // opaque.
  TRGBAImage image = ToRGBA(bitmap);
  if (bits < 32) {
    for (std::size_t p = 3; p < image.rgba.size(); p += 4)
      image.rgba[p] = image.rgba[p] == 255 ? 255 : 0;
  }
  return image;
}

TEST_F(ICOCodec, WritesFramesAtTheirOwnSizesThatPillowAndNetpbmReadBack) {
  const TFrameSet set = MixedFrames();
  const std::vector<TICOFrame> frames = set.Frames();
  const std::string path = dir.File("frames.ico");
  TSWIOError error;
  TProgressRec progress;
  // The writer reports its reason through this pointer, so error has to outlive the call.
  progress.Error = &error;
  ASSERT_TRUE(ICOWriteFramesToFile(path, frames, progress)) << error.Message;

  const Bytes file = ReadBytes(path);
  const int count = static_cast<int>(frames.size());
  ASSERT_GT(file.size(), 6u + 16u * frames.size());
  EXPECT_EQ(file[4] | file[5] << 8, count);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const TSWBitmap& b = set.bitmaps[static_cast<std::size_t>(i)];
    const int bits = set.bits[static_cast<std::size_t>(i)];
    const std::uint8_t* e = file.data() + 6 + std::ptrdiff_t{16} * i;
    // One side of 256 sets both bytes to 0: the 256 x 40 frame lists 0 x 0, although 40 would fit
    // its byte, and the bitmap header gives the real size.
    const bool large = b.Width() >= 256 || b.Height() >= 256;
    EXPECT_EQ(e[0], large ? 0 : b.Width());
    EXPECT_EQ(e[1], large ? 0 : b.Height());
    EXPECT_EQ(e[2], bits > 8 ? 0 : std::min(1 << bits, 255));
    EXPECT_EQ(e[4] | e[5] << 8, bits > 8 ? 1 : 0);
    EXPECT_EQ(e[6] | e[7] << 8, bits > 8 ? bits : 0);
    // The offset is in bytes 12 to 15, low byte first. The top byte is widened before the shift,
    // because shifting it as an int by 24 could reach the sign bit.
    const std::size_t offset = e[12] | e[13] << 8 | e[14] << 16 | std::size_t{e[15]} << 24;
    ASSERT_LT(offset + 40, file.size());
    // Bytes 14 and 15 of the bitmap header hold the real depth, which the directory leaves at 0
    // for palette images.
    EXPECT_EQ(file[offset + 14], bits);
    if (bits == 24) {
      const std::uint32_t imageSize = file[offset + 20] | file[offset + 21] << 8 |
                                      file[offset + 22] << 16 |
                                      std::uint32_t{file[offset + 23]} << 24;
      // The image size counts the padded colour rows without the mask: 48 x 40 at 24 bits is 40
      // rows of 144 bytes, 5760 in all.
      EXPECT_EQ(imageSize, std::uint32_t(b.Height() * ((b.Width() * 24 + 31) / 32 * 4)));
    }
  }

  std::vector<std::pair<std::string, std::string>> items;
  for (int i = 0; i < count; ++i) items.emplace_back(path, std::to_string(i));
  const std::vector<TRGBAImage> pillow = Pillow(items);
  const bool netpbm = HasTool("winicontopam");
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const std::size_t at = static_cast<std::size_t>(i);
    // Each frame's colours fit the depth it is stored at, so unlike in the test of listed sizes,
    // the source itself is the reference for Pillow, our reader and netpbm.
    const TRGBAImage expected = Shown(set.bitmaps[at], set.bits[at]);
    EXPECT_EQ(CompareShown(pillow[at], expected), "same");
    TImageIO back;
    ASSERT_TRUE(back.LoadFromFile(path + "::" + std::to_string(i), ioUnknown))
        << back.LastError().Message;
    EXPECT_EQ(CompareShown(ToRGBA(*back.SWBitmap()), expected), "same");
    if (netpbm) {
      const std::string pam = dir.File("frame" + std::to_string(i) + ".pam");
      // Its notes on stderr must not end up in the image.
      RunShell("(winicontopam -image=" + std::to_string(i) + " '" + path + "' 2>/dev/null) > '" +
               pam + "'");
      EXPECT_EQ(CompareShown(ReadPamRGBA(pam), expected), "same");
    }
  }
}

TEST_F(ICOCodec, FailedFrameSaveGivesTheReasonAndLeavesTheOldFile) {
  const std::string path = dir.File("kept.ico");
  const Bytes old = Text("an older file");
  // The file exists before the saves, so a writer that opened or emptied it before checking its
  // frames would be caught.
  WriteBytes(path, old);
  const TSWBitmap picture = Picture();
  const TSWBitmap empty;
  const TIOParams params;
  struct Case {
    std::vector<TICOFrame> frames;
    TSWIOStatus status;
    std::string message;
  };
  // The second case has a good frame first, so each frame has to be checked and not the first
  // alone. The message counts frames from 1, so index 1 is "frame 2".
  const Case cases[] = {
      {{}, iosInvalid, "no frames"},
      {{{picture, params}, {empty, params}}, iosInvalid, "frame 2 is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TSWIOError error;
    TProgressRec progress;
    progress.Error = &error;
    EXPECT_FALSE(ICOWriteFramesToFile(path, c.frames, progress));
    EXPECT_EQ(error.Status, c.status);
    EXPECT_NE(error.Message.find(c.message), std::string::npos) << error.Message;
    EXPECT_EQ(ReadBytes(path), old);
  }
}

TEST_F(ICOCodec, ListsTheImagesOfAFile) {
  TMemoryStream stream{ReadBytes(Fixture("imagemagick.ico"))};
  // Lists the images from the directory without choosing or loading one into a bitmap.
  const std::vector<TICOEntryInfo> list = ICOListEntries(stream);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].Width, 256);
  EXPECT_TRUE(list[0].PNG);
  EXPECT_EQ(list[0].BitCount, 32);
  EXPECT_EQ(list[3].Width, 16);
  EXPECT_FALSE(list[3].PNG);
  // Listing puts the stream back where it started, so the caller can go on to load from the same
  // stream.
  EXPECT_EQ(stream.Position(), 0);
}

}  // namespace
}  // namespace sw::codectest
