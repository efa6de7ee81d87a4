// Cells made from the rows of a picture as they are decoded give the pages that cells made from
// the whole decoded picture give: over the sample folder and photographs of 12 and 24
// megapixels (Pillow, made here: baseline and progressive, 4:2:0 and 4:4:4, gray, a file cut
// short, one to be turned by its EXIF orientation), in every layout and for every reader count.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sheet/contact_sheet_job.h"
#include "sheet/mio_sheet_site.h"
#include "sheet/streamed_cell.h"
#include "tests/sheet/sheet_view_util.h"

namespace sw {
namespace {

using namespace sw::test;

// Every name starts with "a" and the names are sorted later, which fixes the order a12mp, a24mp,
// acut, agray, aturned; a test relies on acut.jpg being at index 2. acut.jpg is the first three
// fifths of the bytes of a12mp.jpg, so its header is whole and its picture data ends early. EXIF
// tag 0x0112 is the orientation, and 6 asks for a quarter turn.
constexpr const char* kMakePhotos = R"(
import sys, os
from PIL import Image, ImageChops
folder = sys.argv[1]
def photo(w, h, seed):
    fractal = Image.effect_mandelbrot((w // 8, h // 8), (-2.2, -1.2, 0.8, 1.2), 40 + seed)
    fractal = fractal.resize((w, h), Image.Resampling.BILINEAR)
    ramp = Image.linear_gradient('L').resize((w, h)).rotate(seed * 37 % 360)
    grain = Image.effect_noise((w, h), 30)
    return Image.merge('RGB', [ImageChops.add(fractal, grain, scale=1.5), ramp,
                               ImageChops.add(ramp, fractal, scale=1.8)])
photo(4000, 3000, 1).save(os.path.join(folder, 'a12mp.jpg'), quality=90)
photo(6000, 4000, 2).save(os.path.join(folder, 'a24mp.jpg'), quality=85, progressive=True,
                          subsampling=0)
photo(1200, 800, 3).convert('L').save(os.path.join(folder, 'agray.jpg'), quality=90)
exif = Image.Exif()
exif[0x0112] = 6
photo(800, 600, 4).save(os.path.join(folder, 'aturned.jpg'), quality=90, exif=exif.tobytes())
data = open(os.path.join(folder, 'a12mp.jpg'), 'rb').read()
open(os.path.join(folder, 'acut.jpg'), 'wb').write(data[: len(data) * 3 // 5])
)";

class StreamedCellTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The tests share the photographs and must only read them, since
  // a change would reach the tests that follow.
  static void SetUpTestSuite() {
    fPhotos = std::make_unique<TTempDir>();
    RunPythonIn(*fPhotos, kMakePhotos, fPhotos->Path().string());
  }
  static void TearDownTestSuite() { fPhotos.reset(); }

  // The photographs first, so that a single page shows them, then the samples.
  static std::vector<std::string> Files() {
    // Only .jpg entries are taken from the folder, which leaves out the script that made them.
    std::vector<std::string> photos, samples;
    for (const std::string& name : fPhotos->Entries())
      if (name.ends_with(".jpg")) photos.push_back(fPhotos->File(name));
    for (const auto& e :
         std::filesystem::directory_iterator(std::string(SW_SOURCE_DIR) + "/samples"))
      if (e.is_regular_file()) samples.push_back(e.path().string());
    // A directory is listed in no particular order. Sorting makes each call return the same list,
    // so a position found in one call is valid as a picture index in a view built from another.
    std::sort(photos.begin(), photos.end());
    std::sort(samples.begin(), samples.end());
    photos.insert(photos.end(), samples.begin(), samples.end());
    return photos;
  }

  static std::unique_ptr<TImageMView> View() {
    auto view = ViewOf(Files());
    view->SetStoreType(swtNormal);
    view->SetImageCacheSize(1);
    return view;
  }

  using TSetup = std::function<void(TContactSheetJob&, TImageMView&)>;

  using TRun = TSheetRun;
  // Builds a new view for each run, so the two kinds of run share no loaded pictures. The setup
  // comes last and may override anything set here; an empty one is skipped, as calling an empty
  // std::function would throw.
  static TRun Run(bool streamed, int jobs, const TSetup& setup) {
    auto view = View();
    TContactSheetJob job;
    job.PageWidth = 1920;
    job.PageHeight = 1080;
    job.StreamRows = streamed;
    if (setup) setup(job, *view);
    return RunSheetJob(*view, std::move(job), jobs);
  }

  // Set only between SetUpTestSuite and TearDownTestSuite; Files() dereferences it, so it must not
  // be called outside that span.
  static std::unique_ptr<TTempDir> fPhotos;
};

std::unique_ptr<TTempDir> StreamedCellTest::fPhotos;

TEST_F(StreamedCellTest, PagesAreThoseOfTheWholePictureInEveryLayout) {
  struct Variant {
    const char* name;
    TSetup setup;
  };
  // Limits a variant to its first page, which is enough because Files() puts the photographs
  // there.
  const auto firstPage = [](TContactSheetJob& j) { j.PageNo = 0; };
  const Variant variants[] = {
      {"all pages", {}},
      {"grid 3 x 2", [&](TContactSheetJob& j, TImageMView&) { j.Columns = 3, j.Rows = 2; }},
      {"grid 9 x 7", [&](TContactSheetJob& j, TImageMView&) { j.Columns = 9, j.Rows = 7; }},
      {"spacing and margins",
       [&](TContactSheetJob& j, TImageMView&) {
         firstPage(j);
         j.HorzSpace = 30, j.VertSpace = 2, j.HorzMargin = 0, j.VertMargin = 90;
       }},
      {"no shadow", [&](TContactSheetJob& j, TImageMView&) { firstPage(j), j.DropShadow = false; }},
      {"no text", [&](TContactSheetJob& j, TImageMView&) { firstPage(j), j.ShowText = false; }},
      {"borders and heading",
       [&](TContactSheetJob& j, TImageMView&) {
         firstPage(j);
         j.CellBorder = j.ImageBorder = true;
         j.Heading = "Sheet ###";
       }},
      {"heading on every page",
       [&](TContactSheetJob& j, TImageMView&) { j.Heading = "Page ### of the photographs"; }},
      {"dark page", [&](TContactSheetJob& j,
                        TImageMView&) { firstPage(j), j.Background = {RGBColor(40, 60, 90)}; }},
      {"free aspect",
       [&](TContactSheetJob& j, TImageMView& v) {
         firstPage(j);
         v.MIO().SetPrintingMaintainAR(false);
       }},
      {"reduced JPEG decoding",
       [&](TContactSheetJob& j, TImageMView& v) {
         firstPage(j);
         // Lets the decoder deliver JPEGs already reduced, so the rows that arrive need not have
         // the full size of the picture. Streamed and whole cells must agree on this smaller input
         // too.
         v.OnCreateParams = [](TObject*, int, TIOParams& p) {
           p.JPEG_Scale = ioJPEG_AUTOCALC;
           p.LoadToWidth = 622;
           p.LoadToHeight = 342;
         };
       }},
      {"orientation adjusted",
       [&](TContactSheetJob& j, TImageMView& v) {
         firstPage(j);
         v.SetEnableAdjustOrientation(true);
       }},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    // The yardstick is the plainest run, whole pictures with one reader; the streamed run uses
    // four, so a fault in either streaming or reader order would show up as different pages.
    const TRun whole = Run(false, 1, v.setup);
    const TRun streamed = Run(true, 4, v.setup);
    // Two runs without pages would compare equal, so an empty result has to stop the test.
    ASSERT_FALSE(whole.Pages.empty());
    EXPECT_EQ(streamed.Pages.size(), whole.Pages.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print the contents of whole pages.
    EXPECT_TRUE(streamed.Pages == whole.Pages);
    EXPECT_EQ(streamed.Failures, whole.Failures);
  }
}

TEST_F(StreamedCellTest, EveryReaderCountGivesTheSamePages) {
  const TRun reference = Run(false, 1, {});
  ASSERT_EQ(reference.Pages.size(), 2u);
  // The cut photograph is drawn with the rows it has and reported so.
  EXPECT_EQ(reference.Failures[2], iosTruncated);
  // One streaming reader checks streaming by itself; the other counts add readers that may finish
  // in a different order.
  for (int jobs : {1, 2, 7, 0}) EXPECT_TRUE(Run(true, jobs, {}).Pages == reference.Pages) << jobs;
}

// A row sink that counts what it is given and takes any picture.
class CountingSink final : public TRowSink {
 public:
  bool BeginRows(int width, int height) override {
    Width = width, Height = height;
    return true;
  }
  // The pixels are ignored. Rows may come in several batches, so Rows is a running sum and reaches
  // the picture's height only once all of them have arrived.
  void TakeRows(const std::uint8_t* const*, int count) override { Rows += count; }
  int Width = 0, Height = 0, Rows = 0;
};

TEST_F(StreamedCellTest, OnlyPicturesWhoseLoadChangesNothingAreStreamed) {
  const std::vector<std::string> files = Files();
  // Acquires one picture with a sink on offer, and reports whether it came as rows and, through
  // rows, how many.
  const auto streamed = [&](const std::string& name, bool turn, int& rows) {
    auto view = View();
    view->SetEnableAdjustOrientation(turn);
    // The slash makes the whole file name match, not just its ending. The position serves as the
    // picture index because View() is built from the same sorted list.
    const auto at = std::find_if(files.begin(), files.end(),
                                 [&](const std::string& f) { return f.ends_with("/" + name); });
    const int idx = static_cast<int>(at - files.begin());
    TMIOSheetSource source(view->MIO());
    TSWBitmap scratch;
    CountingSink sink;
    TSheetLease lease = source.AcquireAhead(idx, false, scratch, &sink);
    // Read before ReleaseAhead, which takes the lease back.
    const bool answer = lease.Streamed;
    rows = sink.Rows;
    source.ReleaseAhead(idx, lease);
    return answer;
  };
  int rows = 0;
  EXPECT_TRUE(streamed("a24mp.jpg", false, rows));
  EXPECT_EQ(rows, 4000);
  EXPECT_TRUE(streamed("agray.jpg", false, rows));
  EXPECT_TRUE(streamed("aturned.jpg", false, rows));
  // The same file streams without the adjustment: turning it moves pixels between rows, so rows in
  // file order no longer fit the cell.
  EXPECT_FALSE(streamed("aturned.jpg", true, rows));
  // Cut short: the rows before the cut, and the decoder's filler after it, come as rows.
  EXPECT_TRUE(streamed("acut.jpg", false, rows));
  EXPECT_GT(rows, 0);
  // With alpha: the whole picture.
  EXPECT_FALSE(streamed("balloons.png", false, rows));
  EXPECT_TRUE(streamed("colour_bars.bmp", false, rows));
}

}  // namespace
}  // namespace sw
