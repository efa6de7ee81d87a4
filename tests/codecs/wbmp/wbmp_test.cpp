// The wireless bitmap codec: files of netpbm and ImageMagick decoded as they decode them, sizes
// of several bytes, hostile headers, and files we write read back by both.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codecs/pnm/pnm_test_util.h"

namespace sw::codectest {
namespace {

const std::string kReference = std::string(SW_SOURCE_DIR) + "/tests/codecs/pnm/reference_decode.py";

// GoogleTest makes a new fixture object for each test, so each has its own directory, while the
// codecs are registered once for the whole suite.
class WBMPCodec : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterCodecs(); }

  // Decodes all the files in one run of the script, which leaves its result beside each input as
  // path + ".rgb". The images come back in the order of the paths.
  std::vector<TRGBImage> Reference(const std::vector<std::string>& paths) {
    std::string args;
    for (const std::string& p : paths) args += " '" + p + "'";
    RunShell("/usr/bin/python3 " + kReference + args);
    std::vector<TRGBImage> images;
    for (const std::string& p : paths) images.push_back(ReadRGBFile(p + ".rgb"));
    return images;
  }

  test::TTempDir dir;
};

Bytes Header(std::initializer_list<std::uint8_t> bytes) {
  return Bytes(bytes);
}

// Loads three fixture files through our codec and compares them pixel by pixel with the reference
// decoding.
TEST_F(WBMPCodec, DecodesNetpbmAndImageMagickFilesAsTheyDo) {
  if (!HasTool("wbmptopbm") || !HasTool("convert")) GTEST_SKIP() << "netpbm or ImageMagick missing";
  const std::vector<std::string> files = {"netpbm.wbmp", "imagemagick.wbmp", "wide.wbmp"};
  std::vector<std::string> paths;
  for (const std::string& f : files) {
    paths.push_back(dir.File(f));
    // Copied because the reference images are written next to the files, which would otherwise
    // land among the fixtures.
    std::filesystem::copy_file(FixtureDir("wbmp") + "/" + f, paths.back());
  }
  const std::vector<TRGBImage> expected = Reference(paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(files[i]);
    TImageIO io;
    ASSERT_TRUE(io.LoadFromFile(paths[i])) << io.LastError().Message;
    EXPECT_EQ(io.Params().FileType, ioWBMP);
    EXPECT_EQ(io.Params().BitsPerSample, 1);
    EXPECT_EQ(io.SWBitmap()->PixelFormat(), sw1g);
    const TRGBImage ours = ToRGB(*io.SWBitmap());
    EXPECT_TRUE(ours == expected[i]) << FirstDifference(ours, expected[i]);
  }
  TImageIO wide;
  ASSERT_TRUE(wide.LoadFromFileWBMP(paths[2]));
  // Above 16383, the most two 7-bit groups can hold, so the width takes three bytes.
  EXPECT_EQ(wide.Params().Width(), 16390);
}

// The pattern repeats every 7 pixels, out of step with the 8 pixels of a byte, and y * y shifts it
// from row to row.
TSWBitmap Pattern(int w, int h) {
  TSWBitmap b(w, h, sw1g);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixels_ie1g(x, y, (x * 3 + y * y) % 7 < 4);
  return b;
}

TEST_F(WBMPCodec, WritesEverySizeWhole) {
  struct Case {
    int width;
    int height;
    // Width and height as stored: 7 bits per byte, highest group first, with the top bit set on
    // all but the last byte. 200 = 1 * 128 + 72 gives 0x81 0x48.
    Bytes sizeBytes;
  };
  const std::vector<Case> cases = {
      {100, 50, {100, 50}},
      {200, 3, {0x81, 0x48, 3}},
      {300, 260, {0x82, 0x2C, 0x82, 0x04}},
      {16390, 2, {0x81, 0x80, 0x06, 2}},
  };
  std::vector<std::string> paths;
  std::vector<TRGBImage> wanted;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    TImageIO io;
    io.SWBitmap()->Assign(Pattern(c.width, c.height));
    paths.push_back(dir.File(std::to_string(c.width) + ".wbmp"));
    io.SaveToFile(paths.back());
    ASSERT_FALSE(io.Aborting()) << io.LastError().Message;
    const Bytes file = ReadBytes(paths.back());
    // Type 0 and the fixed header byte 0 come before the sizes.
    Bytes head{0, 0};
    head.insert(head.end(), c.sizeBytes.begin(), c.sizeBytes.end());
    ASSERT_GE(file.size(), head.size());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    // Rows are padded to whole bytes: 300 pixels take 38 bytes, so 260 rows take 9880.
    EXPECT_EQ(file.size(), head.size() + static_cast<std::size_t>((c.width + 7) / 8 * c.height));

    TImageIO back;
    ASSERT_TRUE(back.LoadFromFile(paths.back())) << back.LastError().Message;
    wanted.push_back(ToRGB(*io.SWBitmap()));
    EXPECT_TRUE(ToRGB(*back.SWBitmap()) == wanted.back());
  }
  // Skipping comes after our own checks, so those run even without the tools.
  if (!HasTool("wbmptopbm") || !HasTool("convert")) GTEST_SKIP() << "netpbm or ImageMagick missing";
  const std::vector<TRGBImage> decoded = Reference(paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_TRUE(decoded[i] == wanted[i]) << FirstDifference(decoded[i], wanted[i]);
  }
}

