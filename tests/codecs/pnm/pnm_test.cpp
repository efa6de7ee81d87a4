// The portable pixmap codec: files made by netpbm and Pillow decoded as they decode them, the
// header's corners, hostile headers and data, and files we write read back by both.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap/sw_color_rules.h"
#include "tests/codecs/pnm/pnm_test_util.h"

namespace sw::codectest {
namespace {

// This script decodes each file named on its command line and leaves the pixels beside it, under
// the same name with .rgb added.
const std::string kReference = std::string(SW_SOURCE_DIR) + "/tests/codecs/pnm/reference_decode.py";

// The codecs are registered once, before the first test of the suite, while the temporary
// directory belongs to the fixture object and is new for each test.
class PXMCodec : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterCodecs(); }

  // The pixels that netpbm (and Pillow where it reads the file) decode from each file.
  std::vector<TRGBImage> Reference(const std::vector<std::string>& paths) {
    // The quotes let a path contain spaces, but not a single quote.
    std::string args;
    for (const std::string& p : paths) args += " '" + p + "'";
    // One run of the interpreter serves all files. The results are then read in the order of the
    // paths, so callers can match them by index.
    RunShell("/usr/bin/python3 " + kReference + args);
    std::vector<TRGBImage> images;
    for (const std::string& p : paths) images.push_back(ReadRGBFile(p + ".rgb"));
    return images;
  }

  test::TTempDir dir;
};

TEST_F(PXMCodec, DecodesNetpbmAndPillowFilesAsTheyDo) {
  // One netpbm program stands for the whole package. Without it the test is skipped, not failed.
  if (!HasTool("pamdepth")) GTEST_SKIP() << "netpbm is not installed";
  struct Case {
    const char* file;
    int bits;
    int samples;
  };
  // The depth to report cannot be read off the file name: plain_rgb65535.ppm must report 8 bits,
  // its raw counterpart 16.
  const Case cases[] = {
      {"pillow_rgb.ppm", 8, 3},     {"pillow_gray.pgm", 8, 1},    {"pillow_bits.pbm", 1, 1},
      {"pillow_gray16.pgm", 16, 1}, {"gray.pgm", 8, 1},           {"bits.pbm", 1, 1},
      {"plain_rgb.ppm", 8, 3},      {"plain_gray.pgm", 8, 1},     {"plain_bits.pbm", 1, 1},
      {"rgb15.ppm", 8, 3},          {"plain_rgb15.ppm", 8, 3},    {"gray100.pgm", 8, 1},
      {"gray1.pgm", 8, 1},          {"rgb1000.ppm", 16, 3},       {"rgb65535.ppm", 16, 3},
      {"gray65535.pgm", 16, 1},     {"plain_rgb65535.ppm", 8, 3},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    paths.push_back(dir.File(c.file));
    // The reference script writes its output next to its input, so it works on copies and leaves
    // the fixture directory unchanged.
    std::filesystem::copy_file(FixtureDir("pnm") + "/" + c.file, paths.back());
  }
  const std::vector<TRGBImage> expected = Reference(paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(cases[i].file);
    TImageIO io;
    ASSERT_TRUE(io.LoadFromFile(paths[i], ioUnknown)) << io.LastError().Message;
    EXPECT_EQ(io.Params().FileType, ioPXM);
    EXPECT_EQ(io.Params().BitsPerSample, cases[i].bits);
    EXPECT_EQ(io.Params().SamplesPerPixel, cases[i].samples);
    // NativePixelFormat is not requested here, so even 16-bit and gray files arrive as 24-bit
    // colour. Only the bitmaps keep a format of their own.
    EXPECT_EQ(io.SWBitmap()->PixelFormat(), cases[i].bits == 1 ? sw1g : sw24RGB);
    const TRGBImage ours = ToRGB(*io.SWBitmap());
    EXPECT_TRUE(ours == expected[i]) << FirstDifference(ours, expected[i]);
  }
}

