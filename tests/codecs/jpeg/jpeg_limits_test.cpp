// Decode limits (pixels, progressive scans, kept markers), the reason of every failure, and cut
// files that load with the rows they have. References: djpeg's decodes and messages.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "bitmap/sw_globals.h"
#include "imageio/format_registry.h"
#include "imageio/image_io.h"
#include "tests/codecs/jpeg/jpeg_test_util.h"
#include "tests/support/limit_cases.h"

namespace sw {
namespace {

using namespace test;

// A decode with its failure reason.
struct TResult {
  TDecoded decoded;
  TSWIOError error;
};

TResult DecodeWithReason(const Bytes& bytes, TIOParams& params) {
  TResult out;
  TSpanStream stream(bytes);
  TProgress progress;
  progress.rec.Error = &out.error;
  out.decoded.rows = JPEGReadStream(stream, out.decoded.bitmap, params, progress.rec);
  out.decoded.aborted = progress.Aborted();
  return out;
}

Bytes Encoded(int width, int height, bool progressive, bool flat = false) {
  auto picture = Picture(width, height);
  for (int y = 0; flat && y < height; ++y)
    std::memset(picture->ScanLine(y), 0x70, static_cast<std::size_t>(width) * 3);
  TIOParams params;
  params.JPEG_Progressive = progressive;
  params.JPEG_Quality = 90;
  return Encode(*picture, params);
}

// The offsets of the SOS markers (entropy-coded data stuff every 0xFF byte it holds).
std::vector<std::size_t> ScanOffsets(const Bytes& file) {
  std::vector<std::size_t> offsets;
  for (std::size_t i = SegmentAt(file, 0xDA); i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xDA) offsets.push_back(i);
  return offsets;
}

int CountScans(const Bytes& file) {
  return static_cast<int>(ScanOffsets(file).size());
}

TEST(JPEGLimitsTest, PixelLimitOnTheOutputSize) {
  TLimitsGuard guard;
  const Bytes file = ReadAll(Fixture("base420.jpg"));
  TIOParams probe;
  DecodeWithReason(file, probe);
  const std::int64_t w = probe.Width(), h = probe.Height();
  const std::int64_t halfW = (w + 1) / 2, halfH = (h + 1) / 2;
  struct Case {
    std::int64_t limit;
    TIOJPEGScale scale;
    bool loads;
  };
  const Case cases[] = {
      {w * h, ioJPEG_FULLSIZE, true},
      {w * h - 1, ioJPEG_FULLSIZE, false},
      {halfW * halfH, ioJPEG_HALF, true},  // the full size is over, the decoded size is not
      {halfW * halfH - 1, ioJPEG_HALF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " scale " + std::to_string(c.scale));
    SWGlobalSettings().SetMaxPixels(c.limit);
    TIOParams params;
    params.JPEG_Scale = c.scale;
    const TResult r = DecodeWithReason(file, params);
    EXPECT_EQ(r.decoded.aborted, !c.loads);
    EXPECT_EQ(r.decoded.bitmap.IsEmpty(), !c.loads);
    if (!c.loads) {
      EXPECT_EQ(r.error.Status, iosOverLimit);
      const std::int64_t width = c.scale == ioJPEG_HALF ? halfW : w;
      EXPECT_NE(r.error.Message.find(std::to_string(width) + " \u00d7 "), std::string::npos)
          << r.error.Message;
    }
  }
}

TEST(JPEGLimitsTest, HugeFrameWithEnoughDataIsRefusedBeforeAllocating) {
  // 65500 × 65500 with data padded far beyond what the frame size check asks for.
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    Bytes file = Encoded(64, 64, progressive);
    const std::size_t sof = SegmentAt(file, progressive ? 0xC2 : 0xC0);
    for (int at : {5, 7}) {
      file[sof + at] = 65500 >> 8;
      file[sof + at + 1] = 65500 & 0xFF;
    }
    file.insert(file.end() - 2, std::size_t{3} << 20, 0x00);
    TIOParams params;
    const TResult r = DecodeWithReason(file, params);
    EXPECT_TRUE(r.decoded.aborted);
    EXPECT_TRUE(r.decoded.bitmap.IsEmpty());
    EXPECT_EQ(r.error.Status, iosOverLimit);
    EXPECT_NE(r.error.Message.find("65500"), std::string::npos) << r.error.Message;
    // A progressive file keeps all its coefficients, also for a reduced decode, which is
    // refused for the memory that takes.
    if (progressive) {
      TIOParams eighth;
      eighth.JPEG_Scale = ioJPEG_EIGHTH;
      const TResult reduced = DecodeWithReason(file, eighth);
      EXPECT_TRUE(reduced.decoded.bitmap.IsEmpty());
      EXPECT_EQ(reduced.error.Status, iosOverLimit);
      EXPECT_NE(reduced.error.Message.find("working memory"), std::string::npos)
          << reduced.error.Message;
    }
  }
}

TEST(JPEGLimitsTest, ScanCount) {
  TLimitsGuard guard;
  const Bytes normal = Encoded(64, 48, true);
  const int scans = CountScans(normal);
  ASSERT_GT(scans, 2);
  struct Case {
    int limit;
    bool loads;
  };
  for (const Case& c : {Case{scans, true}, Case{scans - 1, false}, Case{0, true}}) {
    SCOPED_TRACE(c.limit);
    SWGlobalSettings().SetMaxProgressiveScans(c.limit);
    TIOParams params;
    const TResult r = DecodeWithReason(normal, params);
    EXPECT_EQ(r.decoded.aborted, !c.loads) << r.error.Message;
    if (!c.loads) {
      EXPECT_EQ(r.error.Status, iosOverLimit);
      EXPECT_EQ(r.error.Message, "more than " + std::to_string(c.limit) + " scans");
    }
  }
}

TEST(JPEGLimitsTest, ScanBombIsRefusedQuicklyAndSmall) {
  // A flat picture: its last scan (an AC refinement) is a few bytes; repeated, it is a scan the
  // decoder must run over every block each time.
  const Bytes seed = Encoded(1024, 1024, true, /*flat=*/true);
  const std::size_t lastScan = ScanOffsets(seed).back();
  const Bytes scan(seed.begin() + static_cast<std::ptrdiff_t>(lastScan), seed.end() - 2);
  Bytes bomb(seed.begin(), seed.end() - 2);
  for (int i = 0; i < 50000; ++i) bomb.insert(bomb.end(), scan.begin(), scan.end());
  bomb.insert(bomb.end(), {0xFF, 0xD9});
  ASSERT_GT(CountScans(bomb), 50000);

  TIOParams params;
  std::optional<TResult> refused;
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t growth =
      PeakMemoryGrowth([&] { refused.emplace(DecodeWithReason(bomb, params)); }) / 1024;
  const TResult& r = *refused;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("scan bomb of %zu bytes: refused in %.2f s, peak memory growth %lld KiB\n",
              bomb.size(), seconds, static_cast<long long>(growth));
  EXPECT_TRUE(r.decoded.aborted);
  EXPECT_EQ(r.error.Status, iosOverLimit);
  EXPECT_EQ(r.error.Message, "more than 1000 scans");
  EXPECT_LT(growth, 32 * 1024);
}

TEST(JPEGLimitsTest, KeptMarkersStopAtTheMetadataLimit) {
  TLimitsGuard guard;
  const Bytes base = ReadAll(Fixture("base420.jpg"));
  const Bytes file = WithSegments(
      base, {{0xFE, Bytes(1000, 'a')}, {0xE5, Bytes(1000, 'b')}, {0xFE, Bytes(1000, 'c')}});
  TIOParams plain;
  const TDecoded reference = Decode(base, plain);
  struct Case {
    std::int64_t limit;
    std::vector<char> kept;  // first payload byte of each kept marker after the base's own
  };
  const Case cases[] = {{0, {'a', 'b', 'c'}}, {2500, {'a', 'b'}}, {500, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    SWGlobalSettings().SetMaxMetadataBytes(c.limit);
    TIOParams params;
    const TResult r = DecodeWithReason(file, params);
    ASSERT_FALSE(r.decoded.aborted) << r.error.Message;
    std::vector<char> kept;
    for (int i = 0; i < params.JPEG_MarkerList.Count(); ++i) {
      const auto data = params.JPEG_MarkerList.MarkerData(i);
      if (data.size() == 1000) kept.push_back(static_cast<char>(data[0]));
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(params.JPEG_WarningTot, static_cast<int>(3 - c.kept.size()));
    // The picture is the same whatever was dropped, JFIF density included.
    EXPECT_EQ(params.DpiX(), plain.DpiX());
    ASSERT_EQ(r.decoded.bitmap.Height(), reference.bitmap.Height());
    for (int y = 0; y < reference.bitmap.Height(); ++y) {
      ASSERT_EQ(std::memcmp(r.decoded.bitmap.ScanLine(y), reference.bitmap.ScanLine(y),
                            static_cast<std::size_t>(reference.bitmap.Width()) * 3),
                0);
    }
  }
}

// djpeg's complaint about a file: its message without the program name.
std::string DjpegError(const std::string& file) {
  int status = 0;
  const std::string out = ReadCommand("djpeg -pnm '" + file + "' 2>&1 >/dev/null", status);
  const std::string prefix = "djpeg: ";
  std::string line = out.substr(0, out.find('\n'));
  if (line.rfind(prefix, 0) == 0) line = line.substr(prefix.size());
  return line;
}

Bytes Patched(Bytes file, std::size_t at, std::uint8_t value) {
  file.at(at) = value;
  return file;
}

TEST(JPEGLimitsTest, FailuresKeepTheLibrarysReason) {
  TTempDir dir;
  const Bytes file = ReadAll(Fixture("base420.jpg"));
  const std::size_t sof = SegmentAt(file, 0xC0);
  const std::size_t dht = SegmentAt(file, 0xC4);
  struct Case {
    const char* name;
    Bytes bytes;
    TSWIOStatus status;
  };
  const Case cases[] = {
      {"lossless process", Patched(file, sof + 1, 0xC3), iosUnsupported},
      {"12-bit precision", Patched(file, sof + 4, 12), iosUnsupported},
      {"zero width", Patched(Patched(file, sof + 7, 0), sof + 8, 0), iosInvalid},
      {"Huffman counts over 256", Patched(Patched(file, dht + 5 + 8, 0xFF), dht + 5 + 9, 0xFF),
       iosInvalid},
      {"sampling factor 5", Patched(file, sof + 11, 0x55), iosInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("bad.jpg");
    WriteAll(path, c.bytes);
    TIOParams params;
    const TResult r = DecodeWithReason(c.bytes, params);
    EXPECT_TRUE(r.decoded.aborted);
    EXPECT_EQ(r.error.Status, c.status);
    EXPECT_EQ(r.error.Message, DjpegError(path));
  }
  TIOParams params;
  const TResult noStart = DecodeWithReason(Bytes(300, 0x20), params);
  EXPECT_EQ(noStart.error.Status, iosInvalid);
  EXPECT_NE(noStart.error.Message.find("start of image"), std::string::npos);
}

TEST(JPEGLimitsTest, WriterReportsTheSystemsError) {
  class TFullStream : public TMemoryStream {
   public:
    std::int64_t Write(const void*, std::int64_t) override {
      errno = ENOSPC;
      return 0;
    }
  };
  auto picture = Picture(64, 64);
  TIOParams params;
  TFullStream stream;
  TSWIOError error;
  TProgress progress;
  progress.rec.Error = &error;
  JPEGWriteStream(stream, *picture, params, progress.rec);
  EXPECT_TRUE(progress.Aborted());
  EXPECT_EQ(error.Status, iosIOError);
  EXPECT_NE(error.Message.find(std::strerror(ENOSPC)), std::string::npos) << error.Message;
}

// djpeg's decode of a file it may complain about.
TPnm DjpegOfCut(const std::string& file) {
  int status = 0;
  return ParsePnm(ReadCommand("djpeg -pnm '" + file + "' 2>/dev/null", status));
}

// Rows [0, rows) of bitmap (sw24RGB) equal to those of the reference.
bool RowsEqual(const TSWBitmap& bitmap, const TPnm& reference, int rows) {
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      const TRGB px = bitmap.Pixels_ie24RGB(x, y);
      const std::uint8_t* ref = reference.At(x, y);
      if (px.r != ref[0] || px.g != ref[1] || px.b != ref[2]) return false;
    }
  }
  return true;
}

TEST(JPEGLimitsTest, CutFilesLoadWithTheRowsTheyHave) {
  RegisterJPEGCodec(FileFormats());
  TTempDir dir;
  for (bool progressive : {false, true}) {
    const Bytes file = Encoded(160, 240, progressive);
    const std::string whole = dir.File("whole.jpg");
    WriteAll(whole, file);
    const TPnm full = Djpeg(whole);
    const std::size_t data = SegmentAt(file, 0xDA);
    std::vector<std::size_t> cuts;
    for (double at : {0.25, 0.5, 0.8, 0.97})
      cuts.push_back(data + static_cast<std::size_t>((file.size() - data) * at));
    // Between two scans the file looks complete but for the coefficients it never sent.
    const std::size_t lastScan = ScanOffsets(file).back();
    if (progressive) cuts.push_back(lastScan);
    for (std::size_t cut : cuts) {
      SCOPED_TRACE(std::string(progressive ? "progressive" : "baseline") + " cut at " +
                   std::to_string(cut));
      const std::string path = dir.File("cut.jpg");
      WriteAll(path, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));

      TImageIO io;
      EXPECT_FALSE(io.LoadFromFile(path));
      EXPECT_TRUE(io.Aborting());
      EXPECT_TRUE(io.Incomplete());
      EXPECT_EQ(io.LastError().Status, iosTruncated);
      int done = -1, total = -1;
      ASSERT_EQ(
          std::sscanf(io.LastError().Message.c_str(), "cut short: %d of %d rows", &done, &total), 2)
          << io.LastError().Message;
      EXPECT_EQ(total, 240);
      // Every row is the library's, filler included, as djpeg shows the cut file.
      EXPECT_EQ(CountDifferences(*io.SWBitmap(), DjpegOfCut(path)), 0);
      // The rows counted as received are those of the whole file; in a progressive file they
      // are the rows the scan that was cut had reached, and lack the scans after it.
      EXPECT_EQ(done == total, cut == lastScan);
      if (!progressive) {
        EXPECT_GT(done, 0);
        EXPECT_TRUE(RowsEqual(*io.SWBitmap(), full, done));
      }
    }
    // Cut inside the tables before the image data: no picture.
    const std::string path = dir.File("header.jpg");
    WriteAll(path, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(data / 2)));
    TImageIO io;
    EXPECT_FALSE(io.LoadFromFile(path));
    EXPECT_EQ(io.LastError().Status, iosTruncated) << io.LastError().Message;
    EXPECT_FALSE(io.Incomplete());
  }
}

}  // namespace
}  // namespace sw
