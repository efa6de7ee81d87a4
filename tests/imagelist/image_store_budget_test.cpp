// The image store's disk budget and its fall-back to memory: the disk its files really take is
// measured from the files themselves, and every picture must come back as it went in.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_globals.h"
#include "bitmap/temp_file.h"
#include "imagelist/image_mview.h"
#include "imagelist/image_store.h"
#include "imagelist/multi_bitmap.h"
#include "tests/imagelist/image_loader_test_util.h"
#include "tests/imagelist/list_test_util.h"
#include "tests/support/temp_dir.h"

namespace sw {
namespace {

using test::ScopedTempPath;

// The disk taken by the open files of this process named folder/prefix... (already unlinked),
// less a block a file that the file system may take for its own bookkeeping (the extent tree of
// a file with holes).
std::int64_t AllocatedBytesIn(const std::string& folder, const std::string& prefix) {
  std::int64_t total = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (ec || target.rfind(folder + "/" + prefix, 0) != 0) continue;
    struct stat st {};
    if (::stat(fd.path().c_str(), &st) == 0)
      total += std::max<std::int64_t>(std::int64_t{st.st_blocks} * 512 - st.st_blksize, 0);
  }
  return total;
}

// A picture of its own for each seed, so that a misplaced or stale byte shows.
TSWBitmap Picture(int w, int h, int seed) {
  TSWBitmap b;
  b.Allocate(w, h, sw24RGB);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<std::uint8_t*>(b.ScanLine(y));
    for (int x = 0; x < 3 * w; ++x) row[x] = static_cast<std::uint8_t>(x * 7 + y * 3 + seed * 31);
  }
  return b;
}

bool SameBytes(TSWBitmap& a, TSWBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
    return false;
  for (int y = 0; y < a.Height(); ++y) {
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y),
                    std::size_t{3} * static_cast<std::size_t>(a.Width())) != 0)
      return false;
  }
  return true;
}

bool Holds(TSWVirtualImageList& store, TSWVirtualImage* image, int w, int h, int seed) {
  TSWBitmap out;
  TSWBitmap expected = Picture(w, h, seed);
  return store.CopyToSWBitmap(image, out) && SameBytes(out, expected);
}

class ScopedStoreBudget {
 public:
  explicit ScopedStoreBudget(std::int64_t bytes) : fSaved(SWGlobalSettings().StoreDiskBudget()) {
    SWGlobalSettings().SetStoreDiskBudget(bytes);
  }
  ~ScopedStoreBudget() { SWGlobalSettings().SetStoreDiskBudget(fSaved); }

 private:
  std::int64_t fSaved;
};

constexpr std::int64_t kBudget = std::int64_t{8} << 20;
constexpr int kSide = 512;  // 768 KiB a picture

TEST(ImageStoreBudgetTest, DropsOnlyReloadablePixelsLeastRecentlyUsedFirst) {
  ScopedTempPath temp;
  const ScopedStoreBudget budget(kBudget);
  TSWVirtualImageList store("BUDGET", true);
  ASSERT_TRUE(store.BufferOnDisk());
  EXPECT_EQ(store.DiskBudget(), kBudget);

  std::vector<TSWVirtualImage*> pinned;  // pixels that exist nowhere else
  for (int i = 0; i < 3; ++i) pinned.push_back(store.AddSWBitmapNoMap(Picture(kSide, kSide, i)));
  std::vector<TSWVirtualImage*> loaded;
  for (int i = 0; i < 40; ++i) {
    TSWVirtualImage* image = store.AddSWBitmapConcurrently(Picture(kSide, kSide, 100 + i));
    ASSERT_NE(image, nullptr);
    store.SetImageReloadable(image, true);
    loaded.push_back(image);
    if (i >= 5) {
      ASSERT_TRUE(Holds(store, loaded[5], kSide, kSide, 105));  // kept in use
    }
    EXPECT_LE(store.StoredBytes(), kBudget);
    EXPECT_LE(AllocatedBytesIn(temp.Path(), "BUDGET-"), kBudget) << "after picture " << i;
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(store.PixelsDropped(pinned[i]));
    EXPECT_TRUE(Holds(store, pinned[i], kSide, kSide, i));
  }
  EXPECT_FALSE(store.PixelsDropped(loaded[5]));
  EXPECT_TRUE(Holds(store, loaded[5], kSide, kSide, 105));
  EXPECT_TRUE(Holds(store, loaded.back(), kSide, kSide, 139));
  for (int i : {0, 1, 4, 6, 20}) {
    EXPECT_TRUE(store.PixelsDropped(loaded[i])) << i;
    EXPECT_EQ(store.GetBitmap(loaded[i]), nullptr);
    EXPECT_EQ(store.GetImageWidth(loaded[i]), kSide);  // the record keeps its shape
  }
  // Pixels written into a dropped image make it whole again, and no longer droppable.
  ASSERT_TRUE(store.CopyFromSWBitmap(loaded[0], Picture(kSide, kSide, 7)));
  EXPECT_FALSE(store.PixelsDropped(loaded[0]));
  for (int i = 0; i < 20; ++i) store.AddSWBitmapNoMap(Picture(kSide, kSide, 200 + i));
  EXPECT_TRUE(Holds(store, loaded[0], kSide, kSide, 7));
}

