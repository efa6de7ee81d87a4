// What we write, read by libtiff: tiffinfo without a warning, the tags we meant as tiffdump
// lists them, the pixels as Pillow decodes them; pages inserted at the start, the middle and
// the end; insertion that must not touch the old file.

#include <gtest/gtest.h>

#include "codecs/register_codecs.h"
#include "codecs/tiff/tiff_writer.h"
#include "imageio/image_io.h"
#include "tests/codecs/tiff/tiff_container_util.h"

namespace sw::tifftest {
namespace {

// Pillow's pixels of every page as "page w h mode r,g,b,a;..." lines.
constexpr const char* kPillowPixels = R"(
import sys
from PIL import Image, ImageSequence
im = Image.open(sys.argv[1])
for i, page in enumerate(ImageSequence.Iterator(im)):
    rgba = page.convert('RGBA')
    px = ';'.join('%d,%d,%d,%d' % p for p in rgba.getdata())
    print('%d %d %d %s %s' % (i, page.size[0], page.size[1], page.mode, px))
)";

// Writes a page in the form WithoutMode leaves, so the two strings compare directly: a single red
// pixel on page 0 is "0 1 1 255,0,0,255".
std::string OurPixels(const TSWBitmap& b, int page) {
  std::string px;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB c = b.Pixels(x, y);
      // A picture without alpha counts as opaque, as Pillow's conversion to RGBA makes it.
      const int a =
          b.GetAlphaChannelOpt() != nullptr ? b.GetAlphaChannelOpt()->Pixels_ie8(x, y) : 255;
      if (!px.empty()) px += ';';
      px += std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
            std::to_string(a);
    }
  return std::to_string(page) + " " + std::to_string(b.Width()) + " " + std::to_string(b.Height()) +
         " " + px;
}

// Drops the mode word of a Pillow line.
std::string WithoutMode(const std::string& line) {
  // Splits at blanks. The pixel list contains none, so it is read whole as the fifth word.
  std::istringstream in(line);
  std::string page, w, h, mode, px;
  in >> page >> w >> h >> mode >> px;
  return page + " " + w + " " + h + " " + px;
}

// One string per non-empty line, and thus per page, so the size of the result is also Pillow's
// page count.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(WithoutMode(line));
  return out;
}

// The seed shifts the pattern so that pages can be told apart, and the same arguments give the
// same picture again, which lets a test rebuild a page instead of keeping it.
std::unique_ptr<TSWBitmap> Picture(TSWPixelFormat pf, int w, int h, int seed, bool alpha = false) {
  auto b = std::make_unique<TSWBitmap>(w, h, pf);
  if (pf == sw8p) {
    for (int i = 0; i < 256; ++i)
      b->SetPalette(i, TRGB{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                            static_cast<std::uint8_t>(i * 7)});
    b->SetPaletteUsed(256);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Wraps at 256. For x = 1, y = 0 and seed 1 it is 37 + 53 = 90, or 0x5A, and the colour
      // below becomes {90, 0, 1}.
      const auto v = static_cast<std::uint8_t>((x * 37 + y * 11 + seed * 53) & 0xFF);
      switch (pf) {
        case sw1g:
          // Diagonal stripes, one pixel in three set.
          b->SetPixels_ie1g(x, y, ((x + y + seed) % 3) == 0);
          break;
        case sw8g:
        case sw8p:
          b->SetPixels_ie8(x, y, v);
          break;
        default:
          b->SetPixels_ie24RGB(x, y,
                               TRGB{v, static_cast<std::uint8_t>(v ^ 0x5A),
                                    static_cast<std::uint8_t>(y * 20 + seed)});
      }
    }
  if (alpha) {
    TSWBitmap* a = b->AlphaChannel();
    // Wraps from x = 9 on, where 270 + y no longer fits a byte.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) a->SetPixels_ie8(x, y, static_cast<std::uint8_t>(x * 30 + y));
  }
  return b;
}

