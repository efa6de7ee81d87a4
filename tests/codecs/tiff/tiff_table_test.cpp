// The table of compression × photometric × depth × layout: pages made by tiffcp from Pillow's
// and ImageMagick's sources (in strips of several heights, planar strips, tiles, both byte
// orders) read to the same pixels as libtiff's own decoding of them, which tiffcp -c none
// writes out as plain chunky strips. Exactly for lossless data; JPEG within the tolerance of
// two decoders of the same stream. The sources are made at run time so that the repository
// stays small.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/codecs/tiff/tiff_container_util.h"

namespace sw::tifftest {
namespace {

constexpr const char* kSources = R"(
import sys, os
from PIL import Image
d = sys.argv[1]
w, h = 45, 29
rgb = Image.new('RGB', (w, h))
for y in range(h):
    for x in range(w):
        rgb.putpixel((x, y), ((x * 11 + y) % 256, (y * 9) % 256, (x * y * 3) % 256))
rgb.save(d + '/rgb8.tif')
rgb.convert('L').save(d + '/gray8.tif')
rgb.convert('1').save(d + '/bw1.tif')
rgb.convert('P', palette=Image.ADAPTIVE, colors=200).save(d + '/palette8.tif')
rgb.convert('CMYK').save(d + '/cmyk8.tif')
rgba = rgb.copy()
rgba.putalpha(Image.linear_gradient('L').resize((w, h)))
rgba.save(d + '/rgba8.tif')
rgb.convert('I').point(lambda v: v * 251).convert('I;16').save(d + '/gray16.tif')
rgb.convert('LAB').save(d + '/lab8.tif')
rgb.convert('F').point(lambda v: v / 255.0).save(d + '/float32.tif')
)";

struct TSource {
  const char* name;
  std::vector<const char*> compressions;
  bool planar;  // has several samples, so -p separate applies
};

// What we read of a file, as bytes of every row and the alpha rows.
struct TPixels {
  bool ok = false;
  std::string error;
  TSWPixelFormat format = swNull;
  int width = 0, height = 0;
  Bytes rows, alpha;
};

TPixels Read(const std::string& path, bool native) {
  TLoad load;
  load.params.NativePixelFormat = native;
  load.Run(ReadFile(path));
  TPixels p;
  p.ok = load.ok;
  p.error = load.error.Message;
  p.format = load.bitmap.PixelFormat();
  p.width = load.bitmap.Width();
  p.height = load.bitmap.Height();
  if (!p.ok) return p;
  const std::size_t rowBytes =
      (static_cast<std::size_t>(p.width) * static_cast<std::size_t>(load.bitmap.BitCount()) + 7) /
      8;
  for (int y = 0; y < p.height; ++y) {
    const std::uint8_t* row = load.bitmap.ScanLine(y);
    p.rows.insert(p.rows.end(), row, row + rowBytes);
    if (TSWBitmap* a = load.bitmap.GetAlphaChannelOpt()) {
      const std::uint8_t* ar = a->ScanLine(y);
      p.alpha.insert(p.alpha.end(), ar, ar + p.width);
    }
  }
  return p;
}

TEST(TiffTable, EveryCompressionAndLayoutReadsAsLibtiffDecodes) {
  TempDir dir("sw-tiff-table");
  test::RunPythonIn(dir, kSources, "'" + dir.Path().string() + "'");
  int status = 0;
  Shell("/usr/bin/convert -size 45x29 gradient:red-blue -depth 16 '" + dir.File("rgb16.tif") + "'",
        status);
  Shell("/usr/bin/convert -size 45x29 gradient: -colorspace gray -depth 4 '" +
            dir.File("gray4.tif") + "'",
        status);
  const std::vector<const char*> lossless = {"none", "lzw", "lzw:2", "zip", "zip:2", "packbits"};
  const std::vector<TSource> sources = {
      {"rgb8", {"none", "lzw", "lzw:2", "zip", "zip:2", "packbits", "jpeg"}, true},
      {"gray8", {"none", "lzw", "lzw:2", "zip:2", "packbits", "jpeg"}, false},
      {"bw1", {"none", "lzw", "packbits", "g3", "g3:2d", "g4"}, false},
      {"palette8", lossless, false},
      {"cmyk8", lossless, true},
      {"rgba8", lossless, true},
      {"gray16", lossless, false},
      {"rgb16", lossless, false},  // tiffcp makes planar data of 8-bit samples only
      {"gray4", {"none", "lzw", "packbits", "zip"}, false},
      {"lab8", {"none", "lzw", "zip"}, true},
      {"float32", {"none", "lzw", "zip", "zip:3", "lzw:3"}, false},
  };
  struct TLayout {
    const char* name;
    std::string args;
  };
  const std::vector<TLayout> layouts = {{"strips", ""},
                                        {"rows 1", "-r 1"},
                                        {"rows 7", "-r 7"},
                                        {"big-endian", "-B -r 5"},
                                        {"planar", "-p separate"},
                                        {"tiles", "-t -w 16 -l 16"},
                                        {"fill order 2", "-f lsb2msb"}};
  int cases = 0;
  for (const TSource& source : sources) {
    for (const char* compression : source.compressions) {
      for (const TLayout& layout : layouts) {
        const std::string c = compression;
        if (layout.name == std::string("planar") && (!source.planar || c == "jpeg")) continue;
        // JPEG strips hold whole blocks of rows.
        if (c == "jpeg" && layout.args.find("-r") != std::string::npos) continue;
        if (layout.name == std::string("fill order 2") && c.rfind("g", 0) != 0 && c != "none")
          continue;
        SCOPED_TRACE(std::string(source.name) + " -c " + c + " " + layout.name);
        const std::string in = dir.File(std::string(source.name) + ".tif");
        const std::string made = dir.File("made.tif");
        const std::string plain = dir.File("plain.tif");
        Shell("tiffcp -c " + c + " " + layout.args + " '" + in + "' '" + made + "' 2>&1", status);
        ASSERT_EQ(status, 0);
        // libtiff decodes, then (from uncompressed planes, which it can read at random)
        // interleaves.
        const std::string decoded = dir.File("decoded.tif");
        Shell("tiffcp -c none '" + made + "' '" + decoded + "' 2>&1", status);
        ASSERT_EQ(status, 0);
        Shell("tiffcp -c none -p contig '" + decoded + "' '" + plain + "' 2>&1", status);
        ASSERT_EQ(status, 0);
        ++cases;
        for (bool native : {false, true}) {
          const TPixels ours = Read(made, native);
          const TPixels theirs = Read(plain, native);
          ASSERT_TRUE(ours.ok) << ours.error;
          ASSERT_TRUE(theirs.ok) << theirs.error;
          ASSERT_EQ(ours.format, theirs.format);
          ASSERT_EQ(ours.width, 45);
          ASSERT_EQ(ours.height, 29);
          ASSERT_EQ(ours.rows.size(), theirs.rows.size());
          EXPECT_EQ(ours.alpha, theirs.alpha);
          if (c != "jpeg") {
            EXPECT_EQ(ours.rows, theirs.rows) << "native " << native;
            continue;
          }
          // libjpeg's and libtiff's use of the same stream: the same decoder, but libtiff
          // upsamples the chroma itself; a level or two apart at edges.
          double squared = 0;
          int worst = 0;
          for (std::size_t i = 0; i < ours.rows.size(); ++i) {
            const int d = std::abs(ours.rows[i] - theirs.rows[i]);
            worst = std::max(worst, d);
            squared += d * d;
          }
          const double psnr =
              10 * std::log10(255.0 * 255.0 / std::max(squared / ours.rows.size(), 1e-9));
          EXPECT_GT(psnr, 40.0) << "worst " << worst;
        }
      }
    }
  }
  EXPECT_GT(cases, 250);
}

}  // namespace
}  // namespace sw::tifftest
