// Why a command failed reaches the user: each class of failure through sheetwright-cli, pictures
// cut short in the sheet and in convert, and inputs that would block or outputs that cannot be
// written refused before any work.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"

namespace sw::cli::test {
namespace {

namespace fs = std::filesystem;

// A 400 x 400 red picture with a little noise (so that its compressed bytes grow with its rows),
// written by Pillow in each format; bmp rows are stored bottom-up.
constexpr const char* kMakeRed = R"(
from PIL import Image
import random, sys
random.seed(7)
im = Image.new('RGB', (400, 400))
im.putdata([(200 + random.randrange(40), random.randrange(40), random.randrange(40))
            for _ in range(400 * 400)])
for ext in ('bmp', 'png', 'jpg'):
    im.save(sys.argv[1] + '/red.' + ext, quality=95)
)";

class CliFailuresTest : public testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir / "make.py") << kMakeRed;
    TRun made = RunShell(
        "/usr/bin/python3 " + ShellQuote(dir / "make.py") + " " + ShellQuote(dir.Path().string()),
        dir);
    ASSERT_EQ(made.Status, 0) << made.Err;
  }

  // The first `percent` of the bytes of red.<ext>, as <name>.
  std::string CutShort(const std::string& ext, int percent, const std::string& name) {
    const std::string bytes = ReadFile(dir / ("red." + ext));
    std::ofstream(dir / name, std::ios::binary) << bytes.substr(0, bytes.size() * percent / 100);
    return dir / name;
  }

  // Whether Pillow sees red at (x, y) of file (rows present) or something else.
  bool RedAt(const std::string& file, int x, int y) {
    TRun run =
        RunPython("from PIL import Image\nr, g, b = Image.open(r'''" + file +
                      "''').convert('RGB').getpixel((" + std::to_string(x) + ", " +
                      std::to_string(y) + "))\nprint(1 if r > 150 and g < 90 and b < 90 else 0)\n",
                  dir);
    EXPECT_EQ(run.Status, 0) << run.Err;
    return run.Out.rfind("1", 0) == 0;
  }

  TTempDir dir;
};

