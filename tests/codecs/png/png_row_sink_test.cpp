// Rows handed to a row sink: exactly the rows of the whole load for opaque pictures read once
// from the top (gray, colour, palette, 16 bits, a cut file), none for those whose final pixels
// the bitmap alone holds (interlaced, alpha, tRNS, 1-bit gray).

#include <random>

#include "codecs/png/png_codec.h"
#include "tests/codecs/png/png_test_util.h"
#include "tests/codecs/png/row_capture.h"

namespace sw::pngtest {
namespace {

using test::TRowCapture;

class PngRowSinkTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterPNGCodec(FileFormats()); }
  TempDir dir;
};

bool ProbeStreams(const std::string& path) {
  TFileStream file(path, fmOpenRead);
  TIOParams params;
  return PNGStreamsRows(file, params);
}

TEST_F(PngRowSinkTest, OpaqueRowsAreThoseOfTheWholeLoadAndTheOthersAreNotOffered) {
  // Noise of 16-bit colour cut in its image data: the rows before the cut, then white ones.
  std::vector<Bytes> noise(97, Bytes(std::size_t{6} * 61));
  std::mt19937 random(7);
  for (Bytes& row : noise)
    for (std::uint8_t& v : row) v = static_cast<std::uint8_t>(random());
  const Bytes whole = MakePng(61, 97, 16, 2, noise);
  WriteFileBytes(dir.File("cut.png"), Bytes(whole.begin(), whole.begin() + whole.size() / 2));
  struct Case {
    std::string path;
    bool streams;
  };
  const Case cases[] = {
      {SuiteFile("pngsuite/basn2c08.png"), true},  {SuiteFile("pngsuite/basn2c16.png"), true},
      {SuiteFile("pngsuite/basn0g16.png"), true},  {SuiteFile("pngsuite/basn0g02.png"), true},
      {SuiteFile("pngsuite/basn3p08.png"), true},  {SuiteFile("pngsuite/basn3p01.png"), true},
      {SuiteFile("pngsuite/s35n3p04.png"), true},  {SuiteFile("pngsuite/f04n2c08.png"), true},
      {SuiteFile("pngsuite/g03n2c08.png"), true},  {dir.File("cut.png"), true},
      {SuiteFile("pngsuite/basi2c08.png"), false}, {SuiteFile("pngsuite/basn6a08.png"), false},
      {SuiteFile("pngsuite/basn4a08.png"), false}, {SuiteFile("pngsuite/tbrn2c08.png"), false},
      {SuiteFile("pngsuite/tbbn3p08.png"), false}, {SuiteFile("pngsuite/basn0g01.png"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TRowCapture rows;
    const test::TStreamedLoad load = test::LoadThroughSink(c.path, rows);
    EXPECT_EQ(load.Offered, c.streams);
    EXPECT_EQ(ProbeStreams(c.path), c.streams);
    if (c.streams) test::ExpectRowsOfWholeLoad(c.path, rows, load);
  }
  TRowCapture cut;
  const test::TStreamedLoad load = test::LoadThroughSink(dir.File("cut.png"), cut);
  EXPECT_EQ(load.Status, iosTruncated);
  EXPECT_EQ(cut.Rows.back(), std::vector<std::uint8_t>(std::size_t{3} * 61, 0xFF));
  EXPECT_NE(cut.Rows.front(), cut.Rows.back());
}

}  // namespace
}  // namespace sw::pngtest
