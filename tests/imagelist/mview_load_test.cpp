// Getting images from the view: working copies, the synchronous load, reduced copies, the
// wrong-image pictures, and copies that outlive clearing.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imagelist/image_mview.h"
#include "imagelist/multi_bitmap.h"
#include "imagelist/wrong_image.h"
#include "tests/imagelist/list_test_util.h"

namespace sw {
namespace {

using test::kBlue;
using test::kGreen;
using test::kRed;
using test::ListTest;

// Loads images through the view and checks what is read, on which thread and how often, and what
// the store keeps afterwards. GetTSWBitmap hands out a working copy that must be given back with
// ReleaseBitmap, and WorkingCopyCount shows whether the two were paired. The first tests follow a
// single load and the reduced copies; the later ones cover unreadable files, writing back, and
// copies held while the view is cleared or used by several threads. SamePixels compares the sizes
// first, so it never reads outside the smaller bitmap.
bool SamePixels(TSWBitmap& a, TSWBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      if (!(a.Pixels(x, y) == b.Pixels(x, y))) return false;
    }
  }
  return true;
}

class LoadTest : public ListTest {
 protected:
  TSWCustomMView view;
  // Asks the list anew on each call and keeps no reference, since a test may switch the view to a
  // store of another kind.
  TSWVirtualImageList& Store() { return view.SWMBitmap().ImageList(); }
};

TEST_F(LoadTest, GetTSWBitmapLoadsOnTheCallingThreadAndSharesTheCopyUntilReleased) {
  const std::string file = Image("a.png", 8, 6, kRed);
  Fill(view, {file});
  std::thread::id reader;
  // The hook runs inside the codec, so it records the thread that really does the reading.
  behaviour.onRead = [&] { reader = std::this_thread::get_id(); };

  TSWBitmap* first = view.GetTSWBitmap(0, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reader, std::this_thread::get_id());
  EXPECT_EQ(first->Width(), 8);
  EXPECT_EQ(first->Height(), 6);
  EXPECT_TRUE(test::AllPixels(*first, kRed));
  // The count is of copies, not of requests: two requests share one object and leave the count at
  // 1. The copy remembers both, so it takes two releases to end it, after which the first pointer
  // must not be used.
  EXPECT_EQ(view.GetTSWBitmap(0, true), first);  // the same object while it is out
  EXPECT_EQ(Store().WorkingCopyCount(), 1);
  view.ReleaseBitmap(0, false);
  EXPECT_EQ(Store().WorkingCopyCount(), 1);
  EXPECT_EQ(first->Width(), 8);  // still valid after one release
  view.ReleaseBitmap(0, false);
  EXPECT_EQ(Store().WorkingCopyCount(), 0);

  TSWBitmap* fresh = view.GetTSWBitmap(0, false);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Store().WorkingCopyCount(), 1);
  EXPECT_TRUE(test::AllPixels(*fresh, kRed));
  EXPECT_EQ(behaviour.reads, 1);  // taken from the store, not read again
  view.ReleaseBitmap(0, false);
  EXPECT_EQ(view.ImageSourceType(0), swstDefault);
}

TEST_F(LoadTest, OriginalSizeNeverLoadsAndImageWidthDoes) {
  Fill(view, {Image("a.png", 12, 9, kGreen)});
  // Original size and bit count are plain values of the entry and stay 0 until some load has
  // filled them in. ImageWidth needs the stored image and so triggers that load; the calls after
  // it find everything in place and the read count stays at 1.
  EXPECT_EQ(view.ImageOriginalWidth(0), 0);
  EXPECT_EQ(view.ImageBitCount(0), 0);
  EXPECT_EQ(behaviour.reads, 0);
  EXPECT_EQ(view.ImageWidth(0), 12);
  EXPECT_EQ(behaviour.reads, 1);
  EXPECT_EQ(view.ImageHeight(0), 9);
  EXPECT_EQ(view.ImageOriginalWidth(0), 12);
  EXPECT_EQ(view.ImageOriginalHeight(0), 9);
  EXPECT_EQ(view.ImageBitCount(0), 24);
  EXPECT_EQ(behaviour.reads, 1);
}

