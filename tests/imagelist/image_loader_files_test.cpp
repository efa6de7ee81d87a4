// Background loads of real files through the registered codecs, the files that end as icons,
// the host's choice of the file to load, and the reduced copies of store type swtThumb.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bitmap/sw_bitmap.h"
#include "imageio/image_io.h"
#include "imagelist/image_loader.h"
#include "imagelist/image_mview.h"
#include "tests/imagelist/image_loader_test_util.h"

namespace sw {
namespace {

using test::Eventually;
using test::LoaderTest;
using test::TGatedCodec;

TRGB PatternAt(int x, int y) {
  return TRGB{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 5),
              static_cast<std::uint8_t>((x * 3 + y * 7) & 0xFF)};
}

TSWBitmap Pattern(int w, int h) {
  TSWBitmap b(w, h, sw24RGB);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) b.Pixels(x, y) = PatternAt(x, y);
  }
  return b;
}

::testing::AssertionResult SamePixels(TSWBitmap& a, TSWBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) {
    return ::testing::AssertionFailure()
           << a.Width() << "x" << a.Height() << " vs " << b.Width() << "x" << b.Height();
  }
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      if (!(a.Pixels(x, y) == b.Pixels(x, y))) {
        return ::testing::AssertionFailure() << "pixel " << x << "," << y;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(LoaderTest, BackgroundLoadsOfRealFilesStoreTheirPixels) {
  TSWBitmap pattern = Pattern(64, 48);
  for (const char* name : {"a.bmp", "b.png", "c.jpg"}) {
    TImageIO writer(pattern);
    writer.SaveToFile(dir.File(name));
    ASSERT_FALSE(writer.Aborting()) << name;
  }
  std::filesystem::copy_file(dir.File("b.png"), dir.File("packed.zip"));  // archives show icons
  dir.Write("notes.txt", std::vector<std::uint8_t>(200, 'n'));
  const std::vector<std::string> names = {"a.bmp",     "b.png",      "c.jpg",
                                          "notes.txt", "packed.zip", "elsewhere.bmp"};
  for (const std::string& name : names)
    view->InsertImageEx(view->ImageCount(), dir.File(name), true);

  std::mutex m;
  std::vector<TObject*> senders;
  view->OnGetLoadFilename = [&](TObject* sender, int, std::string& name) {
    std::lock_guard lock(m);
    senders.push_back(sender);
    if (name == dir.File("elsewhere.bmp")) name = dir.File("a.bmp");
  };
  int displayed = 0;
  view->OnAllDisplayed = [&](TObject*) { ++displayed; };
  ASSERT_TRUE(driver.PaintUntil(0, 6, [&] { return displayed == 1; }));

  TSWBitmap jpeg;  // the reference: the same file decoded on this thread
  {
    TImageIO reader(jpeg);
    ASSERT_TRUE(reader.LoadFromFile(dir.File("c.jpg"), ioUnknown));
  }
  struct Expect {
    int idx;
    TSWBitmap* pixels;  // null: an icon
  };
  for (const Expect& e : {Expect{0, &pattern}, Expect{1, &pattern}, Expect{2, &jpeg},
                          Expect{3, nullptr}, Expect{4, nullptr}, Expect{5, &pattern}}) {
    SCOPED_TRACE(names[e.idx]);
    TSWBitmap stored;
    ASSERT_TRUE(view->CopyToSWBitmap(e.idx, stored));
    if (e.pixels != nullptr) {
      EXPECT_EQ(view->ImageSourceType(e.idx), swstDefault);
      EXPECT_TRUE(SamePixels(stored, *e.pixels));
      EXPECT_EQ(view->ImageOriginalWidth(e.idx), 64);
      EXPECT_EQ(view->ImageOriginalHeight(e.idx), 48);
    } else {
      EXPECT_EQ(view->ImageSourceType(e.idx), swstFileIcon);
    }
  }
  for (const auto& [idx, thread] : Loaded()) EXPECT_NE(thread, std::this_thread::get_id()) << idx;
  std::lock_guard lock(m);
  ASSERT_EQ(senders.size(), 6u);
  for (TObject* sender : senders) EXPECT_NE(dynamic_cast<TSWStarter*>(sender), nullptr);
}

// The reduced copy fits the 100 x 100 image area, sizes rounded to nearest with halves to even;
// with clipping c the longer side is enlarged so that (100 - c) % of it spans the cell.
TEST_F(LoaderTest, BackgroundLoadsUnderSwtThumbStoreReducedCopies) {
  struct Case {
    int w, h, clipping;
    bool stretchSmall;
    int reducedW, reducedH;
  };
  const Case cases[] = {
      {300, 200, 0, true, 100, 67},  {200, 125, 0, true, 100, 62}, {125, 200, 0, true, 62, 100},
      {50, 40, 0, false, 50, 40},    {50, 40, 0, true, 100, 80},   {300, 200, 20, true, 125, 83},
      {100, 100, 0, true, 100, 100},
  };
  view->SetStoreType(swtThumb);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " clipping " << c.clipping);
    view->Clear();
    view->SetThumbnailClipping(c.clipping);
    TSWThumbnailOptionsEx options = kDefaultThumbnailOptionsEx;
    if (!c.stretchSmall) options &= ~ThumbOption(swtxStretchSmallImages);
    view->SetThumbnailOptionsEx(options);
    FillGated(1, c.w, c.h);
    ASSERT_TRUE(driver.PaintUntil(0, 1, [&] { return view->HasImage(0); }));
    EXPECT_EQ(view->ImageWidth(0), c.reducedW);
    EXPECT_EQ(view->ImageHeight(0), c.reducedH);
    EXPECT_EQ(view->ImageOriginalWidth(0), c.w);
    EXPECT_EQ(view->ImageOriginalHeight(0), c.h);
    EXPECT_EQ(StoredColor(0), TGatedCodec::ColorOf(0));
  }
}

