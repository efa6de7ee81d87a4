// The container against libtiff: files made by Pillow, tiffcp and ImageMagick in both byte
// orders, classic and BigTIFF, with many pages, sub-directories and EXIF/GPS directories read
// with every tag value equal to tiffdump's; page and sub-directory selection.

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "imageio/exif_tags.h"
#include "imageio/tiff_ifd.h"
#include "tests/codecs/tiff/tiff_container_util.h"

namespace sw::tifftest {
namespace {

// Pillow's files: tags of every kind on three pages, and EXIF and GPS directories in a
// little-endian and (16-bit pixels are stored big-endian) a big-endian file.
constexpr const char* kMakeFiles = R"(
import sys
from PIL import Image, TiffImagePlugin
d = sys.argv[1]
pages = []
for i in range(3):
    im = Image.new('RGB', (20 + i, 10 + 2 * i), (10 * i, 100, 200))
    pages.append(im)
info = TiffImagePlugin.ImageFileDirectory_v2()
info[270] = 'a description'
info[269] = 'the document'
info[285] = 'page one'
info[315] = 'An Artist'
info[305] = 'maker 1.0'
info[306] = '2021:02:03 04:05:06'
info[282] = 72.5
info[283] = 96.25
info[296] = 3
info[297] = (0, 3)
info[318] = (0.3127, 0.329)
info[33432] = 'Copyright line'
pages[0].save(d + '/pages.tif', tiffinfo=info, save_all=True, append_images=pages[1:])
exif = TiffImagePlugin.ImageFileDirectory_v2()
exif[271] = 'Camera Make'
exif[272] = 'Model X'
exif[0x8769] = {0x9003: '2020:01:02 03:04:05', 0x9000: b'0230', 0x8827: 200, 0xa405: 35}
exif[0x8825] = {0: b'\x02\x03\x00\x00', 1: 'N', 3: 'W', 5: b'\x00'}
Image.new('RGB', (6, 4), (1, 2, 3)).save(d + '/exif_le.tif', tiffinfo=exif)
Image.new('I;16B', (6, 4), 300).save(d + '/exif_be.tif', tiffinfo=exif)
)";

// Every file derives from pages.tif or from the Python script, so the script has to run first. The
// names carry meaning: the tests look for "big" to expect BigTIFF and, among the pages files, "be"
// to expect big-endian order. A new file must keep to that.
struct TFiles {
  TempDir dir{"sw-tiff-container"};
  std::vector<std::string> names;
  TFiles() {
    test::RunPythonIn(dir, kMakeFiles, "'" + dir.Path().string() + "'");
    int status = 0;
    const std::string p = dir.File("pages.tif");
    Shell("tiffcp -B '" + p + "' '" + dir.File("pages_be.tif") + "'", status);
    Shell("tiffcp -8 '" + p + "' '" + dir.File("pages_big.tif") + "'", status);
    Shell("tiffcp -8 -B '" + p + "' '" + dir.File("pages_big_be.tif") + "'", status);
    // Three rows a strip split the pages of 10, 12 and 14 rows into 4, 4 and 5 strips, so the
    // strip offsets and byte counts become arrays instead of single values.
    Shell("tiffcp -r 3 -L '" + p + "' '" + dir.File("pages_r3.tif") + "'", status);
    Shell("/usr/bin/convert -size 7x5 gradient: -set comment 'IM comment' '" +
              dir.File("magick.tif") + "'",
          status);
    for (const char* n : {"pages.tif", "pages_be.tif", "pages_big.tif", "pages_big_be.tif",
                          "pages_r3.tif", "magick.tif", "exif_le.tif", "exif_be.tif"})
      names.push_back(n);
  }
};

// The files are made on the first call and shared by the tests that follow in the process. The
// temporary directory belongs to the static object and lives until exit, so tests must not alter
// what is in it.
const TFiles& Files() {
  static const TFiles files;
  return files;
}

// Our reading of one directory against tiffdump's, entry by entry.
void ExpectSameDirectory(const TSWTIFFIFDReader& ours, const TDump& theirs) {
  // Maps each tag to its position in our directory. Equal sizes here, plus every tiffdump tag
  // being found below, mean that the two tag sets are the same.
  std::map<int, int> index;
  for (int i = 0; i < ours.NumTags(); ++i) index[ours.Entry(i).IdTag] = i;
  // A failed ASSERT leaves only this helper; the calling test goes on with its next directory.
  ASSERT_EQ(index.size(), theirs.size());
  for (const auto& [tag, entry] : theirs) {
    SCOPED_TRACE("tag " + std::to_string(tag));
    ASSERT_TRUE(index.count(tag));
    const int i = index[tag];
    EXPECT_EQ(ours.GetDataType(i), entry.Type);
    EXPECT_EQ(ours.GetDataNum(i), entry.Count);
    if (entry.Type == tiff::dtAscii) {
      // tiffdump prints a NUL as the two characters \0, so the terminators are cut from the end
      // before comparing: N\0 becomes N. A NUL within the text stays and would still be compared.
      std::string text = entry.Values;
      while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\\0") == 0)
        text.resize(text.size() - 2);
      EXPECT_EQ(ours.ReadString(static_cast<std::uint16_t>(tag), false), text);
      continue;
    }
    // Every type but ASCII is compared as real numbers, raw bytes included, since DumpNumbers also
    // takes hexadecimal words: 0x30 reads as 48.
    const std::vector<double> expected = DumpNumbers(entry.Values);
    const std::optional<std::vector<double>> values =
        ours.ReadArrayReals(static_cast<std::uint16_t>(tag));
    ASSERT_TRUE(values.has_value());
    ASSERT_EQ(values->size(), expected.size());
    // The tolerance is absolute up to 1 and relative above it, as the printed text holds fewer
    // digits than a double: 0.3127 may differ by 0.00001, 96.25 by about 0.00096.
    for (std::size_t k = 0; k < expected.size(); ++k)
      EXPECT_NEAR((*values)[k], expected[k], 1e-5 * std::max(1.0, std::fabs(expected[k])));
  }
}

// Walks our directory chain in step with tiffdump's list, taking each offset from the directory
// before it, so a wrong next pointer shows up as a mismatch in the following round.
TEST(TiffContainer, EveryTagOfEveryDirectoryEqualsTiffdump) {
  for (const std::string& name : Files().names) {
    SCOPED_TRACE(name);
    const std::string path = Files().dir.File(name);
    const std::vector<TDump> dumps = TiffDump(path);
    ASSERT_FALSE(dumps.empty());
    TFileStream stream(path, fmOpenRead);
    TTIFFHeader header;
    std::string why;
    ASSERT_TRUE(ReadTIFFHeader(stream, 0, header, why)) << why;
    EXPECT_EQ(header.BigTIFF, name.find("big") != std::string::npos);
    TSWTIFFIFDReader dir(stream, 0, header);
    std::uint64_t offset = header.PosIFD;
    for (const TDump& dump : dumps) {
      ASSERT_TRUE(dir.LoadIFDAt(offset, why)) << why;
      ExpectSameDirectory(dir, dump);
      // The EXIF and GPS directories, which tiffdump prints when given their offsets.
      for (std::uint16_t pointer : {tiff::tgExifIFD, tiff::tgGPSIFD}) {
        if (!dir.HasTag(pointer)) continue;
        const auto at = static_cast<std::uint64_t>(dir.ReadInteger(pointer, 0));
        // A second reader is used because dir must keep the page's own entries for the other
        // pointer tag and for NextIFD below.
        TSWTIFFIFDReader sub(stream, 0, header);
        ASSERT_TRUE(sub.LoadIFDAt(at, why)) << why;
        const std::vector<TDump> subDump = TiffDump(path, static_cast<std::int64_t>(at));
        ASSERT_EQ(subDump.size(), 1u);
        ExpectSameDirectory(sub, subDump[0]);
      }
      offset = dir.NextIFD();
    }
    // A next offset of 0 ends a chain. Anything else means that we see more directories than
    // tiffdump listed.
    EXPECT_EQ(offset, 0u);
    int count = 0;
    // The directory loads above moved the stream, so it goes back to the header before the count.
    stream.SetPosition(0);
    EXPECT_EQ(TIFFCountImages(stream), static_cast<int>(dumps.size()));
    // Page indexes start at 0, so the number of pages is the first index out of range. The read
    // must fail and still report the count.
    EXPECT_FALSE(dir.ReadIFD(static_cast<int>(dumps.size()), count, why));
    EXPECT_EQ(count, static_cast<int>(dumps.size()));
  }
}

TEST(TiffContainer, TagsReachTheParameters) {
  for (const char* name : {"pages.tif", "pages_be.tif", "pages_big.tif", "pages_big_be.tif"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = ReadFile(Files().dir.File(name));
    for (int page = 0; page < 3; ++page) {
      TLoad load(page);
      load.Run(bytes, /*paramsOnly=*/true);
      ASSERT_TRUE(load.ok) << load.error.Message;
      const TIOParams& p = load.params;
      // Each page has its own size, 20 x 10, 21 x 12 and 22 x 14, so reading the wrong page cannot
      // go unnoticed.
      EXPECT_EQ(p.Width(), 20 + page);
      EXPECT_EQ(p.Height(), 10 + 2 * page);
      EXPECT_EQ(p.ImageCount(), 3);
      EXPECT_EQ(p.TIFF_ByteOrder,
                std::string(name).find("be") != std::string::npos ? ioBigEndian : ioLittleEndian);
      EXPECT_EQ(p.TIFF_BigTIFF, std::string(name).find("big") != std::string::npos);
      EXPECT_EQ(p.SamplesPerPixel, 3);
      EXPECT_EQ(p.BitsPerSample, 8);
      EXPECT_EQ(p.TIFF_PhotometInterpret, ioTIFF_RGB);
      EXPECT_EQ(p.TIFF_Compression, ioTIFF_UNCOMPRESSED);
      if (page > 0) continue;  // Pillow gives the tags to the first page
      EXPECT_EQ(p.TIFF_ImageDescription, "a description");
      // The one tag 270 in the file fills both the TIFF and the EXIF description.
      EXPECT_EQ(p.EXIF_ImageDescription, "a description");
      EXPECT_EQ(p.TIFF_DocumentName, "the document");
      EXPECT_EQ(p.TIFF_PageName, "page one");
      EXPECT_EQ(p.EXIF_Artist, "An Artist");
      EXPECT_EQ(p.EXIF_Software, "maker 1.0");
      EXPECT_EQ(p.EXIF_DateTime, "2021:02:03 04:05:06");
      // tiffcp leaves the copyright out.
      EXPECT_EQ(p.EXIF_Copyright, std::string(name) == "pages.tif" ? "Copyright line" : "");
      EXPECT_EQ(p.TIFF_PageNumber, 0);
      EXPECT_EQ(p.TIFF_PageCount, 3);
      // The resolution in centimetres becomes dots per inch, and the EXIF pair follows it.
      EXPECT_EQ(p.EXIF_ResolutionUnit, 2);
      EXPECT_EQ(p.EXIF_XResolution(), p.DpiX());
      // The file holds 72.5 and 96.25 dots per centimetre: 72.5 * 2.54 = 184.15 gives 184, and
      // 96.25 * 2.54 = 244.475 gives 244.
      EXPECT_EQ(p.DpiX(), static_cast<int>(std::lround(72.5 * 2.54)));
      EXPECT_EQ(p.DpiY(), static_cast<int>(std::lround(96.25 * 2.54)));
      EXPECT_NEAR(p.EXIF_WhitePoint[0], 0.3127, 1e-6);
    }
  }
}

TEST(TiffContainer, ExifAndGpsDirectoriesInBothByteOrders) {
  for (const char* name : {"exif_le.tif", "exif_be.tif"}) {
    SCOPED_TRACE(name);
    TLoad load;
    load.Run(ReadFile(Files().dir.File(name)), /*paramsOnly=*/true);
    ASSERT_TRUE(load.ok) << load.error.Message;
    const TIOParams& p = load.params;
    EXPECT_TRUE(p.EXIF_HasEXIFData);
    EXPECT_EQ(p.EXIF_Make, "Camera Make");
    EXPECT_EQ(p.EXIF_Model, "Model X");
    EXPECT_EQ(p.EXIF_DateTimeOriginal, "2020:01:02 03:04:05");
    // The version is stored as four raw bytes without a terminator and must come out as text.
    EXPECT_EQ(p.EXIF_ExifVersion, "0230");
    EXPECT_EQ(p.EXIF_ISOSpeedRatings[0], 200);
    EXPECT_EQ(p.EXIF_FocalLengthIn35mmFilm, 35);
    // The four bytes 2, 3, 0, 0 are joined with dots.
    EXPECT_EQ(p.EXIF_GPSVersionID, "2.3.0.0");
    EXPECT_EQ(p.EXIF_GPSLatitudeRef, "N");
    EXPECT_EQ(p.EXIF_GPSLongitudeRef, "W");
    EXPECT_EQ(p.EXIF_GPSAltitudeRef, 0);
  }
}

TEST(TiffContainer, PagesAreChosenByIndexAndSubDirectoriesBySubIndex) {
  // A 2 x 2 page with two sub-directories of 3 x 1 and 5 x 1 pages, then a 4 x 4 page.
  TTiffBuilder b;
  auto page = [&](int w, int h, std::vector<TEntry> extra = {}) {
    // One byte per pixel, uncompressed and in a single strip, so the byte count is simply w * h.
    const std::uint64_t data = b.Append(Bytes(static_cast<std::size_t>(w * h), 0x80));
    std::vector<TEntry> e = {{256, 3, {static_cast<std::uint64_t>(w)}},
                             {257, 3, {static_cast<std::uint64_t>(h)}},
                             {258, 3, {8}},
                             {262, 3, {1}},
                             {273, 4, {data}},
                             {277, 3, {1}},
                             {279, 4, {static_cast<std::uint64_t>(w * h)}}};
    e.insert(e.end(), extra.begin(), extra.end());
    // TIFF wants the entries of a directory in ascending tag order, wherever the extra ones
    // belong.
    std::sort(e.begin(), e.end(), [](const TEntry& x, const TEntry& y) { return x.Tag < y.Tag; });
    return e;
  };
  // Directories are written before whatever points at them: the sub-directories and the last page
  // come first, because the first page needs their offsets. SetFirst then patches the header.
  const std::uint64_t sub0 = b.Directory(page(3, 1));
  const std::uint64_t sub1 = b.Directory(page(5, 1));
  const std::uint64_t last = b.Directory(page(4, 4));
  // Two 4-byte offsets do not fit the 4-byte value field of a classic file, so the builder stores
  // them apart and the reader has to follow a pointer to them.
  const std::uint64_t first = b.Directory(page(2, 2, {{330, 13, {sub0, sub1}}}), last);
  b.SetFirst(first);
  const Bytes file = b.Take();
  struct Case {
    int index, sub, width, height;
  };
  // A sub index of -1 picks the page itself. An index without a matching sub-directory falls back
  // to the page too: 0/2 gives 2 x 2, and 1/0 gives 4 x 4 as that page has none.
  for (const Case c : {Case{0, -1, 2, 2}, Case{0, 0, 3, 1}, Case{0, 1, 5, 1}, Case{0, 2, 2, 2},
                       Case{1, -1, 4, 4}, Case{1, 0, 4, 4}}) {
    SCOPED_TRACE(std::to_string(c.index) + "/" + std::to_string(c.sub));
    TLoad load(c.index);
    load.params.TIFF_SubIndex = c.sub;
    load.Run(file);
    ASSERT_TRUE(load.ok) << load.error.Message;
    EXPECT_EQ(load.bitmap.Width(), c.width);
    EXPECT_EQ(load.bitmap.Height(), c.height);
    // Only the main chain counts as pages; the two sub-directories are left out.
    EXPECT_EQ(load.params.ImageCount(), 2);
  }
  // tiffdump reads the sub-directory as we do.
  TempDir dir;
  const std::string path = dir.Write("sub.tif", file);
  TSpanStream stream(file);
  TTIFFHeader header;
  std::string why;
  ASSERT_TRUE(ReadTIFFHeader(stream, 0, header, why));
  TSWTIFFIFDReader ours(stream, 0, header);
  ASSERT_TRUE(ours.LoadIFDAt(sub1, why));
  ExpectSameDirectory(ours, TiffDump(path, static_cast<std::int64_t>(sub1)).at(0));

  // Index 2 is one past the last page. The load fails with a message naming the page, and the
  // count is filled in all the same.
  TLoad past(2);
  past.Run(file);
  EXPECT_FALSE(past.ok);
  EXPECT_EQ(past.params.ImageCount(), 2);
  EXPECT_NE(past.error.Message.find("no page 2"), std::string::npos) << past.error.Message;
}

TEST(TiffContainer, ATiffInsideALargerStreamReadsFromItsPosition) {
  const Bytes tiff = StripFile(3, 2, 1, 2, [](int x, int y, int) { return 10 * y + x; });
  // The offsets inside the TIFF count from its own header, so with 100 filler bytes in front a
  // reader that took them from the start of the stream would land in the wrong place.
  Bytes stream(100, 0xEE);
  stream.insert(stream.end(), tiff.begin(), tiff.end());
  TSpanStream in(stream);
  in.SetPosition(100);
  TSWBitmap bitmap;
  TIOParams params;
  params.NativePixelFormat = true;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  // A failed read is reported through this flag, which is why it is checked before the pixel.
  progress.Aborting = &aborting;
  TIFFReadStream(in, bitmap, params, progress, false);
  ASSERT_FALSE(aborting.load());
  // The pixel at x = 2, y = 1 was written as 10 * 1 + 2 = 12.
  EXPECT_EQ(bitmap.Pixels_ie8(2, 1), 12);
}

}  // namespace
}  // namespace sw::tifftest
