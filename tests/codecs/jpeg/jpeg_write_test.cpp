// Writing: the tables and frame the settings ask for (checked in the file's own bytes against
// values computed from the library's rules), Pillow reading the result, ICC chunks, the marker
// order, metadata, alpha, and aborted or short writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "imageio/exif.h"
#include "tests/codecs/jpeg/jpeg_test_util.h"

namespace sw {
namespace {

using namespace test;

// The example tables of the JPEG standard (Annex K), in natural order.
constexpr int kStdLuminance[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                   58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                   22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                   77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                   103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
constexpr int kStdChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Natural index of each zig-zag position: anti-diagonals walked alternately up and down.
std::vector<int> ZigZag() {
  std::vector<int> order;
  // There are 15 anti-diagonals, s being row plus column. Even ones are walked upwards, odd ones
  // downwards: s = 1 gives 1, 8 and s = 2 gives 16, 9, 2. Positions outside the 8x8 block are
  // skipped, which leaves 64 entries.
  for (int s = 0; s < 15; ++s) {
    for (int i = 0; i <= s; ++i) {
      const int row = s % 2 == 0 ? s - i : i;
      const int col = s - row;
      if (row < 8 && col < 8) order.push_back(row * 8 + col);
    }
  }
  return order;
}

// The library's quality scaling with baseline tables.
std::vector<int> ScaledTable(const int* base, int quality) {
  // Integer division throughout, as the expected bytes depend on it. Quality 80 gives scale 40, so
  // a base of 16 becomes (640 + 50) / 100 = 6. Quality 10 gives 500, where 121 would become 605
  // and is clamped to 255. Quality 100 gives 0, and the lower clamp turns the whole table into
  // ones. Quality must not be 0, because of the division.
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::vector<int> zigzag;
  // The base tables are in natural order but a DQT segment stores zig-zag order, so the result is
  // built in file order and compares directly with QuantTables.
  for (int natural : ZigZag())
    zigzag.push_back(std::clamp((base[natural] * scale + 50) / 100, 1, 255));
  return zigzag;
}

// Table id -> 64 values in zig-zag order, from the DQT segments.
std::map<int, std::vector<int>> QuantTables(const std::vector<TSegment>& segments) {
  std::map<int, std::vector<int>> tables;
  for (const TSegment* s : SegmentsOf(segments, 0xDB)) {
    // One segment may carry several tables of 65 bytes: a byte with precision and id, then 64
    // values. An incomplete tail is ignored, and a repeated id replaces the earlier table.
    for (std::size_t pos = 0; pos + 65 <= s->payload.size(); pos += 65) {
      // The stride of 65 holds for 8-bit entries alone; 16-bit ones would take 129 bytes per table
      // and put the next id in the wrong place.
      EXPECT_EQ(s->payload[pos] >> 4, 0);  // 8-bit entries
      tables[s->payload[pos] & 15] =
          std::vector<int>(s->payload.begin() + static_cast<std::ptrdiff_t>(pos + 1),
                           s->payload.begin() + static_cast<std::ptrdiff_t>(pos + 65));
    }
  }
  return tables;
}

// The fields of the frame header that the tests compare. A marker still at 0 means that no frame
// header was found.
struct TFrame {
  std::uint8_t marker = 0;
  int width = 0, height = 0;
  std::vector<std::array<int, 3>> components;  // id, h, v
};

TFrame Frame(const std::vector<TSegment>& segments) {
  TFrame f;
  for (const TSegment& s : segments) {
    // C0 to C3 are frame headers; C4, the next marker code, defines Huffman tables and must not be
    // parsed as a frame.
    if (s.marker < 0xC0 || s.marker > 0xC3) continue;
    f.marker = s.marker;
    // Byte 0 of the payload is the sample precision, and the height comes before the width. Both
    // are big-endian, and the shift binds tighter than the bitwise or.
    f.height = s.payload[1] << 8 | s.payload[2];
    f.width = s.payload[3] << 8 | s.payload[4];
    for (int i = 0; i < s.payload[5]; ++i) {
      // Three bytes per component: the id, the sampling factors and the quantization table number,
      // which is not kept. A sampling byte of 0x22 splits into h = 2 and v = 2.
      const std::uint8_t* c = &s.payload[6 + 3 * i];
      f.components.push_back({c[0], c[1] >> 4, c[1] & 15});
    }
  }
  return f;
}

// What Pillow makes of a file: mode, size, DPI, EXIF make and the pixels as raw bytes.
std::map<std::string, std::string> PillowInfo(const TTempDir& dir, const std::string& file) {
  // The script prints key=value lines for ParseLines and writes the pixels to pixels.raw in the
  // given directory. A second call with the same directory overwrites them, so read the pixels
  // before calling again.
  return ParseLines(RunPythonIn(dir, R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
print("mode=" + im.mode)
print("size=%dx%d" % im.size)
print("dpi=%s" % (im.info.get("dpi"),))
print("make=%s" % im.getexif().get(0x010F))
print("icc=%d" % len(im.info.get("icc_profile", b"")))
open(sys.argv[2], "wb").write(im.tobytes())
)",
                                "'" + file + "' " + dir.File("pixels.raw")));
}

TEST(JPEGWriteTest, DefaultsAtQualityEighty) {
  // Neither side is a multiple of 16, the block unit under 2x2 sampling, so the encoder has to pad
  // the edges while the header still states the true size.
  auto picture = Picture(123, 77);
  TIOParams params;
  // The two resolutions differ so that swapping the axes would show up in the JFIF header and in
  // what Pillow reports.
  params.SetDpiX(150);
  params.SetDpiY(200);
  ASSERT_EQ(params.JPEG_Quality, 80);
  const Bytes file = Encode(*picture, params);
  const std::vector<TSegment> segments = Segments(file);

  const TFrame frame = Frame(segments);
  EXPECT_EQ(frame.marker, 0xC0);  // baseline
  EXPECT_EQ(frame.width, 123);
  EXPECT_EQ(frame.height, 77);
  ASSERT_EQ(frame.components.size(), 3u);
  // Factors of 2x2 for the first component against 1x1 for the others mean that colour is stored
  // at half the resolution in both directions.
  EXPECT_EQ(frame.components[0][1], 2);
  EXPECT_EQ(frame.components[0][2], 2);
  for (int i : {1, 2}) {
    EXPECT_EQ(frame.components[i][1], 1);
    EXPECT_EQ(frame.components[i][2], 1);
  }
  const auto tables = QuantTables(segments);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables.at(0), ScaledTable(kStdLuminance, 80));
  EXPECT_EQ(tables.at(1), ScaledTable(kStdChrominance, 80));

