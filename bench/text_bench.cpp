// The text of one contact-sheet page as the cell drawing makes it: 36 names in the sheet's font
// (Noto Sans, -21), each shortened to the 311-pixel cell, measured and drawn on a 1920 x 1080
// page. Every run uses names not seen before, so no run profits from the layouts of another;
// the first run also pays for finding and loading the faces.
//   text_bench [runs]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "platform/graphics.h"
#include "sheet/shorten_text.h"

namespace {

using namespace sw;

const std::vector<std::string> kLatin = {
    "aurora.jpg",
    "balloons.png",
    "brick_wall.jpg",
    "checkerboard.png",
    "city_skyline.jpg",
    "clock_face.png",
    "colour_bars.bmp",
    "IMG_2041.JPG",
    "DSC_0007 holiday at the sea.jpg",
    "very_long_file_name_that_does_not_fit_under_its_picture.jpg",
    "sunset_panorama.jpg",
    "photo_with_wrong_extension.dat"};
const std::vector<std::string> kScripts = {
    "東京の夏祭り_花火.jpg",
    "北京故宫博物院.png",
    "서울의 밤거리.jpg",
    "صورة العائلة.jpg",
    "ירושלים בלילה.jpg",
    "दिल्ली का किला.jpg",
    "beach 🏖️ 👨‍👩‍👧‍👦 🇯🇵 👍🏽.jpg",
    "東京スカイツリーから見た夏の夜景と隅田川の花火大会.jpg"};

void DrawPage(TBitmap& page, const std::vector<std::string>& names, int run) {
  TCanvas& canvas = page.Canvas();
  canvas.Font.Name = "Noto Sans";
  canvas.Font.Height = -21;
  canvas.Brush.Color = clWhite;
  for (int i = 0; i < 36; ++i) {
    const std::string name = std::to_string(run) + "_" + names[std::size_t(i) % names.size()];
    const std::string shown = ShortenText(canvas, name, swmtsLeft, 311);
    const TSize extent = canvas.TextExtent(shown);
    const int x0 = 12 + (i % 6) * 317, y0 = 12 + (i / 6) * 177;
    canvas.TextOut(x0 + (311 - extent.cx) / 2, y0 + 171 - extent.cy, shown);
  }
}

void Report(const char* what, const std::vector<std::string>& names, int runs, int& run) {
  TBitmap page;
  page.SetPixelFormat(pf24bit);
  page.SetSize(1920, 1080);
  const double first = bench::BestMs([&] { DrawPage(page, names, run++); }, 1);
  const double best = bench::BestMs([&] { DrawPage(page, names, run++); }, runs);
  std::printf("%-16s first page %7.2f ms   later pages %7.2f ms (best of %d)\n", what, first, best,
              runs);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  int run = 0;
  Report("latin names", kLatin, runs, run);
  Report("script names", kScripts, runs, run);
  return 0;
}
