// Hostile input: cut files, broken markers, huge dimensions, random damage, failing streams.
// All of them must fail cleanly (the sanitizer build checks the "cleanly"), keep the rows
// decoded before the damage, and allocate nothing a small file does not justify.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include <jerror.h>
#include <jpeglib.h>

#include "bitmap/sw_messages.h"
#include "tests/codecs/jpeg/jpeg_test_util.h"

namespace sw {
namespace {

using namespace test;

// Damages good fixtures in memory and checks that decoding ends with the abort flag or a reported
// error. SegmentAt finds a marker, and Patched and WithSize change bytes at fixed distances from
// it, so they depend on the layout of JPEG segments. Decode carries most cases; two tests go
// lower, one calling the engine step by step to see its exception, the other passing
// JPEGReadStream a stream that throws. Cut files have a further duty: the rows before the cut must
// be the real ones, and those after it must equal the filler djpeg shows.
TEST(JPEGHostileTest, CutFilesFailAndKeepTheRowsBeforeTheCut) {
  const char* files[] = {"base420.jpg", "progressive.jpg", "gray.jpg",   "restart.jpg",
                         "cmyk.jpg",    "exif.jpg",        "odd444.jpg", "arithmetic.jpg"};
  for (const char* name : files) {
    const Bytes file = ReadAll(Fixture(name));
    const std::size_t scan = SegmentAt(file, 0xDA);
    // The cuts run from an empty file and a bare start marker, through the headers, to late in the
    // data. A scan header takes 8 + 2 * components bytes, 16 for CMYK, so scan + 20 falls just
    // inside the coded data.
    std::vector<std::size_t> cuts = {
        0, 2, scan / 2, scan + 20, file.size() / 2, file.size() * 2 / 3};
    // The arithmetic decoder reads past the end of its data by design, so a cut within the last
    // row of blocks cannot be told from a file that only lacks its end marker.
    if (std::string(name) != "arithmetic.jpg") cuts.push_back(file.size() - 40);
    for (std::size_t cut : cuts) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
      const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
      TIOParams params;
      TDecoded decoded = Decode(part, params);
      EXPECT_TRUE(decoded.aborted);
      // Only an upper bound, as the number of rows that survive depends on the cut and on the kind
      // of coding.
      EXPECT_LE(decoded.rows, params.Height());
    }
  }
  // The rows before a cut in the data are the real ones.
  const Bytes file = ReadAll(Fixture("restart.jpg"));
  const TPnm reference = Djpeg(Fixture("restart.jpg"));
  TIOParams params;
  TDecoded half = Decode(
      Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 2 / 3)), params);
  EXPECT_TRUE(half.aborted);
  // With 16 rows or fewer the loop below, which leaves out the last 16, would compare nothing and
  // pass.
  ASSERT_GT(half.rows, 16);
  ASSERT_LT(half.rows, 61);
  int differences = 0;
  for (int y = 0; y + 16 < half.rows; ++y) {  // the last rows may be partly filler
    for (int x = 0; x < 97; ++x)
      differences += half.bitmap.Pixels_ie24RGB(x, y).r != reference.At(x, y)[0];
  }
  EXPECT_EQ(differences, 0);
  // The rows past the cut are the library's filler, as djpeg shows them, not left as they were
  // in memory.
  TTempDir dir;
  WriteAll(dir.File("cut.jpg"),
           Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 2 / 3)));
  int status = 0;
  // djpeg warns about a cut file and ends with a nonzero status, so its messages are dropped and
  // status is left unchecked; only the picture matters.
  const TPnm filler =
      ParsePnm(ReadCommand("djpeg -pnm '" + dir.File("cut.jpg") + "' 2>/dev/null", status));
  // Covers the whole bitmap, including the rows past half.rows.
  EXPECT_EQ(CountDifferences(half.bitmap, filler), 0);
}

// A copy of file with one byte changed.
Bytes Patched(Bytes file, std::size_t at, std::uint8_t value) {
  // The file comes in by value, so the caller's copy stays intact and calls can be nested to
  // change several bytes. at() throws if the offset lies past the end.
  file.at(at) = value;
  return file;
}