// Under swtNormal with DisplayCopyOnlyLoads a background load decodes at the cell's size and the
// cell draws from that; the entry keeps no pixels, tells the file's size, and still hands out the
// whole image. The selected entry is loaded whole during the paint, as without the setting.
TEST_F(LoaderTest, DisplayCopyOnlyLoadsDrawFromReducedDecodesAndHandOutWholeImages) {
  constexpr int kW = 1600, kH = 1200;
  TSWBitmap smooth(kW, kH, sw24RGB);  // smooth, so that any two fair reductions agree closely
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      smooth.Pixels(x, y) = TRGB{static_cast<std::uint8_t>(x * 255 / kW),
                                 static_cast<std::uint8_t>(y * 255 / kH), 128};
    }
  }
  for (const char* name : {"a.jpg", "b.jpg"}) {
    TImageIO writer(smooth);
    writer.SaveToFile(dir.File(name));
    ASSERT_FALSE(writer.Aborting()) << name;
  }
  TSWBitmap whole;  // the reference: the file decoded whole on this thread
  {
    TImageIO reader(whole);
    ASSERT_TRUE(reader.LoadFromFile(dir.File("a.jpg"), ioUnknown));
  }
  view->SetDisplayCopyOnlyLoads(true);
  view->SetThumbnailDisplayFilter(rfNone);
  for (const char* name : {"a.jpg", "b.jpg"}) {
    view->InsertImageEx(view->ImageCount(), dir.File(name), true);
  }
  view->SetSelectedImage(1);
  int displayed = 0;
  view->OnAllDisplayed = [&](TObject*) { ++displayed; };
  ASSERT_TRUE(driver.PaintUntil(0, 2, [&] { return displayed == 1; }));

  EXPECT_TRUE(view->HasImage(1));  // the selected one, whole
  EXPECT_EQ(view->MIO().Params(1).JPEG_ScaleUsed, 1);
  EXPECT_FALSE(view->HasImage(0));
  EXPECT_TRUE(view->ImageOnDemand(0));
  ASSERT_TRUE(view->HasDisplayCopy(0));
  EXPECT_EQ(view->MIO().Params(0).JPEG_ScaleUsed, 8);
  EXPECT_EQ(view->MIO().Params(0).Width(), kW);
  EXPECT_EQ(view->MIO().Params(0).Height(), kH);
  EXPECT_EQ(view->ImageOriginalWidth(0), kW);
  EXPECT_EQ(view->ImageOriginalHeight(0), kH);
  {
    const TSize area = view->ThumbnailImageSize();
    const TSWCellImage cell(*view, 0, area);
    ASSERT_NE(cell.Bitmap(), nullptr);
    TSWBitmap& drawn = *cell.Bitmap();
    const TSize expected = DisplaySize(kW, kH, area, true);
    ASSERT_EQ(drawn.Width(), expected.cx);
    ASSERT_EQ(drawn.Height(), expected.cy);
    // Each pixel against the whole picture's pixel at the centre of the area it stands for.
    int worst = 0;
    for (int y = 0; y < drawn.Height(); ++y) {
      for (int x = 0; x < drawn.Width(); ++x) {
        const TRGB d = drawn.Pixels(x, y);
        const TRGB w = whole.Pixels((2 * x + 1) * kW / (2 * drawn.Width()),
                                    (2 * y + 1) * kH / (2 * drawn.Height()));
        worst = std::max({worst, std::abs(d.r - w.r), std::abs(d.g - w.g), std::abs(d.b - w.b)});
      }
    }
    EXPECT_LE(worst, 12);
  }
  TSWBitmap* copy = view->GetTSWBitmap(0, false);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(SamePixels(*copy, whole));
  view->ReleaseBitmap(0, false);
  EXPECT_EQ(view->MIO().Params(0).JPEG_ScaleUsed, 1);
}

}  // namespace
}  // namespace sw
