// JPEG in TIFF: strips and tiles made by tiffcp decode close to libtiff's own decoding, our
// encoded chunk reads back in libtiff, and old-style streams are assembled from their pieces.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "bitmap/io_params_enums.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/register_codecs.h"
#include "codecs/tiff/tiff_jpeg.h"
#include "imageio/image_io.h"
#include "tests/codecs/tiff/tiff_test_util.h"

namespace sw {
namespace {

using tifftest::Bytes;

// A smooth picture with some detail, as Pillow saves it uncompressed (RGB, rows per strip 16
// after tiffcp -r 16).
bool MakeSourceTIFF(const std::string& path, int width, int height) {
  const std::string script =
      "from PIL import Image\n"
      "w, h = " +
      std::to_string(width) + ", " + std::to_string(height) +
      "\n"
      "im = Image.new('RGB', (w, h))\n"
      "im.putdata([((x * 255) // w, (y * 255) // h, ((x + y) * 7) % 256 if (x // 8 + y // 8) % 2 "
      "else 128) for y in range(h) for x in range(w)])\n"
      "im.save('" +
      path + "')\n";
  return tifftest::Run("/usr/bin/python3 -c \"" + script + "\"");
}

double PSNR(const Bytes& a, const Bytes& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
  if (sum == 0) return 99.0;
  return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// The page of a tiffcp-made JPEG file, every strip or tile decoded and placed, as RGB bytes.
Bytes DecodePage(const Bytes& file, int& photometric) {
  const auto page = tifftest::ReadFirstPage(file);
  if (!page) return {};
  const int width = static_cast<int>(page->Get(256)), height = static_cast<int>(page->Get(257));
  photometric = static_cast<int>(page->Get(262));
  const bool tiled = page->Values.count(324) != 0;
  const int cw = tiled ? static_cast<int>(page->Get(322)) : width;
  const int ch =
      tiled ? static_cast<int>(page->Get(323)) : static_cast<int>(page->Get(278, height));
  const Bytes tables = page->Raw.count(347) ? page->Raw.at(347) : Bytes{};
  const int across = (width + cw - 1) / cw;
  const std::size_t chunks = page->Values.at(tiled ? 324 : 273).size();
  Bytes rgb(static_cast<std::size_t>(width) * height * 3, 0);
  for (std::size_t i = 0; i < chunks; ++i) {
    TSWBitmap out;
    TSWIOError err;
    const Bytes chunk = tifftest::Chunk(file, *page, i, tiled);
    EXPECT_TRUE(DecodeTIFFJPEGChunk(chunk, tables, photometric, out, err)) << err.Message;
    if (out.PixelFormat() != sw24RGB) return {};
    const int x0 = static_cast<int>(i % across) * cw, y0 = static_cast<int>(i / across) * ch;
    for (int y = 0; y < out.Height() && y0 + y < height; ++y) {
      const std::uint8_t* row = out.ScanLine(y);
      for (std::ptrdiff_t x = 0; x < out.Width() && x0 + x < width; ++x) {
        std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y0 + y) * width + x0 + x) * 3;
        p[0] = row[3 * x + 2];
        p[1] = row[3 * x + 1];
        p[2] = row[3 * x];
      }
    }
  }
  return rgb;
}

TEST(TIFFJPEG, TiffcpStripsAndTilesDecodeLikeLibtiff) {
  test::TTempDir dir("tiff-jpeg");
  const std::string source = dir.File("src.tif");
  ASSERT_TRUE(MakeSourceTIFF(source, 72, 40));
  struct Case {
    const char* options;
    int photometric;
  } cases[] = {
      {"-r 16 -c jpeg", 6},           // YCbCr 2×2 strips with JPEGTables
      {"-r 16 -c jpeg:r", 2},         // RGB, no colour conversion
      {"-t -w 32 -l 16 -c jpeg", 6},  // tiles, cut at the right and bottom edges
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string jpeg = dir.File("jpeg.tif");
    ASSERT_TRUE(tifftest::Run("tiffcp " + std::string(c.options) + " '" + source + "' '" + jpeg +
                              "' 2>/dev/null"));
    int photometric = 0;
    const Bytes ours = DecodePage(tifftest::ReadFileBytes(jpeg), photometric);
    EXPECT_EQ(photometric, c.photometric);
    const Bytes theirs = tifftest::PillowPixels(dir, jpeg, "RGB");
    ASSERT_EQ(ours.size(), theirs.size());
    // Both run the same libjpeg (with its own upsampling and colour conversion), and the
    // pixels come out identical here; the bound leaves room for another libjpeg build.
    EXPECT_GT(PSNR(ours, theirs), 50.0);
  }
}

// The page the front end loads, as RGB bytes.
Bytes LoadedRGB(TImageIO& io) {
  const TSWBitmap& bmp = *io.SWBitmap();
  if (bmp.PixelFormat() != sw24RGB) return {};
  Bytes rgb;
  for (int y = 0; y < bmp.Height(); ++y) {
    const std::uint8_t* row = bmp.ScanLine(y);
    for (std::ptrdiff_t x = 0; x < bmp.Width(); ++x)
      rgb.insert(rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
  }
  return rgb;
}

// The page decoder reuses one decompressor and writes the rows straight into the page: the
// result is the chunks decoded one by one and placed, and the strips before a failing one
// stay.
TEST(TIFFJPEG, PagesLoadLikeTheirChunksDecodedOneByOne) {
  RegisterCodecs();
  test::TTempDir dir("tiff-jpeg");
  const std::string source = dir.File("src.tif");
  ASSERT_TRUE(MakeSourceTIFF(source, 72, 40));
  for (const char* options : {"-r 16 -c jpeg", "-r 16 -c jpeg:r", "-t -w 32 -l 16 -c jpeg"}) {
    SCOPED_TRACE(options);
    const std::string jpeg = dir.File("jpeg.tif");
    ASSERT_TRUE(tifftest::Run("tiffcp " + std::string(options) + " '" + source + "' '" + jpeg +
                              "' 2>/dev/null"));
    int photometric = 0;
    const Bytes expected = DecodePage(tifftest::ReadFileBytes(jpeg), photometric);
    TImageIO io;
    ASSERT_TRUE(io.LoadFromFile(jpeg, ioTIFF)) << io.LastError().Message;
    EXPECT_EQ(LoadedRGB(io), expected);
  }

  const std::string jpeg = dir.File("broken.tif");
  ASSERT_TRUE(tifftest::Run("tiffcp -r 16 -c jpeg '" + source + "' '" + jpeg + "' 2>/dev/null"));
  Bytes file = tifftest::ReadFileBytes(jpeg);
  int photometric = 0;
  const Bytes expected = DecodePage(file, photometric);
  const auto page = tifftest::ReadFirstPage(file);
  ASSERT_TRUE(page);
  // The middle strip without its start of image.
  const std::size_t start = page->Values.at(273)[1];
  file[start] = file[start + 1] = 0;
  tifftest::WriteFileBytes(jpeg, file);
  TImageIO io;
  EXPECT_FALSE(io.LoadFromFile(jpeg, ioTIFF));
  EXPECT_EQ(io.LastError().Status, iosInvalid);
  const Bytes loaded = LoadedRGB(io);
  ASSERT_EQ(loaded.size(), expected.size());
  const std::size_t stripBytes = std::size_t{72} * 16 * 3;
  EXPECT_TRUE(std::equal(loaded.begin(), loaded.begin() + stripBytes, expected.begin()));
}

TEST(TIFFJPEG, EncodedChunkReadsBackInLibtiff) {
  test::TTempDir dir("tiff-jpeg");
  const int width = 50, height = 30;
  TSWBitmap bmp(width, height, sw24RGB);
  Bytes original;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bmp.ScanLine(y);
    for (std::ptrdiff_t x = 0; x < width; ++x) {
      const std::uint8_t r = static_cast<std::uint8_t>(x * 5), g = static_cast<std::uint8_t>(y * 8),
                         b = static_cast<std::uint8_t>(128 + 60 * std::sin(x * 0.3));
      row[3 * x] = b;
      row[3 * x + 1] = g;
      row[3 * x + 2] = r;
      original.insert(original.end(), {r, g, b});
    }
  }
  for (int space : {int(ioJPEG_YCbCr), int(ioJPEG_RGB), int(ioJPEG_GRAYLEV)}) {
    SCOPED_TRACE(space);
    TSWIOError err;
    const Bytes chunk = EncodeTIFFJPEGChunk(bmp, 90, space, err);
    ASSERT_FALSE(chunk.empty()) << err.Message;
    const TTIFFJPEGLayout l = TIFFJPEGLayoutFor(bmp, space);
    tifftest::TTIFFBuilder tiff;
    tiff.Page(width, height, 8, l.SamplesPerPixel, l.Photometric, 7);
    if (l.Photometric == 6)
      tiff.Short(530, {static_cast<std::uint32_t>(l.SubH), static_cast<std::uint32_t>(l.SubV)});
    const std::string path = dir.File("ours.tif");
    tifftest::WriteFileBytes(path, tiff.Build(chunk));
    const std::string info = dir.File("info.txt");
    EXPECT_TRUE(tifftest::Run("tiffinfo -D '" + path + "' >/dev/null 2>'" + info + "'"));
    EXPECT_TRUE(tifftest::ReadFileBytes(info).empty()) << "tiffinfo warned";
    const Bytes back = tifftest::PillowPixels(dir, path, "RGB");
    ASSERT_EQ(back.size(), original.size());
    if (space == ioJPEG_GRAYLEV) {
      // Gray: compare green, the channel that carries most of the gray level here.
      Bytes g1, g2;
      for (std::size_t i = 0; i < back.size(); i += 3)
        g1.push_back(back[i]), g2.push_back(back[i + 1]);
      EXPECT_EQ(g1, g2);  // one channel
    } else {
      EXPECT_GT(PSNR(back, original), 35.0);
    }
    // And our own decoder reads the chunk as written.
    TSWBitmap again;
    EXPECT_TRUE(DecodeTIFFJPEGChunk(chunk, {}, l.Photometric, again, err)) << err.Message;
    EXPECT_EQ(again.Width(), width);
  }
}

TEST(TIFFJPEG, BadChunksFailWithAReason) {
  TSWBitmap out;
  TSWIOError err;
  const Bytes garbage(200, 0x42);
  EXPECT_FALSE(DecodeTIFFJPEGChunk(garbage, {}, 6, out, err));
  EXPECT_TRUE(err.Failed());
  EXPECT_FALSE(err.Message.empty());
}

// --- old-style JPEG ------------------------------------------------------------------------------

struct TSegments {
  std::vector<Bytes> dqt;     // 64 bytes each, by table id
  std::vector<Bytes> dht[2];  // 16 counts + values, by class and id
  Bytes scan;                 // entropy-coded data between SOS and EOI
};

// The tables and scan of a baseline JPEG (one table per DQT/DHT entry).
TSegments Split(const Bytes& j) {
  TSegments s;
  std::size_t p = 2;
  while (p + 4 <= j.size()) {
    const int m = j[p + 1];
    const std::size_t len = static_cast<std::size_t>(j[p + 2] << 8 | j[p + 3]);
    const std::size_t body = p + 4, end = p + 2 + len;
    if (m == 0xDB) {
      for (std::size_t q = body; q < end; q += 65) {
        s.dqt.resize(std::max<std::size_t>(s.dqt.size(), (j[q] & 15) + 1u));
        s.dqt[j[q] & 15] = Bytes(j.begin() + q + 1, j.begin() + q + 65);
      }
    } else if (m == 0xC4) {
      for (std::size_t q = body; q < end;) {
        const int cls = j[q] >> 4, id = j[q] & 15;
        int total = 0;
        for (int k = 0; k < 16; ++k) total += j[q + 1 + k];
        auto& list = s.dht[cls];
        list.resize(std::max<std::size_t>(list.size(), id + 1u));
        list[id] = Bytes(j.begin() + q + 1, j.begin() + q + 17 + total);
        q += 17 + total;
      }
    } else if (m == 0xDA) {
      s.scan = Bytes(j.begin() + end, j.end() - 2);
      break;
    }
    p = end;
  }
  return s;
}

TOldJPEGReader ReaderOf(const Bytes& file) {
  return [&file](std::uint64_t offset, std::uint64_t length) {
    if (offset >= file.size()) return Bytes{};
    const auto at = static_cast<std::ptrdiff_t>(offset);
    const auto n =
        static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(length, file.size() - offset));
    return Bytes(file.begin() + at, file.begin() + at + n);
  };
}