TEST_F(LoadTest, ParamsOnlyReadsTheSizeWithoutPixels) {
  Fill(view, {Image("a.png", 30, 20, kGreen)});
  // The second argument asks for the parameters alone. The size then appears both in the entry and
  // in the entry's parameter slot, while the store still has no image.
  view.EnsureImageLoaded(0, true);
  EXPECT_FALSE(view.HasImage(0));
  EXPECT_EQ(view.ImageOriginalWidth(0), 30);
  EXPECT_EQ(view.ImageOriginalHeight(0), 20);
  EXPECT_EQ(view.SWMBitmap().Params(0).Width(), 30);
}

TEST_F(LoadTest, CopyToSWBitmapAndPlatformBitmap) {
  Fill(view, {Image("a.png", 5, 4, kBlue)});
  TSWBitmap target;
  // The target belongs to the caller and needs no release. The one release below pairs with
  // GetBitmap, and the count of 0 confirms that nothing else is out.
  ASSERT_TRUE(view.CopyToSWBitmap(0, target));
  EXPECT_EQ(target.Width(), 5);
  EXPECT_TRUE(test::AllPixels(target, kBlue));
  TBitmap* platform = view.GetBitmap(0);
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(platform->Width(), 5);
  EXPECT_EQ(platform->Height(), 4);
  view.ReleaseBitmap(0, false);
  EXPECT_EQ(Store().WorkingCopyCount(), 0);
}

TEST_F(LoadTest, FramesOfAMultiPageFile) {
  const std::string file = Pages("pages.png", {{4, 4, kRed}, {6, 2, kGreen}, {3, 3, kBlue}});
  // Frame numbers count from zero: "::1" is the second page, 6 by 2 and green, "::2" the third,
  // and "::7" lies beyond the three pages.
  Fill(view, {file + "::1", file + "::2", file + "::7"});
  EXPECT_TRUE(view.ImageOnDemand(0));
  TSWBitmap* second = view.GetTSWBitmap(0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Width(), 6);
  EXPECT_TRUE(test::AllPixels(*second, kGreen));
  view.ReleaseBitmap(0, false);
  EXPECT_EQ(view.ImageWidth(1), 3);
  EXPECT_FALSE(view.ObtainImageNow(2, false));  // no such page
  EXPECT_EQ(view.ImageSourceType(2), swstFileIcon);
  // An abort of the composer's component stops frame loads.
  view.GetMIO().SetAborting(true);
  // Entry 0 was loaded above, so its pixels are dropped first: only a request that needs a new
  // read can be stopped by the abort.
  view.FreeImagePixels(0);
  EXPECT_FALSE(view.ObtainImageNow(0, false));
}

TEST_F(LoadTest, HostEventsChooseTheFileAndAdjustTheParameters) {
  const std::string red = Image("red.png", 4, 4, kRed);
  const std::string green = Image("green.png", 3, 3, kGreen);
  Fill(view, {red});
  // The other name is used for this load only. The image comes out 3 wide, from the green file,
  // while the entry keeps the red file's name.
  view.OnGetLoadFilename = [&](TObject*, int, std::string& name) { name = green; };
  int paramsFor = -1;
  view.OnCreateParams = [&](TObject*, int idx, TIOParams& p) {
    paramsFor = idx;
    EXPECT_EQ(p.LoadToWidth, 0);  // the whole image for store type swtNormal
    EXPECT_TRUE(p.GetMetaData);
  };
  int loaded = -1;
  view.OnImageLoaded = [&](TObject*, int idx) { loaded = idx; };
  ASSERT_TRUE(view.ObtainImageNow(0, false));
  EXPECT_EQ(paramsFor, 0);
  EXPECT_EQ(loaded, 0);
  EXPECT_EQ(view.ImageWidth(0), 3);
  EXPECT_EQ(view.ImageFileName(0), red);
}