TEST(JPEGHostileTest, BrokenMarkersFailCleanly) {
  const Bytes file = ReadAll(Fixture("base420.jpg"));
  // Offsets count from the marker's 0xFF: +1 is the marker code, +2 and +3 the segment length, +4
  // the first byte of content. In the frame header that is the precision, followed by height (+5),
  // width (+7), the number of components (+9) and the first component's id and sampling (+10,
  // +11).
  const std::size_t sof = SegmentAt(file, 0xC0);
  // +4 holds the precision and id of the first quantisation table.
  const std::size_t dqt = SegmentAt(file, 0xDB);
  // The 16 counts of codes per length start at +5, so 255 in two of them already makes 510 codes.
  const std::size_t dht = SegmentAt(file, 0xC4);
  // +4 is the number of components in the scan and +5 the id of the first.
  const std::size_t sos = SegmentAt(file, 0xDA);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Sampling packs two factors into one byte, so 0x55 means 5 by 5, where the standard allows 1 to
  // 4. A segment length includes its own two bytes, which makes 1 impossible.
  const Case cases[] = {
      {"zero width", Patched(Patched(file, sof + 7, 0), sof + 8, 0)},
      {"zero height", Patched(Patched(file, sof + 5, 0), sof + 6, 0)},
      {"no components", Patched(file, sof + 9, 0)},
      {"sampling factor 0", Patched(file, sof + 11, 0x00)},
      {"sampling factor 5", Patched(file, sof + 11, 0x55)},
      {"16-bit precision", Patched(file, sof + 4, 16)},
      {"lossless process", Patched(file, sof + 1, 0xC3)},
      {"quantisation table length 1", Patched(Patched(file, dqt + 2, 0), dqt + 3, 1)},
      {"quantisation table id 9", Patched(file, dqt + 4, 9)},
      {"Huffman counts over 256", Patched(Patched(file, dht + 5 + 8, 0xFF), dht + 5 + 9, 0xFF)},
      {"scan of an unknown component", Patched(file, sos + 5, 77)},
      {"scan before the frame", Patched(file, sof + 1, 0xFE)},  // the frame becomes a comment
      {"segment longer than the file", Patched(Patched(file, dqt + 2, 0xFF), dqt + 3, 0xFF)},
      {"no start of image", Patched(file, 1, 0xD9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParams params;
    TDecoded decoded = Decode(c.bytes, params);
    EXPECT_TRUE(decoded.aborted);
  }
}

TEST(JPEGHostileTest, LibraryErrorsBecomeTheCodecsMessages) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;
  };
  const Bytes file = ReadAll(Fixture("base420.jpg"));
  const std::size_t sof = SegmentAt(file, 0xC0);
  // The number in a message is libjpeg's error code plus one. Building it from the constants in
  // jerror.h keeps the test right if a library build numbers its errors differently.
  const Case cases[] = {
      {"lossless process", Patched(file, sof + 1, 0xC3),
       FormatMessage("%s (#%d)",
                     {"Unsupported JPEG process", std::to_string(JERR_SOF_UNSUPPORTED + 1)})},
      {"zero width", Patched(Patched(file, sof + 7, 0), sof + 8, 0),
       FormatMessage("JPEG Corrupted (#%d)", JERR_EMPTY_IMAGE + 1)},
      {"no image", Bytes{0xFF, 0xD8, 0xFF, 0xD9},
       FormatMessage("JPEG Corrupted (#%d)", JERR_NO_IMAGE + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the engine, which receives its address, so that it outlives the engine.
    std::atomic<bool> aborting{false};
    auto engine = CreateJPEGEngine(swenNative);
    TSpanStream stream(c.bytes);
    // The error manager comes first because libjpeg needs one in place before the decompressor is
    // created; the source must then be attached before the header can be read.
    engine->CreateErrorManager(&aborting);
    engine->Decomp_CreateDecompress();
    engine->Decomp_SetupReadStream(stream);
    try {
      engine->Decomp_ReadHeader(true);
      ADD_FAILURE() << "no exception";
    } catch (const ESWJpegException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The exception alone is not enough: the shared flag must be set as well.
    EXPECT_TRUE(aborting.load());
  }
}

// A file with the frame's size replaced, its data left as it is.
Bytes WithSize(const char* fixture, int width, int height) {
  // Height comes before width in the frame header, each as two bytes with the high one first:
  // 65500 is FF DC. Progressive files mark their frame with 0xC2; any other fixture passed in has
  // to be baseline, with 0xC0.
  Bytes file = ReadAll(Fixture(fixture));
  const std::uint8_t sofMarker = std::string(fixture) == "progressive.jpg" ? 0xC2 : 0xC0;
  const std::size_t sof = SegmentAt(file, sofMarker);
  file[sof + 5] = static_cast<std::uint8_t>(height >> 8);
  file[sof + 6] = static_cast<std::uint8_t>(height);
  file[sof + 7] = static_cast<std::uint8_t>(width >> 8);
  file[sof + 8] = static_cast<std::uint8_t>(width);
  return file;
}

TEST(JPEGHostileTest, HugeDimensionsInSmallFilesAllocateNothing) {
  struct Case {
    const char* fixture;
    int width, height;
    TIOJPEGScale scale;
  };
  // A smaller scale does not make these sizes reasonable: 60000 x 40000 at 1/8 is still 7500 x
  // 5000, and for progressive files libjpeg buffers the coefficients of the full picture. 5000 x
  // 5000 would be 75 MB as RGB, while the file holds data for a picture 97 pixels wide.
  const Case cases[] = {
      {"base420.jpg", 65500, 65500, ioJPEG_FULLSIZE},
      {"base420.jpg", 60000, 40000, ioJPEG_EIGHTH},
      {"progressive.jpg", 65500, 65500, ioJPEG_EIGHTH},
      {"progressive.jpg", 5000, 5000, ioJPEG_FULLSIZE},
      {"gray.jpg", 30000, 1000, ioJPEG_FULLSIZE},
      {"cmyk.jpg", 20000, 20000, ioJPEG_HALF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    TIOParams params;
    params.JPEG_Scale = c.scale;
    TDecoded decoded = Decode(WithSize(c.fixture, c.width, c.height), params);
    EXPECT_TRUE(decoded.aborted);
    EXPECT_TRUE(decoded.bitmap.IsEmpty());
    EXPECT_EQ(decoded.rows, 0);
    // The header itself is still reported.
    EXPECT_EQ(params.OriginalWidth(), c.width);
  }
}

TEST(JPEGHostileTest, RandomDamageNeverCrashes) {
  // The fixed seed lets a failing run be repeated.
  std::mt19937 random(20240506);
  for (const char* name : {"base420.jpg", "progressive.jpg", "exif.jpg", "arithmetic.jpg"}) {
    const Bytes file = ReadAll(Fixture(name));
    for (int round = 0; round < 250; ++round) {
      Bytes damaged = file;
      const int changes = 1 + static_cast<int>(random() % 6);
      for (int k = 0; k < changes; ++k) {
        // Mostly the headers, where the sizes and offsets are.
        const std::size_t range =
            random() % 4 == 0 ? damaged.size() : std::min<std::size_t>(damaged.size(), 700);
        // Three times in four the changed byte lies in the first 700; the min keeps that range
        // inside shorter files.
        damaged[random() % range] = static_cast<std::uint8_t>(random());
      }
      TIOParams params;
      params.JPEG_Scale = static_cast<TIOJPEGScale>(random() % 5);
      params.LoadToWidth = 40;
      params.LoadToHeight = 40;
      TJPEGReadOptions options;
      options.NativePixelFormat = round % 2 == 0;
      TDecoded decoded = Decode(damaged, params, options);
      // Damage can go unnoticed, for example in a coefficient, so success is allowed. The bitmap
      // must then have the width the parameters report.
      if (!decoded.aborted) {
        ASSERT_EQ(decoded.bitmap.Width(), params.Width());
      }
    }
  }
}

TEST(JPEGHostileTest, StreamsThatFailOrEnd) {
  // Hands out at most 100 bytes a read and throws once the position is past 300. With full reads
  // in sequence, those at 0, 100, 200 and 300 succeed and the one at 400 throws, so short reads
  // must not be taken for the end of the file.
  class TFailingStream : public TSpanStream {
   public:
    using TSpanStream::TSpanStream;
    std::int64_t Read(void* buffer, std::int64_t count) override {
      if (Position() > 300) throw EStreamError("device gone");
      return TSpanStream::Read(buffer, std::min<std::int64_t>(count, 100));
    }
  };
  const Bytes file = ReadAll(Fixture("base420.jpg"));
  TFailingStream failing(file);
  TSWBitmap bitmap;
  TIOParams params;
  TProgress progress;
  TSWIOError error;
  // Connected before the read so that the status and message can be examined afterwards.
  progress.rec.Error = &error;
  JPEGReadStream(failing, bitmap, params, progress.rec);
  EXPECT_TRUE(progress.Aborted());
  // A failing device must be told apart from a damaged picture, and the message must carry the
  // exception's own text.
  EXPECT_EQ(error.Status, iosIOError);
  EXPECT_EQ(error.Message, "cannot read: device gone");

  // An empty stream throws nothing and simply has no data, which must abort as well.
  const Bytes empty;
  TIOParams emptyParams;
  EXPECT_TRUE(Decode(empty, emptyParams).aborted);
}

}  // namespace
}  // namespace sw