TEST_F(CliFailuresTest, EveryClassOfFailureReachesTheMessage) {
  std::ofstream(dir / "notes.txt") << "not a picture\n";
  // A PNG signature and then nonsense.
  std::ofstream(dir / "broken.png", std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(64, 'x');
  const std::string cut = CutShort("bmp", 50, "cut.bmp");
  struct Case {
    std::vector<std::string> args;
    std::string message;  // what the one line on standard error begins with
  };
  const Case cases[] = {
      {{"convert", cut, dir / "x.png"}, cut + ": cut short: "},
      {{"info", dir / "broken.png"}, dir / "broken.png" + ": "},
      {{"convert", dir / "broken.png", dir / "x.png"}, dir / "broken.png" + ": "},
      {{"convert", dir / "notes.txt", dir / "x.png"},
       dir / "notes.txt" + ": not an image of a format that can be read"},
      {{"convert", dir / "red.png", dir / "x.bmp", "--max-pixels", "1000"}, dir / "red.png" + ": "},
      {{"convert", dir.Path().string(), dir / "x.png"},
       dir.Path().string() + ": not a regular file (a folder)"},
      {{"convert", dir / "red.png", dir / "missing/x.png"}, dir / "missing/x.png" + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TRun run = RunCli(c.args, dir);
    EXPECT_EQ(run.Status, 1);
    ASSERT_EQ(Lines(run.Err).size(), 1u) << run.Err;
    EXPECT_EQ(run.Err.rfind("sheetwright-cli: " + c.message, 0), 0u) << run.Err;
    // The old catch-all texts are gone: every line names its reason.
    EXPECT_EQ(run.Err.find("cannot read the file"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find("the image could not be written"), std::string::npos) << run.Err;
  }
  // The limit's message names the size and the limit.
  TRun limit = RunCli({"convert", dir / "red.png", dir / "y.bmp", "--max-pixels", "1000"}, dir);
  EXPECT_NE(limit.Err.find("400"), std::string::npos) << limit.Err;
  EXPECT_NE(limit.Err.find("1000"), std::string::npos) << limit.Err;
  // 0 lifts the limit.
  EXPECT_EQ(RunCli({"convert", dir / "red.png", dir / "y.bmp", "--max-pixels", "0"}, dir).Status,
            0);
}

TEST_F(CliFailuresTest, APipeNamedLikeAPictureIsRefusedAtOnce) {
  const std::string fifo = dir / "x.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const char* command : {"info", "convert"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args{command, fifo};
    if (std::string(command) == "convert") args.push_back(dir / "y.png");
    // timeout's status 124 would mean that the command waited for a writer.
    TRun run = RunShell("timeout 10 " + CliCommandLine(args), dir);
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_EQ(Lines(run.Err), std::vector<std::string>{"sheetwright-cli: " + fifo +
                                                       ": not a regular file (a pipe)"});
  }
  // In a folder, the pipe is no picture of the sheet and blocks nothing.
  const std::string pictures = dir / "pictures";
  fs::create_directories(pictures);
  fs::copy_file(dir / "red.png", pictures + "/red.png");
  ASSERT_EQ(::mkfifo((pictures + "/pipe.jpg").c_str(), 0600), 0);
  TRun sheet = RunShell(
      "timeout 20 " + CliCommandLine({"sheet", pictures, "-q", "-o", dir / "sheet.png"}), dir);
  EXPECT_EQ(sheet.Status, 0) << sheet.Err;
  EXPECT_EQ(sheet.Err, "");
}

TEST_F(CliFailuresTest, AnUnwritableOutputFolderFailsBeforeAnyPictureIsDecoded) {
  const std::string pictures = dir / "pictures";
  fs::create_directories(pictures);
  for (int i = 0; i < 50; ++i)
    fs::copy_file(dir / "red.jpg", pictures + "/" + std::to_string(i) + ".jpg");
  // Decoding this one would print a warning: none appears, only the folder's error.
  CutShort("png", 30, "pictures/cut.png");
  TRun run = RunCli({"sheet", pictures, "-o", dir / "missing/sheet.jpg"}, dir);
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(Lines(run.Err), std::vector<std::string>{"sheetwright-cli: " + dir / "missing" +
                                                     ": the output folder does not exist"});
}

TEST_F(CliFailuresTest, SheetWarnsOfEachPictureItCouldNotReadAndStrictFails) {
  const std::string pictures = dir / "pictures";
  fs::create_directories(pictures);
  fs::copy_file(dir / "red.png", pictures + "/a.png");
  std::ofstream(pictures + "/b.png", std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(64, 'x');
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--quiet"}}) {
    std::vector<std::string> args{"sheet", pictures, "-o", dir / "sheet.png"};
    args.insert(args.end(), extra.begin(), extra.end());
    SCOPED_TRACE(testing::PrintToString(args));
    TRun run = RunCli(args, dir);
    EXPECT_EQ(run.Status, 0);
    const std::vector<std::string> lines = Lines(run.Err);
    ASSERT_EQ(lines.size(), 1u) << run.Err;
    EXPECT_EQ(lines[0].rfind("sheetwright-cli: warning: " + pictures + "/b.png: ", 0), 0u)
        << lines[0];
    EXPECT_GT(lines[0].size(), ("sheetwright-cli: warning: " + pictures + "/b.png: ").size());
  }
  TRun strict = RunCli({"sheet", pictures, "--strict", "-q", "-o", dir / "strict.png"}, dir);
  EXPECT_EQ(strict.Status, 1);
  EXPECT_EQ(Lines(strict.Err).size(), 2u) << strict.Err;
  EXPECT_TRUE(fs::exists(dir / "strict.png"));
}

// The codecs leave the rows they read; a sheet draws them, convert keeps them with --partial.
TEST_F(CliFailuresTest, PicturesCutShortShowTheRowsTheyHave) {
  struct Case {
    std::string ext;
    bool bottomUp;
  };
  for (const Case& c : {Case{"bmp", true}, Case{"png", false}, Case{"jpg", false}}) {
    for (int percent : {35, 55, 80}) {
      SCOPED_TRACE(c.ext + " cut at " + std::to_string(percent) + "%");
      const std::string folder = dir / ("cut_" + c.ext + std::to_string(percent));
      fs::create_directories(folder);
      const std::string name = "cut_" + c.ext + std::to_string(percent) + "/red." + c.ext;
      const std::string cut = CutShort(c.ext, percent, name);
      // The present rows are near the start of the data; the last ones are missing.
      const int present = c.bottomUp ? 390 : 10, missing = c.bottomUp ? 5 : 395;

      const std::string page = folder + "/page.png";
      TRun sheet = RunCli({"sheet", folder, "--size", "400x400", "--grid", "1x1", "--margins", "0",
                           "--no-shadow", "--no-text", "-q", "-o", page},
                          dir);
      EXPECT_EQ(sheet.Status, 0) << sheet.Err;
      EXPECT_NE(sheet.Err.find("warning: " + cut + ": cut short"), std::string::npos) << sheet.Err;
      EXPECT_TRUE(RedAt(page, 200, present));
      EXPECT_FALSE(RedAt(page, 200, missing));

      const std::string out = folder + "/converted.png";
      TRun refused = RunCli({"convert", cut, out}, dir);
      EXPECT_EQ(refused.Status, 1);
      EXPECT_NE(refused.Err.find(cut + ": cut short"), std::string::npos) << refused.Err;
      EXPECT_FALSE(fs::exists(out));
      TRun partial = RunCli({"convert", cut, out, "--partial"}, dir);
      EXPECT_EQ(partial.Status, 0) << partial.Err;
      EXPECT_TRUE(RedAt(out, 200, present));
      EXPECT_FALSE(RedAt(out, 200, missing));
    }
  }
}

}  // namespace
}  // namespace sw::cli::test
