// Every writer path read back by independent decoders, Pillow and ImageMagick: lossless paths
// must give the source pixels exactly; palette paths the colour of a palette entry, which for
// images with no more colours than the palette is the source colour itself.

#include <gtest/gtest.h>

#include "tests/codecs/bmp/bmp_test_util.h"

namespace sw::bmptest {
namespace {

struct WriterPath {
  const char* name;
  int bitsPerSample, samplesPerPixel;
  TIOBMPVersion version;
  TIOBMPCompression compression;
  int colors;  // distinct colours of the source image; 0 = a photograph-like image
  bool alpha;
};

const WriterPath kPaths[] = {
    {"1-bit black and white", 1, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED, -1, false},
    {"1-bit two colours", 1, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED, 2, false},
    {"4-bit", 4, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED, 16, false},
    {"4-bit RLE", 4, 1, ioBMP_BM3, ioBMP_RLE, 16, false},
    {"8-bit", 8, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED, 200, false},
    {"8-bit RLE", 8, 1, ioBMP_BM3, ioBMP_RLE, 200, false},
    {"8-bit of many colours", 8, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED, 0, false},
    {"8-bit RLE of many colours", 8, 1, ioBMP_BM3, ioBMP_RLE, 0, false},
    {"24-bit", 8, 3, ioBMP_BM3, ioBMP_UNCOMPRESSED, 0, false},
    {"32-bit", 8, 3, ioBMP_BM3, ioBMP_UNCOMPRESSED, 0, true},
    {"OS/2 core 8-bit", 8, 1, ioBMP_BMOS2V1, ioBMP_UNCOMPRESSED, 200, false},
    {"OS/2 core 24-bit", 8, 3, ioBMP_BMOS2V1, ioBMP_UNCOMPRESSED, 0, false},
    {"OS/2 2.x 4-bit", 4, 1, ioBMP_BMOS2V2, ioBMP_UNCOMPRESSED, 16, false},
};

constexpr int kW = 61, kH = 23;  // odd sizes exercise row padding and odd RLE4 literals

// Runs of equal pixels and stretches of noise, from a fixed list of colours or from anywhere.
TSWBitmap SourceImage(int colors, bool alpha) {
  TSWBitmap b(kW, kH, sw24RGB);
  if (colors < 0) b.SetPixelFormat(sw1g);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::uint32_t h = (std::uint32_t(x / 5 + y * 7) * 2654435761u) ^ std::uint32_t(x * y);
      if (colors < 0) {
        b.SetPixels_ie1g(x, y, (h >> 7) & 1);
      } else if (colors > 0) {
        const std::uint32_t i =
            (x < kW / 2 ? h : std::uint32_t(x * 31 + y)) % std::uint32_t(colors);
        b.SetPixels_ie24RGB(
            x, y, TRGB{std::uint8_t(i * 37), std::uint8_t(i * 11 + 3), std::uint8_t(255 - i)});
      } else {
        b.SetPixels_ie24RGB(
            x, y, TRGB{std::uint8_t(x * 4 + (h & 7)), std::uint8_t(y * 11), std::uint8_t(h >> 13)});
      }
    }
  }
  if (alpha) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) b.SetAlpha(x, y, std::uint8_t((x * 17 + y * 3) % 256));
  }
  return b;
}

