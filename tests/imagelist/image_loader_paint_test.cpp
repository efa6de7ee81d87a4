// What a paint of the thumbnail view does: synchronous loads, look-ahead, dropping pixels far
// from the visible cells, display copies and OnAllDisplayed.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "bitmap/sw_bitmap.h"
#include "imagelist/image_mview.h"
#include "imagelist/image_store.h"
#include "imagelist/multi_bitmap.h"
#include "imagelist/thumbnail_display.h"
#include "tests/imagelist/image_loader_test_util.h"

namespace sw {
namespace {

using test::Eventually;
using test::LoaderTest;
using test::TGatedCodec;

TEST_F(LoaderTest, WithoutThreadPoolEveryCellLoadsDuringThePaint) {
  view->SetThreadPoolSize(0);
  FillGated(12);
  codec.Close();
  codec.PassThread(std::this_thread::get_id());
  EXPECT_EQ(driver.Paint(0, 12), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(StoredColor(i), TGatedCodec::ColorOf(i)) << i;
  for (const std::thread::id& id : codec.Threads()) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(view->JobsRunning(), 0);
  EXPECT_EQ(view->JobsWaiting(), 0);
}

TEST_F(LoaderTest, TheSelectedEntryLoadsDuringThePaintTheOthersInTheBackground) {
  for (TSWStoreType type : {swtNormal, swtThumb}) {
    SCOPED_TRACE(type);
    view->Clear();
    view->SetStoreType(type);
    FillGated(6);
    view->SetSelectedImage(3);
    codec.Close();
    codec.PassThread(std::this_thread::get_id());
    driver.Paint(0, 6);
    EXPECT_TRUE(view->HasImage(3));
    ASSERT_TRUE(codec.WaitRunning(5));  // the others wait at the gate
    for (int i : {0, 1, 2, 4, 5}) EXPECT_FALSE(view->HasImage(i)) << i;
    codec.Open();
    ASSERT_TRUE(driver.PaintUntil(0, 6, [&] { return AllDrawable(0, 6); }));
  }
}

TEST_F(LoaderTest, OnAllDisplayedIsRaisedOnceWhenEveryCellIsDrawnAndNothingLoads) {
  std::vector<bool> cellsComplete;
  view->OnAllDisplayed = [&](TObject* sender) {
    EXPECT_EQ(sender, view.get());
    EXPECT_EQ(view->JobsRunning(), 0);
    EXPECT_EQ(view->JobsWaiting(), 0);
    cellsComplete.push_back(AllDrawable(0, view->ImageCount()));
  };
  FillGated(12);
  dir.Write("text.psd", std::vector<std::uint8_t>(64, 'x'));  // fails: shows an icon
  view->InsertImageEx(12, dir.File("text.psd"), true);
  // Only the loader's own repaint requests paint again: the last one follows the clean-up of
  // the last finished load.
  ASSERT_TRUE(driver.PaintUntil(0, 13, [&] { return !cellsComplete.empty(); }));
  EXPECT_EQ(view->ImageSourceType(12), swstFileIcon);
  for (int repeat = 0; repeat < 3; ++repeat) driver.Paint(0, 13);
  EXPECT_EQ(cellsComplete, std::vector<bool>{true});

  // An insertion resets the record: once the new cell is loaded the event comes again.
  FillGated(1);
  ASSERT_TRUE(driver.PaintUntil(0, 14, [&] { return cellsComplete.size() == 2; }));
  EXPECT_EQ(cellsComplete, (std::vector<bool>{true, true}));

  // Synchronous loading raises it in the paint that loads.
  view->Clear();
  view->SetThreadPoolSize(0);
  FillGated(3);
  driver.Paint(0, 3);
  EXPECT_EQ(cellsComplete.size(), 3u);
  driver.Paint(0, 3);
  EXPECT_EQ(cellsComplete.size(), 3u);
}

TEST_F(LoaderTest, OnAllDisplayedWaitsForLookAheadLoadsAndStillComesWhenTheyEnd) {
  view->SetLookAhead(2);
  FillGated(6);
  int displayed = 0;
  view->OnAllDisplayed = [&](TObject*) { ++displayed; };
  codec.Close();
  for (int i : {0, 1, 2}) codec.ReleaseNumber(i);
  // Cells 0 .. 2 are shown; look-ahead covers 2 and 3 (from the cell before the last one).
  ASSERT_TRUE(driver.PaintUntil(0, 3, [&] { return AllDrawable(0, 3); }));
  ASSERT_TRUE(codec.WaitStartedIn(3, 3, 1));
  EXPECT_EQ(codec.Running(), 1);  // entry 3 waits at the gate
  driver.Paint(0, 3);
  EXPECT_EQ(displayed, 0);
  codec.ReleaseNumber(3);
  // Cell 3 is not shown, so only the loader's request to repaint everything paints again.
  ASSERT_TRUE(driver.PaintUntil(0, 3, [&] { return displayed == 1; }));
  EXPECT_TRUE(view->HasImage(3));
  EXPECT_FALSE(view->HasImage(4));
}

// Which entries keep their pixels after a paint of count cells from first: those within
// d = max(LookAhead, MaintainInvisibleImages) of the visible range, counted from the cell
// before the last visible one; with one visible cell nothing after it goes. Entries that are
// not loaded on demand always keep theirs.
TEST_F(LoaderTest, PixelsFarFromTheVisibleCellsAreDropped) {
  struct Case {
    int first, count, keep, lookAhead;
  };
  const Case cases[] = {
      {0, 12, 15, 0}, {20, 12, 15, 0}, {20, 12, 3, 8}, {35, 1, 5, 0},
      {5, 1, 15, 0},  {0, 40, 0, 0},   {10, 5, -1, 0}, {30, 10, 0, 0},
  };
  constexpr int kTotal = 40;
  constexpr int kPinned = 39;  // inserted with an immediate load, not on demand
  view->SetThreadPoolSize(0);
  codec.PassThread(std::this_thread::get_id());
  FillGated(kTotal - 1);
  view->InsertImageEx(kPinned, TGatedCodec::Write(dir, kPinned), false);
  // Every entry loaded, and drawn once so that it has a display copy (a load drops it).
  const auto loadAll = [&] {
    for (int i = 0; i < kTotal; ++i) view->EnsureImageLoaded(i);
    view->SetMaintainInvisibleImages(-1);
    driver.Paint(0, kTotal);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.first << " count " << c.count << " keep "
                                    << c.keep << " look-ahead " << c.lookAhead);
    loadAll();
    view->SetMaintainInvisibleImages(c.keep);
    view->SetLookAhead(c.lookAhead);
    driver.Paint(c.first, c.count);
    const int d = std::max(c.keep, c.lookAhead);
    const int last = c.first + c.count - 1;
    for (int i = 0; i < kTotal; ++i) {
      const bool keeps =
          i == kPinned || c.keep < 0 || (i >= c.first - d && (c.count == 1 || i <= last + d));
      EXPECT_EQ(view->HasImage(i), keeps) << i;
      EXPECT_TRUE(view->HasDisplayCopy(i)) << i;
    }
  }
  // The case of the default settings, spelled out.
  loadAll();
  view->SetMaintainInvisibleImages(15);
  view->SetLookAhead(0);
  driver.Paint(0, 12);
  EXPECT_TRUE(view->HasImage(26));
  EXPECT_FALSE(view->HasImage(27));
}

TEST_F(LoaderTest, LookAheadQueuesTheEntriesAfterTheVisibleOnes) {
  view->SetLookAhead(4);
  FillGated(30);
  // Cells 0 .. 11 are shown; look-ahead starts after the cell before the last one, so it covers
  // 11 .. 14.
  ASSERT_TRUE(driver.PaintUntil(0, 12, [&] { return AllDrawable(0, 15); }));
  ASSERT_TRUE(Eventually([&] { return view->JobsRunning() == 0; }));
  const std::vector<int> started = codec.Started();
  EXPECT_EQ(std::set<int>(started.begin(), started.end()),
            (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_FALSE(view->HasImage(15));
}

TEST_F(LoaderTest, AnEntryThatLostItsPixelsDrawsFromItsDisplayCopyUntilAskedForItsImage) {
  view->SetThreadPoolSize(0);
  codec.PassThread(std::this_thread::get_id());
  FillGated(60, 40, 20);
  driver.Paint(0, 12);
  const TSWImageInfo* first = view->GetImageInfo(0);
  ASSERT_NE(first->cacheImage, nullptr);
  // The display copy fits the 100 x 100 image area (small images are stretched by default).
  EXPECT_EQ(view->CacheList().GetImageWidth(first->cacheImage), 100);
  EXPECT_EQ(view->CacheList().GetImageHeight(first->cacheImage), 50);

  driver.Paint(48, 12);
  EXPECT_FALSE(view->HasImage(0));
  const std::size_t reads = codec.Started().size();
  EXPECT_EQ(driver.Paint(0, 12), 12);  // drawn from the display copies, without reading
  EXPECT_EQ(codec.Started().size(), reads);
  {
    const TSWCellImage cell(*view, 0, view->ThumbnailImageSize());
    ASSERT_NE(cell.Bitmap(), nullptr);
    EXPECT_EQ(cell.Bitmap()->Pixels(99, 49), TGatedCodec::ColorOf(0));
  }
  TSWBitmap* image = view->GetTSWBitmap(0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width(), 40);
  view->ReleaseBitmap(0, false);
  EXPECT_EQ(codec.Started().size(), reads + 1);
}

TEST_F(LoaderTest, DisplayCopiesFollowTheCachingAndStoreSettings) {
  struct Case {
    TSWStoreType store;
    bool caching;
    bool keepsCopy, keepsPixels;
  };
  const Case cases[] = {
      {swtNormal, true, true, true},
      {swtNormal, false, false, true},
      {swtFastThumb, true, true, false},  // only the display-size copy stays
      {swtFastThumb, false, false, true},
  };
  view->SetThreadPoolSize(0);
  codec.PassThread(std::this_thread::get_id());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "store " << c.store << " caching " << c.caching);
    view->Clear();
    view->SetStoreType(c.store);
    view->SetEnableImageCaching(c.caching);
    FillGated(2, 300, 150);
    EXPECT_EQ(driver.Paint(0, 2), 2);
    EXPECT_EQ(view->HasDisplayCopy(0), c.keepsCopy);
    EXPECT_EQ(view->HasImage(0), c.keepsPixels);
  }
}

TEST_F(LoaderTest, ReloadUpdateAndClearImageCacheDropWhatTheySay) {
  view->SetThreadPoolSize(0);
  codec.PassThread(std::this_thread::get_id());
  FillGated(3);
  driver.Paint(0, 3);
  ASSERT_TRUE(AllDrawable(0, 3));
  const std::size_t before = driver.Invalidations();
  view->ReloadImage(0);
  view->UpdateImage(1);
  view->ClearImageCache(2);
  EXPECT_FALSE(view->HasImage(0));
  EXPECT_FALSE(view->HasDisplayCopy(0));
  EXPECT_TRUE(view->HasImage(1));
  EXPECT_FALSE(view->HasDisplayCopy(1));
  EXPECT_TRUE(view->HasImage(2));
  EXPECT_FALSE(view->HasDisplayCopy(2));
  const std::vector<int> requests = driver.Requests();  // reload and update repaint their cells
  EXPECT_EQ(std::vector<int>(requests.begin() + before, requests.end()), (std::vector<int>{0, 1}));
  const std::size_t reads = codec.Started().size();
  driver.Paint(0, 3);
  EXPECT_EQ(codec.Started().size(), reads + 1);  // only entry 0 is read again
  EXPECT_TRUE(view->HasDisplayCopy(1));
  EXPECT_TRUE(view->HasDisplayCopy(2));
}

}  // namespace
}  // namespace sw