TEST_F(PXMCodec, ReadsCommentsBetweenEveryTokenInOrder) {
  // Some comments touch the token before them, as in 3#three, so the mark has to end a number as a
  // space would.
  const TLoad plain = LoadBytes(Text("P2#one\n#two\n3#three\n2 #four\n15#five\n0 1 2\n3 14 15\n"));
  ASSERT_TRUE(plain.ok) << plain.error.Message;
  EXPECT_EQ(plain.Params().PXM_Comments, (TIOStringList{"one", "two", "three", "four", "five"}));
  const int values[] = {0, 1, 2, 3, 14, 15};
  // With a maximum of 15 a sample v becomes v * 255 / 15 = v * 17, so 14 gives 238 and 15 gives
  // 255.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(plain.Bitmap().Pixels(i % 3, i / 3).g, values[i] * 17);

  // Raw data begin on the line after a comment that follows the maximum.
  Bytes raw = Text("P5 2 1 255#last\n");
  // The first sample is deliberately the byte of the comment mark. After the line end that closes
  // the header, bytes are data, so it must come back as a gray level and start no second comment.
  raw.insert(raw.end(), {'#', 200});
  const TLoad r = LoadBytes(raw);
  ASSERT_TRUE(r.ok) << r.error.Message;
  EXPECT_EQ(r.Bitmap().Pixels(0, 0), (TRGB{'#', '#', '#'}));
  EXPECT_EQ(r.Bitmap().Pixels(1, 0), (TRGB{200, 200, 200}));
}

TEST_F(PXMCodec, ScalesEveryMaximumToTheNearestLevel) {
  // A raw maximum below 255 is scaled too: its bytes are not levels of 0..255.
  Bytes p6 = Text("P6 2 1 100\n");
  p6.insert(p6.end(), {0, 30, 100, 50, 99, 1});
  const TLoad rgb = LoadBytes(p6);
  ASSERT_TRUE(rgb.ok) << rgb.error.Message;
  // Adding half the maximum before the division rounds to the nearest level: 30 of 100 gives (7650
  // + 50) / 100 = 77, and 50 gives 128.
  auto level = [](int v, int maxval) { return (v * 255 + maxval / 2) / maxval; };
  // The file stores red, green, blue, while TRGB lists blue first. The samples 0, 30, 100 are
  // therefore expected in reverse.
  EXPECT_EQ(rgb.Bitmap().Pixels(0, 0), (TRGB{255, std::uint8_t(level(30, 100)), 0}));
  EXPECT_EQ(rgb.Bitmap().Pixels(1, 0),
            (TRGB{std::uint8_t(level(1, 100)), std::uint8_t(level(99, 100)),
                  std::uint8_t(level(50, 100))}));

  // 16-bit samples keep their full range in the native formats.
  Bytes p5 = Text("P5 2 1 1000\n");
  // Samples take two bytes, high byte first, once the maximum exceeds 255. These are 1000 and 500;
  // the first reaches 65535 and the second (500 * 65535 + 500) / 1000 = 32768.
  p5.insert(p5.end(), {0x03, 0xE8, 0x01, 0xF4});
  const TLoad gray = LoadBytes(p5, ioUnknown, [](TIOParams& p) { p.NativePixelFormat = true; });
  ASSERT_TRUE(gray.ok) << gray.error.Message;
  ASSERT_EQ(gray.Bitmap().PixelFormat(), sw16g);
  EXPECT_EQ(gray.Bitmap().Pixels_ie16g(0, 0), 65535);
  EXPECT_EQ(gray.Bitmap().Pixels_ie16g(1, 0), (500 * 65535 + 500) / 1000);

  Bytes p6w = Text("P6 1 1 65535\n");
  // With a maximum of 65535 no scaling is due, so the values must come through unchanged. Unequal
  // bytes in 0x1234 and 0x0001 would reveal a swapped byte order.
  p6w.insert(p6w.end(), {0x12, 0x34, 0xFF, 0xFF, 0x00, 0x01});
  const TLoad wide = LoadBytes(p6w, ioUnknown, [](TIOParams& p) { p.NativePixelFormat = true; });
  ASSERT_TRUE(wide.ok) << wide.error.Message;
  ASSERT_EQ(wide.Bitmap().PixelFormat(), sw48RGB);
  const TRGB48 c = wide.Bitmap().Pixels_ie48RGB(0, 0);
  EXPECT_EQ(c.r, 0x1234);
  EXPECT_EQ(c.g, 0xFFFF);
  EXPECT_EQ(c.b, 1);
}

