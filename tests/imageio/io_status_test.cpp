// The reason kept beside a failed load or save, and the limit and size checks readers use.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "bitmap/sw_globals.h"
#include "imageio/image_io.h"
#include "platform/checked_size.h"
#include "platform/decode_limits.h"
#include "tests/imageio/fake_codec.h"
#include "tests/imageio/format_samples.h"
#include "tests/support/temp_dir.h"

namespace sw {
namespace {

using namespace sw::test;

// A reader whose behaviour the test chooses; registered as PNG for the length of a test.
class IOStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TSWCodec codec = FakeCodec(ioPNG, behaviour);
    // The lambda looks up the read member at each load, not at registration, so a test can swap
    // the behaviour as often as it likes. A test must set read before loading, since calling an
    // empty std::function throws.
    codec.Read = [this](TStream&, TSWBitmap& bitmap, TIOParams&, TProgressRec& progress, bool) {
      read(bitmap, progress);
    };
    // This goes into the registry shared by the whole process, so TearDown has to take the type
    // out again before another test runs.
    FileFormats().RegisterCodec(ioPNG, codec);
    file = dir.Write("a.png", FakeFile(ioPNG, {{4, 4, {}}}));
  }
  void TearDown() override { FileFormats().RemoveFileFormat(ioPNG); }

  FakeBehaviour behaviour;
  std::function<void(TSWBitmap&, TProgressRec&)> read;
  TTempDir dir;
  std::string file;
};

// Each case loads the same valid file and differs only in what the reader does, so status and
// message can come from nothing but that behaviour.
TEST_F(IOStatusTest, EachFailureKeepsItsReason) {
  struct Case {
    const char* what;
    std::function<void(TSWBitmap&, TProgressRec&)> read;
    TSWIOStatus status;
    std::string message;
  };
  // In the pixel limit row, 70000 x 70000 is 4,900,000,000 pixels, shown as 4900 MP, and the
  // default limit of 2^28 = 268,435,456 is shown as 268 MP.
  const Case cases[] = {
      {"a reason of the codec",
       [](TSWBitmap&, TProgressRec& p) {
         FailWith(p, iosUnsupported, "12-bit samples");
         // The first reason wins: this second call must not replace the status or the message
         // already kept.
         FailWith(p, iosInvalid, "a later, vaguer reason");
       },
       iosUnsupported, "12-bit samples"},
      {"the flag alone", [](TSWBitmap&, TProgressRec& p) { SetAborting(p); }, iosInvalid, ""},
      {"a codec that raises", [](TSWBitmap&, TProgressRec&) { throw std::runtime_error("bug"); },
       iosInvalid, "bug"},
      {"over the pixel limit",
       [](TSWBitmap&, TProgressRec& p) { CheckPixelLimit(p, 70000, 70000); }, iosOverLimit,
       "70000 \u00d7 70000 pixels (4900 MP) is over the limit of 268 MP"},
      {"stopped from outside",
       [](TSWBitmap&, TProgressRec& p) {
         // The flag is raised directly, with no reason given. After the next progress step the
         // load must count as iosAborted, not as the iosInvalid that a bare SetAborting gives.
         p.Aborting->store(true);
         ProgressStep(p, 50);
       },
       iosAborted, ""},
  };
  for (const Case& c : cases) {
    read = c.read;
    TImageIO io;
    EXPECT_FALSE(io.LoadFromFile(file, ioPNG)) << c.what;
    EXPECT_TRUE(io.Aborting()) << c.what;
    EXPECT_EQ(io.LastError().Status, c.status) << c.what;
    // An empty message in the table means that the text is not checked, not that it must be empty.
    if (!c.message.empty()) {
      EXPECT_EQ(io.LastError().Message, c.message) << c.what;
    }
    EXPECT_FALSE(io.Incomplete()) << c.what;
  }
}

TEST_F(IOStatusTest, ACutPictureIsKeptAndReportedIncomplete) {
  read = [](TSWBitmap& bitmap, TProgressRec& p) {
    // The bitmap is allocated before the cut is reported, so there is a picture to keep although
    // the load returns false.
    bitmap.Allocate(4, 4, sw24RGB);
    ReportTruncated(p, 3, 4);
  };
  TImageIO io;
  EXPECT_FALSE(io.LoadFromFile(file, ioPNG));
  EXPECT_TRUE(io.Aborting());
  EXPECT_TRUE(io.Incomplete());
  EXPECT_EQ(io.LastError().Status, iosTruncated);
  EXPECT_EQ(io.LastError().Message, "cut short: 3 of 4 rows");
  EXPECT_EQ(io.SWBitmap()->Width(), 4);

  // The next load that succeeds leaves no reason behind.
  read = [](TSWBitmap& bitmap, TProgressRec&) { bitmap.Allocate(2, 2, sw24RGB); };
  // The same TImageIO is used again on purpose: a fresh one could not show that the old reason is
  // cleared.
  EXPECT_TRUE(io.LoadFromFile(file, ioPNG));
  EXPECT_FALSE(io.LastError().Failed());
  EXPECT_FALSE(io.Incomplete());
}