// Writes one page per pixel format with the same descriptive tags, then compares the tags as text
// from the dump and the pixels through Pillow.
TEST(TiffWrite, LibtiffReadsTheTagsWeMeantAndPillowOurPixels) {
  struct Case {
    const char* name;
    TSWPixelFormat pf;
    bool alpha;
    // The values expected in tags 262, 277 and 258. Photometric 1 is gray with 0 as black, 2 is
    // RGB and 3 is a palette; alpha counts as a fourth sample.
    int photometric, samples, bits;
  };
  const Case cases[] = {
      {"rgb", sw24RGB, false, 2, 3, 8},  {"rgba", sw24RGB, true, 2, 4, 8},
      {"gray", sw8g, false, 1, 1, 8},    {"bilevel", sw1g, false, 1, 1, 1},
      {"palette", sw8p, false, 3, 1, 8},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bitmap = Picture(c.pf, 13, 9, 1, c.alpha);
    TIOParams params;
    params.SetDpi(150);
    params.TIFF_ImageDescription = "written by us";
    params.TIFF_PageName = "the page";
    params.TIFF_PageNumber = 2;
    params.TIFF_PageCount = 5;
    params.TIFF_StripCount = 4;
    const std::string path = dir.Write(std::string(c.name) + ".tif", WriteTiff(*bitmap, params));
    EXPECT_EQ(TiffInfoComplaints(path), "");
    const std::vector<TDump> dumps = TiffDump(path);
    // The checks below use dumps[0], so the test must stop if there is no single directory.
    ASSERT_EQ(dumps.size(), 1u);
    const TDump& d = dumps[0];
    // An absent tag reads as "none", so it fails its own comparison and the remaining tags are
    // still checked.
    auto value = [&](int tag) { return d.count(tag) ? d.at(tag).Values : std::string("none"); };
    EXPECT_EQ(value(256), "13");
    EXPECT_EQ(value(257), "9");
    std::string bits;
    // The depth is repeated for each sample, separated by blanks: "8 8 8" for RGB, "1" for
    // bilevel.
    for (int s = 0; s < c.samples; ++s) bits += (s ? " " : "") + std::to_string(c.bits);
    EXPECT_EQ(value(258), bits);
    EXPECT_EQ(value(259), "1");
    EXPECT_EQ(value(262), std::to_string(c.photometric));
    EXPECT_EQ(value(277), std::to_string(c.samples));
    // Extra sample type 2 is unassociated alpha: the colours are not multiplied by it, and a
    // picture without alpha must not carry the tag.
    EXPECT_EQ(value(338), c.alpha ? "2" : "none");
    // The text ends in the dump's notation for the terminating NUL, which TIFF counts as part of
    // an ASCII value.
    EXPECT_EQ(value(270), "written by us\\0");
    EXPECT_EQ(value(285), "the page\\0");
    EXPECT_EQ(value(297), "2 5");
    EXPECT_EQ(value(282), "150");
    // Unit 2 is the inch, so the 150 above is in dots per inch.
    EXPECT_EQ(value(296), "2");
    EXPECT_EQ(value(254), "0");
    // 9 rows in 4 strips: 2 rows each and one more strip for the last row.
    EXPECT_EQ(value(278), "2");
    EXPECT_EQ(d.at(273).Count, 5u);
    EXPECT_EQ(d.at(279).Count, 5u);
    // The colour map belongs to palette pictures alone.
    EXPECT_EQ(d.count(320), c.pf == sw8p ? 1u : 0u);

    const std::vector<std::string> pillow =
        Lines(test::RunPythonIn(dir, kPillowPixels, "'" + path + "'"));
    ASSERT_EQ(pillow.size(), 1u);
    EXPECT_EQ(pillow[0], OurPixels(*bitmap, 0));
  }
}

