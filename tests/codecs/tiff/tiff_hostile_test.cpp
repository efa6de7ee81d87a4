// Hostile TIFF files, named by what they break: each fails cleanly with a reason (or ends the
// chain quietly where that is the rule), never reads outside a buffer (the sanitizer build
// checks that) and never allocates more than the file could justify.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "bitmap/sw_globals.h"
#include "imageio/tiff_ifd.h"
#include "tests/codecs/tiff/tiff_container_util.h"

namespace sw::tifftest {
namespace {

// A small gray page whose strip and tags the cases below bend.
std::vector<TEntry> GrayPage(std::uint64_t data, int w = 4, int h = 3) {
  return {{256, 3, {static_cast<std::uint64_t>(w)}},
          {257, 3, {static_cast<std::uint64_t>(h)}},
          {258, 3, {8}},
          {262, 3, {1}},
          {273, 4, {data}},
          {277, 3, {1}},
          {279, 4, {static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h)}}};
}

// Three pages; the last one's next offset goes to target.
Bytes ChainWithLoop(int pages, int target) {
  TTiffBuilder b;
  const std::uint64_t data = b.Append(Bytes(12, 0x40));
  std::vector<std::uint64_t> dirs;
  for (int i = 0; i < pages; ++i) dirs.push_back(b.Directory(GrayPage(data, 4 + i)));
  b.SetFirst(dirs[0]);
  for (int i = 0; i + 1 < pages; ++i)
    b.SetNext(dirs[static_cast<std::size_t>(i)], dirs[static_cast<std::size_t>(i) + 1]);
  b.SetNext(dirs.back(), dirs[static_cast<std::size_t>(target)]);
  return b.Take();
}

TEST(TiffHostile, ALoopInTheChainEndsItQuietly) {
  struct Case {
    const char* name;
    int pages, target;
  };
  for (const Case c : {Case{"to itself", 1, 0}, Case{"to the first", 3, 0},
                       Case{"to an earlier one", 3, 1}, Case{"last to itself", 3, 2}}) {
    SCOPED_TRACE(c.name);
    const Bytes file = ChainWithLoop(c.pages, c.target);
    for (int page = 0; page < c.pages; ++page) {
      TLoad load(page);
      load.Run(file);
      ASSERT_TRUE(load.ok) << load.error.Message;
      EXPECT_EQ(load.params.ImageCount(), c.pages);
      EXPECT_EQ(load.bitmap.Width(), 4 + page);
    }
    TLoad past(c.pages);
    past.Run(file);
    EXPECT_FALSE(past.ok);
    EXPECT_EQ(past.params.ImageCount(), c.pages);
    TSpanStream s(file);
    EXPECT_EQ(TIFFCountImages(s), c.pages);
    EXPECT_EQ(TIFFListPages(s).size(), static_cast<std::size_t>(c.pages));
  }
}

// Each case: the file, and a part of the reason it must fail with.
struct TBadFile {
  const char* name;
  Bytes file;
  std::string reason;
};

std::vector<TBadFile> BadFiles() {
  std::vector<TBadFile> cases;
  {
    Bytes f = {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF};
    f.resize(200, 0);
    cases.push_back({"65535 entries in 200 bytes", f, "65535 entries"});
  }
  cases.push_back({"first directory past the end",
                   {'I', 'I', 42, 0, 0xF0, 0, 0, 0, 0, 0, 0, 0},
                   "outside the file"});
  cases.push_back({"no byte order", Bytes{'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0}, "byte order"});
  cases.push_back({"BigTIFF with offset size 4",
                   Bytes{'I', 'I', 43, 0, 4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                   "offset size of 4"});
  {
    TTiffBuilder b;
    const std::uint64_t data = b.Append(Bytes(12, 1));
    std::vector<TEntry> e = GrayPage(data);
    e[4] = TEntry(273, 4, {data, data});
    e[6] = TEntry(279, 4, {6, 6, 6});
    b.SetFirst(b.Directory(e));
    cases.push_back({"strip offsets and byte counts of different length", b.Take(),
                     "2 strip offsets but 3 byte counts"});
  }
  {
    TTiffBuilder b;
    std::vector<TEntry> e = GrayPage(0);
    e[4] = TEntry::Forged(273, 4, 0x40000001, 8);  // × 4 bytes passes 32 bits
    b.SetFirst(b.Directory(e));
    cases.push_back({"strip offsets whose size passes 32 bits", b.Take(), "no strip offsets"});
  }
  {
    TTiffBuilder b(true, true);
    std::vector<TEntry> e = GrayPage(0);
    e[4] = TEntry::Forged(273, 16, (std::uint64_t{1} << 61) + 1, 16);  // × 8 bytes passes 64 bits
    b.SetFirst(b.Directory(e));
    cases.push_back({"strip offsets whose size passes 64 bits", b.Take(), "no strip offsets"});
  }
  {
    TTiffBuilder b;
    std::vector<TEntry> e = GrayPage(5000);
    b.SetFirst(b.Directory(e));
    cases.push_back({"strip past the end", b.Take(), "cut short: 0 of 3 rows"});
  }
  {
    TTiffBuilder b;
    const std::uint64_t data = b.Append(Bytes(12, 1));
    std::vector<TEntry> e = GrayPage(data);
    e[0] = TEntry(256, 3, {0});
    b.SetFirst(b.Directory(e));
    cases.push_back({"zero width", b.Take(), "no size"});
  }
  {
    TTiffBuilder b;
    const std::uint64_t data = b.Append(Bytes(12, 1));
    std::vector<TEntry> e = GrayPage(data, 65535, 65535);
    b.SetFirst(b.Directory(e));
    cases.push_back({"65535 x 65535 in a small file", b.Take(), "65535"});
  }
  {
    // Under the pixel limit, but the file holds 12 bytes for 200 MB of rows.
    TTiffBuilder b;
    const std::uint64_t data = b.Append(Bytes(12, 1));
    std::vector<TEntry> e = GrayPage(data, 14000, 14000);
    e[1] = TEntry(257, 4, {14000});
    e[0] = TEntry(256, 4, {14000});
    b.SetFirst(b.Directory(e));
    cases.push_back({"a large page in a small file", b.Take(), "too few for 14000 x 14000"});
  }
  {
    TTiffBuilder b;
    const std::uint64_t data = b.Append(Bytes(12, 1));
    std::vector<TEntry> e = GrayPage(data);
    e[2] = TEntry(258, 3, {8, 8, 16});
    e[5] = TEntry(277, 3, {3});
    b.SetFirst(b.Directory(e));
    cases.push_back({"samples of different sizes", b.Take(), "different sizes"});
  }
  return cases;
}

TEST(TiffHostile, BadFilesFailWithTheirReason) {
  for (const TBadFile& c : BadFiles()) {
    SCOPED_TRACE(c.name);
    TLoad load;
    load.Run(c.file);
    EXPECT_FALSE(load.ok);
    EXPECT_NE(load.error.Message.find(c.reason), std::string::npos) << load.error.Message;
    EXPECT_LE(static_cast<std::int64_t>(load.bitmap.Width()) * load.bitmap.Height(), 12);
  }
}

Bytes GoodFile() {
  // Three pages with strips of 2 rows, EXIF and GPS directories, an ASCII tag out of line.
  TTiffBuilder b;
  std::vector<std::uint64_t> dirs;
  for (int p = 0; p < 3; ++p) {
    std::vector<std::uint64_t> offsets, counts;
    for (int s = 0; s < 3; ++s) {  // strips of 2 rows of 5 RGB pixels
      offsets.push_back(b.Append(Bytes(std::size_t{30}, static_cast<std::uint8_t>(40 * s + p))));
      counts.push_back(30);
    }
    const std::uint64_t exif = b.Directory({TEntry::RawBytes(0x9003, 2, Bytes(20, 'a'))});
    const std::uint64_t gps = b.Directory({TEntry::RawBytes(1, 2, {'N', 0})});
    dirs.push_back(b.Directory({{256, 3, {5}},
                                {257, 3, {6}},
                                {258, 3, {8, 8, 8}},
                                {262, 3, {2}},
                                TEntry::RawBytes(270, 2, Bytes(30, 'd')),
                                {273, 4, offsets},
                                {277, 3, {3}},
                                {278, 3, {2}},
                                {279, 4, counts},
                                {282, 5, {72, 1}},
                                {34665, 4, {exif}},
                                {34853, 4, {gps}}}));
  }
  b.SetFirst(dirs[0]);
  b.SetNext(dirs[0], dirs[1]);
  b.SetNext(dirs[1], dirs[2]);
  return b.Take();
}

TEST(TiffHostile, EveryPrefixOfAFileFailsCleanlyOrReadsWhatItHolds) {
  const Bytes file = GoodFile();
  for (int page = 0; page < 3; ++page) {
    TLoad whole(page);
    whole.Run(file);
    ASSERT_TRUE(whole.ok) << whole.error.Message;
  }
  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    for (int page = 0; page < 3; ++page) {
      TLoad load(page);
      load.Run(part);
      if (!load.ok) {
        EXPECT_FALSE(load.error.Message.empty()) << cut;
      }
    }
    TSpanStream s(part);
    TIFFListPages(s);
  }
}

TEST(TiffHostile, CorruptedFilesNeverReadOutside) {
  const Bytes file = GoodFile();
  std::mt19937 random(77);
  for (int round = 0; round < 3000; ++round) {
    Bytes bad = file;
    for (int k = 0; k < 1 + round % 6; ++k)
      bad[random() % bad.size()] = static_cast<std::uint8_t>(random());
    TLoad load(round % 3);
    load.params.TIFF_SubIndex = round % 5 == 0 ? 0 : -1;
    load.Run(bad);
    if (!load.ok) {
      EXPECT_FALSE(load.error.Message.empty());
    }
    TSpanStream s(bad);
    TIFFListPages(s);
  }
}

}  // namespace
}  // namespace sw::tifftest

namespace sw::tifftest {
namespace {

std::vector<std::string> SeedFiles() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(FixtureDir() + "/seeds"))
    files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// The small page of every compression and layout, cut at every length and corrupted at
// random: clean failures with a reason, never a read outside a buffer.
TEST(TiffHostile, EveryCompressionCutAndCorrupted) {
  const std::vector<std::string> files = SeedFiles();
  ASSERT_GE(files.size(), 20u);
  std::mt19937 random(2024);
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const Bytes file = ReadFile(path);
    TLoad whole;
    whole.Run(file);
    ASSERT_TRUE(whole.ok) << whole.error.Message;
    for (std::size_t cut = 0; cut < file.size(); cut += 1 + cut / 64) {
      TLoad load;
      load.Run(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
      if (!load.ok) {
        EXPECT_FALSE(load.error.Message.empty()) << cut;
      }
    }
    for (int round = 0; round < 300; ++round) {
      Bytes bad = file;
      for (int k = 0; k < 1 + round % 4; ++k)
        bad[random() % bad.size()] = static_cast<std::uint8_t>(random());
      TLoad load;
      load.params.NativePixelFormat = round % 2 == 0;
      load.Run(bad);
      if (!load.ok) {
        EXPECT_FALSE(load.error.Message.empty());
      }
    }
  }
}

// A page with one strip of data, given as it is.
Bytes OneStripPage(int width, int height, int compression, const Bytes& data, int bits = 8,
                   int photometric = 1) {
  TTiffBuilder b;
  const std::uint64_t at = b.Append(data);
  b.SetFirst(b.Directory({{256, 4, {static_cast<std::uint64_t>(width)}},
                          {257, 4, {static_cast<std::uint64_t>(height)}},
                          {258, 3, {static_cast<std::uint64_t>(bits)}},
                          {259, 3, {static_cast<std::uint64_t>(compression)}},
                          {262, 3, {static_cast<std::uint64_t>(photometric)}},
                          {273, 4, {at}},
                          {277, 3, {1}},
                          {279, 4, {data.size()}}}));
  return b.Take();
}

TEST(TiffHostile, BombsAndCodesThatRunPastTheirRows) {
  TempDir dir;
  // Deflate and LZW data of a few KB that would expand far beyond their rows: made by zlib
  // and by libtiff from a page of zeros.
  int status = 0;
  test::RunPythonIn(dir, R"(
import sys, zlib
from PIL import Image
d = sys.argv[1]
open(d + '/bomb.zz', 'wb').write(zlib.compress(bytes(64 << 20), 9))
Image.new('L', (8192, 4096)).save(d + '/zeros.tif')
)",
                    "'" + dir.Path().string() + "'");
  Shell("tiffcp -c lzw -r 4096 '" + dir.File("zeros.tif") + "' '" + dir.File("lzw.tif") + "'",
        status);
  const Bytes bomb = ReadFile(dir.File("bomb.zz"));
  ASSERT_LT(bomb.size(), 100000u);
  {
    // One row of 100 pixels from 64 MB of zeros: the row, and no more is inflated.
    TLoad load;
    load.params.NativePixelFormat = true;
    load.Run(OneStripPage(100, 1, 8, bomb));
    EXPECT_TRUE(load.ok) << load.error.Message;
    EXPECT_EQ(load.bitmap.Pixels_ie8(99, 0), 0);
  }
  {
    // A page that big from so few bytes is refused before anything is allocated.
    TLoad load;
    load.Run(OneStripPage(16000, 16000, 8, bomb));
    EXPECT_FALSE(load.ok);
    EXPECT_NE(load.error.Message.find("too few"), std::string::npos) << load.error.Message;
  }
  {
    // libtiff's LZW strip of 32 MB of zeros declared as a 16000 x 16000 page.
    const Bytes lzw = ReadFile(dir.File("lzw.tif"));
    TLoad real;
    real.Run(lzw);
    ASSERT_TRUE(real.ok) << real.error.Message;
    TLoad load;
    Bytes data(lzw.begin() + 8,
               lzw.begin() + 8 +
                   static_cast<std::ptrdiff_t>(std::min<std::size_t>(lzw.size() - 8, 20000)));
    load.Run(OneStripPage(16000, 16000, 5, data));
    EXPECT_FALSE(load.ok);
  }
  // Fax codes that run past the row, and garbage in every coder: clean failures.
  std::mt19937 random(5);
  for (int compression : {2, 3, 4, 5, 8, 32773, 32946}) {
    SCOPED_TRACE(compression);
    for (int round = 0; round < 50; ++round) {
      Bytes garbage(64 + random() % 200);
      for (std::uint8_t& b : garbage) b = static_cast<std::uint8_t>(random());
      TLoad load;
      load.Run(OneStripPage(37 + round, 20, compression, garbage, compression <= 4 ? 1 : 8,
                            compression <= 4 ? 0 : 1));
      if (!load.ok) {
        EXPECT_FALSE(load.error.Message.empty());
      }
    }
  }
}

TEST(TiffHostile, TilesOfOddSizesAndJpegTilesOfAnotherSize) {
  TempDir dir;
  // Tiles of 10 x 7 (not a multiple of 16) over a 23 x 15 page, clipped at the edges.
  TTiffBuilder b;
  std::vector<std::uint64_t> offsets, counts;
  for (int t = 0; t < 3 * 3; ++t) {
    offsets.push_back(b.Append(Bytes(70, static_cast<std::uint8_t>(20 * t))));
    counts.push_back(70);
  }
  b.SetFirst(b.Directory({{256, 3, {23}},
                          {257, 3, {15}},
                          {258, 3, {8}},
                          {262, 3, {1}},
                          {277, 3, {1}},
                          {322, 3, {10}},
                          {323, 3, {7}},
                          {324, 4, offsets},
                          {325, 4, counts}}));
  TLoad tiles;
  tiles.params.NativePixelFormat = true;
  tiles.Run(b.Take());
  ASSERT_TRUE(tiles.ok) << tiles.error.Message;
  EXPECT_EQ(tiles.bitmap.Pixels_ie8(22, 14), 20 * 8);
  EXPECT_EQ(tiles.bitmap.Pixels_ie8(12, 8), 20 * 4);

  // A JPEG tile whose stream is 40 x 8 in a 16 x 16 tile: what fits is placed, nothing more.
  test::RunPythonIn(dir,
                    "import sys\nfrom PIL import Image\nImage.new('RGB', (40, 8), (200, 10, "
                    "10)).save(sys.argv[1], quality=95)\n",
                    "'" + dir.File("t.jpg") + "'");
  const Bytes jpeg = ReadFile(dir.File("t.jpg"));
  TTiffBuilder j;
  const std::uint64_t at = j.Append(jpeg);
  j.SetFirst(j.Directory({{256, 3, {20}},
                          {257, 3, {20}},
                          {258, 3, {8, 8, 8}},
                          {259, 3, {7}},
                          {262, 3, {6}},
                          {277, 3, {3}},
                          {322, 3, {16}},
                          {323, 3, {16}},
                          {324, 4, {at, at, at, at}},
                          {325, 4, {jpeg.size(), jpeg.size(), jpeg.size(), jpeg.size()}}}));
  const Bytes page = j.Take();
  // The second time into a bitmap of the same size that a black page left behind.
  TLoad mismatched;
  for (const Bytes& file : {page, OneStripPage(20, 20, 1, Bytes(400, 0)), page}) {
    mismatched.Run(file);
    ASSERT_TRUE(mismatched.ok) << mismatched.error.Message;
  }
  EXPECT_GT(mismatched.bitmap.Pixels(3, 3).r, 150);
  EXPECT_LT(mismatched.bitmap.Pixels(3, 3).g, 100);
  for (int y : {8, 12, 15})  // below the 8 rows of the stream: white
    EXPECT_EQ(mismatched.bitmap.Pixels(3, y).g, 255) << y;
  EXPECT_LT(mismatched.bitmap.Pixels(18, 18).g, 100);  // the last tile's stream, clipped
}

// A tile cut short or missing: the tiles before it keep their pixels, the rows of it that
// were decoded too, and the rest of the page is white.
TEST(TiffHostile, TheTilesBeforeABadOneKeepTheirPixels) {
  // Four 16 x 16 tiles over a 32 x 32 page, tile t of value 40 (t + 1); either tile 2 holds
  // 5 rows or tile 3 lies outside the file.
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "tile 3 outside the file" : "tile 2 cut short");
    TTiffBuilder file;
    std::vector<std::uint64_t> at, count;
    for (int t = 0; t < 4; ++t) {
      const std::size_t bytes = t == 2 && !missing ? 16 * 5 : 256;
      at.push_back(file.Append(Bytes(bytes, static_cast<std::uint8_t>(40 * (t + 1)))));
      count.push_back(bytes);
    }
    if (missing) at[3] = 1u << 30;
    file.SetFirst(file.Directory({{256, 3, {32}},
                                  {257, 3, {32}},
                                  {258, 3, {8}},
                                  {262, 3, {1}},
                                  {277, 3, {1}},
                                  {322, 3, {16}},
                                  {323, 3, {16}},
                                  {324, 4, at},
                                  {325, 4, count}}));
    TLoad load;
    load.params.NativePixelFormat = true;
    load.Run(file.Take());
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.bitmap.Pixels_ie8(3, 3), 40);
    EXPECT_EQ(load.bitmap.Pixels_ie8(20, 15), 80);
    if (!missing) {
      EXPECT_EQ(load.bitmap.Pixels_ie8(3, 20), 120);  // a complete row of tile 2
      EXPECT_EQ(load.bitmap.Pixels_ie8(3, 21), 255);  // past its data
      EXPECT_EQ(load.bitmap.Pixels_ie8(20, 20), 255);
    } else {
      EXPECT_EQ(load.bitmap.Pixels_ie8(3, 31), 120);
      EXPECT_EQ(load.bitmap.Pixels_ie8(20, 20), 255);
    }
  }
}

}  // namespace
}  // namespace sw::tifftest