TEST_F(IOStatusTest, FrontEndFailuresHaveReasons) {
  read = [](TSWBitmap&, TProgressRec&) {};
  const std::string junk = dir.Write("junk.dat", Text("only words, no picture at all"));
  TImageIO io;
  EXPECT_FALSE(io.LoadFromFile(junk, true));
  EXPECT_EQ(io.LastError().Status, iosUnsupported);
  EXPECT_EQ(io.LastError().Message, "unknown or unsupported file format");

  // A missing file raises, yet the reason must also be kept for a caller that catches the
  // exception and asks later.
  EXPECT_THROW(io.LoadFromFile(dir.File("absent.png"), ioPNG), EStreamError);
  EXPECT_EQ(io.LastError().Status, iosIOError);
  EXPECT_NE(io.LastError().Message.find("No such file"), std::string::npos);

  // The saves below need a picture, so that their failure comes from the format or the stream and
  // not from an empty bitmap.
  io.SWBitmap()->Allocate(2, 2, sw24RGB);
  io.SaveToFile(dir.File("b.cur"));
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(io.LastError().Status, iosUnsupported);
  EXPECT_NE(io.LastError().Message.find("cannot be written"), std::string::npos);

  TRefusingStream full(4);
  io.SaveToStream(full, ioPNG);
  EXPECT_EQ(io.LastError().Status, iosIOError);
  // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
  // rest of the text open.
  EXPECT_EQ(io.LastError().Message.rfind("cannot write: ", 0), 0u);
}

TEST(DecodeLimits, PixelLimitCountsInSixtyFourBits) {
  EXPECT_FALSE(ExceedsPixelLimit(16384, 16384, kDefaultMaxPixels));  // exactly 2^28
  // One row more than the exact limit adds 16384 pixels and must be refused.
  EXPECT_TRUE(ExceedsPixelLimit(16384, 16385, kDefaultMaxPixels));
  EXPECT_FALSE(ExceedsPixelLimit(1 << 30, 1 << 30, 0));  // 0: no limit
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  EXPECT_TRUE(ExceedsPixelLimit(huge, huge, kDefaultMaxPixels));  // the product overflows
  // 640 x 480 is 307,200 pixels, which rounds to 0.3 MP.
  EXPECT_EQ(PixelLimitMessage(640, 480, 100000),
            "640 \u00d7 480 pixels (0.3 MP) is over the limit of 0.1 MP");

  // The limit is a process-wide setting, so it is saved here and put back at the end. The checks
  // between use EXPECT, which does not leave the function, so the last line is reached even when
  // one fails.
  const std::int64_t saved = SWGlobalSettings().MaxPixels();
  SWGlobalSettings().SetMaxPixels(100);
  std::atomic<bool> aborting{false};
  TSWIOError error;
  TProgressRec rec;
  rec.Aborting = &aborting;
  rec.Error = &error;
  // 10 x 10 equals the limit of 100 and passes; 10 x 11 = 110 does not, and sets both flag and
  // reason.
  EXPECT_TRUE(CheckPixelLimit(rec, 10, 10));
  EXPECT_FALSE(CheckPixelLimit(rec, 10, 11));
  EXPECT_TRUE(aborting);
  EXPECT_EQ(error.Status, iosOverLimit);
  SWGlobalSettings().SetMaxPixels(saved);
}

TEST(CheckedSize, RefusesOverflowAndNegativeOperands) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(CheckedMul(1 << 30, 1 << 30), std::int64_t{1} << 60);
  // 2^32 x 2^31 is 2^63, one more than the largest signed 64-bit value.
  EXPECT_FALSE(CheckedMul(std::int64_t{1} << 32, std::int64_t{1} << 31));
  EXPECT_FALSE(CheckedMul(-1, 5));
  EXPECT_FALSE(CheckedAdd(kMax, 1));
  EXPECT_EQ(CheckedProduct({65535, 65535, 4}), std::int64_t{65535} * 65535 * 4);
  EXPECT_FALSE(CheckedProduct({1 << 30, 1 << 30, 1 << 30}));
  // Offset 10 plus length 5 ends exactly at 15, which still counts as inside; length 6 ends at 16.
  // With kMax the sum itself would overflow, and the answer must still be no.
  EXPECT_TRUE(RangeInside(10, 5, 15));
  EXPECT_FALSE(RangeInside(10, 6, 15));
  EXPECT_FALSE(RangeInside(kMax, 1, kMax));
  EXPECT_EQ(MulDiv64(std::int64_t{3} << 40, std::int64_t{5} << 40, std::int64_t{1} << 50),
            std::int64_t{15} << 30);  // the product needs 83 bits
  // (2^40 x 2^40 + 7) / 2^30 gives 2^50 with 7 left over, so the intermediate value needs more
  // than 64 bits.
  const TQuotRem qr = MulAddDivMod(std::int64_t{1} << 40, std::int64_t{1} << 40, 7, 1 << 30);
  EXPECT_EQ(qr.Quot, std::int64_t{1} << 50);
  EXPECT_EQ(qr.Rem, 7);
  EXPECT_EQ(ClampToInt(kMax), std::numeric_limits<int>::max());
}

}  // namespace
}  // namespace sw