  const TSegment* jfif = SegmentsOf(segments, 0xE0).at(0);
  ASSERT_GE(jfif->payload.size(), 12u);
  EXPECT_EQ(std::string(jfif->payload.begin(), jfif->payload.begin() + 4), "JFIF");
  // In the JFIF payload the signature with its NUL takes bytes 0 to 4 and the version 5 and 6. The
  // unit follows at 7, then two big-endian densities.
  EXPECT_EQ(jfif->payload[7], 1);  // dots per inch
  EXPECT_EQ(jfif->payload[8] << 8 | jfif->payload[9], 150);
  EXPECT_EQ(jfif->payload[10] << 8 | jfif->payload[11], 200);
  EXPECT_EQ(file[file.size() - 2], 0xFF);
  EXPECT_EQ(file[file.size() - 1], 0xD9);

  // Pillow reads it as we do, and close to the picture (channels in the right order).
  TTempDir dir;
  WriteAll(dir.File("page.jpg"), file);
  const auto info = PillowInfo(dir, dir.File("page.jpg"));
  EXPECT_EQ(info.at("mode"), "RGB");
  EXPECT_EQ(info.at("size"), "123x77");
  EXPECT_EQ(info.at("dpi"), "(150, 200)");
  const Bytes pillow = ReadAll(dir.File("pixels.raw"));
  TIOParams readParams;
  TDecoded ours = Decode(file, readParams);
  // Must hold before the loop indexes the buffer: three bytes per pixel in rows without padding,
  // 28413 bytes in total.
  ASSERT_EQ(pillow.size(), 3u * 123 * 77);
  long long error = 0;
  int differences = 0;
  for (int y = 0; y < 77; ++y) {
    for (int x = 0; x < 123; ++x) {
      const std::uint8_t* p = &pillow[3 * (static_cast<std::size_t>(y) * 123 + x)];
      const TRGB o = ours.bitmap.Pixels_ie24RGB(x, y);
      const TRGB s = picture->Pixels_ie24RGB(x, y);
      // Counts pixels, not channels: the combined comparison adds 1 however many of the three
      // channels differ.
      differences += p[0] != o.r || p[1] != o.g || p[2] != o.b;
      error += std::abs(p[0] - s.r) + std::abs(p[1] - s.g) + std::abs(p[2] - s.b);
    }
  }
  EXPECT_EQ(differences, 0);
  // Agreement between two decoders can't reveal channels that were swapped while writing, since
  // both would show the same wrong colours. The mean error per sample against the source picture
  // does reveal it.
  EXPECT_LT(static_cast<double>(error) / (3 * 123 * 77), 8.0);
}

TEST(JPEGWriteTest, SettingsShapeTheFile) {
  struct Case {
    const char* name;
    TIOJPEGColorspace space;
    TIOJPEGCromaSubsampling sampling;
    bool progressive;
    int quality;
    std::uint8_t sof;
    std::vector<std::array<int, 2>> sampling_;  // h, v per component
    bool jfif;
    int adobeTransform;  // -1: no Adobe marker
    const char* pillowMode;
  };
  // The sampling setting is expected to matter just for the spaces with separate colour
  // components: RGB and CMYK ask for ioJPEG_HIGH and still get 1x1 throughout. In YCCK the fourth
  // component keeps the 2x2 of the first, so black stays at full resolution.
  const Case cases[] = {
      {"gray", ioJPEG_GRAYLEV, ioJPEG_HIGH, false, 80, 0xC0, {{1, 1}}, true, -1, "L"},
      {"medium sampling",
       ioJPEG_YCbCr,
       ioJPEG_MEDIUM,
       false,
       80,
       0xC0,
       {{2, 1}, {1, 1}, {1, 1}},
       true,
       -1,
       "RGB"},
      {"no subsampling",
       ioJPEG_YCbCr,
       ioJPEG_NONE,
       false,
       95,
       0xC0,
       {{1, 1}, {1, 1}, {1, 1}},
       true,
       -1,
       "RGB"},
      {"progressive",
       ioJPEG_YCbCr,
       ioJPEG_HIGH,
       true,
       30,
       0xC2,
       {{2, 2}, {1, 1}, {1, 1}},
       true,
       -1,
       "RGB"},
      {"RGB", ioJPEG_RGB, ioJPEG_HIGH, false, 10, 0xC0, {{1, 1}, {1, 1}, {1, 1}}, false, 0, "RGB"},
      {"CMYK",
       ioJPEG_CMYK,
       ioJPEG_HIGH,
       false,
       80,
       0xC0,
       {{1, 1}, {1, 1}, {1, 1}, {1, 1}},
       true,
       0,
       "CMYK"},
      {"YCCK",
       ioJPEG_YCbCrK,
       ioJPEG_HIGH,
       false,
       80,
       0xC0,
       {{2, 2}, {1, 1}, {1, 1}, {2, 2}},
       false,
       2,
       "CMYK"},
  };
  TTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto picture = Picture(50, 40);
    TIOParams params;
    params.JPEG_ColorSpace = c.space;
    params.JPEG_CromaSubsampling = c.sampling;
    params.JPEG_Progressive = c.progressive;
    params.JPEG_Quality = c.quality;
    bool aborted = false;
    const Bytes file = Encode(*picture, params, &aborted);
    ASSERT_FALSE(aborted);
    const std::vector<TSegment> segments = Segments(file);
    const TFrame frame = Frame(segments);
    EXPECT_EQ(frame.marker, c.sof);
    // Fatal on a mismatch, because the loop below indexes the frame's components by the expected
    // count.
    ASSERT_EQ(frame.components.size(), c.sampling_.size());
    for (std::size_t i = 0; i < c.sampling_.size(); ++i) {
      EXPECT_EQ(frame.components[i][1], c.sampling_[i][0]) << i;
      EXPECT_EQ(frame.components[i][2], c.sampling_[i][1]) << i;
    }
    // Table 0 comes from the luminance base in every case, RGB and CMYK included. The qualities 10
    // and 30 take the branch below 50 of the scaling, 80 and 95 the other one.
    EXPECT_EQ(QuantTables(segments).at(0), ScaledTable(kStdLuminance, c.quality));
    EXPECT_EQ(!SegmentsOf(segments, 0xE0).empty(), c.jfif);
    const auto adobe = SegmentsOf(segments, 0xEE);
    // The colour transform is the last byte of the Adobe payload: 0 for none, 2 for YCCK. The -1
    // stands for a missing marker and can't collide with a byte value.
    EXPECT_EQ(adobe.empty() ? -1 : adobe[0]->payload.back(), c.adobeTransform);
    WriteAll(dir.File("out.jpg"), file);
    const auto info = PillowInfo(dir, dir.File("out.jpg"));
    EXPECT_EQ(info.at("mode"), c.pillowMode);
    EXPECT_EQ(info.at("size"), "50x40");
  }
}

