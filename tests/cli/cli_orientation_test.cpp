#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/cli/cli_test_support.h"

namespace sw::cli::test {
namespace {

std::string Fixture(int orientation) {
  return std::string(SW_SOURCE_DIR) + "/tests/data/orientation/orient" +
         std::to_string(orientation) + ".jpg";
}

// The eight fixtures (tests/data/orientation) converted with --auto-rotate, each compared with
// the upright picture Pillow makes of it (ImageOps.exif_transpose): size and largest difference.
TEST(CliOrientation, AutoRotateTurnsEveryOrientationUpright) {
  TTempDir dir;
  std::string program = "from PIL import Image, ImageOps, ImageChops\n";
  for (int n = 1; n <= 8; ++n) {
    const std::string out = dir / ("upright" + std::to_string(n) + ".png");
    const TRun run = RunCli({"convert", Fixture(n), out, "--auto-rotate"}, dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    program += "a = ImageOps.exif_transpose(Image.open(r'" + Fixture(n) +
               "')).convert('RGB')\nb = Image.open(r'" + out +
               "').convert('RGB')\nprint(b.size, max(hi for lo, hi in "
               "ImageChops.difference(a, b).getextrema()) <= 1)\n";
  }
  const TRun run = RunPython(program, dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  std::string expected;
  for (int n = 1; n <= 8; ++n) expected += "(32, 16) True\n";
  EXPECT_EQ(run.Out, expected);

  // Without the option the stored layout is kept.
  ASSERT_EQ(RunCli({"convert", Fixture(6), dir / "stored.png"}, dir).Status, 0);
  const TRun stored = RunPython(
      "from PIL import Image\nprint(Image.open(r'" + (dir / "stored.png") + "').size)\n", dir);
  EXPECT_EQ(stored.Out, "(16, 32)\n");
}

// A 4000 x 3000 photo whose EXIF says "turn 90 degrees clockwise", alone on a square page: the
// picture drawn in the cell, found as the box of the pixels that are not background.
TEST(CliOrientation, TheSheetCellOfARotatedPhotoHoldsAnUprightPicture) {
  TTempDir dir;
  const std::string photo = dir / "photos";
  std::filesystem::create_directory(photo);
  const TRun made = RunPython(
      "from PIL import Image\nexif = Image.Exif()\nexif[0x0112] = 6\n"
      "Image.new('RGB', (4000, 3000), (20, 40, 160)).save(r'" +
          photo + "/photo.jpg', exif=exif.tobytes())\n",
      dir);
  ASSERT_EQ(made.Status, 0) << made.Err;
  struct Case {
    std::vector<std::string> options;
    const char* box;  // width x height of the picture in the 400 x 400 cell
  };
  const Case cases[] = {{{"--auto-rotate"}, "300x400"},
                        {{"--auto-rotate", "--fast"}, "300x400"},
                        {{}, "400x300"},
                        {{"--fast"}, "400x300"}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {
        "sheet",   photo,       "-o", dir / "page.png", "--grid",      "1x1",    "--size",
        "400x400", "--margins", "0",  "--no-text",      "--no-shadow", "--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.options.empty() ? "plain" : c.options.back());
    const TRun run = RunCli(args, dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const TRun box = RunPython(
        "from PIL import Image, ImageChops\npage = Image.open(r'" + (dir / "page.png") +
            "').convert('RGB')\nl, t, r, b = ImageChops.difference(page, Image.new('RGB', "
            "page.size, (255, 255, 255))).getbbox()\nprint('%dx%d' % (r - l, b - t))\n",
        dir);
    ASSERT_EQ(box.Status, 0) << box.Err;
    EXPECT_EQ(box.Out, std::string(c.box) + "\n");
  }
}

}  // namespace
}  // namespace sw::cli::test