TEST_F(PXMCodec, ReadsBitRowsOfWholeBytes) {
  // Width 10: two bytes a row; a set bit of the file is black, a clear bit of sw1g.
  Bytes p4 = Text("P4 10 2\n");
  // The leftmost pixel is the highest bit of its byte. In the first row 0x80 blackens pixel 0 and
  // 0x40 pixel 9, the second of the next byte; the last six bits of each row are padding.
  p4.insert(p4.end(), {0x80, 0x40, 0x00, 0xFF});
  const TLoad bits = LoadBytes(p4);
  ASSERT_TRUE(bits.ok) << bits.error.Message;
  ASSERT_EQ(bits.Bitmap().PixelFormat(), sw1g);
  EXPECT_FALSE(bits.Bitmap().Pixels_ie1g(0, 0));
  EXPECT_TRUE(bits.Bitmap().Pixels_ie1g(1, 0));
  EXPECT_FALSE(bits.Bitmap().Pixels_ie1g(9, 0));
  EXPECT_TRUE(bits.Bitmap().Pixels_ie1g(8, 0));
  EXPECT_TRUE(bits.Bitmap().Pixels_ie1g(0, 1));
  EXPECT_TRUE(bits.Bitmap().Pixels_ie1g(7, 1));
}

TEST_F(PXMCodec, RefusesHostileHeadersAndDataWithTheReason) {
  struct Case {
    const char* name;
    std::string bytes;
    TSWIOStatus status;
    const char* message;
  };
  // Each message needs to contain only the given part. The thirty-digit width must end as over the
  // limit and not wrap to a small number, and the 16000 by 16000 picture would need 768000000
  // bytes where the file holds ten.
  const Case cases[] = {
      {"zero maximum", "P2 2 1 0\n0 0\n", iosInvalid, "maximum sample value is 0"},
      {"maximum above 65535", "P5 1 1 65536\n\x01\x02", iosUnsupported, "65536 is above 65535"},
      {"negative width", "P6 -3 2 255\n", iosInvalid, "unexpected character '-'"},
      {"zero height", "P5 3 0 255\n", iosInvalid, "is empty"},
      {"huge width", "P5 123456789012345678901234567890 2 255\n", iosOverLimit, "too large"},
      {"width not a number", "P3 4x 2 255\n", iosInvalid, "width \"4x\" is not a number"},
      {"wrong magic", "P7 1 1 255\n", iosInvalid, "magic is \"P7\""},
      {"header cut short", "P6 3 2", iosTruncated, "ends before the maximum"},
      {"plain letters", "P2 2 1 255\n12 ab\n", iosInvalid, "unexpected character 'a'"},
      {"plain bits not bits", "P1 3 1\n0 2 1\n", iosInvalid, "unexpected character '2'"},
      {"plain above maximum", "P3 1 1 15\n1 16 1\n", iosInvalid, "above the maximum 15"},
      {"huge picture in a small file", "P6 16000 16000 255\n0123456789", iosTruncated,
       "holds 10 bytes"},
      {"over the pixel limit", "P4 100000 100000\n", iosOverLimit, "limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The type is forced, so even the wrong magic reaches this codec and is refused with its own
    // message.
    const TLoad load = LoadBytes(Text(c.bytes), ioPXM);
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.error.Status, c.status) << load.error.Message;
    EXPECT_NE(load.error.Message.find(c.message), std::string::npos) << load.error.Message;
  }
}

TEST_F(PXMCodec, KeepsTheRowsOfAFileCutShort) {
  for (const std::string head : {"P5 3 4 255\n", "P2 3 4 255\n"}) {
    SCOPED_TRACE(head);
    Bytes file = Text(head);
    // Both forms carry seven samples of the twelve needed: two whole rows and one sample of the
    // third. Only whole rows are counted in the message.
    const Bytes rows = head[1] == '5' ? Bytes{1, 2, 3, 4, 5, 6, 7} : Text("1 2 3 4 5 6 7");
    file.insert(file.end(), rows.begin(), rows.end());
    const TLoad load = LoadBytes(file);
    EXPECT_FALSE(load.ok);
    EXPECT_TRUE(load.incomplete);
    EXPECT_EQ(load.error.Message, "cut short: 2 of 4 rows");
    EXPECT_EQ(load.Bitmap().Pixels(2, 1), (TRGB{6, 6, 6}));
    // Rows that were never reached are white.
    EXPECT_EQ(load.Bitmap().Pixels(0, 3), (TRGB{255, 255, 255}));
  }
}

