// A picture cut short is drawn in its cell with the rows that were read, whichever reader
// prepares the cell.

#include <gtest/gtest.h>

#include "imagelist/image_mio.h"
#include "imagelist/image_mview.h"
#include "sheet/image_mio_sheet.h"
#include "tests/imagelist/cut_short_codec.h"

namespace sw {
namespace {

using test::CutShortTest;
using test::kRed;
using test::kWhite;

TEST_F(CutShortTest, TheSheetCellShowsTheRowsPresent) {
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    TImageMView view;
    view.SetStoreType(swtNormal);
    view.InsertImageEx(0, Cut("cut.psd", 200, 200, 50), true);
    view.MIO().SetComposer(&ContactSheetComposer());
    view.MIO().SetJobs(jobs);
    TSWBitmap page;
    // One cell of the picture's size: no scaling, no shadow, no text.
    view.MIO().PrintImagesToBitmap(&page, 200, 200, 1, 1, 0, 0, false, 0, 0, false, false, false,
                                   clWhite, clBlack, "", 5, clBlack, 0, false);
    ASSERT_EQ(page.Width(), 200);
    EXPECT_TRUE(page.Pixels(100, 20) == kRed);
    EXPECT_TRUE(page.Pixels(100, 180) == kWhite);
    EXPECT_EQ(view.ImageLoadError(0).Message, "cut short: 50 of 200 rows");
  }
}

}  // namespace
}  // namespace sw
