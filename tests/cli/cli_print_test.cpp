// sheetwright-cli print: a PDF through Qt's print support, rendered back by poppler's pdftoppm
// and compared with the command's own preview of the same page; headings, margins and the
// command line's mistakes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"

namespace sw::cli::test {
namespace {

namespace fs = std::filesystem;

// A4 in whole points (595 x 842) at 300 dpi, as Qt's printer lays it out.
constexpr int kPageW = 2479;
// A point is 1/72 inch, so 842 x 300 / 72 = 3508.3 is cut to 3508, and the width 595 x 300 / 72 =
// 2479.2 to 2479. The PDF is rendered and the preview requested from these same numbers, so that
// their pixels can be compared one to one.
constexpr int kPageH = 3508;
constexpr int kMargin = 150;  // 0.5 inch

// Gives each test its own temporary folder and the helpers that fill it with pictures and read a
// PDF back. The tests are skipped, not failed, where print support or the poppler tools are
// absent.
class CliPrintTest : public testing::Test {
 protected:
  void SetUp() override {
#ifndef SW_CLI_HAS_PRINT
    GTEST_SKIP() << "sheetwright-cli built without Qt's print support";
#endif
    // The shell's status is zero only if both tools are found. A skip in SetUp also keeps the test
    // body from running.
    if (std::system("command -v pdftoppm >/dev/null && command -v pdfinfo >/dev/null") != 0)
      GTEST_SKIP() << "poppler-utils missing";
  }

  // Writes count pictures of 40 x 30, each with its own hue i / count and a red channel that rises
  // from half strength at the left edge to 79/80 at the right, so that exchanged, mirrored or
  // shifted pictures change the page. The folder is pasted into a Python string in single quotes
  // and must not contain one.
  void MakePictures(const std::string& folder, int count) {
    fs::create_directories(folder);
    TRun run = RunPython(R"(
from PIL import Image
import colorsys
folder, count = r')" + folder +
                             "', " + std::to_string(count) +
                             R"(
for i in range(count):
    r, g, b = colorsys.hsv_to_rgb(i / count, 0.8, 0.8)
    im = Image.new('RGB', (40, 30))
    im.putdata([(int(r * 255 * (x + 40) / 80), int(g * 255), int(b * 255)) for y in range(30) for x in range(40)])
    im.save('%s/pic_%03d.png' % (folder, i))
)",
                         dir);
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(run.Status, 0) << run.Err;
  }

  // Returns the page count as text with its line break, such as "2\n". If pdfinfo prints no such
  // line the result is empty, and the caller's comparison fails.
  std::string PdfPages(const std::string& pdf) {
    return RunShell("(pdfinfo " + ShellQuote(pdf) + " | sed -n 's/^Pages: *//p')", dir).Out;
  }

  // pdftoppm's page at the printer's pixel size.
  std::string RenderPage(const std::string& pdf, int page) {
    // With -singlefile pdftoppm adds only .png to this prefix and no page number, so the number is
    // put in here to keep the pages from overwriting each other.
    const std::string prefix = dir / ("page" + std::to_string(page));
    TRun run = RunShell("pdftoppm -png -singlefile -f " + std::to_string(page) + " -l " +
                            std::to_string(page) + " -scale-to-x " + std::to_string(kPageW) +
                            " -scale-to-y " + std::to_string(kPageH) + " " + ShellQuote(pdf) + " " +
                            ShellQuote(prefix),
                        dir);
    // A fatal assertion cannot be used in a function that returns a value, so after a failure the
    // caller still gets the name of a file that may not exist.
    EXPECT_EQ(run.Status, 0) << run.Err;
    return prefix + ".png";
  }

