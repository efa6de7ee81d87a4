// TIFF through the front end: the page count the TIFF entries answer (-1 while an
// asynchronous load runs), progress and abort per row, the orientation turned on request.

#include <gtest/gtest.h>

#include "codecs/register_codecs.h"
#include "imageio/image_io.h"
#include "tests/codecs/tiff/tiff_container_util.h"

namespace sw::tifftest {
namespace {

class TiffImageIO : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterCodecs(); }
  TempDir dir;
};

TEST_F(TiffImageIO, TheEntriesAnswerThePageCount) {
  TImageIO writer;
  writer.SWBitmap()->Allocate(8, 6, sw24RGB, 128);
  const std::string path = dir.File("three.tif");
  for (int i = 0; i < 3; ++i) {
    writer.Params().SetTIFF_ImageIndex(i);
    EXPECT_EQ(writer.InsertToFileTIFF(path), i + 1);
  }
  TImageIO io;
  io.Params().SetTIFF_ImageIndex(2);
  EXPECT_EQ(io.LoadFromFileTIFF(path), 3);
  io.Params().SetTIFF_ImageIndex(3);
  EXPECT_EQ(io.LoadFromFileTIFF(path), 0);
  EXPECT_EQ(io.Params().ImageCount(), 3);
  EXPECT_TRUE(io.Aborting());

  TSWBitmap target;
  TImageIO async(target);
  async.SetAsyncMode(true);
  EXPECT_EQ(async.LoadFromFileTIFF(path), -1);
  async.WaitThreads();
  EXPECT_FALSE(async.Aborting()) << async.LastError().Message;
  EXPECT_EQ(target.Width(), 8);
  EXPECT_EQ(async.Params().ImageCount(), 3);
}

TEST_F(TiffImageIO, ProgressPerRowAndAbortStopsTheRead) {
  const Bytes file = StripFile(
      20, 50, 3, 1, [](int x, int y, int s) { return static_cast<std::uint8_t>(x + y + s); });
  const std::string path = dir.Write("rows.tif", file);
  TImageIO io;
  std::vector<int> seen;
  io.OnProgress = [&](TObject*, int per) {
    seen.push_back(per);
    if (per >= 40) io.SetAborting(true);
  };
  EXPECT_FALSE(io.LoadFromFile(path, ioTIFF));
  EXPECT_EQ(io.LastError().Status, iosAborted);
  ASSERT_FALSE(seen.empty());
  // One step per row of 2 %, stopped at 40 %.
  EXPECT_EQ(seen[1] - seen[0], 2);
  EXPECT_LE(*std::max_element(seen.begin(), seen.end() - 1), 42);
}

TEST_F(TiffImageIO, TheOrientationIsTurnedWhenAsked) {
  // 3 x 2 pixels stored with orientation 6 (turned 90 degrees clockwise to show).
  const Bytes file =
      StripFile(3, 2, 1, 2, [](int x, int y, int) { return static_cast<std::uint8_t>(10 * y + x); },
                true, false, {{274, 3, {6}}});
  for (bool adjust : {false, true}) {
    TLoad load;
    load.params.NativePixelFormat = true;
    load.params.TIFF_EnableAdjustOrientation = adjust;
    load.Run(file);
    ASSERT_TRUE(load.ok) << load.error.Message;
    if (!adjust) {
      EXPECT_EQ(load.bitmap.Width(), 3);
      EXPECT_EQ(load.params.TIFF_Orientation(), 6);
      continue;
    }
    EXPECT_EQ(load.bitmap.Width(), 2);
    EXPECT_EQ(load.bitmap.Height(), 3);
    EXPECT_EQ(load.params.TIFF_Orientation(), 1);
    EXPECT_EQ(load.params.Width(), 2);
    // The stored bottom-left pixel (0, 1) shows at the top left.
    EXPECT_EQ(load.bitmap.Pixels_ie8(0, 0), 10);
    EXPECT_EQ(load.bitmap.Pixels_ie8(1, 2), 2);
  }
}

}  // namespace
}  // namespace sw::tifftest
