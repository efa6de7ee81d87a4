// The writer: the blocks it writes, and every path read back by giflib and Pillow.

#include <cmath>
#include <random>

#include "tests/codecs/gif/gif_test_util.h"

namespace sw::giftest {
namespace {

// The writer may change params, as the alpha test relies on. EXPECT is used because ASSERT cannot
// return from a function that has a result.
Bytes Write(TSWBitmap& bitmap, TIOParams& params) {
  TMemoryStream stream;
  std::atomic<bool> aborting{false};
  TSWIOError error;
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Error = &error;
  GIFWriteStream(stream, bitmap, params, progress);
  EXPECT_FALSE(aborting.load()) << error.Message;
  return stream.Bytes();
}

// A gradient with noise of 0 to 8, the same in all three channels of a pixel. The generator's
// sequence is fixed by the C++ standard, and taking the remainder avoids library distributions,
// whose results vary, so a seed gives the same picture on every platform.
TSWBitmap Photo(int w, int h, unsigned seed) {
  TSWBitmap b(w, h, sw24RGB);
  std::mt19937 random(seed);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<TRGB*>(b.ScanLine(y));
    for (int x = 0; x < w; ++x) {
      const int n = static_cast<int>(random() % 9);
      // At the right edge of a 300-wide picture the gradient reaches 254, and noise could take it
      // to 262; without the clamp it would wrap to a dark value.
      row[x] =
          TRGB{static_cast<std::uint8_t>(std::clamp(x * 255 / w + n, 0, 255)),
               static_cast<std::uint8_t>(std::clamp(y * 255 / h + n, 0, 255)),
               static_cast<std::uint8_t>(std::clamp((x + y) * 128 / (w + h) + 60 + n, 0, 255))};
    }
  }
  return b;
}

TEST(GifWriteTest, ATwentyFourBitPageWithEightBits) {
  TSWBitmap page = Photo(300, 200, 1);
  TIOParams params;
  const Bytes b = Write(page, params);
  // 13 bytes of header and 3 * 256 of table; the fixed offsets below need at least these.
  ASSERT_GT(b.size(), 13u + 768);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
  EXPECT_EQ(b[6] | b[7] << 8, 300);
  EXPECT_EQ(b[10], 0xF7);  // global table of 256 entries
  std::size_t at = 13 + 768;
  // 0x08 is disposal 2 shifted left by two, with the transparency bit clear.
  const Bytes control = {0x21, 0xF9, 4, 0x08, 0, 0};
  EXPECT_EQ(Bytes(b.begin() + at, b.begin() + at + 6), control);  // disposal 2, delay 0
  at += 8;
  EXPECT_EQ(b[at], 0x2C);
  EXPECT_EQ(b[at + 9], 0);  // no local table, not interlaced
  at += 10;
  EXPECT_EQ(b[at++], 8);  // code size
  std::vector<int> blocks;
  // Steps over the sub-blocks by their length bytes until the closing zero.
  while (b[at] != 0) {
    blocks.push_back(b[at]);
    at += 1 + b[at];
  }
  ++at;
  ASSERT_GT(blocks.size(), 2u);
  // The writer fills its sub-blocks to 254 bytes and not to the 255 the format allows; only the
  // last may be shorter.
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_EQ(blocks[i], 254);
  EXPECT_LE(blocks.back(), 254);
  // Even without comments the writer puts out a comment extension that has no sub-blocks, then the
  // trailer.
  EXPECT_EQ(Bytes(b.begin() + at, b.end()), (Bytes{0x21, 0xFE, 0, 0x3B}));
}

// Columns 0 to 9 have alpha 0, columns 10 and 11 have 128 and the rest 255. GIF has no partial
// transparency, so 128 must fall on the transparent side, which puts the border at column 12.
TEST(GifWriteTest, AlphaTakesTheLastIndexAsTheTransparentOne) {
  TSWBitmap b = Photo(40, 30, 2);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) b.SetAlpha(x, y, x < 10 ? 0 : x < 12 ? 128 : 255);
  }
  TIOParams params;
  const Bytes bytes = Write(b, params);
  EXPECT_TRUE(params.GIF_FlagTranspColor);
  const auto r = ReadRaw(bytes, 0, true);
  EXPECT_EQ(r->params.BitsPerSample, 8);
  EXPECT_TRUE(r->params.GIF_FlagTranspColor);
  ASSERT_TRUE(r->mask);
  for (int x = 0; x < 40; ++x) {
    EXPECT_EQ(r->mask->GetPixel(x, 5), x < 12 ? 0 : 255) << x;
    // Checked both ways: transparent pixels have index 255 and no opaque pixel of the row does, so
    // the colours must make do with the other 255 entries.
    EXPECT_EQ(r->bitmap.Pixels_ie8(x, 5) == 255, x < 12) << x;
  }
}