TEST(JPEGWriteTest, OptimalHuffmanSmoothingAndDCTMethod) {
  auto picture = Picture(64, 48);
  TIOParams plain;
  const Bytes reference = Encode(*picture, plain);
  TIOParams optimized;
  optimized.JPEG_OptimalHuffman = true;
  const Bytes smaller = Encode(*picture, optimized);
  EXPECT_LT(smaller.size(), reference.size());
  // The same coefficients, other codes: the pixels do not change.
  TIOParams a, b;
  // The optimized file goes through Decode and the reference through Djpeg, so a zero count also
  // shows that the two decoders agree on this picture.
  EXPECT_EQ(CountDifferences(Decode(smaller, a).bitmap,
                             [&] {
                               TTempDir dir;
                               WriteAll(dir.File("r.jpg"), reference);
                               return Djpeg(dir.File("r.jpg"));
                             }()),
            0);
  // The unary plus turns both lambdas into plain function pointers. Without it they would have
  // different types and the braced list could not be deduced.
  for (auto change : {+[](TIOParams& p) { p.JPEG_Smooth = 50; },
                      +[](TIOParams& p) { p.JPEG_DCTMethod = ioJPEG_FLOAT; }}) {
    TIOParams p;
    change(p);
    // Checks merely that the setting reaches the encoder and changes the output, not how the
    // picture looks.
    EXPECT_NE(Encode(*picture, p), reference);
  }
}