TEST_F(LoadTest, LoadingParametersOfReducedStoreTypes) {
  view.SetStoreType(swtThumb);
  view.SetThumbnailClipping(20);
  TIOParams p;
  // The third argument asks for the whole image. It is false here, so the store type and the
  // clipping set the limits; in the last call it is true, and the limits drop to 0 although the
  // store type is still swtFastThumb.
  view.PrepareLoadingParams(p, 0, false, false);
  EXPECT_EQ(p.LoadToWidth, 120);  // 100 enlarged by 20 %
  EXPECT_EQ(p.LoadToHeight, 120);
  EXPECT_FALSE(p.GetThumbnail);
  EXPECT_TRUE(p.GetMetaData);  // swtThumb keeps the metadata
  view.SetStoreType(swtFastThumb);
  view.PrepareLoadingParams(p, 0, false, true);
  // The clipping still counts: 100 enlarged by 20 % is 120, and twice that is 240.
  EXPECT_EQ(p.LoadToWidth, 240);  // doubled
  EXPECT_TRUE(p.GetThumbnail);
  EXPECT_FALSE(p.GetMetaData);
  view.PrepareLoadingParams(p, 0, true, true);
  EXPECT_EQ(p.LoadToWidth, 0);
  EXPECT_FALSE(p.GetThumbnail);
  EXPECT_TRUE(p.GetMetaData);
}

TEST_F(LoadTest, ThumbStoreKeepsAReducedCopyAndReloadsTheFullImageOnRequest) {
  view.SetStoreType(swtThumb);
  Fill(view, {Image("wide.png", 400, 200, kGreen)});
  // The image has to fit a cell of 100: 400 by 200 is divided by 4, which gives 100 by 50. The
  // original size is noted during the same read, so asking for it later costs no second one.
  TSWBitmap* reduced = view.GetTSWBitmap(0, false);
  ASSERT_NE(reduced, nullptr);
  EXPECT_EQ(reduced->Width(), 100);
  EXPECT_EQ(reduced->Height(), 50);
  EXPECT_TRUE(test::AllPixels(*reduced, kGreen));
  view.ReleaseBitmap(0, false);
  EXPECT_EQ(view.ImageWidth(0), 100);  // the stored size
  EXPECT_EQ(view.ImageOriginalWidth(0), 400);
  EXPECT_EQ(behaviour.reads, 1);

  // Now the full image is asked for, but the store holds only the reduced one, so the file is read
  // a second time.
  TSWBitmap* full = view.GetTSWBitmap(0, true);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->Width(), 400);
  EXPECT_EQ(full->Height(), 200);
  view.ReleaseBitmap(0, false);
  EXPECT_EQ(behaviour.reads, 2);
  EXPECT_EQ(view.StoreType(), swtThumb);  // the switch lasted for the load only
  // Asks for no full image, yet gets 400 wide without another read: the full image has replaced
  // the reduced one in the store.
  TSWBitmap* kept = view.GetTSWBitmap(0, false);
  EXPECT_EQ(kept->Width(), 400);  // the full image is kept
  view.ReleaseBitmap(0, false);
  EXPECT_EQ(behaviour.reads, 2);
}

