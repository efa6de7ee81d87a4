// The front end's GIF load: composition through the frame cache, the result format, the
// component's background, asynchronous loads.

#include <chrono>
#include <thread>

#include "tests/codecs/gif/gif_test_util.h"

namespace sw::giftest {
namespace {

// The tests load GIFs through TImageIO and check the composed picture together with the parameters
// the load leaves behind. SamePicture is exact: size, pixel format, presence of alpha and each
// sample must agree. It compares frames stepped through with a cache to the same frames loaded by
// a new object without one. Parameters stay set on a TImageIO between loads, so the order of the
// loads within a test matters.
bool SamePicture(TSWBitmap& a, TSWBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) {
    return false;
  }
  const bool alpha = a.HasAlphaChannel();
  if (alpha != b.HasAlphaChannel()) return false;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      if (!(a.Pixels(x, y) == b.Pixels(x, y))) return false;
      if (alpha && a.Alpha(x, y) != b.Alpha(x, y)) return false;
    }
  }
  return true;
}

TEST(GifImageIOTest, SteppingThroughTheFramesWithTheCacheGivesTheSameFrames) {
  RegisterCodecs();
  const std::string file = DataFile("disposal.gif");
  for (const TSWGIFFrameCaching mode : {swfcAuto, swfcAlways, swfcAllFrames}) {
    TImageIO stepping;
    stepping.SetGIFFrameCaching(mode);
    // The order covers stepping forward, asking for the same frame twice (3, 3) and jumping back
    // from 4 to 1, where the cached canvas is already past the wanted frame.
    for (const int index : {0, 1, 2, 3, 3, 4, 1, 2}) {
      ASSERT_TRUE(stepping.LoadFromFile(file + "::" + std::to_string(index), ioGIF));
      TImageIO fresh;
      fresh.SetGIFFrameCaching(swfcNone);
      ASSERT_TRUE(fresh.LoadFromFile(file + "::" + std::to_string(index), ioGIF));
      EXPECT_TRUE(SamePicture(*stepping.SWBitmap(), *fresh.SWBitmap())) << mode << " " << index;
      EXPECT_EQ(stepping.Params().ImageIndex(), index);
      EXPECT_EQ(stepping.Params().GIF_DelayTime, fresh.Params().GIF_DelayTime);
      // A composed picture covers the whole screen, so its position is 0 whatever offset the frame
      // has in the file.
      EXPECT_EQ(stepping.Params().GIF_XPos, 0);
      EXPECT_EQ(stepping.Params().GIF_Action, ioGIF_DrawBackground);
    }
    EXPECT_EQ(stepping.FrameCache() != nullptr, true) << mode;
  }
  // Another file with the same frame index does not take the cached canvas.
  TImageIO io;
  io.SetGIFFrameCaching(swfcAlways);
  ASSERT_TRUE(io.LoadFromFile(file + "::1", ioGIF));
  ASSERT_TRUE(io.LoadFromFile(DataFile("bigframe.gif") + "::1", ioGIF));
  // The width 5 belongs to the second file; the cached canvas of the first is 8 wide.
  EXPECT_EQ(io.SWBitmap()->Width(), 5);
  TImageIO none;
  none.SetGIFFrameCaching(swfcNone);
  ASSERT_TRUE(none.LoadFromFile(file + "::2", ioGIF));
  EXPECT_EQ(none.FrameCache(), nullptr);
}

TEST(GifImageIOTest, ResultFormatBackgroundAndRawLoads) {
  RegisterCodecs();
  const std::string file = DataFile("disposal.gif");
  TImageIO io;
  ASSERT_TRUE(io.LoadFromFile(file, ioGIF));
  EXPECT_EQ(io.SWBitmap()->PixelFormat(), sw24RGB);
  EXPECT_EQ(io.SWBitmap()->Width(), 8);
  EXPECT_EQ(io.Params().FileType, ioGIF);
  EXPECT_EQ(io.Params().Filename, file);
  EXPECT_EQ(io.Params().ImageCount(), 5);
  // Frame 0 has no transparency: the background is the global table's background entry.
  EXPECT_EQ(io.Background(), TRGB2TColor(TRGB{30, 20, 10}));
  ASSERT_TRUE(io.LoadFromFile(file + "::1", ioGIF));
  EXPECT_EQ(io.Background(), TRGB2TColor(TRGB{30, 20, 10}));  // its transparent index is 0

  io.Params().NativePixelFormat = true;
  ASSERT_TRUE(io.LoadFromFile(file + "::2", ioGIF));
  EXPECT_EQ(io.SWBitmap()->PixelFormat(), sw8p);  // the highest format of the frames composed

  // The setting from the load before would still apply, so it is reset here.
  io.Params().NativePixelFormat = false;
  io.Params().GIF_RAWLoad = true;
  ASSERT_TRUE(io.LoadFromFile(file + "::3", ioGIF));
  // A raw load gives the frame as stored, 4 wide at x = 6, not the 8 wide screen.
  EXPECT_EQ(io.SWBitmap()->Width(), 4);
  EXPECT_EQ(io.Params().GIF_XPos, 6);

  // Whole-file entries: by content and by extension; a single frame is not composed.
  TImageIO single;
  ASSERT_TRUE(single.LoadFromFile(DataFile("one87.gif")));
  EXPECT_EQ(single.SWBitmap()->Width(), 1);
  EXPECT_EQ(single.SWBitmap()->Pixels(0, 0), (TRGB{0xcc, 0x66, 0x33}));
  EXPECT_EQ(single.Params().GIF_Version, "GIF87a");
  EXPECT_TRUE(single.LoadFromFileAuto(DataFile("photo.gif")));
  // The file has frames 0 to 4; the load must fail and name the index asked for.
  EXPECT_FALSE(single.LoadFromFile(file + "::9", ioGIF));
  EXPECT_NE(single.LastError().Message.find("no frame 9"), std::string::npos);
}

TEST(GifImageIOTest, AsynchronousLoadsAnswerAtOnceAndFinishLater) {
  RegisterCodecs();
  TSWBitmap target;
  TImageIO io(target);
  io.SetAsyncMode(true);
  // Atomic because the handler may run on another thread than the test.
  std::atomic<int> finished{0};
  io.OnFinishWork = [&](TObject*) { ++finished; };
  io.Params().SetGIF_ImageIndex(3);
  // In asynchronous mode false does not mean failure; Aborting() tells that once the work is done.
  EXPECT_FALSE(io.LoadFromFileGIF(DataFile("disposal.gif")));  // -1 while the load runs
  // The bitmap, the counter and the state may be read only after this wait, since the load writes
  // to target until then.
  io.WaitThreads();
  EXPECT_EQ(finished.load(), 1);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(target.Width(), 8);
}

}  // namespace
}  // namespace sw::giftest