TEST(ImageStoreBudgetTest, NoBudgetKeepsEveryPicture) {
  ScopedTempPath temp;
  const ScopedStoreBudget budget(0);
  TSWVirtualImageList store("BUDGET", true);
  EXPECT_EQ(store.DiskBudget(), 0);
  std::vector<TSWVirtualImage*> images;
  for (int i = 0; i < 16; ++i) {
    images.push_back(store.AddSWBitmapNoMap(Picture(kSide, kSide, i)));
    store.SetImageReloadable(images.back(), true);
  }
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(Holds(store, images[i], kSide, kSide, i)) << i;
}

TEST(ImageStoreBudgetTest, DefaultBudgetIsAQuarterOfTheFreeSpaceAtMost) {
  ScopedTempPath temp;
  const ScopedStoreBudget budget(-1);
  TSWVirtualImageList store("BUDGET", true);
  struct statvfs fs {};
  ASSERT_EQ(::statvfs(temp.Path().c_str(), &fs), 0);
  const long double quarter = static_cast<long double>(fs.f_bavail) * fs.f_frsize / 4;
  EXPECT_GT(store.DiskBudget(), 0);
  EXPECT_LE(store.DiskBudget(), std::int64_t{16} << 30);
  // The free space moves with whatever else runs; a tenth either way is plenty.
  EXPECT_NEAR(static_cast<double>(store.DiskBudget()),
              static_cast<double>(std::min<long double>(quarter, std::int64_t{16} << 30)),
              static_cast<double>(quarter) / 10);
}