TEST_F(LoadTest, ReducedCopySizes) {
  // The cell is 100 by 100. Without clipping the longer side becomes 100 and the other follows:
  // 150 by 100 gives 100 * 100 / 150 = 66.67. Both rows that end in a half are needed, since 62.5
  // going down and 87.5 going up together tell rounding to even from plain rounding up or down.
  const struct {
    int w, h;
    int clipping;
    bool stretchSmall;
    int ew, eh;  // 0: no copy
  } cases[] = {
      {400, 200, 0, true, 100, 50},  {200, 400, 0, true, 50, 100},
      {150, 100, 0, true, 100, 67},   // 66.67 rounds to nearest
      {400, 250, 0, true, 100, 62},   // 62.5: halves go to the even neighbour
      {400, 350, 0, true, 100, 88},   // 87.5 goes up to the even 88
      {50, 30, 0, true, 100, 60},     // small images are stretched
      {50, 30, 0, false, 0, 0},       // unless they may stay small
      {100, 100, 0, true, 0, 0},      // already the target size
      {300, 100, 50, true, 200, 67},  // half the longer side spans the cell
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    TSWCustomMView v;
    v.SetThumbnailClipping(c.clipping);
    // The bit is cleared first and set again only where the row wants it, so the result does not
    // depend on the default options.
    TSWThumbnailOptionsEx options = v.ThumbnailOptionsEx() & ~ThumbOption(swtxStretchSmallImages);
    if (c.stretchSmall) options |= ThumbOption(swtxStretchSmallImages);
    v.SetThumbnailOptionsEx(options);
    TSWBitmap image(c.w, c.h, sw24RGB);
    image.Fill(TRGB2TColor(kBlue));
    const std::unique_ptr<TSWBitmap> copy = v.MakeReducedCopy(image);
    if (c.ew == 0) {
      // Null is a regular answer here, not an error: there is nothing to scale, so callers have to
      // check for it before using the copy.
      EXPECT_EQ(copy, nullptr);
      continue;
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Width(), c.ew);
    EXPECT_EQ(copy->Height(), c.eh);
    EXPECT_EQ(copy->PixelFormat(), sw24RGB);
    EXPECT_TRUE(test::AllPixels(*copy, kBlue));
  }
}

TEST_F(LoadTest, ReducedCopyFormatsAndAlpha) {
  TSWBitmap gray(300, 300, sw8g);
  gray.Fill(77);
  gray.AlphaChannel()->Fill(128);
  gray.AlphaChannel()->SetFull(false);
  // A filter computes new colours, so the 8-bit gray image comes back as 24-bit. The source is
  // uniform, which keeps 77 and the alpha of 128 exact whatever the filter's weights are.
  view.SetThumbnailResampleFilter(rfTriangle);
  std::unique_ptr<TSWBitmap> copy = view.MakeReducedCopy(gray);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->PixelFormat(), sw24RGB);
  EXPECT_TRUE(test::AllPixels(*copy, TRGB{77, 77, 77}));
  ASSERT_NE(copy->GetAlphaChannelOpt(), nullptr);
  EXPECT_EQ(copy->Alpha(50, 50), 128);

  // Without a filter, pixels are picked and not mixed. The format can stay 8-bit, and the alpha
  // has to be scaled along with it.
  view.SetThumbnailResampleFilter(rfNone);
  copy = view.MakeReducedCopy(gray);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->PixelFormat(), sw8g);  // stretched without a filter, format kept
  EXPECT_EQ(copy->Width(), 100);
  EXPECT_EQ(copy->Pixels_ie8(10, 10), 77);
  ASSERT_NE(copy->GetAlphaChannelOpt(), nullptr);
  EXPECT_EQ(copy->Alpha(99, 99), 128);
}

