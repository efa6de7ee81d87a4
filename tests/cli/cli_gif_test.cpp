// GIF files through the command line: contact sheets show each file's first frame, convert
// --index reads a frame composed, info tells the frames, the screen and the loop count.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/cli/cli_test_support.h"

namespace sw::cli::test {
namespace {

namespace fs = std::filesystem;

// An animation of three 100 x 100 frames, green, then a red square of 40 at (30, 30), then
// a blue one at (0, 0), looping for ever; and a still blue picture.
constexpr const char* kMakeGifs = R"(
import sys
from PIL import Image
folder = sys.argv[1]
first = Image.new("RGB", (100, 100), (0, 200, 0))
red = first.copy()
red.paste((200, 0, 0), (30, 30, 70, 70))
blue = red.copy()
blue.paste((0, 0, 200), (0, 0, 40, 40))
first.save(folder + "/a_anim.gif", save_all=True, append_images=[red, blue], loop=0,
           duration=100, disposal=1)
Image.new("RGB", (100, 100), (0, 0, 200)).save(folder + "/b_still.gif")
)";

class CliGifTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(pictures);
    const std::string script = dir / "make.py";
    std::ofstream(script) << kMakeGifs;
    ASSERT_EQ(
        RunShell("/usr/bin/python3 " + ShellQuote(script) + " " + ShellQuote(pictures), dir).Status,
        0);
  }

  std::string Pixels(const std::string& file, const std::string& points) {
    TRun run =
        RunPython("from PIL import Image\nim = Image.open(r'''" + file +
                      "''').convert('RGB')\nprint(' '.join('%d,%d,%d' % im.getpixel(p) for p in [" +
                      points + "]))\n",
                  dir);
    EXPECT_EQ(run.Status, 0) << run.Err;
    return run.Out.substr(0, run.Out.find('\n'));
  }

  TTempDir dir;
  std::string pictures = dir / "gifs";
};

TEST_F(CliGifTest, ASheetShowsTheFirstFrameOfEachFile) {
  const std::string page = dir / "page.png";
  TRun run = RunCli({"sheet", pictures, "-o", page, "--size", "220x120", "--grid", "2x1",
                     "--margins", "10", "--spacing", "0", "--no-shadow", "--no-text"},
                    dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Pixels(page, "(60, 60), (20, 20), (160, 60)"), "0,200,0 0,200,0 0,0,200");
}

TEST_F(CliGifTest, ConvertIndexReadsTheFrameComposed) {
  const std::string out = dir / "frame2.png";
  TRun run = RunCli({"convert", pictures + "/a_anim.gif", out, "--index", "2"}, dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  // Frame 2 alone holds only what changed; composed, it shows all three.
  EXPECT_EQ(Pixels(out, "(10, 10), (50, 50), (90, 90)"), "0,0,200 200,0,0 0,200,0");
  run = RunCli({"convert", pictures + "/a_anim.gif", dir / "none.png", "--index", "3"}, dir);
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("no frame 3"), std::string::npos) << run.Err;
}

TEST_F(CliGifTest, InfoTellsFramesScreenAndLoopCount) {
  TRun run = RunCli({"info", pictures + "/a_anim.gif", pictures + "/b_still.gif"}, dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  const auto lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("3 frames, screen 100 x 100, loops for ever"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("1 frame, screen 100 x 100, no loop count"), std::string::npos)
      << lines[1];
}

}  // namespace
}  // namespace sw::cli::test