Bytes DecodeToRGB(const Bytes& stream) {
  TSWBitmap bmp;
  TSWIOError err;
  if (!DecodeTIFFJPEGChunk(stream, {}, 6, bmp, err)) return {};
  Bytes out;
  for (int y = 0; y < bmp.Height(); ++y)
    for (std::ptrdiff_t x = 0; x < bmp.Width(); ++x) {
      const std::uint8_t* p = bmp.ScanLine(y) + 3 * x;
      out.insert(out.end(), {p[2], p[1], p[0]});
    }
  return out;
}

TEST(TIFFJPEG, OldStylePageFromTablesDecodesLikeTheOriginal) {
  test::TTempDir dir("tiff-jpeg");
  const std::string src = dir.File("src.tif"), ppm = dir.File("src.ppm"), jpg = dir.File("a.jpg");
  ASSERT_TRUE(MakeSourceTIFF(src, 40, 24));
  ASSERT_TRUE(tifftest::Run("convert '" + src + "' '" + ppm +
                            "' && cjpeg -baseline -sample 1x1 "
                            "-quality 85 '" +
                            ppm + "' > '" + jpg + "'"));
  const Bytes original = tifftest::ReadFileBytes(jpg);
  const TSegments seg = Split(original);
  ASSERT_EQ(seg.dqt.size(), 2u);
  ASSERT_EQ(seg.dht[0].size(), 2u);

  // The pieces scattered in a file as old writers left them: luma tables for component 0,
  // chroma tables for 1 and 2.
  Bytes file(16, 0);
  const auto put = [&file](const Bytes& b) {
    const std::uint64_t at = file.size();
    file.insert(file.end(), b.begin(), b.end());
    file.push_back(0);  // pieces need not touch
    return at;
  };
  TOldJPEGTags tags;
  tags.Width = 40;
  tags.Height = 24;
  const std::uint64_t q0 = put(seg.dqt[0]), q1 = put(seg.dqt[1]);
  const std::uint64_t dc0 = put(seg.dht[0][0]), dc1 = put(seg.dht[0][1]);
  const std::uint64_t ac0 = put(seg.dht[1][0]), ac1 = put(seg.dht[1][1]);
  tags.QTables = {q0, q1, q1};
  tags.DCTables = {dc0, dc1, dc1};
  tags.ACTables = {ac0, ac1, ac1};
  tags.TileOffsets = {put(seg.scan)};
  tags.TileByteCounts = {seg.scan.size()};
  ASSERT_FALSE(OldJPEGPerStrip(tags));

  TSWIOError err;
  const auto stream = OldJPEGPageStream(tags, ReaderOf(file), err);
  ASSERT_TRUE(stream.has_value()) << err.Message;
  const Bytes ours = DecodeToRGB(*stream);
  const Bytes want = DecodeToRGB(original);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(ours, want);

  // A table offset past the end of the file fails cleanly.
  tags.DCTables[1] = file.size() + 100;
  EXPECT_FALSE(OldJPEGPageStream(tags, ReaderOf(file), err).has_value());
  EXPECT_TRUE(err.Failed());
}