// In a child process, since the file-size limit (EFBIG in place of a full disk) holds for the
// whole process.
TEST(ImageStoreBudgetTest, GoesOnInMemoryWhenItsFileCannotGrow) {
  ScopedTempPath temp;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{256 << 10, 256 << 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int failures = 0;
    TSWVirtualImageList store("FULL", true);
    std::vector<TSWVirtualImage*> images;
    for (int i = 0; i < 30; ++i) {
      images.push_back(i % 2 == 0 ? store.AddSWBitmapNoMap(Picture(300, 200, i))
                                  : store.AddSWBitmapConcurrently(Picture(300, 200, i)));
      if (images.back() == nullptr) ++failures;
    }
    store.Delete(images[3]);  // space freed in the file is used again
    images[3] = store.AddSWBitmapNoMap(Picture(300, 200, 3));
    for (int i = 0; i < 30; ++i)
      if (images[i] == nullptr || !Holds(store, images[i], 300, 200, i)) ++failures;
    if (!store.BufferOnDisk()) ++failures;
    ::_exit(std::min(failures, 100));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "pictures lost or changed";
}

// Freed space gives its disk back; when the disk is full by the time it is wanted again, the
// pictures go to memory instead of failing to be written into it.
TEST(ImageStoreBudgetTest, FreedSpaceIsTakenAgainOnlyWhereTheDiskHasRoom) {
  test::TTempDir dir;
  const std::string folder = dir.File("small");
  std::filesystem::create_directory(folder);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8m") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  struct Unmount {
    std::string path, saved = SWGlobalSettings().TempPath();
    ~Unmount() {
      SWGlobalSettings().SetTempPath(saved);
      ::umount(path.c_str());
    }
  } unmount{folder};
  SWGlobalSettings().SetTempPath(folder);
  const ScopedStoreBudget budget(0);
  {
    TSWVirtualImageList store("FULL", true);
    ASSERT_TRUE(store.BufferOnDisk());
    std::vector<TSWVirtualImage*> images;
    for (int i = 0; i < 8; ++i) images.push_back(store.AddSWBitmapNoMap(Picture(600, 400, i)));
    for (TSWVirtualImage* image : images) ASSERT_NE(image, nullptr);
    for (int i : {1, 3, 5}) store.Delete(images[i]);
    const auto fillTheDisk = [&](const std::string& name) {
      std::ofstream filler(folder + "/" + name, std::ios::binary);
      const std::vector<char> block(4096, 'x');
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      }
    };
    fillTheDisk("filler");
    for (int i : {1, 3, 5}) {
      images[i] = store.AddSWBitmapNoMap(Picture(600, 400, 50 + i));
      ASSERT_NE(images[i], nullptr) << i;
    }
    for (int i = 0; i < 8; ++i) {
      const bool replaced = i == 1 || i == 3 || i == 5;
      EXPECT_TRUE(Holds(store, images[i], 600, 400, replaced ? 50 + i : i)) << i;
    }
    // Deleting every image resets the buffer, whose file gave its disk back meanwhile.
    for (TSWVirtualImage* image : images) store.Delete(image);
    fillTheDisk("filler2");
    TSWVirtualImage* small = store.AddSWBitmapNoMap(Picture(100, 100, 9));
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(Holds(store, small, 100, 100, 9));
  }
}

// Scrolling through a folder: the list asks for each picture in turn, as painting and the
// composer do, and the store drops the oldest to stay within the budget.
class ListBudgetTest : public test::ListTest {};

TEST_F(ListBudgetTest, ScrollingKeepsTheStoreWithinItsBudgetAndReloadsDroppedPictures) {
  ScopedTempPath temp;
  constexpr std::int64_t listBudget = std::int64_t{2} << 20;
  const ScopedStoreBudget budget(listBudget);
  TSWCustomMView view;
  std::vector<std::string> files;
  const auto colour = [](int i) {
    return TRGB{static_cast<std::uint8_t>(i * 5), static_cast<std::uint8_t>(255 - i * 3),
                static_cast<std::uint8_t>(i * 11)};
  };
  for (int i = 0; i < 50; ++i) {
    const std::string file = Image("p" + std::to_string(i) + ".png", 400, 300, colour(i));
    view.InsertImageEx(view.ImageCount(), file, true);
  }
  TSWVirtualImageList& store = view.SWMBitmap().ImageList();
  ASSERT_TRUE(store.BufferOnDisk());
  const auto look = [&](int i) {
    TSWBitmap* b = view.GetTSWBitmap(i, true);
    ASSERT_NE(b, nullptr) << i;
    EXPECT_TRUE(test::AllPixels(*b, colour(i))) << i;
    view.ReleaseBitmap(i, false);
    // The pictures' store; the display copies have a store of their own.
    EXPECT_LE(AllocatedBytesIn(temp.Path(), "ILIST-"), listBudget) << "after picture " << i;
  };
  for (int i = 0; i < 50; ++i) look(i);
  EXPECT_FALSE(view.HasImage(0));  // dropped: to the list it is not loaded
  EXPECT_TRUE(view.HasImage(49));
  const int reads = behaviour.reads.load();
  for (int i = 49; i >= 0; --i) look(i);
  EXPECT_GT(behaviour.reads.load(), reads);
  TSWBitmap copy;
  ASSERT_TRUE(view.CopyToSWBitmap(40, copy));  // dropped again by the way back
  EXPECT_TRUE(test::AllPixels(copy, colour(40)));
}

