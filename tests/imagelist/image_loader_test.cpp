// The background loader's queue and threads: the pool limit, dropping requests that scrolled
// away, large files served last, stopping a load that another thread takes over, entries that
// move while they load, reloading an entry that is loading, clearing and destroying the view
// while loads run.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imagelist/image_mview.h"
#include "tests/imagelist/image_loader_test_util.h"

namespace sw {
namespace {

using test::Eventually;
using test::LoaderTest;
using test::TGatedCodec;

std::set<int> InRange(const std::vector<int>& numbers, int first, int last) {
  std::set<int> out;
  for (int n : numbers) {
    if (n >= first && n <= last) out.insert(n);
  }
  return out;
}

TEST_F(LoaderTest, StartsAtMostThreadPoolSizeLoadsAndDropsRequestsThatScrolledAway) {
  FillGated(200);
  codec.Close();
  driver.Paint(0, 12);
  ASSERT_TRUE(codec.WaitRunning(10));
  EXPECT_EQ(view->JobsRunning(), 10);
  EXPECT_EQ(view->JobsWaiting(), 2);
  EXPECT_EQ(InRange(codec.Started(), 0, 11).size(), 10u);
  EXPECT_TRUE(Loaded().empty());

  // Scrolled to the end: the two requests that had not started go, the ten running loads are
  // told to stop and the last cells take their places.
  driver.Paint(188, 12);
  ASSERT_TRUE(codec.WaitStartedIn(188, 199, 10));
  EXPECT_EQ(view->JobsWaiting(), 2);
  codec.Open();
  ASSERT_TRUE(driver.PaintUntil(188, 12, [&] { return AllDrawable(188, 12); }));
  ASSERT_TRUE(Eventually([&] { return view->JobsRunning() == 0; }));

  EXPECT_EQ(InRange(codec.Started(), 0, 11).size(), 10u);  // the unstarted two were never read
  EXPECT_LE(codec.MaxRunning(), 10);
  for (int i = 0; i < 12; ++i) EXPECT_FALSE(view->HasImage(i)) << i;
  for (int i = 188; i < 200; ++i) {
    EXPECT_EQ(StoredColor(i), TGatedCodec::ColorOf(i)) << i;
  }
  for (const auto& [idx, thread] : Loaded()) {
    EXPECT_GE(idx, 188);
    EXPECT_NE(thread, std::this_thread::get_id());  // raised on the reader's thread
  }
}

TEST_F(LoaderTest, LargeFilesAreServedAfterTheOthers) {
  // Large files under a reduced store type with swliThumbnail may use an embedded thumbnail.
  view->SetThreadPoolSize(1);
  view->SetStoreType(swtThumb);
  view->SetDeprioritizeLargeImages(1000);
  view->SetDeprioritizeLargeImageMethod(swliThumbnail);
  FillGated(5);
  view->SetImageFileSize(1, 5000);
  view->SetImageFileSize(3, 5000);
  std::mutex m;
  std::map<int, bool> thumbnailAllowed;
  view->OnCreateParams = [&](TObject*, int idx, TIOParams& params) {
    std::lock_guard lock(m);
    thumbnailAllowed[idx] = params.GetThumbnail;
  };
  codec.Close();
  driver.Paint(0, 5);
  for (std::size_t started = 1; started <= 5; ++started) {
    ASSERT_TRUE(codec.WaitStarted(started));
    codec.Release(1);
  }
  const std::vector<int> order = codec.Started();
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(std::set<int>(order.begin(), order.begin() + 3), (std::set<int>{0, 2, 4}));
  EXPECT_EQ(std::set<int>(order.begin() + 3, order.end()), (std::set<int>{1, 3}));
  EXPECT_LE(codec.MaxRunning(), 1);
  std::lock_guard lock(m);
  EXPECT_EQ(thumbnailAllowed,
            (std::map<int, bool>{{0, false}, {1, true}, {2, false}, {3, true}, {4, false}}));
}

TEST_F(LoaderTest, GetTSWBitmapOnAnotherThreadStopsTheBackgroundLoadAndLoadsItself) {
  FillGated(1);
  codec.Close();
  driver.Paint(0, 1);
  ASSERT_TRUE(codec.WaitRunning(1));

  std::thread::id worker;
  std::optional<TRGB> seen;
  std::thread composer([&] {
    worker = std::this_thread::get_id();
    codec.PassThread(worker);
    if (TSWBitmap* copy = view->GetTSWBitmap(0, true)) {
      seen = copy->Pixels(copy->Width() - 1, copy->Height() - 1);
      view->ReleaseBitmap(0, false);
    }
  });
  composer.join();
  ASSERT_TRUE(Eventually([&] { return view->JobsRunning() == 0; }));

  EXPECT_EQ(seen, TGatedCodec::ColorOf(0));
  EXPECT_EQ(codec.Aborted(), std::vector<int>{0});  // the background read was told to stop
  EXPECT_EQ(codec.Started(), (std::vector<int>{0, 0}));
  const auto events = Loaded();
  ASSERT_EQ(events.size(), 1u);  // the stopped load stored nothing
  EXPECT_EQ(events[0].second, worker);
  EXPECT_EQ(StoredColor(0), TGatedCodec::ColorOf(0));
}

TEST_F(LoaderTest, ALoadFinishingAfterItsEntryMovedStoresIntoThatEntry) {
  FillGated(3);
  codec.Close();
  driver.Paint(0, 3);
  ASSERT_TRUE(codec.WaitRunning(3));
  view->DeleteImage(0);  // entries 1 and 2 move to 0 and 1 while they load
  codec.Open();
  ASSERT_TRUE(codec.WaitRunning(0));
  ASSERT_TRUE(Eventually([&] { return view->JobsRunning() == 0; }));
  EXPECT_EQ(StoredColor(0), TGatedCodec::ColorOf(1));
  EXPECT_EQ(StoredColor(1), TGatedCodec::ColorOf(2));
}

TEST_F(LoaderTest, DeletingAnEntryStopsItsOwnLoadAfterEntriesMoved) {
  FillGated(3);
  codec.Close();
  driver.Paint(0, 3);
  ASSERT_TRUE(codec.WaitRunning(3));
  view->InsertImageEx(0, TGatedCodec::Write(dir, 9), true);  // the loading entries move to 1..3
  view->DeleteImage(1);                                      // the entry of file 0
  ASSERT_TRUE(codec.WaitAbortSeen(1));
  codec.Open();
  ASSERT_TRUE(codec.WaitRunning(0));
  ASSERT_TRUE(Eventually([&] { return view->JobsRunning() == 0; }));
  EXPECT_EQ(codec.Aborted(), std::vector<int>{0});
  EXPECT_EQ(StoredColor(1), TGatedCodec::ColorOf(1));
  EXPECT_EQ(StoredColor(2), TGatedCodec::ColorOf(2));
}

// The file changes while its entry loads and the entry is reloaded: the load that read the old
// content (and finishes although told to stop) keeps nothing, and the entry is read again.
TEST_F(LoaderTest, AReloadDuringALoadKeepsOnlyTheFreshRead) {
  FillGated(1);
  codec.SetIgnoreAbort(true);
  codec.Close();
  driver.Paint(0, 1);
  ASSERT_TRUE(codec.WaitRunning(1));
  std::filesystem::copy_file(TGatedCodec::Write(dir, 7), dir.File("g0.psd"),
                             std::filesystem::copy_options::overwrite_existing);
  view->ReloadImage(0);
  codec.Open();
  ASSERT_TRUE(driver.PaintUntil(
      0, 1, [&] { return codec.Running() == 0 && view->JobsRunning() == 0 && view->HasImage(0); }));
  EXPECT_EQ(codec.Started(), (std::vector<int>{0, 7}));
  EXPECT_EQ(StoredColor(0), TGatedCodec::ColorOf(7));
  const auto events = Loaded();
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(LoaderTest, ClearWhileLoadsRunStopsThemAndTheViewWorksAfterwards) {
  FillGated(12);
  codec.Close();
  driver.Paint(0, 12);
  ASSERT_TRUE(codec.WaitRunning(10));
  view->Clear();
  EXPECT_EQ(codec.Running(), 0);  // each saw its abort flag during the wait
  EXPECT_EQ(view->JobsRunning(), 0);
  EXPECT_EQ(view->JobsWaiting(), 0);
  EXPECT_EQ(view->ImageCount(), 0);
  EXPECT_TRUE(Loaded().empty());

  codec.Open();
  FillGated(3);
  ASSERT_TRUE(driver.PaintUntil(0, 3, [&] { return AllDrawable(0, 3); }));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(StoredColor(i), TGatedCodec::ColorOf(i));
}

TEST_F(LoaderTest, ALoadStillRunningAfterClearStoresNothing) {
  FillGated(4);
  codec.SetIgnoreAbort(true);
  codec.Close();
  driver.Paint(0, 4);
  ASSERT_TRUE(codec.WaitRunning(4));
  view->Clear();  // gives up after its wait of a second
  EXPECT_EQ(codec.Running(), 4);
  EXPECT_EQ(view->ImageCount(), 0);

  FillGated(2);  // new entries at the indexes the old loads were for
  codec.Open();
  ASSERT_TRUE(codec.WaitRunning(0));
  ASSERT_TRUE(Eventually([&] { return view->JobsRunning() == 0; }));
  EXPECT_FALSE(view->HasImage(0));
  EXPECT_FALSE(view->HasImage(1));
  EXPECT_TRUE(Loaded().empty());
}

TEST_F(LoaderTest, AWorkingCopyOnAnotherThreadOutlivesClearWhileLoadsRun) {
  view->SetThreadPoolSize(0);
  FillGated(1, 64, 48);
  codec.PassThread(std::this_thread::get_id());
  driver.Paint(0, 1);  // loads entry 0 here
  ASSERT_TRUE(view->HasImage(0));
  view->SetThreadPoolSize(10);
  FillGated(8);
  codec.Close();
  driver.Paint(0, 9);
  ASSERT_TRUE(codec.WaitRunning(8));

  std::mutex m;
  std::condition_variable cv;
  bool got = false, cleared = false;
  bool intact = false;
  std::thread composer([&] {
    TSWBitmap* copy = view->GetTSWBitmap(0, true);
    {
      std::lock_guard lock(m);
      got = true;
    }
    cv.notify_all();
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return cleared; });
    lock.unlock();
    if (copy != nullptr) {
      intact = copy->Width() == 64 && copy->Height() == 48;
      for (int y = 0; intact && y < 48; ++y) {
        for (int x = 0; intact && x < 64; ++x)
          intact = copy->Pixels(x, y) == TGatedCodec::ColorOf(0);
      }
      view->ReleaseBitmap(0, false);
    }
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return got; });
  }
  view->Clear();
  {
    std::lock_guard lock(m);
    cleared = true;
  }
  cv.notify_all();
  composer.join();
  EXPECT_TRUE(intact);
  EXPECT_EQ(view->SWMBitmap().ImageList().WorkingCopyCount(), 0);
}

TEST_F(LoaderTest, DestroyingTheViewWhileLoadsRunStopsAndWaitsForThem) {
  FillGated(12);
  codec.Close();
  driver.Paint(0, 12);
  ASSERT_TRUE(codec.WaitRunning(10));
  view.reset();
  EXPECT_EQ(codec.Running(), 0);
  EXPECT_EQ(codec.Aborted().size(), 10u);
  EXPECT_TRUE(Loaded().empty());
}

TEST_F(LoaderTest, DestroyingTheViewWaitsForLoadsThatIgnoreTheirStop) {
  FillGated(6);
  codec.SetIgnoreAbort(true);
  codec.Close();
  driver.Paint(0, 6);
  ASSERT_TRUE(codec.WaitRunning(6));
  // The reads end only when the gate opens, which happens once the destructor asked them all to
  // stop: the destructor must wait for them instead of freeing what they use.
  std::thread opener([&] {
    codec.WaitAbortSeen(6);
    codec.Open();
  });
  view.reset();
  opener.join();
  EXPECT_EQ(codec.Running(), 0);
  EXPECT_TRUE(Loaded().empty());
}

}  // namespace
}  // namespace sw
