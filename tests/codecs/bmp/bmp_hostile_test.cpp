// Hostile input: headers that claim far more pixels than the file holds, files cut at every
// point, and randomly damaged files. Each must end in a clean failure (or a load that keeps to
// the buffers), without reading outside them; the sanitizer build runs these too.

#include <gtest/gtest.h>

#include <random>

#include "tests/codecs/bmp/bmp_test_util.h"

namespace sw::bmptest {
namespace {

std::vector<std::uint8_t> SuiteFile(const std::string& name) {
  return ReadFile(TestDataDir() + "/bmpsuite/" + name);
}

TEST(BMPHostile, HugeDimensionsInATinyFileFailWithoutAllocating) {
  struct Case {
    const char* name;
    int width, height, bits;
    std::uint32_t compression;
  };
  const Case cases[] = {
      {"24-bit 100000 x 100000", 100000, 100000, 24, 0},
      {"1-bit colour palette 2^31-1 x 4", 2147483647, 4, 1, 0},
      {"32-bit with alpha 60000 x 60000", 60000, 60000, 32, 0},
      {"RLE8 65535 x 65535", 65535, 65535, 8, 1},
      {"RLE4 2^31-1 x 2^31-1", 2147483647, 2147483647, 4, 2},
      {"16-bit top-down 2^31-1 high", 3, 2147483647, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpRecipe s = BmpRecipe().Bits(c.bits).Compression(c.compression).Size(c.width, c.height);
    if (c.bits <= 8) s.palette.assign(std::size_t(1) << c.bits, TRGB{0, 0, 255});
    s.pixels = c.compression ? std::vector<std::uint8_t>{0, 0, 255, 1, 0, 1}
                             : std::vector<std::uint8_t>(4096, 0x5A);
    const auto load = LoadBmp(MakeBmp(s));
    EXPECT_FALSE(load->ok);
    EXPECT_TRUE(load->bitmap.IsEmpty());
    EXPECT_EQ(load->mask, nullptr);
    // The header alone is fine to read.
    EXPECT_TRUE(LoadBmp(MakeBmp(s), false, true)->ok);
  }
}

// Rows that were complete before the cut keep their pixels; the rest are white, and the load
// reports the failure.
TEST(BMPHostile, TruncatedFilesFailAndKeepTheRowsBeforeTheCut) {
  const RgbaImage ref = ReadPam(TestDataDir() + "/refs/bmpsuite/g/rgb24.bmp.pam");
  const auto file = SuiteFile("g/rgb24.bmp");
  ASSERT_GT(ref.width, 0);
  const std::int64_t offset = Get32(file, 10);
  const std::int64_t stride = Stride(ref.width, 24);
  for (double part : {0.0, 0.2, 0.5, 0.9}) {
    const std::int64_t rows = std::int64_t(part * ref.height);
    const std::size_t cut = std::size_t(offset + rows * stride + stride / 2);
    SCOPED_TRACE(cut);
    const auto load = LoadBmp(std::vector<std::uint8_t>(file.begin(), file.begin() + cut));
    EXPECT_FALSE(load->ok);
    ASSERT_EQ(load->bitmap.Height(), ref.height);
    for (int y = 0; y < ref.height; ++y) {
      const bool kept = y >= ref.height - rows;  // bottom rows come first
      for (int x = 0; x < ref.width; ++x) {
        const std::uint8_t* want = ref.At(x, y);
        const TRGB expected = kept ? TRGB{want[2], want[1], want[0]} : TRGB{255, 255, 255};
        ASSERT_EQ(load->Color(x, y), expected) << x << "," << y;
      }
    }
  }
}

TEST(BMPHostile, EveryPrefixOfAFileFailsCleanly) {
  for (const char* name : {"g/pal8rle.bmp", "g/pal4rle.bmp", "g/rgb16-565.bmp", "g/pal8os2.bmp",
                           "g/rgb32bf.bmp", "g/pal1wb.bmp", "g/pal8v5.bmp"}) {
    SCOPED_TRACE(name);
    const auto file = SuiteFile(name);
    ASSERT_FALSE(file.empty());
    // Every cut in the headers and palette, then every 61st byte of the pixel data. Only the
    // final row padding or end-of-bitmap code may be missing from a file that still loads.
    const std::size_t dense = Get32(file, 10) + 64;
    for (std::size_t n = 0; n < file.size(); n += n < dense ? 1 : 61) {
      const bool ok = LoadBmp(std::vector<std::uint8_t>(file.begin(), file.begin() + n))->ok;
      EXPECT_TRUE(!ok || n + 4 >= file.size()) << "loaded when cut at " << n;
    }
    for (std::size_t n = file.size() - 4; n < file.size(); ++n)
      LoadBmp(std::vector<std::uint8_t>(file.begin(), file.begin() + n));
    EXPECT_TRUE(LoadBmp(file)->ok);
  }
}

TEST(BMPHostile, DamagedFilesNeverReadOutsideTheirBuffers) {
  std::mt19937 rng(20240601);
  const char* names[] = {"g/pal8rle.bmp", "g/pal4rle.bmp", "g/rgb16-565.bmp", "g/pal1bg.bmp",
                         "g/rgb32bf.bmp", "g/pal8os2.bmp", "g/pal8v4.bmp",    "g/pal4.bmp"};
  int loads = 0, failures = 0;
  for (const char* name : names) {
    const auto file = SuiteFile(name);
    for (int trial = 0; trial < 150; ++trial) {
      auto bytes = file;
      const int edits = 1 + int(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        // Headers are where damage does the most; hit them more often.
        const std::size_t at = rng() % 2 ? rng() % 70 : rng() % bytes.size();
        bytes[at] = std::uint8_t(rng());
      }
      for (bool native : {false, true}) {
        const auto load = LoadBmp(bytes, native);
        ++(load->ok ? loads : failures);
        if (load->ok && !load->bitmap.IsEmpty()) {
          EXPECT_EQ(load->bitmap.Width(), load->params.Width());
        }
      }
    }
  }
  EXPECT_GT(loads, 0);
  EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace sw::bmptest
