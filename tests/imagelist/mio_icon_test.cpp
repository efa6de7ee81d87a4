// TImageMIO::SaveIcon: the list's images, or the selected ones, as the frames of one icon.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_mask.h"
#include "codecs/ico/ico_codec.h"
#include "imagelist/image_mio.h"
#include "imagelist/image_mview.h"
#include "platform/stream.h"
#include "tests/imagelist/list_test_util.h"

namespace sw::test {
namespace {

// Saves the view's images as icon files through its MIO component, then reads the results back
// from disk: the directory through Entries, one frame through the icon reader. The fixture fills
// the view with three images that differ in size and colour, so a saved frame can be told by its
// width or its pixels. A save that fails is checked against a file that was already there.
class MioIconTest : public ListTest {
 protected:
  void SetUp() override {
    // The codec gets registered here. The entries are inserted on demand, so their files are read
    // only when saving asks for pixels.
    ListTest::SetUp();
    Fill(view, {Image("a.png", 16, 16, kRed), Image("b.png", 32, 24, kGreen),
                Image("c.png", 48, 48, kBlue)});
  }

  std::vector<TICOEntryInfo> Entries(const std::string& path) {
    TFileStream stream(path, fmOpenRead);
    return ICOListEntries(stream);
  }

  TSWCustomMView view;
};

TEST_F(MioIconTest, SavesEveryImageOrTheSelectedOnesAsFrames) {
  const std::string all = dir.File("all.ico");
  TSWIOError error;
  ASSERT_TRUE(view.MIO().SaveIcon(all, false, &error)) << error.Message;
  const std::vector<TICOEntryInfo> entries = Entries(all);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].Width, 32);
  EXPECT_EQ(entries[1].Height, 24);
  EXPECT_FALSE(entries[1].PNG);

  TFileStream stream(all, fmOpenRead);
  TSWBitmap frame;
  TIOParams params;
  params.SelectImage(1);
  std::unique_ptr<TSWMask> mask;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  // The reader shares this flag by pointer; it is tested before the pixels, which mean nothing
  // after an aborted read.
  progress.Aborting = &aborting;
  ICOReadStream(stream, frame, params, false, mask, progress, false);
  ASSERT_FALSE(aborting.load());
  EXPECT_TRUE(AllPixels(frame, kGreen));

  view.SetEnableMultiSelect(true);
  // Given as 2, 0, but the frames follow the list order: 16 wide from entry 0, then 48 wide from
  // entry 2.
  view.SetMultiSelectedImagesList({2, 0});
  const std::string selected = dir.File("selected.ico");
  ASSERT_TRUE(view.MIO().SaveIcon(selected, true, &error)) << error.Message;
  const std::vector<TICOEntryInfo> chosen = Entries(selected);
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0].Width, 16);
  EXPECT_EQ(chosen[1].Width, 48);
}

TEST_F(MioIconTest, NothingSelectedFailsAndLeavesTheOldFile) {
  const std::string path = dir.Write("kept.ico", {'o', 'l', 'd'});
  // Filling the empty view selected entry 0, which would otherwise be saved as the one frame.
  view.Deselect(-1);
  ASSERT_TRUE(view.MIO().MultiSelectedImagesList().empty());
  TSWIOError error;
  EXPECT_FALSE(view.MIO().SaveIcon(path, true, &error));
  EXPECT_NE(error.Message.find("no frames"), std::string::npos) << error.Message;
  EXPECT_TRUE(view.MIO().Aborting());
  TFileStream stream(path, fmOpenRead);
  // Still the three bytes written above: a save that fails must not truncate its target.
  EXPECT_EQ(stream.Size(), 3);
}

}  // namespace
}  // namespace sw::test