TEST(BMPRoundTrip, EveryWriterPathReadsBackInOtherDecoders) {
  if (!PillowAvailable()) GTEST_SKIP() << "Pillow is not installed";
  TempDir dir;
  std::vector<std::string> files;
  std::vector<std::vector<std::uint8_t>> written;
  std::vector<std::vector<TRGB>> palettes;
  for (const WriterPath& p : kPaths) {
    TSWBitmap bitmap = SourceImage(p.colors, p.alpha);
    TIOParams params;
    params.BitsPerSample = p.bitsPerSample;
    params.SamplesPerPixel = p.samplesPerPixel;
    params.BMP_Version = p.version;
    params.BMP_Compression = p.compression;
    bool ok = false;
    written.push_back(SaveBmp(bitmap, params, p.alpha, &ok));
    ASSERT_TRUE(ok) << p.name;
    palettes.push_back(params.ColorMap);
    files.push_back(dir.File(std::to_string(files.size()) + ".bmp"));
    WriteFile(files.back(), written.back());
  }
  const std::vector<RgbaImage> pillow = PillowDecode(files);
  const bool magick = MagickAvailable();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const WriterPath& p = kPaths[i];
    TSWBitmap source = SourceImage(p.colors, p.alpha);
    const bool exact = p.colors != 0 || (p.bitsPerSample == 8 && p.samplesPerPixel == 3);
    std::vector<std::pair<const char*, RgbaImage>> decoded;
    // Known faults of the references: Pillow 9 drops the last pixel of odd-length RLE4
    // literals (it reads n div 2 bytes), and ImageMagick 6 reads the palette of a 64-byte
    // OS/2 2.x header as 3-byte entries (it misreads the suite's pal8os2v2.bmp the same way).
    if (!(p.bitsPerSample == 4 && p.compression == ioBMP_RLE))
      decoded.emplace_back("Pillow", pillow[i]);
    if (magick && p.version != ioBMP_BMOS2V2)
      decoded.emplace_back("ImageMagick", MagickDecode(files[i], kW, kH));
    for (const auto& [decoder, img] : decoded) {
      SCOPED_TRACE(std::string(p.name) + " in " + decoder);
      ASSERT_EQ(img.width, kW) << "the decoder could not read the file";
      ASSERT_EQ(img.height, kH);
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const std::uint8_t* px = img.At(x, y);
          const TRGB got{px[2], px[1], px[0]};
          if (exact) {
            ASSERT_EQ(got, source.Pixels(x, y)) << x << "," << y;
          } else {
            const auto& pal = palettes[i];
            ASSERT_NE(std::find(pal.begin(), pal.end(), got), pal.end()) << x << "," << y;
          }
        }
      }
    }
    if (p.alpha) {
      // Pillow takes the fourth byte of 40-byte-header pixels as padding; check it in the file.
      const auto& f = written[i];
      const std::uint8_t* data = f.data() + Get32(f, 10);
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x)
          ASSERT_EQ(data[(kH - 1 - y) * kW * 4 + x * 4 + 3], source.Alpha(x, y));
      }
    }
  }
}

// The quantized photograph: Pillow's colours must be those our reader gives for the same file.
TEST(BMPRoundTrip, QuantizedImagesDecodeAlikeInPillowAndOurReader) {
  if (!PillowAvailable()) GTEST_SKIP() << "Pillow is not installed";
  TempDir dir;
  std::vector<std::string> files;
  std::vector<std::vector<std::uint8_t>> written;
  // Pillow misreads odd RLE4 literals (see above), so RLE4 is left to the test above.
  for (int bits : {4, 8}) {
    for (TIOBMPCompression c : {ioBMP_UNCOMPRESSED, ioBMP_RLE}) {
      if (bits == 4 && c == ioBMP_RLE) continue;
      TSWBitmap bitmap = SourceImage(0, false);
      TIOParams params;
      params.BitsPerSample = bits;
      params.SamplesPerPixel = 1;
      params.BMP_Compression = c;
      written.push_back(SaveBmp(bitmap, params, false));
      files.push_back(dir.File(std::to_string(files.size()) + ".bmp"));
      WriteFile(files.back(), written.back());
    }
  }
  const std::vector<RgbaImage> decoded = PillowDecode(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const auto ours = LoadBmp(written[i]);
    ASSERT_TRUE(ours->ok);
    ASSERT_EQ(decoded[i].width, kW);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const std::uint8_t* px = decoded[i].At(x, y);
        ASSERT_EQ((TRGB{px[2], px[1], px[0]}), ours->Color(x, y)) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace sw::bmptest
