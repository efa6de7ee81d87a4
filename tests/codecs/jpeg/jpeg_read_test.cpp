// Reading: the start-of-image search, resolution, scale choice, orientation, the EXIF thumbnail
// shortcut, markers and metadata, partial reads, engines and abbreviated table streams.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include "imageio/exif.h"
#include "tests/codecs/jpeg/jpeg_test_util.h"

namespace sw {
namespace {

using namespace test;

// The start-of-image marker may begin at offsets 0 to 149. The cases 149 and 150 sit on either
// side of that limit, so moving the search window by one byte fails one of them.
TEST(JPEGReadTest, StartOfImageWithin150Bytes) {
  const Bytes jpeg = ReadAll(Fixture("base420.jpg"));
  const TPnm reference = Djpeg(Fixture("base420.jpg"));
  struct Case {
    std::size_t leading;
    bool loads;
  };
  for (const Case c :
       {Case{0, true}, Case{100, true}, Case{149, true}, Case{150, false}, Case{200, false}}) {
    SCOPED_TRACE(c.leading);
    // The filler is 0x78, never 0xFF, so no filler byte can pass for the start of a marker.
    Bytes file(c.leading, 'x');
    file.insert(file.end(), jpeg.begin(), jpeg.end());
    TIOParams params;
    TDecoded decoded = Decode(file, params);
    EXPECT_EQ(decoded.aborted, !c.loads);
    // A refused file answers 0 rows; 61 is the height of the fixture.
    EXPECT_EQ(decoded.rows, c.loads ? 61 : 0);
    if (c.loads) {
      EXPECT_EQ(CountDifferences(decoded.bitmap, reference), 0);
    }
  }
}

// JFIF density with a real unit wins. With unit 0 and 1:1 the EXIF resolution is used, and 300
// when there is none. Other unit 0 values pass through unchanged.
TEST(JPEGReadTest, ResolutionFromJFIFAndEXIF) {
  const Bytes jpeg = ReadAll(Fixture("base420.jpg"));
  struct Case {
    const char* name;
    int unit, x, y;
    double exifRes;  // 0: no EXIF block
    int exifUnit;
    int dpiX, dpiY;
  };
  // Values per centimetre are multiplied by 2.54 and the fraction is dropped, not rounded: 118.11
  // gives 299.9994 and so 299, and 72 gives 182.88 and so 182. EXIF unit 2 is the inch and 3 the
  // centimetre, while in JFIF these are 1 and 2.
  const Case cases[] = {
      {"unit 0, 1:1, EXIF 300 per inch", 0, 1, 1, 300, 2, 300, 300},
      {"unit 0, 1:1, EXIF 118.11 per cm", 0, 1, 1, 118.11, 3, 299, 299},
      {"unit 0, 1:1, EXIF 72 per cm", 0, 1, 1, 72, 3, 182, 182},
      {"JFIF per inch wins over EXIF", 1, 72, 96, 300, 2, 72, 96},
      {"JFIF per cm", 2, 100, 50, 0, 0, 254, 127},
      {"no resolution at all", 0, 1, 1, 0, 0, 300, 300},
      {"unit 0 keeps the stored values", 0, 2, 3, 0, 0, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // WithDensity takes its bytes by value, so each case patches a new copy. It needs a JFIF APP0
    // right after SOI, which the fixture has to keep.
    Bytes file = WithDensity(jpeg, c.unit, c.x, c.y);
    if (c.exifRes > 0) {
      TIOParams exif;
      exif.EXIF_HasEXIFData = true;
      exif.SetEXIF_XResolution(c.exifRes);
      exif.SetEXIF_YResolution(c.exifRes);
      exif.EXIF_ResolutionUnit = c.exifUnit;
      // SaveEXIFToAPP1 supplies the payload only; WithSegments adds the marker and length and
      // places the segment behind the JFIF header, which stays first.
      file = WithSegments(file, {{0xE1, SaveEXIFToAPP1(exif)}});
    }
    TIOParams params;
    TDecoded decoded = Decode(file, params);
    EXPECT_FALSE(decoded.aborted);
    EXPECT_EQ(params.DpiX(), c.dpiX);
    EXPECT_EQ(params.DpiY(), c.dpiY);
  }
}

// A flat 4000 x 3000 file (cheap to make and to read at 1/8).
const Bytes& LargeFile() {
  // Encoded once, on the first call, and shared by the tests that use it. They get a const
  // reference, so no test can change the bytes another one reads.
  static const Bytes file = [] {
    TSWBitmap bitmap(4000, 3000, sw24RGB, 0x336699);
    TIOParams params;
    return Encode(bitmap, params);
  }();
  return file;
}

TEST(JPEGReadTest, ScaleFollowsTheLoadToBox) {
  // The largest of 1/8, 1/4, 1/2 whose output still covers the box fitted to the image.
  struct Case {
    int loadToWidth, loadToHeight, used;
  };
  // The box is first fitted to the 4:3 image: 300 x 300 becomes 300 x 225, which 1/8 (500 x 375)
  // covers. 600 x 600 becomes 600 x 450, too big for 1/8, so 1/4 is used. 1000 is exactly the 1/4
  // width and still counts as covered, while 1001 needs 1/2. A 0 in either direction switches the
  // choice off and gives the full size.
  const Case cases[] = {{300, 300, 8},   {0, 300, 1},     {300, 0, 1},     {600, 600, 4},
                        {1000, 1000, 4}, {1001, 1001, 2}, {2000, 2000, 2}, {5000, 5000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.loadToWidth) + "x" + std::to_string(c.loadToHeight));
    TIOParams params;
    params.JPEG_Scale = ioJPEG_AUTOCALC;
    params.LoadToWidth = c.loadToWidth;
    params.LoadToHeight = c.loadToHeight;
    TJPEGReadOptions info;
    // The scale is settled from the header, so the eight cases need no pixel decode.
    info.InfoOnly = true;
    Decode(LargeFile(), params, info);
    EXPECT_EQ(params.JPEG_ScaleUsed, c.used);
  }
  TIOParams params;
  params.JPEG_Scale = ioJPEG_AUTOCALC;
  params.LoadToWidth = 300;
  params.LoadToHeight = 300;
  // One real decode confirms the choice: 4000 / 8 = 500 and 3000 / 8 = 375. Width then reports the
  // decoded size, and OriginalWidth and OriginalHeight keep the stored one.
  TDecoded decoded = Decode(LargeFile(), params);
  EXPECT_FALSE(decoded.aborted);
  EXPECT_EQ(decoded.bitmap.Width(), 500);
  EXPECT_EQ(decoded.bitmap.Height(), 375);
  EXPECT_EQ(params.Width(), 500);
  EXPECT_EQ(params.OriginalWidth(), 4000);
  EXPECT_EQ(params.OriginalHeight(), 3000);
}

TEST(JPEGReadTest, OrientationIsAppliedWhenEnabled) {
  // djpeg ignores the EXIF orientation, so this reference holds the pixels as stored.
  const TPnm stored = Djpeg(Fixture("exif.jpg"));
  for (bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    TIOParams params;
    params.SetEnableAdjustOrientation(enabled);
    TDecoded decoded = DecodeFile(Fixture("exif.jpg"), params);
    EXPECT_FALSE(decoded.aborted);
    if (!enabled) {
      // With the adjustment off, the tag keeps its 6, so a caller can still see that the picture
      // needs turning.
      EXPECT_EQ(params.EXIF_Orientation(), 6);
      EXPECT_EQ(CountDifferences(decoded.bitmap, stored), 0);
      continue;
    }
    // Orientation 6: the upright pixel (x, y) is the stored pixel (y, height - 1 - x).
    EXPECT_EQ(params.EXIF_Orientation(), 1);
    // The turn swaps width and height. These are assertions because the loop below maps each
    // bitmap position into the stored picture and would read outside it if the sizes differed.
    ASSERT_EQ(decoded.bitmap.Width(), stored.height);
    ASSERT_EQ(decoded.bitmap.Height(), stored.width);
    EXPECT_EQ(params.Width(), stored.height);
    int differences = 0;
    for (int y = 0; y < decoded.bitmap.Height(); ++y) {
      for (int x = 0; x < decoded.bitmap.Width(); ++x) {
        const TRGB px = decoded.bitmap.Pixels_ie24RGB(x, y);
        const std::uint8_t* ref = stored.At(y, stored.height - 1 - x);
        differences += px.r != ref[0] || px.g != ref[1] || px.b != ref[2];
      }
    }
    EXPECT_EQ(differences, 0);
  }
}

TEST(JPEGReadTest, ExifThumbnailShortcut) {
  // The thumbnail is the JPEG stream inside the APP1 segment of the fixture.
  const Bytes file = ReadAll(Fixture("exif.jpg"));
  const std::vector<TSegment> segments = Segments(file);
  // The pointer refers into segments, which has to outlive it. at(0) throws if the fixture has no
  // APP1.
  const TSegment* app1 = SegmentsOf(segments, 0xE1).at(0);
  // SOI plus the 0xFF of the marker that follows it; three bytes make a chance match in the EXIF
  // data less likely than two.
  const Bytes soi = {0xFF, 0xD8, 0xFF};
  const auto at = std::search(app1->payload.begin(), app1->payload.end(), soi.begin(), soi.end());
  ASSERT_NE(at, app1->payload.end());
  TTempDir dir;
  WriteAll(dir.File("thumb.jpg"), Bytes(at, app1->payload.end()));
  const TPnm thumbnail = Djpeg(dir.File("thumb.jpg"));

  TIOParams params;
  params.JPEG_GetExifThumbnail = true;
  TDecoded decoded = Decode(file, params);
  EXPECT_FALSE(decoded.aborted);
  // The bitmap is the 12-row thumbnail, yet Width stays 97, the width of the main image. The
  // thumbnail is also left in EXIF_Bitmap.
  EXPECT_EQ(decoded.rows, 12);
  EXPECT_EQ(CountDifferences(decoded.bitmap, thumbnail), 0);
  EXPECT_TRUE(params.JPEG_GetExifThumbnail);
  EXPECT_EQ(params.Width(), 97);
  ASSERT_NE(params.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(params.EXIF_Bitmap()->Width(), 16);

  // No thumbnail: a reduced decode that still covers 300 x 300.
  TIOParams large;
  large.JPEG_GetExifThumbnail = true;
  TDecoded reduced = Decode(LargeFile(), large);
  EXPECT_FALSE(reduced.aborted);
  EXPECT_EQ(reduced.bitmap.Width(), 500);
  EXPECT_EQ(reduced.bitmap.Height(), 375);
  // The scale the caller asked for is left alone and only JPEG_ScaleUsed shows the reduction.
  // Width and Height stay at full size here, unlike after an ioJPEG_AUTOCALC decode, which reports
  // 500.
  EXPECT_EQ(large.JPEG_Scale, ioJPEG_FULLSIZE);
  EXPECT_EQ(large.JPEG_ScaleUsed, 8);
  EXPECT_EQ(large.Width(), 4000);
  EXPECT_EQ(large.Height(), 3000);
}

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

TEST(JPEGReadTest, MarkersAndMetadata) {
  // A Photoshop APP13 with an IPTC caption, an XMP APP1, a second APP0 and a comment.
  // NOLINTNEXTLINE(bugprone-string-constructor): the signature includes its NUL
  Bytes app13 = Text(std::string("Photoshop 3.0", 14) + "8BIM");
  // An IPTC record: tag 0x1C, record 2, dataset 120 (the caption), a big-endian length of 5, then
  // the text.
  const Bytes iim = {0x1C, 2, 120, 0, 5, 'h', 'e', 'l', 'l', 'o'};
  // Resource 0x0404 holds IPTC data. Two zero bytes are its empty, padded name and the last four
  // its big-endian length, here 10. Only the low byte is filled in, so iim must stay under 256
  // bytes; an odd size would also need a padding byte after the data.
  app13.insert(app13.end(), {0x04, 0x04, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(iim.size())});
  app13.insert(app13.end(), iim.begin(), iim.end());
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  // NOLINTNEXTLINE(bugprone-string-constructor): the signature includes its NUL
  const Bytes xmp = Text(std::string("http://ns.adobe.com/xap/1.0/", 29) + packet);
  // The explicit length 6 keeps the NUL and the byte after it, where a plain literal would end at
  // the NUL. Not being a JFIF header, this APP0 is expected in the marker list.
  const Bytes jfxx = Text(std::string("JFXX\0\x13", 6));
  const Bytes comment = Text("made for a test");
  const Bytes file = WithSegments(ReadAll(Fixture("exif.jpg")),
                                  {{0xE0, jfxx}, {0xED, app13}, {0xE1, xmp}, {0xFE, comment}});

  TIOParams params;
  TDecoded decoded = Decode(file, params);
  EXPECT_FALSE(decoded.aborted);
  // File order, without the JFIF header; the fixture's EXIF APP1 follows the inserted ones.
  const std::vector<std::uint8_t> types = {0xE0, 0xED, 0xE1, 0xFE, 0xE1};
  ASSERT_EQ(params.JPEG_MarkerList.Count(), static_cast<int>(types.size()));
  for (int i = 0; i < params.JPEG_MarkerList.Count(); ++i)
    EXPECT_EQ(params.JPEG_MarkerList.MarkerType(i), types[i]) << i;
  const auto data = params.JPEG_MarkerList.MarkerData(3);
  EXPECT_EQ(Bytes(data.begin(), data.end()), comment);

  EXPECT_TRUE(params.EXIF_HasEXIFData);
  EXPECT_EQ(params.EXIF_Make, "Sheetwright Cam");
  EXPECT_EQ(params.EXIF_Model, "Model 7");
  EXPECT_EQ(params.EXIF_DateTime, "2024:05:06 07:08:09");
  EXPECT_EQ(params.EXIF_DateTimeOriginal, "2024:05:06 07:08:09");
  // XMP_Info holds the packet alone, without the 29-byte signature in front of it.
  EXPECT_EQ(params.XMP_Info, packet);
  ASSERT_EQ(params.IPTC_Info.Count(), 1);
  EXPECT_EQ(params.IPTC_Info.StringItem(0), "hello");
  EXPECT_EQ(params.JPEG_ColorSpace, ioJPEG_YCbCr);
  EXPECT_EQ(params.ImageCount(), 1);
  EXPECT_EQ(params.BitsPerSample, 8);
}

TEST(JPEGReadTest, InformationOnlyReadsNoPixels) {
  struct Case {
    const char* file;
    bool progressive;
    TIOJPEGColorspace space;
  };
  for (const Case& c :
       {Case{"progressive.jpg", true, ioJPEG_YCbCr}, Case{"rgb.jpg", false, ioJPEG_RGB},
        Case{"cmyk.jpg", false, ioJPEG_YCbCrK}}) {
    SCOPED_TRACE(c.file);
    TIOParams params;
    // A half-size decode would give 49 x 31, so the 97 x 61 expected below shows that an
    // information-only read reports the stored size. JPEG_ScaleUsed still tells which scale would
    // apply.
    params.JPEG_Scale = ioJPEG_HALF;
    TJPEGReadOptions options;
    options.InfoOnly = true;
    TDecoded decoded = DecodeFile(Fixture(c.file), params, options);
    EXPECT_FALSE(decoded.aborted);
    EXPECT_EQ(decoded.rows, 0);
    EXPECT_TRUE(decoded.bitmap.IsEmpty());
    EXPECT_EQ(params.Width(), 97);  // the full size, whatever the scale
    EXPECT_EQ(params.Height(), 61);
    EXPECT_EQ(params.JPEG_ScaleUsed, 2);
    EXPECT_EQ(params.JPEG_Progressive, c.progressive);
    EXPECT_EQ(params.JPEG_ColorSpace, c.space);
  }
}

TEST(JPEGReadTest, RowLimitStopsEarlyWithoutFailing) {
  const TPnm reference = Djpeg(Fixture("base420.jpg"));
  TIOParams params;
  TJPEGReadOptions options;
  options.MaxRows = 10;
  TDecoded decoded = DecodeFile(Fixture("base420.jpg"), params, options);
  EXPECT_FALSE(decoded.aborted);
  EXPECT_EQ(decoded.rows, 10);
  // The bitmap gets its full height even though only the first 10 rows are decoded.
  ASSERT_EQ(decoded.bitmap.Height(), 61);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 97; ++x) {
      const TRGB px = decoded.bitmap.Pixels_ie24RGB(x, y);
      ASSERT_EQ(px.r, reference.At(x, y)[0]) << x << "," << y;
    }
  }
}

TEST(JPEGReadTest, AbortFromProgressStopsTheRead) {
  const TPnm reference = Djpeg(Fixture("base420.jpg"));
  const Bytes file = ReadAll(Fixture("base420.jpg"));
  TSpanStream stream(file);
  TSWBitmap bitmap;
  TIOParams params;
  TProgress progress;
  std::vector<int> reported;
  // The callback raises the same flag that rec.Aborting points to, so the reader sees the abort
  // while it is still running.
  progress.rec.OnProgress = [&](TObject*, int per) {
    reported.push_back(per);
    if (per >= 30) progress.aborting = true;
  };
  const int rows = JPEGReadStream(stream, bitmap, params, progress.rec);
  EXPECT_TRUE(progress.Aborted());
  // 61 * 30 / 100 is 18 in integer arithmetic, the fewest rows that can stand behind a report of
  // 30 percent.
  EXPECT_GE(rows, 61 * 30 / 100);
  EXPECT_LT(rows, 61);
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  // Sorted and without equal neighbours means strictly rising: no percentage is reported twice.
  EXPECT_EQ(std::adjacent_find(reported.begin(), reported.end()), reported.end());
  int differences = 0;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < 97; ++x) {
      const TRGB px = bitmap.Pixels_ie24RGB(x, y);
      // Rows below the returned count must match the reference in red; the rows after it must
      // still be black.
      differences += y < rows ? px.r != reference.At(x, y)[0] : px.r + px.g + px.b != 0;
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(JPEGReadTest, EnginesThatThisBuildLacksFail) {
  struct Case {
    TSWJPEGEngine engine;
    bool works;
  };
  for (const Case c : {Case{swenAuto, true}, Case{swenNative, true}, Case{swenDLL, false},
                       Case{swenWIC, false}, Case{swenLegacy, false}, Case{swenNone, false}}) {
    SCOPED_TRACE(c.engine);
    // The engine choice is global. It is set back to swenAuto before the checks so that later
    // tests don't inherit a failing engine. An engine that is lacking must fail for both reading
    // and writing, not fall back to another one.
    SetJPEGEngine(c.engine);
    TIOParams params;
    TDecoded decoded = DecodeFile(Fixture("base420.jpg"), params);
    TSWBitmap bitmap(8, 8, sw24RGB);
    bool writeFailed = false;
    Encode(bitmap, params, &writeFailed);
    SetJPEGEngine(swenAuto);
    EXPECT_EQ(decoded.aborted, !c.works);
    EXPECT_EQ(writeFailed, !c.works);
  }
}

TEST(JPEGReadTest, AbbreviatedStreamsWithSeparateTables) {
  // Tables (DQT, DHT) in a stream of their own, the image without them, as TIFF stores JPEG.
  const Bytes file = ReadAll(Fixture("base420.jpg"));
  Bytes tables = {0xFF, 0xD8};
  Bytes image = {0xFF, 0xD8};
  std::size_t pos = 2;
  while (pos + 4 <= file.size()) {
    const std::uint8_t marker = file[pos + 1];
    // The length is big-endian and counts its own two bytes but not the marker, so a segment takes
    // 2 + length bytes: 00 43 means 67, and 69 bytes are copied.
    const std::size_t length = static_cast<std::size_t>(file[pos + 2] << 8 | file[pos + 3]);
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(pos);
    // Entropy-coded data follows SOS without a length, so the walk can't go on; the rest, end
    // marker included, goes to the image.
    if (marker == 0xDA) {
      image.insert(image.end(), begin, file.end());
      break;
    }
    Bytes& target = marker == 0xDB || marker == 0xC4 ? tables : image;
    target.insert(target.end(), begin, begin + static_cast<std::ptrdiff_t>(2 + length));
    pos += 2 + length;
  }
  tables.insert(tables.end(), {0xFF, 0xD9});
  const TPnm reference = Djpeg(Fixture("base420.jpg"));

  TSpanStream tableStream(tables);
  std::unique_ptr<TSWGenericJPEG> engine;
  TJPEGReadOptions options;
  options.TableStream = &tableStream;
  // KeepEngine hands the engine out after the read and back in on the next one. The second decode
  // depends on this, as it gets no table stream.
  options.KeepEngine = &engine;
  TIOParams params;
  TDecoded first = Decode(image, params, options);
  EXPECT_FALSE(first.aborted);
  EXPECT_EQ(CountDifferences(first.bitmap, reference), 0);
  ASSERT_NE(engine, nullptr);

  // The kept engine still knows the tables.
  options.TableStream = nullptr;
  TDecoded second = Decode(image, params, options);
  EXPECT_FALSE(second.aborted);
  EXPECT_EQ(CountDifferences(second.bitmap, reference), 0);

  // Without them the image cannot be read.
  TIOParams fresh;
  TDecoded alone = Decode(image, fresh);
  EXPECT_TRUE(alone.aborted);
}

TEST(JPEGReadTest, WarningsAreCountedWithoutFailing) {
  const Bytes file = ReadAll(Fixture("base420.jpg"));
  struct Case {
    const char* name;
    Bytes bytes;
    int code;
  };
  Bytes extraneous = file;
  // The zeros go between two segments, where the library skips to the next 0xFF. It warns once for
  // the whole run, not once per byte, hence the total of 1.
  extraneous.insert(extraneous.begin() + static_cast<std::ptrdiff_t>(AfterJFIF(file)), {0, 0, 0});
  // All the image data is still there, so the library supplies the missing end itself and the
  // pixels match, with a warning in place of a failure.
  Bytes noEnd(file.begin(), file.end() - 2);  // complete but for the end-of-image marker
  const Case cases[] = {{"extraneous bytes", extraneous, JWRN_EXTRANEOUS_DATA},
                        {"missing end marker", noEnd, JWRN_JPEG_EOF}};
  const TPnm reference = Djpeg(Fixture("base420.jpg"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParams params;
    TDecoded decoded = Decode(c.bytes, params);
    EXPECT_FALSE(decoded.aborted);
    EXPECT_EQ(params.JPEG_WarningTot, 1);
    EXPECT_EQ(params.JPEG_WarningCode, c.code);
    EXPECT_EQ(CountDifferences(decoded.bitmap, reference), 0);
  }
}

}  // namespace
}  // namespace sw