// Follows the directory pointers by hand: page to EXIF, EXIF to interoperability, and page to GPS.
// Each pointer's printed value is turned into a number and dumped as a directory at that offset.
TEST(TiffWrite, ExifDirectoriesAndTheResolutionUnitWeWrite) {
  TempDir dir;
  auto bitmap = Picture(sw24RGB, 4, 4, 0);
  TIOParams params;
  params.EXIF_HasEXIFData = true;
  params.EXIF_Make = "Our Make";
  params.EXIF_DateTimeOriginal = "2022:03:04 05:06:07";
  params.EXIF_GPSLatitudeRef = "S";
  params.EXIF_InteropIndex = "R98";
  params.SetDpi(254);
  // Unit 3 is the centimetre; 254 / 2.54 = 100 is the value to find in tag 282.
  params.EXIF_ResolutionUnit = 3;
  const std::string path = dir.Write("exif.tif", WriteTiff(*bitmap, params));
  // The one complaint: libtiff 4.5 does not know the interoperability pointer of an EXIF
  // directory (camera files carry it the same way).
  EXPECT_EQ(TiffInfoComplaints(path),
            "TIFFReadCustomDirectory: Warning, Unknown field with tag 40965 (0xa005) "
            "encountered.\n");
  const TDump d = TiffDump(path).at(0);
  EXPECT_EQ(d.at(271).Values, "Our Make\\0");
  // Centimetres kept, so the 254 dots per inch are written as 100 per centimetre.
  EXPECT_EQ(d.at(296).Values, "3");
  EXPECT_EQ(d.at(282).Values, "100");
  // Tag 34665 holds the file offset of the EXIF directory, which is not in the chain of pages and
  // so has to be dumped by offset.
  const TDump exifDir =
      TiffDump(path, static_cast<std::int64_t>(DumpNumbers(d.at(34665).Values)[0])).at(0);
  EXPECT_EQ(exifDir.at(36867).Values, "2022:03:04 05:06:07\\0");
  // Tag 40965 in the EXIF directory points on to the interoperability directory, where tag 1 is
  // the index.
  EXPECT_EQ(TiffDump(path, static_cast<std::int64_t>(DumpNumbers(exifDir.at(40965).Values)[0]))
                .at(0)
                .at(1)
                .Values,
            "R98\\0");
  // Tag 34853 of the page points to the GPS directory. Tag 1 means the latitude reference there,
  // so the number has a meaning only within its directory.
  EXPECT_EQ(TiffDump(path, static_cast<std::int64_t>(DumpNumbers(d.at(34853).Values)[0]))
                .at(0)
                .at(1)
                .Values,
            "S\\0");
  // And we read back what we wrote.
  TLoad load;
  load.Run(ReadFile(path), true);
  ASSERT_TRUE(load.ok) << load.error.Message;
  EXPECT_EQ(load.params.EXIF_Make, "Our Make");
  EXPECT_EQ(load.params.EXIF_DateTimeOriginal, "2022:03:04 05:06:07");
  EXPECT_EQ(load.params.EXIF_GPSLatitudeRef, "S");
  EXPECT_EQ(load.params.EXIF_InteropIndex, "R98");
  // The way back: 100 per centimetre has to come out as 254 per inch.
  EXPECT_EQ(load.params.DpiX(), 254);
}

// Keeps a plain vector of page numbers as a model of the file, applies each insertion to both, and
// at the end compares every page of the file with the model.
TEST(TiffWrite, PagesInsertedAtTheStartTheMiddleAndTheEnd) {
  RegisterCodecs();
  TempDir dir;
  const std::string path = dir.File("pages.tif");
  TImageIO io;
  // Page k is 10 + k pixels wide; the insertions give the order 3, 0, 2, 1, 4.
  const std::pair<int, int> steps[] = {{0, 0}, {1, 1}, {1, 2}, {0, 3}, {99, 4}};
  std::vector<int> order;
  for (const auto& [index, k] : steps) {
    // Odd pages are gray and even ones RGB, so the file mixes layouts and a mix-up shows in the
    // pixels as well as in the width.
    auto page = Picture(k % 2 ? sw8g : sw24RGB, 10 + k, 6, k);
    io.SWBitmap()->Assign(*page);
    io.Params().SetDpi(300);
    io.Params().SetTIFF_ImageIndex(index);
    // The file does not exist at the first step, so inserting also has to create it. The result is
    // the number of pages afterwards.
    const int pages = io.InsertToFileTIFF(path);
    ASSERT_FALSE(io.Aborting()) << io.LastError().Message << " " << io.LastError().Status;
    // The index is clamped to the end of the vector, the behaviour expected of the codec for 99.
    order.insert(
        order.begin() + std::min<std::ptrdiff_t>(index, static_cast<std::ptrdiff_t>(order.size())),
        k);
    EXPECT_EQ(pages, static_cast<int>(order.size()));
    // Checked after each step, so a broken chain of directories is caught at the insertion that
    // caused it.
    EXPECT_EQ(TiffInfoComplaints(path), "");
  }
  EXPECT_EQ(order, (std::vector<int>{3, 0, 2, 1, 4}));
  const std::vector<std::string> pillow =
      Lines(test::RunPythonIn(dir, kPillowPixels, "'" + path + "'"));
  ASSERT_EQ(pillow.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    auto expected = Picture(order[i] % 2 ? sw8g : sw24RGB, 10 + order[i], 6, order[i]);
    EXPECT_EQ(pillow[i], OurPixels(*expected, static_cast<int>(i))) << "page " << i;
    TImageIO reader;
    reader.Params().SetTIFF_ImageIndex(static_cast<int>(i));
    // Returns the number of pages in the file, 5 whichever page is loaded.
    EXPECT_EQ(reader.LoadFromFileTIFF(path), 5);
    EXPECT_EQ(reader.SWBitmap()->Width(), 10 + order[i]);
  }
}