// A profile of the given size with a valid header.
TIOICCProfile Profile(std::size_t size) {
  TIOICCProfile profile;
  // The size must be at least 40, since the signature below fills bytes 36 to 39.
  profile.Raw.resize(size);
  // The term i / 251 keeps the chunks distinct. 32000 is a multiple of 256, so i * 31 alone would
  // give the second chunk the same bytes as the first; with the term, position 32000 holds 127
  // where the bare pattern would hold 0. Chunks joined in the wrong order therefore fail the
  // comparison.
  for (std::size_t i = 0; i < size; ++i)
    profile.Raw[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
  const std::uint32_t s = static_cast<std::uint32_t>(size);
  // An ICC header opens with the profile's size, big-endian: 70000 is stored as 00 01 11 70.
  profile.Raw[0] = static_cast<std::uint8_t>(s >> 24);
  profile.Raw[1] = static_cast<std::uint8_t>(s >> 16);
  profile.Raw[2] = static_cast<std::uint8_t>(s >> 8);
  profile.Raw[3] = static_cast<std::uint8_t>(s);
  std::copy_n("acsp", 4, profile.Raw.begin() + 36);
  EXPECT_TRUE(profile.IsValid());
  return profile;
}

TEST(JPEGWriteTest, ICCProfileInChunksReadBackInAnyOrder) {
  auto picture = Picture(40, 30);
  TIOParams params;
  params.InputICCProfile = Profile(70000);
  params.JPEG_MarkerList.AddMarker(0xE2, Bytes{'o', 'l', 'd'});  // replaced by the profile
  const Bytes file = Encode(*picture, params);
  const std::vector<TSegment> segments = Segments(file);
  const auto app2 = SegmentsOf(segments, 0xE2);
  // 70000 bytes in pieces of up to 32000 make three segments. A fourth one would mean that the old
  // APP2 marker had survived.
  ASSERT_EQ(app2.size(), 3u);
  const std::size_t sizes[] = {32000, 32000, 6000};
  // NOLINTNEXTLINE(bugprone-string-constructor): the signature includes its NUL
  const std::string signature("ICC_PROFILE", 12);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(std::string(app2[i]->payload.begin(), app2[i]->payload.begin() + 12), signature);
    // Chunk numbers start at 1, and the next byte is the total. With the 12 bytes of signature
    // that makes 14 bytes ahead of the profile data.
    EXPECT_EQ(app2[i]->payload[12], i + 1);
    EXPECT_EQ(app2[i]->payload[13], 3);
    EXPECT_EQ(app2[i]->payload.size(), 14 + sizes[i]);
  }
  TTempDir dir;
  WriteAll(dir.File("icc.jpg"), file);
  EXPECT_EQ(PillowInfo(dir, dir.File("icc.jpg")).at("icc"), "70000");

  // The same chunks in the orders 3 1 2 and 2 3 1.
  for (const std::array<int, 3> order : {std::array{2, 0, 1}, std::array{1, 2, 0}}) {
    Bytes shuffled = {0xFF, 0xD8};
    std::vector<std::pair<std::uint8_t, Bytes>> chunks;
    for (int i : order) chunks.push_back({0xE2, app2[i]->payload});
    // Rebuilds the header without its APP2 segments, stopping at the start of the scan.
    for (const TSegment& s : segments) {
      if (s.marker == 0xE2) continue;
      if (s.marker == 0xDA) break;
      // The length field of a segment counts its own two bytes but not the marker.
      const std::size_t length = s.payload.size() + 2;
      shuffled.insert(shuffled.end(), {0xFF, s.marker, static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length)});
      shuffled.insert(shuffled.end(), s.payload.begin(), s.payload.end());
    }
    // The scan and everything after it, unchanged.
    const Bytes sos = {0xFF, 0xDA};
    // The search can't stop inside the profile: its bytes rise by 31 or 32 from one to the next,
    // so an FF there is followed by 1E or 1F.
    const auto scan = std::search(file.begin(), file.end(), sos.begin(), sos.end());
    shuffled.insert(shuffled.end(), scan, file.end());
    shuffled = WithSegments(shuffled, chunks);
    TIOParams read;
    TDecoded decoded = Decode(shuffled, read);
    EXPECT_FALSE(decoded.aborted);
    // Passes only if the chunks are joined by their number, not by their place in the file.
    EXPECT_EQ(read.InputICCProfile.Raw, params.InputICCProfile.Raw);
  }
}

