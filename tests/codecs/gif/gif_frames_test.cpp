// The frame utilities: insertion, removal and the loop count, read back by Pillow.

#include <filesystem>

#include "tests/codecs/gif/gif_test_util.h"

namespace sw::giftest {
namespace {

// The tests rewrite GIF files with GIFSetLoopCount, GIFInsertFrame and GIFDeleteFrame and check
// the result from two sides. Pillow reports the frame count and the loop value, and ReadRaw
// decodes single frames to compare with those of the file before the change. Setting the loop
// count and deleting work in place on a path, so those tests use copies in a temporary directory
// and leave the fixtures unchanged. Insertion goes from one stream to another and needs no copy.
std::string CopyFixture(const test::TTempDir& dir, const std::string& name) {
  const std::string path = dir.File(name);
  std::filesystem::copy_file(DataFile(name), path);
  return path;
}

// "frames loop" as Pillow reads the file.
std::string PillowFramesAndLoop(const std::string& path) {
  // The fallback -1 tells a file without a loop entry from one with the valid value 0.
  return test::RunPython(R"(
import sys
from PIL import Image
with Image.open(sys.argv[1]) as im:
    print(im.n_frames, im.info.get("loop", -1))
)",
                         {path});
}

int Occurrences(const Bytes& bytes, const std::string& text) {
  int n = 0;
  // The search resumes one byte after the start of a match, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  for (auto it = bytes.begin();
       (it = std::search(it, bytes.end(), text.begin(), text.end())) != bytes.end(); ++it)
    ++n;
  return n;
}

bool SameRawFrame(const Bytes& a, int ia, const Bytes& b, int ib) {
  const auto ra = ReadRaw(a, ia);
  const auto rb = ReadRaw(b, ib);
  // A frame that cannot be read on either side counts as different, so a missing frame fails the
  // comparison as well.
  if (ra->aborted || rb->aborted || ra->bitmap.Width() != rb->bitmap.Width() ||
      ra->bitmap.Height() != rb->bitmap.Height()) {
    return false;
  }
  for (int y = 0; y < ra->bitmap.Height(); ++y) {
    for (int x = 0; x < ra->bitmap.Width(); ++x) {
      if (!(ra->bitmap.Pixels(x, y) == rb->bitmap.Pixels(x, y))) return false;
    }
  }
  return ra->params.GIF_Action == rb->params.GIF_Action &&
         ra->params.GIF_XPos == rb->params.GIF_XPos;
}

TEST(GifFramesTest, SetLoopCountReplacesTheLoopBlockAndMakesTheFile89a) {
  test::TTempDir dir("sw-gif");
  const std::string animation = CopyFixture(dir, "disposal.gif");
  const Bytes before = ReadFileBytes(animation);
  ASSERT_TRUE(GIFSetLoopCount(animation, 7));
  const Bytes after = ReadFileBytes(animation);
  EXPECT_EQ(PillowFramesAndLoop(animation), "5 7");
  // One occurrence shows that the old block, with count 2, was replaced and not joined by a
  // second.
  EXPECT_EQ(Occurrences(after, "NETSCAPE2.0"), 1);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(SameRawFrame(before, i, after, i)) << i;

  const std::string old = CopyFixture(dir, "one87.gif");
  ASSERT_TRUE(GIFSetLoopCount(old, 0));
  const Bytes rewritten = ReadFileBytes(old);
  EXPECT_EQ(std::string(rewritten.begin(), rewritten.begin() + 6), "GIF89a");
  EXPECT_EQ(PillowFramesAndLoop(old), "1 0");
  EXPECT_EQ(ReadRaw(rewritten)->params.GIF_LoopCount, 0);
}

TEST(GifFramesTest, InsertFrameAtAPositionAndAtTheEnd) {
  test::TTempDir dir("sw-gif");
  const Bytes original = ReadFileBytes(DataFile("disposal.gif"));
  TSWBitmap frame(5, 4, sw24RGB);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x)
      frame.SetPixels(x, y, TRGB{std::uint8_t(x * 50), std::uint8_t(y * 60), 9});
  }
  // The fixture has frames 0 to 4, so 1 inserts between frames and 5 appends.
  for (const int at : {1, 5}) {
    TIOParams params;
    params.SetGIF_ImageIndex(at);
    params.GIF_XPos = 2;
    params.GIF_Action = ioGIF_DontRemove;
    TSpanStream source(original);
    TMemoryStream dest;
    std::atomic<bool> aborting{false};
    TProgressRec progress;
    progress.Aborting = &aborting;
    // The call returns nothing; failure shows only in the flag that progress points to.
    GIFInsertFrame(source, dest, frame, params, progress);
    ASSERT_FALSE(aborting.load());
    const std::string path = dir.Write("inserted" + std::to_string(at) + ".gif", dest.Bytes());
    EXPECT_EQ(PillowFramesAndLoop(path), "6 2") << at;
    const auto inserted = ReadRaw(dest.Bytes(), at);
    ASSERT_FALSE(inserted->aborted) << inserted->error.Message;
    EXPECT_EQ(inserted->params.GIF_XPos, 2);
    EXPECT_EQ(inserted->params.GIF_Action, ioGIF_DontRemove);
    EXPECT_EQ(inserted->bitmap.Pixels(4, 3), frame.Pixels(4, 3));
    for (int i = 0; i < 5; ++i) {
      // Frames from the insertion point on move up by one: with at = 1, original frame 1 is now
      // frame 2.
      EXPECT_TRUE(SameRawFrame(original, i, dest.Bytes(), i < at ? i : i + 1)) << at << " " << i;
    }
  }
}

TEST(GifFramesTest, DeleteFrameKeepsTheOthersWithTheirControlBlocks) {
  test::TTempDir dir("sw-gif");
  const std::string path = CopyFixture(dir, "disposal.gif");
  const Bytes original = ReadFileBytes(path);
  // With false the call only answers how many frames would remain, and the file keeps its bytes.
  EXPECT_EQ(GIFDeleteFrame(path, 2, false), 4);
  EXPECT_EQ(ReadFileBytes(path), original);
  EXPECT_EQ(GIFDeleteFrame(path, 2), 4);
  const Bytes after = ReadFileBytes(path);
  EXPECT_EQ(PillowFramesAndLoop(path), "4 2");
  const int kept[] = {0, 1, 3, 4};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameRawFrame(original, kept[i], after, i)) << i;
  // Four frames are left, 0 to 3, so index 4 no longer exists.
  EXPECT_EQ(GIFDeleteFrame(path, 4), -1);
}

TEST(GifFramesTest, AFailedRewriteLeavesTheFileAsItWas) {
  test::TTempDir dir("sw-gif");
  Bytes cut = ReadFileBytes(DataFile("disposal.gif"));
  cut.resize(cut.size() - 20);
  const std::string damaged = dir.Write("cut.gif", cut);
  const std::string other = dir.Write("other.gif", Bytes{'B', 'M', 1, 2, 3});
  for (const std::string& path : {damaged, other}) {
    const Bytes before = ReadFileBytes(path);
    EXPECT_FALSE(GIFSetLoopCount(path, 3));
    EXPECT_EQ(GIFDeleteFrame(path, 0), -1);
    EXPECT_EQ(ReadFileBytes(path), before);
  }
  // The listing also proves that no temporary file stays behind after a failed rewrite.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"cut.gif", "other.gif"}));
  EXPECT_FALSE(GIFSetLoopCount(dir.File("missing.gif"), 3));
}

}  // namespace
}  // namespace sw::giftest