// The pictures of entries that cannot be shown, chosen by the options and the file's presence.
TEST_F(LoadTest, WrongImagePictures) {
  enum Picture { kDefault, kMissing, kQuestion };
  const TSWThumbnailOptionsEx internal = ThumbOption(swtxEnableInternalIcons);
  const TSWThumbnailOptionsEx unknown = ThumbOption(swtxShowIconForUnknownFormat);
  // Options and presence decide together. An unreadable file that exists gets the default picture
  // as soon as either option is set. A missing file gets its own picture with the internal icons
  // or the default options, but the question mark with the unknown-format option alone. With no
  // option set, the question mark stands for both.
  const struct {
    TSWThumbnailOptionsEx options;
    bool exists;
    Picture expected;
  } cases[] = {
      {kDefaultThumbnailOptionsEx, true, kDefault},  // stands for the file's own icon
      {kDefaultThumbnailOptionsEx, false, kMissing},
      {internal, true, kDefault},
      {internal, false, kMissing},
      {unknown, true, kDefault},
      {unknown, false, kQuestion},
      {0, true, kQuestion},
      {0, false, kQuestion},
  };
  // The name ends like an image but the content is text, so the file exists and still fails to
  // load.
  const std::string unreadable = Text("notes.png");
  const std::string missing = dir.File("gone.png");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.options) + (c.exists ? " exists" : " missing"));
    TSWCustomMView v;
    v.SetThumbnailOptionsEx(c.options);
    // The cell is deliberately not square: a picture drawn with width and height exchanged would
    // fail the comparison.
    v.SetThumbnailImageSize({60, 40});
    Fill(v, {c.exists ? unreadable : missing});
    EXPECT_FALSE(v.ObtainImageNow(0, false));
    EXPECT_EQ(v.ImageSourceType(0), swstFileIcon);
    TSWBitmap* shown = v.GetTSWBitmap(0);  // a stored image like any other
    ASSERT_NE(shown, nullptr);
    TSWBitmap expected;
    if (c.expected == kDefault) DrawDefaultFilePicture(expected, 60, 40);
    if (c.expected == kMissing) DrawMissingFilePicture(expected, 60, 40);
    if (c.expected == kQuestion) DrawQuestionMarkPicture(expected, 60, 40);
    EXPECT_TRUE(SamePixels(*shown, expected));
    v.ReleaseBitmap(0, false);
  }
}

TEST_F(LoadTest, TinyImagesCountAsUnreadable) {
  Fill(view, {Image("dot.png", 1, 1, kRed), Image("line.png", 1, 5, kRed)});
  // The codec can read this file; it is the view that turns a 1 by 1 image down. The other file, 1
  // by 5, passes, so one side of a single pixel is not enough to be refused.
  EXPECT_FALSE(view.ObtainImageNow(0, false));
  EXPECT_EQ(view.ImageSourceType(0), swstFileIcon);
  EXPECT_TRUE(view.ObtainImageNow(1, false));  // narrow but not low
  EXPECT_EQ(view.ImageSourceType(1), swstDefault);
}

TEST_F(LoadTest, TheHostMayPaintTheWrongImage) {
  Fill(view, {Text("notes.png")});
  // The host receives a 24-bit bitmap to paint and has to set handled, which makes the view keep
  // the result and mark the entry as a custom image.
  view.OnWrongImage = [](TObject*, TSWBitmap& b, int, bool& handled) {
    EXPECT_EQ(b.PixelFormat(), sw24RGB);
    b.Fill(TRGB2TColor(kGreen));
    handled = true;
  };
  // Painting a replacement does not turn the load into a success: the result stays false, though
  // the entry now has a picture.
  EXPECT_FALSE(view.ObtainImageNow(0, false));
  EXPECT_EQ(view.ImageSourceType(0), swstCustomImage);
  TSWBitmap* shown = view.GetTSWBitmap(0);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Width(), 100);
  EXPECT_TRUE(test::AllPixels(*shown, kGreen));
  view.ReleaseBitmap(0, false);
}

TEST_F(LoadTest, FoldersKeepTheirKindAndLoadNothing) {
  std::filesystem::create_directory(dir.File("sub"));
  // The last argument marks the entry as a folder. Its load reports false because there is no
  // image file to read, yet HasImage is true afterwards.
  view.InsertImageEx(0, dir.File("sub"), true, swdtNone, swdtNone, swdtFilename, false, true);
  EXPECT_FALSE(view.ObtainImageNow(0, false));
  EXPECT_EQ(view.ImageSourceType(0), swstFolderIcon);
  EXPECT_TRUE(view.HasImage(0));
  EXPECT_EQ(behaviour.reads, 0);
}

