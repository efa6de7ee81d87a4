// Contact sheets as PostScript: one document per page through the front end, each rendered by
// Ghostscript where the fitting puts it; and the multi-image writer's one document with a page
// per image.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codecs/ps/ps_test_util.h"
#include "tests/sheet/sheet_view_util.h"

namespace sw::test {
namespace {

using pstest::TPixels;

// Writes sheets and image lists as PostScript, has Ghostscript render them and compares the pixels
// with what the same pictures must look like. For a contact sheet the reference is the PNG of the
// same page, brought to the printed size by Shrunk; for the multi-image writer it is the known
// colour of each picture. The text of the files is checked as well, for the page count and the
// placement. Source pictures go to one temporary folder and output to another, so a listing of the
// output folder shows just what was written there.
class SheetPostScript : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pstest::HasGhostscript()) GTEST_SKIP() << "Ghostscript missing";
  }
  TTempDir in, out;
};

// The page as a PNG shrunk by Pillow with the nearest sample, as Ghostscript samples an image.
TPixels Shrunk(const std::string& png, int w, int h, const TTempDir& dir) {
  // The result lands in the output folder and is overwritten by each call, so the folder listing
  // has to be compared before the first call.
  const std::string small = dir.File("small.png");
  const std::string result =
      RunPython("from PIL import Image\nImage.open(r'" + png + "').convert('RGB').resize((" +
                std::to_string(w) + ", " + std::to_string(h) + "), Image.NEAREST).save(r'" + small +
                "')\nprint('ok')");
  EXPECT_EQ(result, "ok");
  TImageIO io;
  EXPECT_TRUE(io.LoadFromFile(small, ioPNG));
  return pstest::PixelsOf(*io.SWBitmap());
}

TEST_F(SheetPostScript, AContactSheetSavedAsPSGivesOneDocumentPerPage) {
  // One picture more than the 6 x 6 = 36 cells of a page, so a second page is needed.
  const auto files = MakePictures(in, 37, 64, 48);
  auto view = ViewOf(files);
  PrintLikeTheWindow(view->MIO(), out.File("sheet.ps"));
  PrintLikeTheWindow(view->MIO(), out.File("sheet.png"));
  // The page index counts from 0: 1 picks the second page, written under the plain name without
  // _2.
  PrintLikeTheWindow(view->MIO(), out.File("sheet.eps"), false, 1);
  EXPECT_EQ(out.Entries(), (std::vector<std::string>{"sheet.eps", "sheet.png", "sheet.ps",
                                                     "sheet_2.png", "sheet_2.ps"}));
  for (const char* name : {"sheet.ps", "sheet_2.ps", "sheet.eps"}) {
    SCOPED_TRACE(name);
    const std::string ps = out.File(name);
    const std::string text = pstest::ReadText(ps);
    EXPECT_NE(text.find("\r\n%%Pages: 1     \r\n"), std::string::npos);
    // The 1920 x 1080 page is fitted to the width: 595 * 1080 / 1920 = 334.7, rounded to 335. The
    // negative height puts the first image row at the top.
    EXPECT_NE(text.find("\r\n595 -335 scale\r\n"), std::string::npos);
    ASSERT_TRUE(pstest::GhostscriptAccepts(ps));
    // On A4 at 72 dpi the page is 595 x 335 points at the top left, white below.
    const std::vector<TPixels> pages = pstest::RenderPages(ps, 72, 595, 842, out);
    ASSERT_EQ(pages.size(), 1u);
    // The EPS holds page index 1, so its reference is sheet_2.png too.
    const std::string png = std::string(name) == "sheet.ps" ? "sheet.png" : "sheet_2.png";
    const TPixels want = Shrunk(out.File(png), 595, 335, out);
    // With a peak of 255, 20 dB is an RMS error of 25.5, which leaves room for the two programs
    // sampling slightly different pixels.
    EXPECT_GT(pstest::PSNR(want, pages[0]), 20.0);
    for (int y = 336; y < 842; y += 50)
      EXPECT_EQ(pages[0].At(300, y), (pstest::TRGB8{255, 255, 255})) << y;
  }
}

TEST_F(SheetPostScript, TheMultiImageWriterWritesAPagePerImage) {
  std::vector<std::string> files = MakePictures(in, 3, 30, 20);
  auto view = ViewOf(files);
  TImageMIO& mio = view->MIO();
  // A load fills the parameters from the file: the pictures are loaded before they are set.
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(mio.GetTSWBitmap(i, true), nullptr);
    mio.ReleaseBitmap(i);
    // Paper of 30 x 20 points for a picture of 30 x 20 pixels: at 72 dpi a point is a pixel, and
    // (15, 10) is the middle of the picture.
    mio.Params(i).PS_PaperWidth = 30;
    mio.Params(i).PS_PaperHeight = 20;
  }
  std::vector<int> reports;
  mio.OnProgress = [&](TObject*, int per) { reports.push_back(per); };
  const std::string all = out.File("all.ps");
  TSWIOError error;
  ASSERT_TRUE(mio.SaveToFilePS(all, false, &error)) << error.Message;
  const std::string text = pstest::ReadText(all);
  EXPECT_NE(text.find("\r\n%%Pages: 3     \r\n"), std::string::npos);
  for (const char* page : {"%%Page: 1 1\r\n", "%%Page: 2 2\r\n", "%%Page: 3 3\r\n"})
    EXPECT_NE(text.find(page), std::string::npos) << page;
  // The report after the second of three images: 200 / 3 = 66 in whole numbers.
  EXPECT_NE(std::find(reports.begin(), reports.end(), 66), reports.end());
  std::vector<TPixels> pages = pstest::RenderPages(all, 72, 30, 20, out);
  ASSERT_EQ(pages.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // Red is in the lowest byte of a TColor, blue in the third.
    const TColor c = PictureColour(i);
    EXPECT_EQ(pages[i].At(15, 10), (pstest::TRGB8{static_cast<std::uint8_t>(c & 0xFF),
                                                  static_cast<std::uint8_t>((c >> 8) & 0xFF),
                                                  static_cast<std::uint8_t>((c >> 16) & 0xFF)}))
        << i;
  }

  view->SetEnableMultiSelect(true);
  // Given as 2, 0, but the pages are expected in list order: picture 0 first, then 2. Their reds,
  // 30 and 136, are enough to tell them apart.
  view->SetMultiSelectedImagesList({2, 0});
  const std::string selected = out.File("selected.ps");
  ASSERT_TRUE(mio.SaveToFilePS(selected, true));
  pages = pstest::RenderPages(selected, 72, 30, 20, out);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].At(15, 10).R, PictureColour(0) & 0xFF);
  EXPECT_EQ(pages[1].At(15, 10).R, PictureColour(2) & 0xFF);

  auto empty = ViewOf({});
  const std::string none = out.File("none.ps");
  // An empty list counts as success and leaves no file behind.
  EXPECT_TRUE(empty->MIO().SaveToFilePS(none, false));
  EXPECT_FALSE(std::filesystem::exists(none));
}

}  // namespace
}  // namespace sw::test
