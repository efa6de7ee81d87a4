// Pictures cut short: the synchronous and the background load keep the rows that were read
// instead of the wrong-image picture, and the entry keeps the reason; a picture that cannot be
// read at all keeps its reason too.

#include <gtest/gtest.h>

#include <optional>

#include "imagelist/image_mview.h"
#include "tests/imagelist/cut_short_codec.h"
#include "tests/imagelist/image_loader_test_util.h"

namespace sw {
namespace {

using test::CutShortTest;
using test::Eventually;

TEST_F(CutShortTest, TheSynchronousLoadKeepsTheRowsAndTheReason) {
  TImageMView view;
  view.InsertImageEx(0, Cut("cut.psd", 40, 30, 12), true);
  view.InsertImageEx(1, Broken("broken.psd"), true);
  view.InsertImageEx(2, Cut("whole.psd", 40, 30, 30), true);

  EXPECT_TRUE(view.ObtainImageNow(0, true));
  EXPECT_EQ(view.ImageSourceType(0), swstDefault);
  EXPECT_EQ(view.ImageLoadError(0).Status, iosTruncated);
  EXPECT_EQ(view.ImageLoadError(0).Message, "cut short: 12 of 30 rows");
  ExpectRowsPresent(view, 0);

  EXPECT_FALSE(view.ObtainImageNow(1, true));
  EXPECT_EQ(view.ImageLoadError(1).Status, iosInvalid);
  EXPECT_EQ(view.ImageLoadError(1).Message, "not a cut-short test file");

  EXPECT_TRUE(view.ObtainImageNow(2, true));
  EXPECT_FALSE(view.ImageLoadError(2).Failed());
}

TEST_F(CutShortTest, TheBackgroundLoadKeepsTheRowsAndTheReason) {
  // Made before the view, so that it is destroyed after it: the view's loader threads may
  // report to the driver until the view is gone.
  std::optional<test::TPaintDriver> driver;
  TImageMView view;
  view.SetSelectMode(imsNever);
  view.InsertImageEx(0, Cut("cut.psd", 40, 30, 12), true);
  view.InsertImageEx(1, Broken("broken.psd"), true);
  driver.emplace(view);
  ASSERT_TRUE(driver->PaintUntil(0, 2, [&] { return view.HasImage(0) && view.HasImage(1); }));
  ASSERT_TRUE(Eventually([&] { return view.JobsRunning() == 0; }));
  EXPECT_EQ(view.ImageSourceType(0), swstDefault);
  EXPECT_EQ(view.ImageLoadError(0).Message, "cut short: 12 of 30 rows");
  EXPECT_EQ(view.ImageLoadError(1).Status, iosInvalid);
  EXPECT_EQ(view.ImageSourceType(1), swstFileIcon);
}

}  // namespace
}  // namespace sw