// Every writer path, read back by giflib and Pillow.
TEST(GifWriteTest, EveryPathReadsBackInGiflibAndPillow) {
  test::TTempDir dir("sw-gif");
  // The exact cases have few enough colours to come back unchanged; the others go through the
  // quantizer and are judged by their error.
  struct Case {
    std::string name;
    TSWBitmap bitmap;
    int bits;
    bool interlaced;
    bool exact;
  };
  std::vector<Case> cases;
  {
    TSWBitmap hundred(25, 16, sw24RGB);  // 100 distinct colours
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 25; ++x) {
        // The pattern repeats after four rows, so each of the 100 colours occurs four times.
        const int c = (y * 25 + x) % 100;
        hundred.SetPixels(x, y,
                          TRGB{static_cast<std::uint8_t>(c * 2), static_cast<std::uint8_t>(255 - c),
                               static_cast<std::uint8_t>(c * 37 % 256)});
      }
    }
    cases.push_back({"hundred", std::move(hundred), 8, false, true});
  }
  {
    TSWBitmap palette(33, 21, sw8p);
    for (int i = 0; i < 256; ++i)
      palette.SetPalette(i, TRGB{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
    for (int y = 0; y < 21; ++y) {
      for (int x = 0; x < 33; ++x)
        palette.SetPixels_ie8(x, y, static_cast<std::uint8_t>(x * 8 + y));
    }
    cases.push_back({"palette", std::move(palette), 8, true, true});
  }
  {
    TSWBitmap mono(19, 7, sw1g);
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 19; ++x) mono.SetPixels_ie1g(x, y, (x * y) % 3 == 0);
    }
    cases.push_back({"mono", std::move(mono), 1, false, true});
  }
  cases.push_back({"photo", Photo(160, 120, 4), 8, true, false});
  cases.push_back({"photo16", Photo(64, 48, 5), 4, false, false});

  for (Case& c : cases) {
    TIOParams params;
    params.BitsPerSample = c.bits;
    params.GIF_Interlaced = c.interlaced;
    // A sub-block holds at most 255 bytes, so the second comment is expected back cut from 300
    // characters to 255.
    params.GIF_Comments = {"first line", std::string(300, 'x')};
    params.GIF_DelayTime = 7;
    const std::string path = dir.Write(c.name + ".gif", Write(c.bitmap, params));
    const Reference ref = DecodeWithReferences(dir, path);
    ASSERT_EQ(ref.pillow.size(), 1u) << c.name;
    TSWBitmap rgb(c.bitmap.Width(), c.bitmap.Height(), sw24RGB);
    CopyAndConvertFormat(c.bitmap, rgb);
    // giflib reads the colours our reader reads, which are the source's when they are exact.
    const auto back = ReadRaw(ReadFileBytes(path));
    if (HaveGiflibTools()) {
      ASSERT_EQ(ref.giflib.size(), 1u);
      EXPECT_EQ(CountRGBDifferences(back->bitmap, ref.giflib[0]), 0) << c.name;
      if (c.exact) {
        EXPECT_EQ(CountRGBDifferences(rgb, ref.giflib[0]), 0) << c.name;
      }
    }
    // Pillow is compared in any case, so the colours are checked even where giflib's tools are not
    // installed.
    const Pixels& p = ref.pillow[0];
    ASSERT_EQ(p.width, rgb.Width());
    double squared = 0;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const TRGB s = rgb.Pixels(x, y);
        const std::uint8_t* q = p.At(x, y);
        for (const int d : {s.r - q[0], s.g - q[1], s.b - q[2]}) squared += d * d;
      }
    }
    const double mse = squared / (3.0 * p.width * p.height);
    // Exact cases are split off first because a zero error would make the PSNR below divide by
    // zero.
    if (c.exact) {
      EXPECT_EQ(mse, 0.0) << c.name;
    } else {
      // The quantizer's error: 256 colours of these pictures give about 32 dB, 16 about 24 dB.
      const double psnr = 10 * std::log10(255.0 * 255.0 / mse);
      // The limits leave some room below the usual values: 28 dB allows a mean squared error of
      // about 103, and 22 dB about 410.
      EXPECT_GT(psnr, c.bits == 8 ? 28.0 : 22.0) << c.name;
      std::printf("%s: PSNR %.1f dB\n", c.name.c_str(), psnr);
    }
    EXPECT_EQ(back->params.GIF_Comments, (TIOStringList{"first line", std::string(255, 'x')}));
    EXPECT_EQ(back->params.GIF_DelayTime, 7);
    EXPECT_EQ(back->params.GIF_Interlaced, c.interlaced) << c.name;
  }
}

// The first test gets GIF89a from untouched parameters; here the older signature is asked for and
// must reach the file through the front end.
TEST(GifWriteTest, Version87aAndTheFrontEnd) {
  RegisterCodecs();
  test::TTempDir dir("sw-gif");
  TSWBitmap b = Photo(20, 10, 6);
  TImageIO io(b);
  io.Params().GIF_Version = "GIF87a";
  io.Params().BitsPerSample = 8;
  const std::string path = dir.File("old.gif");
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting()) << io.LastError().Message;
  const Bytes bytes = ReadFileBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");
  // Nine characters cover the format and the size, and whatever Pillow reports after them is
  // ignored.
  EXPECT_EQ(test::PillowInfo(path).substr(0, 9), "GIF 20x10");
}

}  // namespace
}  // namespace sw::giftest