// A picture that uses every channel value along its rows.
TSWBitmap Gradient(int w, int h) {
  // At the 23 by 11 used below, blue reaches 252 and green 230 without wrapping, while red wraps
  // past 255.
  TSWBitmap b(w, h, sw24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixels(x, y,
                  TRGB{std::uint8_t(x * 11 + y), std::uint8_t(y * 23), std::uint8_t(x * y * 7)});
  return b;
}

TEST_F(PXMCodec, WritesRawFormsThatNetpbmAndPillowReadBack) {
  if (!HasTool("pamdepth")) GTEST_SKIP() << "netpbm is not installed";
  const TSWBitmap picture = Gradient(23, 11);
  // Thirteen pixels need two bytes a row, so three padding bits must be written and skipped
  // correctly.
  TSWBitmap bits(13, 5, sw1g);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 13; ++x) bits.SetPixels_ie1g(x, y, (x + y) % 3 != 0);
  const TGrayCoefs coefs = TGrayCoefs::FromSettings();

  struct Case {
    const char* file;
    const TSWBitmap* source;
    int bits;
    int samples;
    const char* head;
  };
  const Case cases[] = {
      {"rgb.ppm", &picture, 8, 3, "P6 "},
      {"gray.pgm", &picture, 8, 1, "P5 "},
      {"rgb16.ppm", &picture, 16, 3, "P6 "},
      {"bits.pbm", &bits, 1, 1, "P4 "},
  };
  std::vector<std::string> paths;
  std::vector<TRGBImage> wanted;
  for (const Case& c : cases) {
    TImageIO io;
    io.SWBitmap()->Assign(*c.source);
    io.Params().PXM_Comments = {"made by a test"};
    io.Params().BitsPerSample = c.bits;
    io.Params().SamplesPerPixel = c.samples;
    // The automatic choice of depth is switched off for the save, so the bits and samples set
    // above are the ones in force. It is a global setting and is switched on again before the
    // assertion, which could otherwise leave it off for later tests.
    SWGlobalSettings().SetAutoSetBitDepth(false);
    io.SaveToFile(dir.File(c.file));
    SWGlobalSettings().SetAutoSetBitDepth(true);
    ASSERT_FALSE(io.Aborting()) << io.LastError().Message;
    paths.push_back(dir.File(c.file));
    const Bytes written = ReadBytes(paths.back());
    // The comment follows the magic on its own line, ahead of the dimensions.
    const std::string head = std::string(c.head) + "\n# made by a test\n";
    ASSERT_GT(written.size(), head.size());
    EXPECT_EQ(std::string(written.begin(), written.begin() + head.size()), head);

    TRGBImage expected = ToRGB(*c.source);
    // An 8-bit gray file loses the colours, so the expected picture is reduced with the same
    // coefficients. The indices run backwards because the buffer starts with red and TRGB with
    // blue. The 1-bit source is already black and white and stays as it is.
    if (c.samples == 1 && c.bits == 8) {
      for (std::size_t i = 0; i < expected.rgb.size(); i += 3) {
        const std::uint8_t g =
            Gray8(TRGB{expected.rgb[i + 2], expected.rgb[i + 1], expected.rgb[i]}, coefs);
        expected.rgb[i] = expected.rgb[i + 1] = expected.rgb[i + 2] = g;
      }
    }
    wanted.push_back(expected);
  }
  // The 16-bit file holds every 8-bit value v as v × 257.
  const Bytes wide = ReadBytes(dir.File("rgb16.ppm"));
  const std::string head = "P6 \n# made by a test\n23 11 65535\n";
  ASSERT_GT(wide.size(), head.size() + 6);
  // Red takes the first two bytes of the pixel, so offsets 2 and 3 are the high and low byte of
  // green. Multiplying by 257 puts the same value in both: 23 becomes 0x1717.
  EXPECT_EQ(wide[head.size() + 2], picture.Pixels(0, 0).g);
  EXPECT_EQ(wide[head.size() + 3], picture.Pixels(0, 0).g);

  // The script runs once, after all files are written, and its results line up with the wanted
  // pictures by index.
  const std::vector<TRGBImage> decoded = Reference(paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(cases[i].file);
    EXPECT_TRUE(decoded[i] == wanted[i]) << FirstDifference(decoded[i], wanted[i]);
  }
}

}  // namespace
}  // namespace sw::codectest