TEST_F(WBMPCodec, ConvertsColourToBlackAndWhiteOnACopy) {
  TImageIO io;
  io.SWBitmap()->Allocate(9, 2, sw24RGB);
  io.SWBitmap()->Fill(0);
  io.SWBitmap()->SetPixels(4, 1, TRGB{255, 255, 255});
  TMemoryStream out;
  io.SaveToStreamWBMP(out);
  ASSERT_FALSE(io.Aborting()) << io.LastError().Message;
  // Nine pixels need 2 bytes per row. A set bit is white, so the one white pixel, at x = 4 in the
  // second row, gives 0x80 >> 4 = 0x08.
  EXPECT_EQ(out.Bytes(), (Bytes{0, 0, 9, 2, 0x00, 0x00, 0x08, 0x00}));
}

TEST_F(WBMPCodec, RefusesHostileHeadersWithTheReason) {
  struct Case {
    const char* name;
    Bytes bytes;
    TSWIOStatus status;
    const char* message;
  };
  // Each case has to be refused for its own reason. The side too long is 5 * 2^21 = 10485760; the
  // huge picture is 4 * 2^21 = 8388608 wide, needing 1048576 bytes for one row where 2 are
  // present.
  const std::vector<Case> cases = {
      {"type 1", Header({1, 0, 4, 4, 0, 0, 0, 0}), iosUnsupported, "type 1"},
      {"extension headers", Header({0, 0x80, 4, 4}), iosUnsupported, "extension headers"},
      {"endless continuation", Header({0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), iosInvalid,
       "width runs on past 4 bytes"},
      {"header cut short", Header({0, 0, 0x81}), iosTruncated, "ends in the width"},
      {"zero width", Header({0, 0, 0, 4}), iosInvalid, "0 x 4"},
      {"side too long", Header({0, 0, 0x85, 0x80, 0x80, 0x00, 1}), iosInvalid, "outside 1 to"},
      {"huge picture in a small file", Header({0, 0, 0x84, 0x80, 0x80, 0x00, 31, 1, 2}),
       iosTruncated, "holds 2 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TLoad load = LoadBytes(c.bytes, ioWBMP);
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.error.Status, c.status) << load.error.Message;
    EXPECT_NE(load.error.Message.find(c.message), std::string::npos) << load.error.Message;
  }
}

TEST_F(WBMPCodec, KeepsTheRowsOfAFileCutShort) {
  // A row of 12 pixels takes 2 bytes, so the 3 bytes of data hold one whole row and half of the
  // second.
  const TLoad load = LoadBytes(Header({0, 0, 12, 3, 0x0F, 0xF0, 0x00}), ioWBMP);
  EXPECT_FALSE(load.ok);
  EXPECT_TRUE(load.incomplete);
  EXPECT_EQ(load.error.Message, "cut short: 1 of 3 rows");
  EXPECT_FALSE(load.Bitmap().Pixels_ie1g(0, 0));
  EXPECT_TRUE(load.Bitmap().Pixels_ie1g(4, 0));
  // White although the byte present for this row is 0x00: the partial row is not used, and what is
  // missing shows as white.
  EXPECT_TRUE(load.Bitmap().Pixels_ie1g(0, 1));
}

}  // namespace
}  // namespace sw::codectest