// Tries to insert into three kinds of file and compares their bytes before and after.
TEST(TiffWrite, InsertionThatCannotBeDoneLeavesTheFileAsItWas) {
  RegisterCodecs();
  TempDir dir;
  auto page = Picture(sw24RGB, 5, 5, 0);
  TIOParams params;
  const Bytes little = WriteTiff(*page, params);
  int status = 0;
  const std::string le = dir.Write("le.tif", little);
  // tiffcp rewrites the page with big-endian byte order under -B and as a BigTIFF with 64-bit
  // offsets under -8.
  Shell("tiffcp -B '" + le + "' '" + dir.File("be.tif") + "'", status);
  Shell("tiffcp -8 '" + le + "' '" + dir.File("big.tif") + "'", status);
  const std::string junk = dir.Write("junk.tif", Bytes(64, 'x'));
  for (const char* name : {"be.tif", "big.tif", "junk.tif"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    // Taken before the attempt, since the file on disk is what must not change.
    const Bytes before = ReadFile(path);
    TImageIO io;
    io.SWBitmap()->Assign(*page);
    // A failed insertion reports 0 pages, and the reason is left in LastError.
    EXPECT_EQ(io.InsertToFileTIFF(path), 0);
    EXPECT_TRUE(io.Aborting());
    EXPECT_FALSE(io.LastError().Message.empty());
    EXPECT_EQ(ReadFile(path), before);
  }
  // A new object, so the message can come from this insertion alone.
  TImageIO io;
  io.SWBitmap()->Assign(*page);
  io.InsertToFileTIFF(dir.File("be.tif"));
  EXPECT_NE(io.LastError().Message.find("big-endian"), std::string::npos) << io.LastError().Message;
}

// A stream that already holds almost 4 GiB (without keeping them).
class TNearlyFullStream : public TStream {
 public:
  // Returns 0 bytes, like a stream at its end, as no contents are kept.
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void*, std::int64_t count) override {
    // The bytes are dropped; position and size move as if they had been stored.
    fPos += count;
    fSize = std::max(fSize, fPos);
    return count;
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    fPos = origin == soBeginning ? offset : origin == soCurrent ? fPos + offset : fSize + offset;
    return fPos;
  }
  std::int64_t Size() override { return fSize; }
  void SetSize(std::int64_t size) override { fSize = size; }

 private:
  // 256 bytes short of 4 GiB, the limit of a classic TIFF's 32-bit offsets.
  std::int64_t fSize = 0xFFFFFF00;
  std::int64_t fPos = 0;
};

// The pixels alone take 64 * 64 * 3 = 12288 bytes, far more than the 256 left below the limit, so
// appending the page has to fail.
TEST(TiffWrite, OffsetsPastFourGibibytesFailInsteadOfWrapping) {
  auto page = Picture(sw24RGB, 64, 64, 0);
  TIOParams params;
  TNearlyFullStream stream;
  std::atomic<bool> aborting{false};
  TSWIOError error;
  TProgressRec progress;
  // The writer reports through these pointers, so the flag and the error must outlive the call.
  progress.Aborting = &aborting;
  progress.Error = &error;
  EXPECT_EQ(TIFFWriteStream(stream, false, *page, params, progress), 0);
  EXPECT_TRUE(aborting.load());
  EXPECT_EQ(error.Status, iosOverLimit);
  EXPECT_NE(error.Message.find("4 GiB"), std::string::npos) << error.Message;
}

TEST(TiffWrite, StripSizing) {
  // The automatic count keeps strips near 512 KiB; a count asked for gives full strips and
  // one more for the rest.
  EXPECT_EQ(TIFFStripLayout(32, 100, 5).RowsPerStrip, 6);
  // The arguments are rows, bytes per row and the count asked for. 32 rows / 5 gives 6 per strip;
  // five strips hold 30 rows and a sixth takes the last 2.
  EXPECT_EQ(TIFFStripLayout(32, 100, 5).Strips, 6);
  EXPECT_EQ(TIFFStripLayout(1000, 3000, 0).Strips, 5);  // 3 000 000 bytes / 524288
  // 1000 rows over the 5 strips.
  EXPECT_EQ(TIFFStripLayout(1000, 3000, 0).RowsPerStrip, 200);
  // 1000 bytes are far below the target size, but there is still one strip.
  EXPECT_EQ(TIFFStripLayout(10, 100, 0).Strips, 1);
  // More strips than rows cannot be had: each of the 3 rows gets its own.
  EXPECT_EQ(TIFFStripLayout(3, 100, 50).Strips, 3);
}

}  // namespace
}  // namespace sw::tifftest