TEST_F(LoadTest, ReleaseWithChangesWritesBackAndDropsTheDisplayCopy) {
  Fill(view, {Image("a.png", 6, 6, kRed)});
  TSWBitmap* copy = view.GetTSWBitmap(0);
  ASSERT_NE(copy, nullptr);
  {
    TSWBitmap cell(3, 3, sw24RGB);
    // Nothing is painted in this test, so the display copy is put in by hand. The entry and the
    // cache list are shared with loading threads and are touched under the view's lock.
    std::lock_guard lock(view.ThreadCS());
    view.GetImageInfo(0)->cacheImage = view.CacheList().AddSWBitmap(cell);
  }
  ASSERT_TRUE(view.HasDisplayCopy(0));
  int changed = -2, listChanged = -2;
  view.OnChanged = [&](TObject*, int idx) { changed = idx; };
  view.SWMBitmap().OnChanged = [&](TObject*, int idx) { listChanged = idx; };
  // Cleared here so that the flag found set below can only come from the release.
  view.SWMBitmap().SetModified(false);
  copy->Fill(TRGB2TColor(kBlue));
  // With true the changed pixels go back into the store, and both the view and the list raise
  // their change event with the index. The display copy was made from the old pixels and has to
  // go, or the view would keep showing red.
  view.ReleaseBitmap(0, true);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(listChanged, 0);
  EXPECT_TRUE(view.SWMBitmap().Modified());
  EXPECT_FALSE(view.HasDisplayCopy(0));
  TSWBitmap* again = view.GetTSWBitmap(0);
  EXPECT_TRUE(test::AllPixels(*again, kBlue));
  view.ReleaseBitmap(0, false);
}

TEST_F(LoadTest, AListWithoutAViewLoadsItself) {
  const std::string pages = Pages("p.png", {{4, 4, kRed}, {9, 3, kGreen}});
  TSWMultiBitmap list;
  // Four kinds of name: a whole file, its second page, a file that does not exist, and an image
  // too small to be accepted.
  for (const std::string& name :
       {pages, pages + "::1", dir.File("gone.png"), Image("dot.png", 1, 1, kRed)}) {
    const int i = list.InsertImage(list.Count());
    list.GetImageInfo(i)->Filename = name;
  }
  EXPECT_EQ(list.ImageWidth(0), 4);
  EXPECT_EQ(list.ImageWidth(1), 9);
  EXPECT_EQ(list.Params(1).Width(), 9);
  EXPECT_EQ(list.GetImageInfo(1)->ImageOriginalHeight, 3);
  EXPECT_EQ(list.ImageWidth(2), 0);  // failures leave the entry without pixels
  EXPECT_FALSE(list.HasImage(2));
  EXPECT_EQ(list.ImageWidth(3), 0);
  TSWBitmap* copy = list.GetTSWBitmap(1);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(test::AllPixels(*copy, kGreen));
  list.ReleaseBitmap(1);
  EXPECT_EQ(list.ImageList().WorkingCopyCount(), 0);
  // A list alone has no replacement pictures, so a failed entry answers null where the view would
  // hand out a drawn one.
  EXPECT_EQ(list.GetTSWBitmap(2), nullptr);
}

// The composer may be drawing a copy on its thread while the user fills the view anew.
TEST_F(LoadTest, ACopyHeldByAnotherThreadSurvivesClear) {
  const std::string red = Image("red.png", 16, 16, kRed);
  const std::string green = Image("green.png", 8, 8, kGreen);
  Fill(view, {red, red});

  std::mutex m;
  std::condition_variable cv;
  // The stages force one order on the two threads: at 1 the worker holds its copy, at 2 the view
  // has been cleared and refilled and this thread holds a copy too, at 3 the worker has released
  // its own.
  int stage = 0;
  // Waits for at least the given stage and tests it under the lock, so an advance made before the
  // wait began is not missed.
  const auto waitFor = [&](int s) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return stage >= s; });
  };
  const auto advance = [&](int s) {
    {
      std::lock_guard lock(m);
      stage = s;
    }
    cv.notify_all();
  };

  bool stillRed = false;
  std::thread worker([&] {
    TSWBitmap* copy = view.GetTSWBitmap(1, false);
    advance(1);
    waitFor(2);  // the view was cleared and filled again meanwhile
    stillRed = copy != nullptr && copy->Width() == 16 && test::AllPixels(*copy, kRed);
    // Both threads hold a copy under index 1 by now, so the index alone does not tell which of
    // them is being returned.
    view.ReleaseBitmap(1, false);
    advance(3);
  });
  waitFor(1);
  view.Clear();
  Fill(view, {green, green});
  TSWBitmap* mine = view.GetTSWBitmap(1, false);
  ASSERT_NE(mine, nullptr);
  // The red copy of the cleared entry still counts next to the new green one, because its holder
  // has not released it.
  EXPECT_EQ(Store().WorkingCopyCount(), 2);
  advance(2);
  waitFor(3);
  worker.join();
  // A plain bool is enough: the worker has been joined, so its write is finished before this read.
  EXPECT_TRUE(stillRed);
  // The worker's release gave back its own copy, not the new entry's.
  EXPECT_EQ(Store().WorkingCopyCount(), 1);
  EXPECT_TRUE(test::AllPixels(*mine, kGreen));
  view.ReleaseBitmap(1, false);
  EXPECT_EQ(Store().WorkingCopyCount(), 0);
}

