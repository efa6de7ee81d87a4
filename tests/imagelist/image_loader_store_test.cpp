// A load's image stored in three steps, the pixel copy outside the loader lock: the bookkeeping
// that follows keeps the image only when its entry is still the one the add began for, and a
// Clear never runs under a copy.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "bitmap/sw_bitmap.h"
#include "imagelist/image_mview.h"
#include "imagelist/image_store.h"

namespace sw {
namespace {

using namespace std::chrono_literals;

TSWBitmap MakeImage(int seed) {
  TSWBitmap b(40, 30, sw24RGB);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      b.SetPixels(x, y,
                  TRGB{static_cast<std::uint8_t>(seed + x), static_cast<std::uint8_t>(y * 3),
                       static_cast<std::uint8_t>(seed * 7 + x * y)});
  return b;
}

bool SamePixels(const TSWBitmap& a, const TSWBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
    return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (!(a.Pixels(x, y) == b.Pixels(x, y))) return false;
  return true;
}

struct StoreCase {
  std::string name;
  // What happens to the view between the copy and the bookkeeping.
  std::function<void(TSWCustomMView&)> meanwhile;
  int storedImages;  // images the store holds in the end
  int keptSeed;      // seed of the pixels entry 0 ends with; -1: no entry 0 or no image
};

class StoreAddedImage : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreAddedImage, KeepsTheImageOnlyForTheEntryItWasLoadedFor) {
  const StoreCase& c = GetParam();
  TImageMView view;
  view.InsertImage(0);
  view.InsertImage(1);
  const TSWBitmap loaded = MakeImage(1);
  TSWCustomMView::TSWStoreTicket ticket;
  TSWVirtualImage* added = view.BeginStoreAdd(0, ticket).AddSWBitmapConcurrently(loaded);
  view.EndStoreAdd();
  ASSERT_NE(added, nullptr);
  c.meanwhile(view);
  const int before = view.ImageCount();
  int loadedEvents = 0;
  view.OnImageLoaded = [&](TObject*, int) { ++loadedEvents; };
  view.StoreAddedImage(0, ticket, added, loaded, true, nullptr);
  EXPECT_EQ(view.ImageCount(), before);
  TSWCustomMView::TSWStoreTicket probe;
  EXPECT_EQ(view.BeginStoreAdd(0, probe).ImageCount(), c.storedImages);
  view.EndStoreAdd();
  EXPECT_EQ(loadedEvents, c.keptSeed == 1 ? 1 : 0);
  if (c.keptSeed < 0) {
    EXPECT_FALSE(view.HasImage(0));
    return;
  }
  ASSERT_TRUE(view.HasImage(0));
  TSWBitmap out;
  ASSERT_TRUE(view.CopyToSWBitmap(0, out));
  EXPECT_TRUE(SamePixels(out, MakeImage(c.keptSeed)));
  if (c.keptSeed == 1) {
    EXPECT_EQ(view.ImageOriginalWidth(0), 40);
    EXPECT_EQ(view.ImageOriginalHeight(0), 30);
  }
}

void StoreOther(TSWCustomMView& view, int idx, int seed) {
  TSWBitmap other = MakeImage(seed);
  std::lock_guard lock(view.ThreadCS());
  view.StoreLoadedImage(idx, &other, false, false, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Meanwhile, StoreAddedImage,
    ::testing::Values(
        StoreCase{"Nothing", [](TSWCustomMView&) {}, 1, 1},
        // Entry 1 moves to index 0: the index alone would give it the wrong image.
        StoreCase{"EntryDeleted", [](TSWCustomMView& v) { v.DeleteImage(0); }, 0, -1},
        StoreCase{"EntryStoredAgain", [](TSWCustomMView& v) { StoreOther(v, 0, 2); }, 1, 2},
        StoreCase{"OtherEntryStored", [](TSWCustomMView& v) { StoreOther(v, 1, 3); }, 2, 1},
        StoreCase{"ViewCleared",
                  [](TSWCustomMView& v) {
                    v.Clear();
                    v.InsertImage(0);
                  },
                  0, -1}),
    [](const auto& info) { return info.param.name; });

// A view cleared while a copy is in flight waits for it, so the store it copies into stays.
TEST(StoreAddedImageClear, WaitsForACopyInFlight) {
  TImageMView view;
  view.InsertImage(0);
  TSWCustomMView::TSWStoreTicket ticket;
  TSWVirtualImageList& store = view.BeginStoreAdd(0, ticket);
  std::atomic<bool> cleared{false};
  std::thread clearer([&] {
    view.Clear();
    cleared.store(true);
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(cleared.load());
  const TSWBitmap loaded = MakeImage(5);
  TSWVirtualImage* added = store.AddSWBitmapConcurrently(loaded);
  ASSERT_NE(added, nullptr);
  view.EndStoreAdd();
  clearer.join();
  EXPECT_TRUE(cleared.load());
  view.StoreAddedImage(0, ticket, added, loaded, true, nullptr);  // must not touch the handle
  EXPECT_EQ(view.ImageCount(), 0);
  TSWCustomMView::TSWStoreTicket probe;
  EXPECT_EQ(view.BeginStoreAdd(0, probe).ImageCount(), 0);
  view.EndStoreAdd();
}

}  // namespace
}  // namespace sw