// The background loader's threads add pictures, and so make the store drop others, while painting
// and a composer on another thread take copies: none of them may find a picture gone.
class LoaderBudgetTest : public test::LoaderTest {};

TEST_F(LoaderBudgetTest, LoadsOnOtherThreadsNeverLeaveACopyWithoutItsPicture) {
  TSWVirtualImageList& store = view->SWMBitmap().ImageList();
  ASSERT_TRUE(store.BufferOnDisk());
  constexpr std::int64_t budget = 1 << 20;  // eleven pictures, more than the window shows
  store.SetDiskBudget(budget);
  constexpr int count = 60;
  FillGated(count, 200, 150);

  std::atomic<bool> done{false};
  std::atomic<int> wrong{0}, missing{0};
  std::thread composer([&] {
    for (int round = 0; !done.load(); ++round) {
      const int idx = (round * 7) % count;
      TSWBitmap* copy = view->GetTSWBitmap(idx, true);
      if (copy == nullptr) {
        ++missing;
        continue;
      }
      if (!test::AllPixels(*copy, test::TGatedCodec::ColorOf(idx))) ++wrong;
      view->ReleaseBitmap(idx, false);
    }
  });
  for (int first = 0; first + 6 <= count; first += 3) {
    EXPECT_TRUE(driver.PaintUntil(first, 6, [&] { return AllDrawable(first, 6); })) << first;
  }
  done.store(true);
  composer.join();
  ASSERT_TRUE(test::Eventually([&] { return view->JobsRunning() == 0; }));
  EXPECT_GT(codec.Started().size(), std::size_t{count});  // dropped pictures were read again
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(AllocatedBytesIn(TTempFile::Folder(), "ILIST-"), budget);
  for (int idx : {0, count / 2, count - 1}) {
    TSWBitmap copy;
    ASSERT_TRUE(view->CopyToSWBitmap(idx, copy, true)) << idx;
    EXPECT_TRUE(test::AllPixels(copy, test::TGatedCodec::ColorOf(idx))) << idx;
  }
}

// A cell must not be left waiting when the store gives its pixels up for the budget while
// nothing is loading it: between a paint's request and the drawing of the cell, or after another
// thread's load replaced the display copy the cell was drawn from. Either asks for the cell's
// repaint, and that paint loads the pixels again.
TEST_F(LoaderBudgetTest, PixelsGivenUpUnderACellAskForItsRepaint) {
  TSWVirtualImageList& store = view->SWMBitmap().ImageList();
  ASSERT_TRUE(store.BufferOnDisk());
  FillGated(2, 200, 150);
  const auto asked = [&](std::size_t from, int idx) {
    const std::vector<int> r = driver.Requests();
    return std::find(r.begin() + static_cast<std::ptrdiff_t>(from), r.end(), idx) != r.end();
  };
  const auto dropAll = [&] {
    store.SetDiskBudget(1);
    store.SetDiskBudget(0);
  };

  for (int idx : {0, 1}) {  // pixels out of the loads of another thread, no display copy yet
    TSWBitmap* copy = view->GetTSWBitmap(idx, true);
    ASSERT_NE(copy, nullptr);
    view->ReleaseBitmap(idx, false);
  }
  ASSERT_FALSE(view->HasDisplayCopy(0));
  dropAll();
  ASSERT_FALSE(view->HasImage(0));
  std::size_t before = driver.Invalidations();
  {
    const TSWCellImage cell(*view, 0, view->ThumbnailImageSize());
    EXPECT_EQ(cell.Bitmap(), nullptr);
  }
  EXPECT_TRUE(asked(before, 0));
  ASSERT_TRUE(
      driver.PaintUntil(0, 2, [&] { return view->HasDisplayCopy(0) && view->HasDisplayCopy(1); }));

  dropAll();
  before = driver.Invalidations();
  TSWBitmap* copy = view->GetTSWBitmap(1, true);  // loads it again: the display copy goes
  ASSERT_NE(copy, nullptr);
  view->ReleaseBitmap(1, false);
  EXPECT_FALSE(view->HasDisplayCopy(1));
  EXPECT_TRUE(asked(before, 1));
}

}  // namespace
}  // namespace sw
