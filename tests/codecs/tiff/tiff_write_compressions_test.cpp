// Every compression we write, for every pixel format it takes: tiffinfo reads the file without
// a warning, Pillow (through libtiff) decodes it to our pixels (lossless: exactly; JPEG: the
// PSNR stated below), and we read back what we wrote.

#include <gtest/gtest.h>

#include <cmath>

#include "imageio/image_io.h"
#include "tests/codecs/tiff/tiff_container_util.h"

namespace sw::tifftest {
namespace {

// Pillow's decoding: "mode w h" and the raw bytes, hex, on the next line.
constexpr const char* kPillowRaw = R"(
import sys
from PIL import Image, TiffImagePlugin
TiffImagePlugin.READ_LIBTIFF = True
im = Image.open(sys.argv[1])
im.load()
mode = sys.argv[2]
if mode != 'asis' and im.mode != mode:
    im = im.convert(mode)
print(im.mode, im.size[0], im.size[1])
print(im.tobytes().hex())
)";

// Splits the script's output at the first newline: the part before it goes to header, the hex
// after it becomes the bytes.
Bytes Pillow(const TempDir& dir, const std::string& path, const std::string& mode,
             std::string& header) {
  const std::string out = test::RunPythonIn(dir, kPillowRaw, "'" + path + "' '" + mode + "'");
  const std::size_t nl = out.find('\n');
  header = out.substr(0, nl);
  Bytes bytes;
  // Two hex digits make a byte; the bound leaves out the single newline that print adds at the
  // end.
  for (std::size_t i = nl + 1; i + 1 < out.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(out.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The pixels depend on the arguments alone, so a failure repeats exactly. The smooth variant
// avoids hard edges, which a lossy coder would blur and so lower the PSNR.
std::unique_ptr<TSWBitmap> Picture(TSWPixelFormat pf, int w, int h, bool alpha,
                                   bool smooth = false) {
  auto b = std::make_unique<TSWBitmap>(w, h, pf);
  if (pf == sw8p) {
    // All 256 entries differ in red, so a wrong index shows up once the pixels are compared as
    // RGB.
    for (int i = 0; i < 256; ++i)
      b->SetPalette(i, TRGB{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                            static_cast<std::uint8_t>(255 - i)});
    b->SetPaletteUsed(256);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Edges and wrap-arounds for the lossless coders, gradients for JPEG.
      const int v = smooth ? (x * 150 / w + y * 100 / h)
                           : (x * 4 + y * 3 + ((x / 16 + y / 16) % 2) * 60) % 256;
      // Fits a byte in both variants: the smooth sum stays below 150 + 100, the other is taken
      // modulo 256.
      const auto b8 = static_cast<std::uint8_t>(v);
      switch (pf) {
        case sw1g:
          // Cells of 3 x 5 pixels give the fax coders short runs that do not line up with bytes.
          b->SetPixels_ie1g(x, y, ((x / 3 + y / 5) % 2) == 0);
          break;
        case sw8g:
        case sw8p:
          b->SetPixels_ie8(x, y, b8);
          break;
        case sw16g:
          // Adding x makes the two bytes differ, so swapped bytes are noticed: at x = 1, y = 0, v
          // is 4 and the sample 4 * 257 + 1 = 0x0405. Sums above 65535 wrap.
          b->SetPixels_ie16g(x, y, static_cast<std::uint16_t>(v * 257 + x));
          break;
        case sw48RGB:
          // At 61 x 47 nothing wraps: red is at most 65280 + 46, green 60 * 700 = 42000, and blue
          // stays between 34500 and 60000.
          b->SetPixels_ie48RGB(
              x, y,
              TRGB48{static_cast<std::uint16_t>(v * 256 + y), static_cast<std::uint16_t>(x * 700),
                     static_cast<std::uint16_t>(60000 - v * 100)});
          break;
        case swCMYK:
          // Each ink follows its own formula, so exchanged channels cannot go unnoticed.
          b->SetPixels_ieCMYK(
              x, y,
              TCMYK{b8, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(x * 5),
                    static_cast<std::uint8_t>(y * 7)});
          break;
        default:
          b->SetPixels_ie24RGB(x, y,
                               smooth ? TRGB{b8, static_cast<std::uint8_t>(255 - v),
                                             static_cast<std::uint8_t>(y * 4)}
                                      : TRGB{b8, static_cast<std::uint8_t>((v + 85) % 256),
                                             static_cast<std::uint8_t>((y * 6) % 256)});
      }
    }
  if (alpha) {
    TSWBitmap* a = b->AlphaChannel();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        a->SetPixels_ie8(x, y, static_cast<std::uint8_t>((x * 9 + y) % 256));
  }
  return b;
}

// Our pixels in the layout of Pillow's mode for the format.
Bytes Expected(const TSWBitmap& b, const std::string& mode) {
  Bytes out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      // Low byte first, the order of Pillow's little-endian 16-bit mode.
      if (mode == "I;16") {
        const std::uint16_t v = b.Pixels_ie16g(x, y);
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
      } else if (mode == "CMYK") {
        const TCMYK k = b.Pixels_ieCMYK(x, y);
        // The bitmap keeps inks complemented.
        for (std::uint8_t s : {k.c, k.m, k.y, k.k})
          out.push_back(static_cast<std::uint8_t>(255 - s));
      } else if (mode == "RGB48") {
        // RGB48 is a name of this test, not a Pillow mode. It keeps the high byte of each sample,
        // 0x1234 becoming 0x12, to match the 8-bit RGB asked of Pillow.
        const TRGB48 c = b.Pixels_ie48RGB(x, y);
        for (std::uint16_t s : {c.r, c.g, c.b}) out.push_back(static_cast<std::uint8_t>(s >> 8));
      } else {
        // Gray, bilevel and palette pictures come here as well and are compared by their colours,
        // not by their stored values.
        const TRGB c = b.Pixels(x, y);
        out.insert(out.end(), {c.r, c.g, c.b});
        if (mode == "RGBA") out.push_back(b.GetAlphaChannelOpt()->Pixels_ie8(x, y));
      }
    }
  return out;
}

// Peak signal-to-noise ratio in decibels over all bytes. Both inputs must have the same size,
// which the caller asserts first. The floor of 1e-9 avoids a division by zero: equal inputs give
// about 138 dB.
double Psnr(const Bytes& a, const Bytes& b) {
  double squared = 0;
  for (std::size_t i = 0; i < a.size(); ++i) squared += (a[i] - b[i]) * (a[i] - b[i]);
  return 10 * std::log10(255.0 * 255.0 / std::max(squared / a.size(), 1e-9));
}

// Runs through formats times compressions and skips the pairs that do not go together. Each
// remaining file is checked three ways: by tiffinfo, by Pillow and by our own reader.
TEST(TiffWriteCompressions, LibtiffReadsEveryFileAndPillowDecodesOurPixels) {
  struct TFormat {
    const char* name;
    TSWPixelFormat pf;
    bool alpha;
    const char* mode;  // Pillow's mode to compare in
  };
  const TFormat formats[] = {
      {"rgb", sw24RGB, false, "RGB"},     {"rgba", sw24RGB, true, "RGBA"},
      {"gray", sw8g, false, "RGB"},       {"bilevel", sw1g, false, "RGB"},
      {"palette", sw8p, false, "RGB"},    {"gray16", sw16g, false, "I;16"},
      {"rgb48", sw48RGB, false, "RGB48"}, {"cmyk", swCMYK, false, "CMYK"},
  };
  const struct {
    const char* name;
    TIOTIFFCompression compression;
  } compressions[] = {
      {"none", ioTIFF_UNCOMPRESSED}, {"lzw", ioTIFF_LZW},       {"packbits", ioTIFF_PACKBITS},
      {"deflate", ioTIFF_DEFLATE},   {"jpeg", ioTIFF_JPEG},     {"huffman", ioTIFF_CCITT1D},
      {"g3", ioTIFF_G3FAX1D},        {"g3-2d", ioTIFF_G3FAX2D}, {"g4", ioTIFF_G4FAX},
  };
  TempDir dir("sw-tiff-write");
  for (const TFormat& f : formats) {
    for (const auto& c : compressions) {
      // The range test relies on the enumerators from ioTIFF_CCITT1D to ioTIFF_G4FAX being the fax
      // coders and nothing else.
      const bool fax = c.compression >= ioTIFF_CCITT1D && c.compression <= ioTIFF_G4FAX;
      const bool jpeg = c.compression == ioTIFF_JPEG;
      if (fax && f.pf != sw1g) continue;  // written uncompressed, as the packing test shows
      if (jpeg && f.pf != sw24RGB && f.pf != sw8g) continue;
      SCOPED_TRACE(std::string(f.name) + " " + c.name);
      // JPEG gets the smooth picture and no alpha. A width of 61 leaves 5 pixels in the last byte
      // of a bilevel row, so the padding of rows is exercised too.
      auto bitmap = Picture(f.pf, 61, 47, f.alpha && !jpeg, jpeg);
      TIOParams params;
      params.TIFF_Compression = c.compression;
      params.BitsPerSample = f.pf == sw1g ? 1 : f.pf == sw16g ? 16 : 8;
      params.SamplesPerPixel = f.pf == sw24RGB ? 3 : 1;
      params.TIFF_StripCount = 3;
      params.TIFF_JPEGQuality = 90;
      TSWIOError error;
      const std::string path = dir.Write("w.tif", WriteTiff(*bitmap, params, &error));
      ASSERT_FALSE(error.Failed()) << error.Message;
      EXPECT_EQ(TiffInfoComplaints(path), "");
      std::string header;
      // Pillow is asked for RGB where the table's mode does not apply: for JPEG, written without
      // alpha, and for the test's own RGB48.
      const std::string mode = jpeg || std::string(f.mode) == "RGB48" ? "RGB" : f.mode;
      const Bytes pillow = Pillow(dir, path, mode, header);
      const Bytes ours = Expected(*bitmap, jpeg ? "RGB" : f.mode);
      // Must stop the test here, as Psnr indexes both vectors by the size of the first. The header
      // shows the mode and size Pillow found.
      ASSERT_EQ(pillow.size(), ours.size()) << header;
      if (jpeg) {
        // Quality 90 with 2 x 2 chroma subsampling on gradients.
        EXPECT_GT(Psnr(pillow, ours), 38.0);
      } else {
        EXPECT_EQ(pillow, ours);
      }
      TLoad back;
      // Expected reads through accessors of the format, such as Pixels_ie16g, so the picture is
      // requested in its native format.
      back.params.NativePixelFormat = true;
      back.Run(ReadFile(path));
      ASSERT_TRUE(back.ok) << back.error.Message;
      // JPEG is lossy, so reading back is only required to succeed.
      if (!jpeg) {
        EXPECT_EQ(Expected(back.bitmap, f.mode), ours);
      }
    }
  }
}

TEST(TiffWriteCompressions, PredictorAndStripSizesOfLZW) {
  TempDir dir;
  auto bitmap = Picture(sw24RGB, 1000, 600, false);
  TIOParams params;
  params.TIFF_Compression = ioTIFF_LZW;
  const std::string path = dir.Write("lzw.tif", WriteTiff(*bitmap, params));
  // The first directory; at(0) throws when the dump lists none.
  const TDump d = TiffDump(path).at(0);
  // Predictor 2 is horizontal differencing: each sample is stored as its difference from the pixel
  // to the left.
  EXPECT_EQ(d.at(317).Values, "2");
  EXPECT_EQ(d.at(278).Values, "200");  // 1 800 000 bytes of rows in strips of about 512 KiB
  EXPECT_EQ(d.at(273).Count, 3u);
  TLoad back;
  back.Run(ReadFile(path));
  ASSERT_TRUE(back.ok) << back.error.Message;
  EXPECT_EQ(Expected(back.bitmap, "RGB"), Expected(*bitmap, "RGB"));
  // Fax needs bilevel pictures: a colour one is written uncompressed.
  params.TIFF_Compression = ioTIFF_G4FAX;
  // Compression 1 means no compression.
  EXPECT_EQ(TiffDump(dir.Write("g4.tif", WriteTiff(*bitmap, params))).at(0).at(259).Values, "1");
}

}  // namespace
}  // namespace sw::tifftest