TEST(JPEGWriteTest, MarkersAreSortedAndAPP14IsLeftOut) {
  auto picture = Picture(16, 16);
  TIOParams exif;
  exif.EXIF_HasEXIFData = true;
  exif.EXIF_Make = "Maker";
  const Bytes exifApp1 = SaveEXIFToAPP1(exif);
  const Bytes xmp = [] {
    // NOLINTNEXTLINE(bugprone-string-constructor): the signature includes its NUL
    std::string s("http://ns.adobe.com/xap/1.0/", 29);
    s += "<x/>";
    return Bytes(s.begin(), s.end());
  }();
  TIOParams params;
  TSWMarkerList& list = params.JPEG_MarkerList;
  // The order is scrambled on purpose, with the XMP block ahead of the EXIF one although both are
  // APP1, so sorting by marker type alone would not be enough.
  list.AddMarker(0xFE, Bytes{'c'});
  // The last byte names a colour transform. That describes how a scan was coded and is not
  // metadata to carry over, so 0xEE is absent from the expected list below.
  list.AddMarker(0xEE, Bytes{'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1});
  list.AddMarker(0xE1, xmp);
  list.AddMarker(0xED, Bytes{'p'});
  list.AddMarker(0xE1, exifApp1);
  list.AddMarker(0xE2, Bytes{'x'});
  list.AddMarker(0xE0, Bytes{'J', 'F', 'X', 'X', 0, 0x10});
  const Bytes file = Encode(*picture, params);
  std::vector<std::uint8_t> markers;
  for (const TSegment& s : Segments(file))
    if ((s.marker >= 0xE0 && s.marker <= 0xEF) || s.marker == 0xFE) markers.push_back(s.marker);
  // The library's JFIF header, then the list by type with the EXIF APP1 ahead of the XMP one.
  EXPECT_EQ(markers, (std::vector<std::uint8_t>{0xE0, 0xE0, 0xE1, 0xE1, 0xE2, 0xED, 0xFE}));
  const std::vector<TSegment> segments = Segments(file);
  const auto app1 = SegmentsOf(segments, 0xE1);
  EXPECT_TRUE(IsEXIFAPP1(app1.at(0)->payload));
  EXPECT_EQ(app1.at(1)->payload, xmp);
  // The list itself is left as it was.
  EXPECT_EQ(params.JPEG_MarkerList.Count(), 7);
}

TEST(JPEGWriteTest, MetadataIsPreparedAndReadBack) {
  auto picture = Picture(24, 16);
  TIOParams params;
  params.EXIF_HasEXIFData = true;
  params.EXIF_Make = "New maker";
  params.SetEXIF_Bitmap(Picture(8, 6));
  TIOParams oldExif;
  oldExif.EXIF_HasEXIFData = true;
  oldExif.EXIF_Make = "Old maker";
  // A stale EXIF block already in the list. Preparing has to replace it: if it were kept, the
  // count below would be 4 and the old maker could be read back.
  params.JPEG_MarkerList.AddMarker(0xE1, SaveEXIFToAPP1(oldExif));
  params.XMP_Info = "<x:xmpmeta/>";
  params.IPTC_Info.AddStringItem(2, 120, "caption");
  ASSERT_TRUE(params.IPTC_Info.UserChanged);
  PrepareJPEGMarkers(params);
  EXPECT_EQ(params.JPEG_MarkerList.Count(), 3);  // APP1 EXIF, APP1 XMP, APP13
  const Bytes file = Encode(*picture, params);

  TIOParams read;
  TDecoded decoded = Decode(file, read);
  EXPECT_FALSE(decoded.aborted);
  EXPECT_EQ(read.EXIF_Make, "New maker");
  ASSERT_NE(read.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(read.EXIF_Bitmap()->Width(), 8);
  EXPECT_EQ(read.XMP_Info, "<x:xmpmeta/>");
  ASSERT_EQ(read.IPTC_Info.Count(), 1);
  EXPECT_EQ(read.IPTC_Info.StringItem(0), "caption");
  TTempDir dir;
  WriteAll(dir.File("meta.jpg"), file);
  EXPECT_EQ(PillowInfo(dir, dir.File("meta.jpg")).at("make"), "New maker");

  // Saving the read record again keeps one block of each kind; an emptied XMP goes away.
  read.XMP_Info.clear();
  // The record now holds both the markers read from the file and the fields parsed from them, so
  // preparing must replace blocks rather than append to them.
  PrepareJPEGMarkers(read);
  int exifBlocks = 0, xmpBlocks = 0;
  for (int i = 0; i < read.JPEG_MarkerList.Count(); ++i) {
    exifBlocks += IsEXIFAPP1(read.JPEG_MarkerList.MarkerData(i));
    // XMP is recognized as an APP1 block longer than its 29-byte signature that starts with 'h';
    // an EXIF block starts with 'E'. The length test comes first so that byte 0 exists.
    xmpBlocks += read.JPEG_MarkerList.MarkerType(i) == 0xE1 &&
                 read.JPEG_MarkerList.MarkerLength(i) > 29 &&
                 read.JPEG_MarkerList.MarkerData(i)[0] == 'h';
  }
  EXPECT_EQ(exifBlocks, 1);
  EXPECT_EQ(xmpBlocks, 0);
}

TEST(JPEGWriteTest, OtherPixelFormatsAndAlpha) {
  // Half transparent over white, half opaque; the caller's bitmap keeps its alpha and format.
  TSWBitmap rgba(32, 16, sw24RGB, 0x0000FF);  // red
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) rgba.SetAlpha(x, y, 0);
  TIOParams params;
  // Quality 100 makes the quantization steps 1, and without subsampling no colour is averaged
  // across the edge at column 16, so tight limits are possible.
  params.JPEG_Quality = 100;
  params.JPEG_CromaSubsampling = ioJPEG_NONE;
  const Bytes file = Encode(rgba, params);
  // Blending onto white has to happen on a copy: the source still owns its alpha channel, with the
  // values set above.
  ASSERT_NE(rgba.GetAlphaChannelOpt(), nullptr);
  EXPECT_EQ(rgba.Alpha(0, 0), 0);
  TIOParams read;
  TDecoded decoded = Decode(file, read);
  // Columns 4 and 28 lie well inside their halves, away from the edge at column 16.
  const TRGB left = decoded.bitmap.Pixels_ie24RGB(4, 8);
  const TRGB right = decoded.bitmap.Pixels_ie24RGB(28, 8);
  EXPECT_GE(std::min({left.r, left.g, left.b}), 250);
  EXPECT_GE(right.r, 250);
  EXPECT_LE(std::max(right.g, right.b), 5);

  TSWBitmap bilevel(16, 8, sw1g, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 8; x < 16; ++x) bilevel.SetPixels_ie1g(x, y, true);
  TIOParams bilevelParams;
  bilevelParams.JPEG_Quality = 100;
  TDecoded bilevelRead = Decode(Encode(bilevel, bilevelParams), read);
  EXPECT_EQ(bilevel.PixelFormat(), sw1g);
  EXPECT_LE(bilevelRead.bitmap.Pixels_ie24RGB(2, 4).g, 3);
  EXPECT_GE(bilevelRead.bitmap.Pixels_ie24RGB(13, 4).g, 252);

  TSWBitmap gray(20, 10, sw8g, 77);
  TIOParams grayParams;
  grayParams.JPEG_Quality = 100;
  TDecoded grayRead = Decode(Encode(gray, grayParams), read);
  EXPECT_EQ(gray.PixelFormat(), sw8g);
  // A flat picture has just a DC coefficient in its blocks, (77 - 128) * 8 = -408, which a step of
  // 1 keeps exactly. The tolerance of 1 is left for rounding.
  EXPECT_NEAR(grayRead.bitmap.Pixels_ie24RGB(10, 5).g, 77, 1);
}

TEST(JPEGWriteTest, FailuresLeaveTheFileUnfinished) {
  auto picture = Picture(64, 64);
  {
    TSWBitmap empty;
    TIOParams params;
    bool aborted = false;
    // An empty bitmap must abort before a single byte is written, so not even a start-of-image
    // marker is left.
    EXPECT_TRUE(Encode(empty, params, &aborted).empty());
    EXPECT_TRUE(aborted);
  }
  {
    // Stopped from the progress event half way: no finish step, so no end-of-image marker.
    TMemoryStream stream;
    TProgress progress;
    progress.rec.OnProgress = [&](TObject*, int per) {
      if (per >= 50) progress.aborting = true;
    };
    TIOParams params;
    JPEGWriteStream(stream, *picture, params, progress.rec);
    EXPECT_TRUE(progress.Aborted());
    const Bytes& bytes = stream.Bytes();
    // The size test guards the indexing. Output shorter than two bytes counts as unfinished as
    // well.
    EXPECT_FALSE(bytes.size() >= 2 && bytes[bytes.size() - 2] == 0xFF && bytes.back() == 0xD9);
  }
  {
    // A stream that takes only 1000 bytes.
    class TShortStream : public TMemoryStream {
     public:
      // Stores what still fits and returns that smaller count, like a full disk. With 600 bytes
      // held, a write of 600 stores 400; after that the room is 0. The writer has to notice the
      // short count, as no exception is thrown here.
      std::int64_t Write(const void* buffer, std::int64_t count) override {
        const std::int64_t room = std::max<std::int64_t>(0, 1000 - Size());
        return TMemoryStream::Write(buffer, std::min(count, room));
      }
    } stream;
    TProgress progress;
    TIOParams params;
    params.JPEG_Quality = 100;
    JPEGWriteStream(stream, *picture, params, progress.rec);
    EXPECT_TRUE(progress.Aborted());
  }
}

}  // namespace
}  // namespace sw
