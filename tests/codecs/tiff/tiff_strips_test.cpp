// Uncompressed 8-bit gray and RGB strips of every height read equal to Pillow's decoding, in
// both byte orders and as BigTIFF; detection of every TIFF variant by content.

#include <gtest/gtest.h>

#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/register_codecs.h"
#include "imageio/format_registry.h"
#include "imageio/image_io.h"
#include "tests/codecs/tiff/tiff_container_util.h"

namespace sw::tifftest {
namespace {

// Pillow's pixels of the first page as "r,g,b;..." (gray as r = g = b).
constexpr const char* kPillowRGB = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
print(';'.join('%d,%d,%d' % p for p in im.getdata()))
)";

std::string OurRGB(const TSWBitmap& b) {
  std::string out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB c = b.Pixels(x, y);
      if (!out.empty()) out += ';';
      out += std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    }
  return out;
}

TEST(TiffStrips, EveryStripHeightReadsAsPillowDecodes) {
  TempDir dir;
  // Pillow makes the pages; tiffcp gives them strips of 1, 5 and all rows, both byte orders
  // and BigTIFF.
  test::RunPythonIn(dir, R"(
import sys
from PIL import Image
d = sys.argv[1]
rgb = Image.new('RGB', (23, 17))
gray = Image.new('L', (23, 17))
for y in range(17):
    for x in range(23):
        rgb.putpixel((x, y), ((x * 11) % 256, (y * 15) % 256, (x * y) % 256))
        gray.putpixel((x, y), (x * 7 + y * 13) % 256)
rgb.save(d + '/rgb.tif')
gray.save(d + '/gray.tif')
)",
                    "'" + dir.Path().string() + "'");
  int status = 0;
  for (const char* kind : {"rgb", "gray"}) {
    for (const char* rows : {"1", "5", "17"}) {
      for (const char* order : {"-L", "-B", "-8"}) {
        SCOPED_TRACE(std::string(kind) + " -r " + rows + " " + order);
        const std::string in = dir.File(std::string(kind) + ".tif");
        const std::string out = dir.File("out.tif");
        Shell(
            std::string("tiffcp -c none -r ") + rows + " " + order + " '" + in + "' '" + out + "'",
            status);
        ASSERT_EQ(status, 0);
        TLoad load;
        load.Run(ReadFile(out));
        ASSERT_TRUE(load.ok) << load.error.Message;
        EXPECT_EQ(OurRGB(load.bitmap) + "\n", test::RunPythonIn(dir, kPillowRGB, "'" + out + "'"));
      }
    }
  }
}

TEST(TiffStrips, StripsOfOurOwnMakingInEveryLayout) {
  TempDir dir;
  const auto value = [](int x, int y, int s) {
    return static_cast<std::uint8_t>(x * 9 + y * 31 + s * 70);
  };
  for (int samples : {1, 3, 4}) {
    for (int rows : {1, 2, 7}) {
      for (const auto& [little, big] : {std::pair{true, false}, std::pair{false, false},
                                        std::pair{true, true}, std::pair{false, true}}) {
        SCOPED_TRACE(std::to_string(samples) + " samples, " + std::to_string(rows) + " rows, " +
                     (little ? "II" : "MM") + (big ? " BigTIFF" : ""));
        const Bytes file = StripFile(6, 7, samples, rows, value, little, big);
        const std::string path = dir.Write("s.tif", file);
        TLoad load;
        load.params.NativePixelFormat = samples == 1;
        load.Run(file);
        ASSERT_TRUE(load.ok) << load.error.Message;
        EXPECT_EQ(load.bitmap.PixelFormat(), samples == 1 ? sw8g : sw24RGB);
        for (int y = 0; y < 7; ++y)
          for (int x = 0; x < 6; ++x) {
            const TRGB c = load.bitmap.Pixels(x, y);
            ASSERT_EQ(c.r, value(x, y, 0));
            ASSERT_EQ(c.g, value(x, y, samples == 1 ? 0 : 1));
            ASSERT_EQ(c.b, value(x, y, samples == 1 ? 0 : 2));
          }
        if (samples != 4) {
          // Pillow 9.4 cannot open big-endian BigTIFF; libtiff turns it into a classic file.
          std::string readable = path;
          if (!little && big) {
            int status = 0;
            readable = dir.File("classic.tif");
            Shell("tiffcp '" + path + "' '" + readable + "'", status);
          }
          const std::string pillow = test::RunPythonIn(dir, kPillowRGB, "'" + readable + "'");
          EXPECT_EQ(OurRGB(load.bitmap) + "\n", pillow);
        }
      }
    }
  }
}