TEST(TIFFJPEG, OldStyleStreamFoundByWalkingItsMarkers) {
  test::TTempDir dir("tiff-jpeg");
  const std::string src = dir.File("src.tif"), ppm = dir.File("src.ppm"), jpg = dir.File("a.jpg");
  ASSERT_TRUE(MakeSourceTIFF(src, 24, 16));
  ASSERT_TRUE(
      tifftest::Run("convert '" + src + "' '" + ppm + "' && cjpeg '" + ppm + "' > '" + jpg + "'"));
  const Bytes jpeg = tifftest::ReadFileBytes(jpg);
  Bytes file(100, 0xFF);  // 0xFF filler before the stream is never looked at
  file.insert(file.end(), jpeg.begin(), jpeg.end());
  file.insert(file.end(), {0xFF, 0xD9, 1, 2, 3});  // bytes after the end of image

  TOldJPEGTags tags;
  tags.InterchangeFormat = 100;
  TSWIOError err;
  auto stream = OldJPEGPageStream(tags, ReaderOf(file), err);
  ASSERT_TRUE(stream.has_value()) << err.Message;
  EXPECT_EQ(*stream, jpeg);

  // From the first strip when the interchange offset is 0.
  tags.InterchangeFormat = 0;
  tags.StripOffsets = {100};
  stream = OldJPEGPageStream(tags, ReaderOf(file), err);
  ASSERT_TRUE(stream.has_value());
  EXPECT_EQ(*stream, jpeg);

  // A stream without its end of image is refused.
  const Bytes cut(file.begin(), file.begin() + 100 + static_cast<std::ptrdiff_t>(jpeg.size()) - 2);
  EXPECT_FALSE(OldJPEGPageStream(tags, ReaderOf(cut), err).has_value());
  EXPECT_EQ(err.Status, iosTruncated);

  // Lossless old-style JPEG is not decoded.
  tags.JPEGProc = 14;
  EXPECT_FALSE(OldJPEGPageStream(tags, ReaderOf(file), err).has_value());
  EXPECT_EQ(err.Status, iosUnsupported);
}

TEST(TIFFJPEG, OldStyleStripsJoinTheHeaderAndTheStrip) {
  const Bytes file = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  TOldJPEGTags tags;
  tags.InterchangeFormat = 2;
  tags.InterchangeFormatLength = 3;
  tags.StripOffsets = {8, 12};
  tags.StripByteCounts = {2, 100};  // the second runs past the end: cut at the file's end
  ASSERT_TRUE(OldJPEGPerStrip(tags));
  EXPECT_EQ(OldJPEGStripStream(tags, 0, ReaderOf(file)), (Bytes{2, 3, 4, 8, 9}));
  EXPECT_EQ(OldJPEGStripStream(tags, 1, ReaderOf(file)), (Bytes{2, 3, 4, 12, 13, 14, 15}));
  EXPECT_TRUE(OldJPEGStripStream(tags, 2, ReaderOf(file)).empty());
  // A header that reaches into the first strip already holds that strip's stream.
  tags.InterchangeFormatLength = 10;
  EXPECT_EQ(OldJPEGStripStream(tags, 0, ReaderOf(file)).size(), 10u);
}

}  // namespace
}  // namespace sw
