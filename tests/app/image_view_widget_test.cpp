#include "app/image_view_widget.h"

#include <gtest/gtest.h>

#include <QTest>

#include "app/form_controls.h"
#include "tests/app/app_test_util.h"
#include "tests/app/env_guard.h"

namespace sw {
namespace {

// A picture whose left half is red and right half blue, so that the drawn rectangle and its
// orientation show in the pixels.
TSWBitmap HalfAndHalf(int w, int h) {
  TSWBitmap bmp(w, h, TColor(0x0000FF));
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x) bmp.SetPixels(x, y, TRGB{255, 0, 0});
  return bmp;
}

class ImageViewTest : public testing::Test {
 protected:
  void SetUp() override {
    fView.resize(402, 302);  // a 400 x 300 area inside the 1-pixel frame
    fView.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fView));
  }
  QImage Shot() { return fView.grab().toImage(); }

  TImageViewWidget fView{nullptr};
};

TEST_F(ImageViewTest, PicturesAreFittedWithTheirAspectButNeverEnlarged) {
  struct Case {
    int w, h;
    QRect drawn;
  };
  const Case cases[] = {
      {800, 400, QRect(1, 51, 400, 200)},   // wider than the area: 400 x 200, centred down
      {300, 600, QRect(126, 1, 150, 300)},  // taller: 150 x 300, centred across
      {100, 50, QRect(151, 126, 100, 50)},  // small: its own size
      {400, 300, QRect(1, 1, 400, 300)},
  };
  const QColor face = QColorFromTColor(clBtnFace);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    fView.IEBitmap().Assign(HalfAndHalf(c.w, c.h));
    fView.Update();
    EXPECT_EQ(fView.ImageRect(), c.drawn);
    const QImage shot = Shot();
    const QRect r = c.drawn;
    EXPECT_EQ(shot.pixelColor(r.left() + 2, r.center().y()), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(r.right() - 2, r.center().y()), QColor(0, 0, 255));
    if (r.left() > 2) {
      EXPECT_EQ(shot.pixelColor(r.left() - 1, r.center().y()), face);
    }
    if (r.top() > 2) {
      EXPECT_EQ(shot.pixelColor(r.center().x(), r.top() - 1), face);
    }
    if (r.bottom() < 299) {
      EXPECT_EQ(shot.pixelColor(r.center().x(), r.bottom() + 1), face);
    }
  }
}

TEST_F(ImageViewTest, LoadingThroughItsFrontEndShowsTheFile) {
  test::TTempDir dir;
  const std::string file = dir.File("green.png");
  test::WritePicture(file, 60, 40, 0x00FF00);
  ASSERT_TRUE(fView.IO().LoadFromFile(file, true));
  EXPECT_EQ(fView.IO().Params().Width(), 60);
  fView.Update();
  EXPECT_EQ(fView.ImageRect(), QRect(171, 131, 60, 40));
  EXPECT_EQ(Shot().pixelColor(200, 150), QColor(0, 255, 0));
}

TEST_F(ImageViewTest, ClearAndBlankShowNothing) {
  const QColor face = QColorFromTColor(clBtnFace);
  for (bool clear : {false, true}) {
    fView.IEBitmap().Assign(HalfAndHalf(40, 40));
    fView.IO().Params().Filename = "kept.png";
    fView.Update();
    EXPECT_NE(Shot().pixelColor(190, 150), face);
    if (clear) {
      fView.Clear();
    } else {
      fView.Blank();
    }
    EXPECT_TRUE(fView.IEBitmap().IsEmpty());
    EXPECT_TRUE(fView.ImageRect().isEmpty());
    EXPECT_EQ(Shot().pixelColor(190, 150), face);
    // Blank keeps what the front end knows of the picture; Clear forgets it.
    EXPECT_EQ(fView.IO().Params().Filename, clear ? "" : "kept.png");
  }
  fView.SetLegacyBitmap(true);
  EXPECT_TRUE(fView.LegacyBitmap());
}

}  // namespace
}  // namespace sw