TEST(TiffStrips, WhiteIsZeroIsInverted) {
  const auto value = [](int x, int y, int) { return static_cast<std::uint8_t>(x + 10 * y); };
  Bytes file = StripFile(4, 2, 1, 2, value, true, false, {});
  // Photometric 1 → 0: the entry's value sits inline in the directory.
  TLoad black;
  black.params.NativePixelFormat = true;
  black.Run(file);
  for (std::size_t i = 0; i + 12 <= file.size(); ++i) {
    if (file[i] == 0x06 && file[i + 1] == 0x01 && file[i + 2] == 3 && file[i + 8] == 1) {
      file[i + 8] = 0;
      break;
    }
  }
  TLoad white;
  white.params.NativePixelFormat = true;
  white.Run(file);
  ASSERT_TRUE(white.ok) << white.error.Message;
  EXPECT_EQ(white.params.TIFF_PhotometInterpret, ioTIFF_WHITEISZERO);
  EXPECT_EQ(white.bitmap.Pixels_ie8(3, 1), 255 - 13);
  EXPECT_EQ(black.bitmap.Pixels_ie8(3, 1), 13);
}

TEST(TiffStrips, StripsCutShortKeepTheirCompleteRows) {
  // One strip of 8 rows whose byte count covers 4.5 of them.
  TTiffBuilder b;
  Bytes rows;
  for (int y = 0; y < 8; ++y)
    for (int i = 0; i < 15; ++i) rows.push_back(static_cast<std::uint8_t>(y * 20));
  const std::uint64_t data = b.Append(rows);
  b.SetFirst(b.Directory({{256, 3, {5}},
                          {257, 3, {8}},
                          {258, 3, {8, 8, 8}},
                          {262, 3, {2}},
                          {273, 4, {data}},
                          {277, 3, {3}},
                          {278, 3, {8}},
                          {279, 4, {15 * 4 + 7}}}));
  const Bytes cut = b.Take();
  TLoad part;
  // The bitmap holds a picture of the same size from before: the rows not read must not show it.
  part.bitmap.Allocate(5, 8, sw24RGB, 0);
  part.Run(cut);
  EXPECT_FALSE(part.ok);
  EXPECT_EQ(part.error.Status, iosTruncated);
  EXPECT_EQ(part.error.Message, "cut short: 4 of 8 rows");
  EXPECT_EQ(part.bitmap.Pixels(0, 3).r, 60);
  EXPECT_EQ(part.bitmap.Pixels(0, 4).r, 255);  // the rows not read are white
}

TEST(TiffDetection, EveryVariantByContentWhateverItsName) {
  RegisterCodecs();
  TempDir dir;
  const Bytes plain = StripFile(3, 2, 1, 1, [](int, int, int) { return 7; });
  Bytes withHeader = {'T', 'I', 'F', 'F', 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i)
    withHeader.push_back(static_cast<std::uint8_t>(plain.size() >> (8 * i)));
  withHeader.insert(withHeader.end(), plain.begin(), plain.end());
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"ii.dat", plain},
      {"mm.png", StripFile(
                     3, 2, 1, 1, [](int, int, int) { return 7; }, false)},
      {"big.jpg", StripFile(
                      3, 2, 1, 1, [](int, int, int) { return 7; }, true, true)},
      {"bigmm.bmp", StripFile(
                        3, 2, 1, 1, [](int, int, int) { return 7; }, false, true)},
      {"headed.gif", withHeader},
      {"jpeg_strip.jpg", ReadFile(FixtureDir() + "/jpeg_strip.tif")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(c.name, c.bytes);
    EXPECT_EQ(SniffFileFormat(path, snContentOnly), ioTIFF);
    TImageIO io;
    TMemoryStream stream(c.bytes);
    io.SetStreamHeaders(true);  // the 12-byte header the front end writes before an image
    EXPECT_TRUE(io.ParamsFromStream(stream)) << io.LastError().Message;
    EXPECT_EQ(io.Params().FileType, ioTIFF);
    EXPECT_EQ(io.Params().Width(), c.bytes == ReadFile(FixtureDir() + "/jpeg_strip.tif") ? 16 : 3);
  }
  // The fault the detection had: with only a JPEG reader registered, the loose JPEG start
  // search took the TIFF whose first strip is JPEG data for a JPEG file.
  TSWFileFormatRegistry onlyJpeg;
  RegisterJPEGCodec(onlyJpeg);
  TMemoryStream fixture(ReadFile(FixtureDir() + "/jpeg_strip.tif"));
  EXPECT_EQ(onlyJpeg.SniffStreamFormat(fixture), ioTIFF);
}

}  // namespace
}  // namespace sw::tifftest