  TTempDir dir;
};

TEST_F(CliPrintTest, ThirtySevenPicturesPrintTwoPagesThatEqualTheirPreviews) {
  const std::string pictures = dir / "pictures";
  // One picture more than the 36 cells of a 6 x 6 grid.
  MakePictures(pictures, 37);
  const std::string pdf = dir / "sheets.pdf";
  TRun run = RunCli({"print", pictures, "--pdf", pdf, "--heading", "Page ###"}, dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, pdf + "\n");
  EXPECT_EQ(PdfPages(pdf), "2\n");
  std::vector<std::string> previews, renders;
  for (int page : {1, 2}) {
    previews.push_back(dir / ("preview" + std::to_string(page) + ".png"));
    // A preview 5 pixels larger than the page draws it at zoom 1, at the printer's 300 dpi.
    TRun preview = RunCli(
        {"print", pictures, "--heading", "Page ###", "--preview", std::to_string(page), "-o",
         previews.back(), "--size", std::to_string(kPageW + 5) + "x" + std::to_string(kPageH + 5)},
        dir);
    ASSERT_EQ(preview.Status, 0) << preview.Err;
    renders.push_back(RenderPage(pdf, page));
  }
  // Off the preview's dotted margin outline, the printed page is the preview within 2 levels
  // per channel (it is lossless in the PDF; poppler maps its pixels one to one). The heading
  // band shows the number on the second page only (the first page's "###" stands for nothing),
  // and nothing is printed in the margins.
  TRun check = RunPython(R"(
from PIL import Image, ImageChops
W, H, M = )" + std::to_string(kPageW) +
                             ", " + std::to_string(kPageH) + ", " + std::to_string(kMargin) + R"(
previews = [r')" + previews[0] +
                             "', r'" + previews[1] + R"(']
renders = [r')" + renders[0] +
                             "', r'" + renders[1] + R"(']
ink = []
for p, r in zip(previews, renders):
    a = Image.open(p).convert('RGB'); b = Image.open(r).convert('RGB')
    assert a.size == (W, H) and b.size == (W, H), (a.size, b.size)
    d = ImageChops.difference(a, b).convert('L').load()
    worst = 0
    for y in range(H):
        for x in range(W):
            outline = (x in (M, W - M - 1) and M <= y < H - M) or (y in (M, H - M - 1) and M <= x < W - M)
            if not outline and d[x, y] > worst:
                worst = d[x, y]
    print('worst', worst)
    px = b.load()
    margin_ink = sum(1 for y in range(H) for x in list(range(0, M)) + list(range(W - M, W)) if px[x, y] != (255, 255, 255))
    margin_ink += sum(1 for x in range(W) for y in list(range(0, M)) + list(range(H - M, H)) if px[x, y] != (255, 255, 255))
    print('margin', margin_ink)
    ink.append(sum(1 for y in range(M, M + 180) for x in range(M, W - M) if sum(px[x, y]) < 300))
print('heading', ink[0], ink[1])
)",
                         dir);
  // The script asserts that both images have the page's size, so a wrong size ends the test here
  // with the two sizes in the error text.
  ASSERT_EQ(check.Status, 0) << check.Err;
  const std::vector<std::string> lines = Lines(check.Out);
  // Each page prints a 'worst' and a 'margin' line, and one 'heading' line follows: 2 x 2 + 1 = 5.
  // Indexes 0 and 2 below are therefore the 'worst' lines of pages 1 and 2.
  ASSERT_EQ(lines.size(), 5u) << check.Out;
  for (int i : {0, 2}) {
    // Skips the six characters of "worst ".
    const int worst = std::stoi(lines[i].substr(6));
    EXPECT_LE(worst, 2) << "page " << i / 2 + 1;
  }
  // The script counts the corners twice, once with the side strips and once with the top and
  // bottom ones, which does not matter as long as the count must be 0.
  EXPECT_EQ(lines[1], "margin 0");
  EXPECT_EQ(lines[3], "margin 0");
  // Both numbers count dark pixels, with red, green and blue adding up to less than 300, in the
  // 180 rows below the top margin.
  int first = 0, second = 0;
  ASSERT_EQ(std::sscanf(lines[4].c_str(), "heading %d %d", &first, &second), 2);
  EXPECT_GT(first, 0);           // "Page"
  EXPECT_GT(second, 2 * first);  // "Page  Page 2"
}

TEST_F(CliPrintTest, PreviewHasTheSizeOfItsZoomAndItsMarginOutline) {
  const std::string pictures = dir / "pictures";
  MakePictures(pictures, 3);
  const std::string png = dir / "preview.png";
  TRun run = RunCli({"print", pictures, "--paper", "letter", "--preview", "1", "-o", png}, dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, png + "\n");
  // Letter (612 x 792 points) at 300 dpi is 2550 x 3300: zoom 995 / 3300, preview DPI 90.
  const double zoom = 995.0 / 3300;
  // The casts cut off fractions: the width 2550 x 995 / 3300 = 768.9 becomes 768. The resolution
  // 90.45 is cut to 90 before it is halved, which puts the margin at 45.
  const int w = static_cast<int>(2550 * zoom), h = static_cast<int>(3300 * zoom);
  const int dpi = static_cast<int>(300 * zoom), m = static_cast<int>(dpi * 0.5);
  // The pixel read is on the left margin line, ten rows below its upper corner, at (45, 55). It
  // must have the outline's light gray and not the white of the paper.
  TRun check = RunPython("from PIL import Image\nim = Image.open(r'" + png +
                             "').convert('RGB')\nprint('%dx%d' % im.size)\npx = im.load()\n"
                             "print(px[" +
                             std::to_string(m) + ", " + std::to_string(m + 10) + "])\n",
                         dir);
  ASSERT_EQ(check.Status, 0) << check.Err;
  EXPECT_EQ(Lines(check.Out), (std::vector<std::string>{std::to_string(w) + "x" + std::to_string(h),
                                                        "(192, 192, 192)"}));
}

TEST_F(CliPrintTest, NothingToPrintAndWrongCommandLinesFailWithTheirReason) {
  const std::string empty = dir / "empty";
  fs::create_directories(empty);
  const std::string pdf = dir / "none.pdf";
  // A valid command line with nothing to print fails with status 1, and must not leave a PDF
  // behind.
  TRun run = RunCli({"print", empty, "--pdf", pdf}, dir);
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("no pictures of a known format"), std::string::npos) << run.Err;
  EXPECT_FALSE(fs::exists(pdf));

  struct Case {
    std::vector<std::string> args;
    // 2 for a mistake in the command line, 1 for a valid command that could not be carried out.
    int status;
    std::string message;
  };
  // Every row uses the empty folder, which by itself gives status 1 as above. The rows with status
  // 2 thus also show that mistakes in the options are reported ahead of the missing pictures.
  const std::vector<Case> cases = {
      {{"print", empty, "--paper", "a9"}, 2, "--paper: Unknown paper \"a9\""},
      {{"print", empty, "--preview", "1"}, 2, "--preview needs -o FILE.png"},
      {{"print", empty, "--pdf", pdf, "--printer", "x"}, 2, "--pdf and --printer"},
      {{"print", empty, "--margins", "-1"}, 2, "--margins: '-1' is not a length"},
      {{"print", empty, "--margins", "5", "--pdf", pdf}, 2, "grid does not fit"},
      {{"print", empty, "--printer", "no such printer"}, 1, "No printer named \"no such printer\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TRun r = RunCli(c.args, dir);
    EXPECT_EQ(r.Status, c.status);
    // The message may stand anywhere in the error output, so text before or after it does not
    // matter.
    EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
  }
}

}  // namespace
}  // namespace sw::cli::test
