// Rows handed to a row sink: exactly the rows of the whole load for uncompressed colour
// pictures, bottom-up (read backwards a block at a time) and top-down, whole or cut; none for
// RLE, bilevel and alpha bitmaps.

#include <random>

#include "imageio/image_io.h"
#include "tests/codecs/bmp/bmp_test_util.h"
#include "tests/codecs/png/row_capture.h"

namespace sw::bmptest {
namespace {

using test::TRowCapture;
using Bytes = std::vector<std::uint8_t>;

std::string Suite(const std::string& relative) {
  return std::string(SW_TESTDATA_DIR) + "/bmpsuite/" + relative;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A 24-bit file of noise, laid out by hand: 54 bytes of headers, then the padded rows.
Bytes Noise24(int width, int height, bool topDown) {
  const std::size_t stride = (std::size_t(width) * 24 + 31) / 32 * 4;
  Bytes b(54 + stride * std::size_t(height));
  b[0] = 'B', b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<std::uint32_t>(width));
  Put32(b, 22, static_cast<std::uint32_t>(topDown ? -height : height));
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  std::mt19937 random(static_cast<unsigned>(width * 31 + height));
  for (std::size_t i = 54; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(random());
  return b;
}

Bytes Cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

bool ProbeStreams(const std::string& path) {
  TFileStream file(path, fmOpenRead);
  TIOParams params;
  return BMPStreamsRows(file, params);
}

TEST(BmpRowSinkTest, UncompressedColourRowsAreThoseOfTheWholeLoad) {
  RegisterBMPCodec(FileFormats());
  test::TTempDir dir;
  // 301 × 517: the 904-byte rows make blocks of 64 rows, the last one short.
  const Bytes tall = Noise24(301, 517, false);
  const Bytes tallTopDown = Noise24(301, 517, true);
  WriteBytes(dir.File("tall.bmp"), tall);
  WriteBytes(dir.File("tall_topdown.bmp"), tallTopDown);
  // Cut inside row 200, and inside the padding of the last row.
  WriteBytes(dir.File("tall_cut.bmp"), Cut(tall, 54 + 904 * 200 + 300));
  WriteBytes(dir.File("tall_topdown_cut.bmp"), Cut(tallTopDown, 54 + 904 * 200 + 300));
  WriteBytes(dir.File("tall_no_padding.bmp"), Cut(tall, tall.size() - 1));
  struct Case {
    std::string path;
    bool streams;
    TSWIOStatus status;
  };
  const Case cases[] = {
      {dir.File("tall.bmp"), true, iosOk},
      {dir.File("tall_topdown.bmp"), true, iosOk},
      {dir.File("tall_cut.bmp"), true, iosTruncated},
      {dir.File("tall_topdown_cut.bmp"), true, iosTruncated},
      {dir.File("tall_no_padding.bmp"), true, iosOk},
      {Suite("g/rgb24.bmp"), true, iosOk},
      {Suite("g/pal8.bmp"), true, iosOk},
      {Suite("g/pal8topdown.bmp"), true, iosOk},
      {Suite("g/pal8os2.bmp"), true, iosOk},
      {Suite("g/pal4.bmp"), true, iosOk},
      {Suite("g/pal1bg.bmp"), true, iosOk},
      {Suite("g/rgb16.bmp"), true, iosOk},
      {Suite("g/rgb16-565.bmp"), true, iosOk},
      {Suite("g/rgb32bf.bmp"), true, iosOk},
      {Suite("g/pal8rle.bmp"), false, iosOk},
      {Suite("g/pal4rle.bmp"), false, iosOk},
      {Suite("g/pal1.bmp"), false, iosOk},
      {Suite("g/rgb32.bmp"), false, iosOk},
      {Suite("b/shortfile.bmp"), false, iosTruncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TRowCapture rows;
    const test::TStreamedLoad load = test::LoadThroughSink(c.path, rows);
    EXPECT_EQ(load.Offered, c.streams);
    EXPECT_EQ(ProbeStreams(c.path), c.streams);
    EXPECT_EQ(load.Status, c.status);
    if (c.streams) test::ExpectRowsOfWholeLoad(c.path, rows, load);
  }
}

}  // namespace
}  // namespace sw::bmptest
