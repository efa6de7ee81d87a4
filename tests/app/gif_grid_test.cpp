// The thumbnail grid shows a GIF by its first frame composed, for animations and still files.

#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "app/form_controls.h"
#include "app/image_mview_widget.h"
#include "codecs/gif/gif_codec.h"
#include "imagelist/image_mview.h"
#include "tests/app/app_test_util.h"

namespace sw {
namespace {

// Appends a frame of one colour to the GIF at path.
void AppendFrame(const std::string& path, TColor color) {
  TMemoryStream source;
  source.LoadFromFile(path);
  TSWBitmap frame(40, 30, color);
  TIOParams params;
  // Index 1 puts the new frame behind the one at index 0, so the file's first frame keeps its
  // colour.
  params.SetGIF_ImageIndex(1);
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  TMemoryStream dest;
  GIFInsertFrame(source, dest, frame, params, progress);
  // A failure here returns from this helper only, leaving the file as it was while the calling
  // test runs on.
  ASSERT_FALSE(aborting.load());
  dest.SaveToFile(path);
}

TEST(GifGridTest, CellsShowTheFirstFrameOfEachGif) {
  test::TTempDir dir;
  const TColor first = 0x0000FF, later = 0xFF0000, still = 0x00FF00;
  const std::string animation = dir.File("a_anim.gif");
  // The a_ and b_ prefixes fix the order the checks below rely on: the animation in cell 0, the
  // still file in cell 1.
  test::WritePicture(animation, 40, 30, first);
  AppendFrame(animation, later);
  test::WritePicture(dir.File("b_still.gif"), 40, 30, still);

  TImageMViewWidget grid(nullptr);
  grid.resize(185, 400);
  int displayed = 0;
  grid.View().SetThumbnailDisplayFilter(rfNone);
  grid.View().OnAllDisplayed = [&](TObject*) { ++displayed; };
  grid.View().FillFromDirectory(dir.Path().string(), -1, false, "", true);
  ASSERT_EQ(grid.View().ImageCount(), 2);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  // Cells load in the background, so a grab made before this report could catch one without its
  // picture.
  ASSERT_TRUE(test::WaitUntil([&] { return displayed > 0; }));
  const QImage shot = grid.viewport()->grab().toImage();
  for (const auto& [idx, color] : {std::pair{0, first}, std::pair{1, still}}) {
    const QRect r = grid.CellRect(idx);
    // A third of the way down the cell lies inside the picture, clear of the name drawn along the
    // bottom.
    EXPECT_EQ(shot.pixelColor(r.center().x(), r.top() + r.height() / 3), QColorFromTColor(color))
        << idx;
  }
}

}  // namespace
}  // namespace sw