TEST_F(LoadTest, ACopySurvivesDeletingItsEntryAndAChangeOfStore) {
  Fill(view, {Image("a.png", 5, 5, kRed), Image("b.png", 5, 5, kGreen)});
  TSWBitmap* copy = view.GetTSWBitmap(0);
  ASSERT_NE(copy, nullptr);
  view.DeleteImage(0);
  EXPECT_TRUE(test::AllPixels(*copy, kRed));
  view.ReleaseBitmap(0, true);  // the entry is gone: nothing is written into entry b
  EXPECT_EQ(Store().WorkingCopyCount(), 0);
  TSWBitmap* b = view.GetTSWBitmap(0);
  EXPECT_TRUE(test::AllPixels(*b, kGreen));

  view.SetImageCacheUseDisk(false);  // a store of another kind: the view is cleared
  EXPECT_EQ(view.ImageCount(), 0);
  // The copy is still readable after the view was emptied and its store changed; it lasts until
  // its holder releases it.
  EXPECT_TRUE(test::AllPixels(*b, kGreen));
  view.ReleaseBitmap(0, false);
  EXPECT_EQ(Store().WorkingCopyCount(), 0);
}

// Many threads asking for the same and different entries while the user-interface thread
// changes the selection and reads texts.
TEST_F(LoadTest, ConcurrentReadersSerialiseOnTheLoaderLock) {
  const std::string a = Image("a.png", 20, 10, kRed);
  const std::string b = Image("b.png", 10, 20, kBlue);
  view.SetEnableMultiSelect(true);
  Fill(view, {a, b, a, b, a, b});
  // The threads count mismatches here, and the total is checked once after they have ended.
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 30; ++round) {
        // The threads start one entry apart and go round all six: thread 1 in round 5 asks for (1
        // + 5) % 6 = 0. Even entries show the 20 wide image and odd ones the 10 wide, so a
        // mixed-up copy is noticed by its width.
        const int idx = (t + round) % view.ImageCount();
        TSWBitmap* copy = view.GetTSWBitmap(idx, round % 2 == 0);
        if (copy == nullptr || copy->Width() != (idx % 2 == 0 ? 20 : 10)) ++bad;
        if (view.MultiSelectedImagesCount() > 6) ++bad;
        // The selection changes on the other thread meanwhile. The list must still come out
        // consistent, with no more than six indexes, all between 0 and 5.
        for (int s : view.MultiSelectedImagesList()) {
          if (s < 0 || s >= 6) ++bad;
        }
        view.ReleaseBitmap(idx, false);
      }
    });
  }
  for (int round = 0; round < 60; ++round) {
    view.SetSelectedImage(round % 6);
    view.SelectImage((round + 3) % 6);
    (void)view.GetImageText(round % 6, swtpBottom);
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(Store().WorkingCopyCount(), 0);
  // 4 * 30 = 120 requests, but one read for each of the six entries: a thread that arrives during
  // a load must find its result and not load again. Entries with the same file are still read
  // separately.
  EXPECT_EQ(behaviour.reads, 6);
}

}  // namespace
}  // namespace sw
