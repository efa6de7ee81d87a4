/*
 * Runs the built command-line program's sheet command on folders of pictures and checks its exit
 * status, what it prints, which page files appear and, through Pillow, the size and pixels of
 * those pages. MakePictures fills a folder, RunCli starts the program and waits for it, and the
 * TRun it returns holds copies of the status and both outputs. RunCli, RunPython and RunShell
 * capture into the same hidden files of dir, so runs within a test must follow one another; a TRun
 * stays valid after the next run. Only the interrupt test starts the program another way, because
 * it has to signal it while it works.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"
#include "tests/support/sample_pages.h"

namespace sw::cli::test {
namespace {

namespace fs = std::filesystem;

// googletest builds a new fixture object for each test, so every test has its own dir and may
// reuse names such as "pictures" or "out".
class CliSheetTest : public testing::Test {
 protected:
  // count pictures pic_000.<ext> ... of w x h, each a gradient of its own hue, made by Pillow.
  void MakePictures(const std::string& folder, int count, const std::string& ext, int w, int h) {
    // Pillow's save does not create folders, so the folder has to exist before the script runs.
    fs::create_directories(folder);
    // The arguments are spliced into the script as one Python tuple assignment. Picture i gets hue
    // i / count, so pictures of one set can be told apart by colour. Red grows from half to nearly
    // full strength along a row and blue does the same down a column: picture 0 of width 40 has r
    // = 0.9, so its red runs from 114 at x = 0 to 226 at x = 39.
    TRun run = RunPython(R"(
from PIL import Image
import colorsys
folder, count, ext, w, h = )" +
                             PyString(folder) + ", " + std::to_string(count) + ", " +
                             PyString(ext) + ", " + std::to_string(w) + ", " + std::to_string(h) +
                             R"(
for i in range(count):
    r, g, b = colorsys.hsv_to_rgb(i / count, 0.8, 0.9)
    im = Image.new('RGB', (w, h))
    im.putdata([(int(r * 255 * (x + w) / (2 * w)), int(g * 255), int(b * 255 * (y + h) / (2 * h)))
                for y in range(h) for x in range(w)])
    im.save('%s/pic_%03d.%s' % (folder, i, ext))
)",
                         dir);
    // A failing ASSERT only leaves this helper, not the test that called it, and it needs a
    // function returning void. That is why the helper has no result.
    ASSERT_EQ(run.Status, 0) << run.Err;
  }

  // Pillow's "format WxH" of each file.
  std::string PillowSizes(const std::vector<std::string>& files) {
    // Builds a Python list literal; the comma after the last name is legal there. One line is
    // printed per file, in the order given, so callers can compare the whole text at once.
    std::string program = "from PIL import Image\nfor f in [";
    for (const std::string& f : files) program += PyString(f) + ",";
    program += "]:\n    im = Image.open(f)\n    print(im.format, '%dx%d' % im.size)\n";
    TRun run = RunPython(program, dir);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(run.Status, 0) << run.Err;
    return run.Out;
  }

  // The RGB values of the given pixels of an image, as Pillow reads them: "r,g,b r,g,b ...".
  std::string PillowPixels(const std::string& file, const std::vector<std::pair<int, int>>& at) {
    // The conversion to RGB makes getpixel answer three numbers whatever the mode of the file; a
    // grey or palette image would give a single number and break the '%d,%d,%d' format.
    std::string program = "from PIL import Image\nim = Image.open(" + PyString(file) +
                          ").convert('RGB')\nprint(' '.join('%d,%d,%d' % im.getpixel(p) for p in [";
    for (auto [x, y] : at) program += "(" + std::to_string(x) + "," + std::to_string(y) + "),";
    program += "]))\n";
    TRun run = RunPython(program, dir);
    EXPECT_EQ(run.Status, 0) << run.Err;
    // Cuts the newline that print adds, so that a caller can append further pixels to the result.
    // With no output at all, find gives npos and the result is empty.
    return run.Out.substr(0, run.Out.find('\n'));
  }

  // A raw, triple-quoted Python literal keeps backslashes and lone quotes in a path as they are.
  // The text must not contain three single quotes in a row, nor end in a single quote or a
  // backslash.
  static std::string PyString(const std::string& text) { return "r'''" + text + "'''"; }

  // Also holds the captured outputs and the Python script of each run, so a test that counts files
  // gives the pages a subfolder of their own.
  TTempDir dir;
};

// A default page holds 6 x 6 = 36 pictures, so 37 is the smallest number that needs a second page.
// The first page takes the name as given, later ones get _2 and so on before the extension.
TEST_F(CliSheetTest, ThirtySevenPicturesMakeTwoScreenPagesListedInOrder) {
  const std::string pictures = dir / "pictures", out = dir / "out";
  MakePictures(pictures, 37, "png", 40, 30);
  // The program does not create the output folder: a missing one is an error, as
  // FailuresLeaveNothingBehind checks.
  fs::create_directories(out);
  TRun run = RunCli({"sheet", pictures, "-o", out + "/ContactSheet.jpg"}, dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  // Standard error is no terminal here: no progress bar.
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(Lines(run.Out),
            (std::vector<std::string>{out + "/ContactSheet.jpg", out + "/ContactSheet_2.jpg"}));
  EXPECT_EQ(PillowSizes({out + "/ContactSheet.jpg", out + "/ContactSheet_2.jpg"}),
            "JPEG 1920x1080\nJPEG 1920x1080\n");
  EXPECT_FALSE(fs::exists(out + "/ContactSheet_3.jpg"));

  // --quiet writes the same pages and prints nothing.
  run = RunCli({"sheet", pictures, "-q", "-o", out + "/quiet.jpg"}, dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  // Joining the two outputs checks with one comparison that both are empty.
  EXPECT_EQ(run.Out + run.Err, "");
  EXPECT_TRUE(fs::exists(out + "/quiet_2.jpg"));
}

TEST_F(CliSheetTest, TheGridDecidesThePageCount) {
  const std::string pictures = dir / "pictures";
  MakePictures(pictures, 37, "png", 16, 12);
  struct Case {
    std::string grid;
    int pages;  // ceil(37 / cells)
  };
  // 37 / 9 gives four full pages and one picture over, hence 5 for 3x3; 37x1 holds all the
  // pictures exactly and must not start an empty second page.
  const Case cases[] = {{"6x6", 2}, {"4x5", 2}, {"3x3", 5}, {"1x1", 37}, {"37x1", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid);
    const std::string out = dir / ("grid_" + c.grid);
    fs::create_directories(out);
    TRun run = RunCli({"sheet", pictures, "--grid", c.grid, "--size", "400x300", "--no-shadow",
                       "-o", out + "/s.png"},
                      dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(static_cast<int>(Lines(run.Out).size()), c.pages);
    // Counting the files as well as the printed lines catches a page that was written but not
    // listed. This needs a fresh folder for each grid.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), c.pages);
  }
}

TEST_F(CliSheetTest, OptionsReachThePageLayout) {
  // One 100 x 100 green picture on a 220 x 120 page of 2 x 1 cells with margins of 10 and no
  // spacing: each cell is (220 - 20) / 2 = 100 wide and 120 - 20 = 100 high, cell 0 starts at
  // (10, 10), so the picture fills it 1:1; its frame is drawn one pixel outside it, at x = 9 and
  // x = 110. Cell 1 stays background.
  const std::string pictures = dir / "one";
  fs::create_directories(pictures);
  ASSERT_EQ(RunPython("from PIL import Image\nImage.new('RGB', (100, 100), (0, 200, 0)).save(" +
                          PyString(pictures + "/green.png") + ")\n",
                      dir)
                .Status,
            0);
  const std::string page = dir / "layout.png";
  TRun run = RunCli({"sheet", pictures, "-o", page, "--size", "220x120", "--grid", "2x1",
                     "--margins", "10", "--spacing", "0", "--no-shadow", "--no-text",
                     "--background", "0000FF", "--cell-border", "--border-color", "FF0000"},
                    dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  // Picture, background and frame have different pure colours, so each pixel tells which of them
  // was drawn there. (10, 10) and (109, 109) are opposite corners of the picture; (111, 60) shows
  // that the frame is only one pixel wide; (170, 60) lies in the empty cell 1; the last two lie in
  // the margins. PNG keeps the values exact.
  EXPECT_EQ(PillowPixels(page, {{60, 60},
                                {10, 10},
                                {109, 109},
                                {9, 60},
                                {110, 60},
                                {60, 9},
                                {111, 60},
                                {170, 60},
                                {5, 5},
                                {215, 115}}),
            "0,200,0 0,200,0 0,200,0 255,0,0 255,0,0 255,0,0 0,0,255 0,0,255 0,0,255 0,0,255");
}

TEST_F(CliSheetTest, HeadingAndImageBorderChangeThePage) {
  // A 100 x 50 red picture in one 200 x 200 cell (margins 10, no text, no shadow): it is enlarged
  // to 200 x 100 and centred, rows 60 to 159, with its frame in rows 59 and 160.
  const std::string pictures = dir / "one";
  fs::create_directories(pictures);
  ASSERT_EQ(RunPython("from PIL import Image\nImage.new('RGB', (100, 50), (200, 0, 0)).save(" +
                          PyString(pictures + "/red.png") + ")\n",
                      dir)
                .Status,
            0);
  const std::vector<std::string> common = {"--size",    "220x220", "--grid",      "1x1",
                                           "--margins", "10",      "--no-shadow", "--no-text"};
  // Draws the same picture with the common options plus the extra ones and answers the path of the
  // page, so that pages differ only by the options under test.
  auto sheet = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = {"sheet", pictures, "-o", dir / name};
    args.insert(args.end(), common.begin(), common.end());
    args.insert(args.end(), extra.begin(), extra.end());
    TRun run = RunCli(args, dir);
    EXPECT_EQ(run.Status, 0) << run.Err;
    return dir / name;
  };
  const std::string plain = sheet("plain.png", {});
  // Rows 60 and 159 are the first and last of the picture, and rows 59 and 160 next to them are
  // still white. This fixes the position that the later pages are compared with.
  EXPECT_EQ(PillowPixels(plain, {{110, 60}, {110, 159}, {110, 59}, {110, 160}, {12, 110}}),
            "200,0,0 200,0,0 255,255,255 255,255,255 200,0,0");
  const std::string framed = sheet("framed.png", {"--image-border", "--border-color", "00FF00"});
  // The picture covers columns 10 to 209, so its frame stands in columns 9 and 210. The last point
  // shows that the inside is not painted over.
  EXPECT_EQ(PillowPixels(framed, {{110, 59}, {110, 160}, {9, 110}, {210, 110}, {110, 100}}),
            "0,255,0 0,255,0 0,255,0 0,255,0 200,0,0");
  // A heading takes a band of B pixels off the top of the cell; the picture, centred in what is
  // left, moves down by B / 2: rows 60 + B / 2 to 159 + B / 2. The letters are dark.
  const std::string headed = sheet("headed.png", {"--heading", "WWW", "--heading-height", "10"});
  // Row 60 turning white and row 160 turning red show the move down without knowing B exactly:
  // this holds for any band from 2 to 100 pixels.
  EXPECT_EQ(PillowPixels(headed, {{110, 60}, {110, 160}}), "255,255,255 200,0,0");
  // Only rows 10 to 31 are searched. The red of the picture has a grey value of about 60, which is
  // below the limit of 100 too, so rows reaching into the picture would count as letters.
  TRun dark = RunPython("from PIL import Image\nim = Image.open(" + PyString(headed) +
                            ").convert('L')\nprint(sum(1 for y in range(10, 32) for x in "
                            "range(220) if im.getpixel((x, y)) < 100) > 50)\n",
                        dir);
  EXPECT_EQ(dark.Out, "True\n");
  // "###" is the page number, which the first page leaves out: no heading, no band.
  EXPECT_TRUE(ReadFile(sheet("numbered.png", {"--heading", "###"})) == ReadFile(plain));
}

TEST_F(CliSheetTest, CtrlCStopsAfterThePageBeingDrawn) {
  // One picture per page, so that the job runs long enough to be interrupted.
  const std::string pictures = dir / "pictures", out = dir / "out";
  // With one cell per page these make 300 pages.
  MakePictures(pictures, 300, "png", 8, 8);
  fs::create_directories(out);
  const std::string first = out + "/s.jpg";
  // exec replaces the shell by the program, so pid is the program itself and the signal reaches it
  // rather than a waiting shell. The captured outputs go to dir, not to out, because the files in
  // out are counted below.
  const std::string line =
      "exec " + CliCommandLine({"sheet", pictures, "--grid", "1x1", "-j", "1", "-o", first}) +
      " >" + ShellQuote(dir / "out.txt") + " 2>" + ShellQuote(dir / "err.txt");
  pid_t pid = 0;
  const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
  // RunCli would return only after the program had ended, so the process is started directly and
  // goes on while the test watches it.
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // Polls once a millisecond, for at least 20 seconds at the most, until the first page shows that
  // drawing has begun. A signal sent earlier could arrive before there is a page to list.
  for (int i = 0; i < 20000 && !fs::exists(first); ++i) usleep(1000);
  ASSERT_TRUE(fs::exists(first));
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Holds only if the program handled the signal and exited by itself; a process killed by SIGINT
  // fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);

  std::vector<std::string> listed = Lines(ReadFile(dir / "out.txt"));
  ASSERT_FALSE(listed.empty());
  // If all 300 pages were done, the signal came too late and the test would say nothing about
  // interruption.
  ASSERT_LT(listed.size(), 300u);
  const std::string err = ReadFile(dir / "err.txt");
  EXPECT_EQ(err, "sheetwright-cli: interrupted: " + std::to_string(listed.size()) +
                     " of 300 pages written\n");
  // Exactly the listed pages exist, and the last one is complete.
  EXPECT_EQ(static_cast<std::size_t>(
                std::distance(fs::directory_iterator(out), fs::directory_iterator())),
            listed.size());
  EXPECT_EQ(PillowSizes({listed.back()}), "JPEG 1920x1080\n");
}

TEST_F(CliSheetTest, PageWritesOnlyThatPageToTheNameItself) {
  // 60 x 60 pages of 6 x 6 cells of 10 x 10 without margins: page 2 of 37 pictures holds only
  // picture 36, in the top-left cell.
  const std::string pictures = dir / "pictures";
  MakePictures(pictures, 37, "png", 10, 10);
  const std::string page = dir / "second.png";
  // The grid is left at its default of 6 x 6, so 60 / 6 = 10 pixels per cell and the pictures are
  // drawn 1:1.
  TRun run = RunCli({"sheet", pictures, "--page", "2", "-o", page, "--size", "60x60", "--margins",
                     "0", "--spacing", "0", "--no-shadow", "--no-text"},
                    dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Lines(run.Out), std::vector<std::string>{page});
  EXPECT_FALSE(fs::exists(dir / "second_2.png"));
  // The expected colour is read from the source picture, whose number 36 counts from 0. The points
  // (15, 5) and (5, 15) lie in the cells to the right and below, which must be empty.
  EXPECT_EQ(PillowPixels(page, {{5, 5}, {15, 5}, {5, 15}}),
            PillowPixels(pictures + "/pic_036.png", {{5, 5}}) + " 255,255,255 255,255,255");

  // 37 pictures make only two pages, so page 3 must fail and leave no file.
  run = RunCli({"sheet", pictures, "--page", "3", "-o", dir / "third.png"}, dir);
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(Lines(run.Err),
            std::vector<std::string>{"sheetwright-cli: --page 3: " + pictures + " makes 2 pages"});
  EXPECT_FALSE(fs::exists(dir / "third.png"));
}

TEST_F(CliSheetTest, AllFilesTakesWhatIsNotAPictureToo) {
  const std::string pictures = dir / "pictures";
  // 36 pictures fill one page exactly, so the text file starts a second page only when it is
  // counted.
  MakePictures(pictures, 36, "bmp", 12, 9);
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the program reads the folder.
  std::ofstream(pictures + "/notes.txt") << "not a picture\n";
  // A picture whose extension does not say so is found by its content.
  fs::rename(pictures + "/pic_000.bmp", pictures + "/pic_000.dat");
  TRun supported = RunCli({"sheet", pictures, "-o", dir / "a.jpg"}, dir);
  ASSERT_EQ(supported.Status, 0) << supported.Err;
  EXPECT_EQ(Lines(supported.Out).size(), 1u);
  TRun all = RunCli({"sheet", pictures, "--all-files", "-o", dir / "b.jpg"}, dir);
  ASSERT_EQ(all.Status, 0) << all.Err;
  EXPECT_EQ(Lines(all.Out), (std::vector<std::string>{dir / "b.jpg", dir / "b_2.jpg"}));
}

TEST_F(CliSheetTest, ParallelDecodingWritesTheSamePagesAsOneReader) {
  const std::string pictures = dir / "pictures";
  // 40 pictures give a full page and one of 4, so the order of the pictures is checked across a
  // page break too.
  MakePictures(pictures, 40, "jpg", 160, 120);
  TRun one = RunCli({"sheet", pictures, "--jobs", "1", "-o", dir / "one.jpg"}, dir);
  ASSERT_EQ(one.Status, 0) << one.Err;
  // Without --jobs the program chooses the number of readers itself.
  TRun many = RunCli({"sheet", pictures, "-o", dir / "many.jpg"}, dir);
  ASSERT_EQ(many.Status, 0) << many.Err;
  TRun four = RunCli({"sheet", pictures, "-j", "4", "-o", dir / "four.jpg"}, dir);
  ASSERT_EQ(four.Status, 0) << four.Err;
  for (const char* page : {"", "_2"}) {
    SCOPED_TRACE(page);
    const std::string reference = ReadFile(dir / ("one" + std::string(page) + ".jpg"));
    // ReadFile answers an empty string for a file it cannot open, so two missing pages would
    // otherwise compare as equal.
    ASSERT_FALSE(reference.empty());
    // EXPECT_TRUE on == keeps the bytes of whole JPEG files out of the failure message, which
    // EXPECT_EQ would print.
    EXPECT_TRUE(ReadFile(dir / ("many" + std::string(page) + ".jpg")) == reference);
    EXPECT_TRUE(ReadFile(dir / ("four" + std::string(page) + ".jpg")) == reference);
  }
}

TEST_F(CliSheetTest, FastDecodesLargeJpegsReducedWithALikePage) {
  // 1200 x 900 pictures in cells of 311 x 171: twice the cell fits them into 456 x 342, which
  // half scale (600 x 450) still covers, so --fast decodes at 1/2.
  const std::string pictures = dir / "pictures";
  MakePictures(pictures, 3, "jpg", 1200, 900);
  // PNG pages are lossless, so a difference between them comes from how the pictures were decoded
  // and not from a second JPEG compression.
  ASSERT_EQ(RunCli({"sheet", pictures, "-o", dir / "full.png"}, dir).Status, 0);
  TRun fast = RunCli({"sheet", pictures, "--fast", "-o", dir / "fast.png"}, dir);
  ASSERT_EQ(fast.Status, 0) << fast.Err;
  // Identical pages would mean that --fast changed nothing.
  EXPECT_FALSE(ReadFile(dir / "fast.png") == ReadFile(dir / "full.png"));
  // Prints the mean absolute difference of the worst of the three channels, on the scale of 0 to
  // 255.
  TRun diff = RunPython(
      "from PIL import Image, ImageChops, ImageStat\nd = ImageChops.difference("
      "Image.open(" +
          PyString(dir / "fast.png") + ").convert('RGB'), Image.open(" +
          PyString(dir / "full.png") +
          ").convert('RGB'))\nprint('%.2f' % max(ImageStat.Stat(d).mean))\n",
      dir);
  ASSERT_EQ(diff.Status, 0) << diff.Err;
  EXPECT_LT(std::stod(diff.Out), 2.0) << "mean difference per channel";
}

TEST_F(CliSheetTest, FailuresLeaveNothingBehind) {
  const std::string empty = dir / "empty", pictures = dir / "pictures";
  fs::create_directories(empty);
  std::ofstream(empty + "/notes.txt") << "not a picture\n";
  MakePictures(pictures, 2, "png", 8, 8);
  // A regular file, which the last case uses as if it were a folder.
  std::ofstream(dir / "x.jpg") << "a file where a folder is named\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The / of TTempDir binds tighter than +, so each path is joined first and then put into the
  // message.
  const Case cases[] = {
      {{"sheet", empty, "-o", dir / "x.jpg"},
       "sheetwright-cli: " + empty + ": no pictures of a known format"},
      {{"sheet", pictures, "-o", dir / "x.cur"},
       "sheetwright-cli: Unable to save to " + dir / "x.cur"},
      {{"sheet", pictures, "-o", dir / "missing/x.jpg"},
       "sheetwright-cli: " + dir / "missing" + ": the output folder does not exist"},
      {{"sheet", pictures, "-o", dir / "x.jpg/y.jpg"},
       "sheetwright-cli: " + dir / "x.jpg" + ": the output folder is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TRun run = RunCli(c.args, dir);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "");
    ASSERT_EQ(Lines(run.Err).size(), 1u) << run.Err;
    // rfind with position 0 matches only at the start, so the message may be followed by further
    // detail on the same line.
    EXPECT_EQ(run.Err.rfind(c.message, 0), 0u) << run.Err;
  }
  EXPECT_FALSE(fs::exists(dir / "x.cur"));
}

TEST_F(CliSheetTest, ATerminalGetsAProgressBar) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script(1) is not installed";
  const std::string pictures = dir / "pictures";
  MakePictures(pictures, 37, "png", 8, 8);
  // script gives the program a terminal for its standard output and error.
  const std::string command = CliCommandLine({"sheet", pictures, "-o", dir / "bar.jpg"});
  // -e passes on the exit status of the command and /dev/null takes the recording. The command is
  // quoted a second time because script hands it to a shell as one string.
  TRun run = RunShell("/usr/bin/script -qec " + ShellQuote(command) + " /dev/null", dir);
  // Where no terminal can be opened, script reports that under its own name; other failures go on
  // to the ASSERT below.
  if (run.Status != 0 && (run.Out + run.Err).find("script: ") != std::string::npos) {
    GTEST_SKIP() << "no terminal could be had: " << run.Out << run.Err;
  }
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("\r["), std::string::npos) << run.Out;
  // The final state of the bar. The time is matched only up to "0:0", which fits any run shorter
  // than ten seconds.
  EXPECT_NE(run.Out.find("] 37/37 images  page 2/2  0:0"), std::string::npos) << run.Out;
  // The bar is erased before the page names.
  EXPECT_NE(run.Out.find("\r\033[K" + dir / "bar.jpg"), std::string::npos) << run.Out;
}

TEST_F(CliSheetTest, TheSamplesMakeTwoPages) {
  const std::string out = dir / "out";
  fs::create_directories(out);
  TRun run = RunCli(
      {"sheet", std::string(SW_SOURCE_DIR) + "/samples", "-o", out + "/ContactSheet.jpg"}, dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Lines(run.Out),
            (std::vector<std::string>{out + "/ContactSheet.jpg", out + "/ContactSheet_2.jpg"}));
  EXPECT_EQ(PillowSizes({out + "/ContactSheet.jpg", out + "/ContactSheet_2.jpg"}),
            "JPEG 1920x1080\nJPEG 1920x1080\n");
}

TEST_F(CliSheetTest, TheSamplesPagesAreTheReferencePagesForAnyNumberOfReaders) {
  // A folder for each number of readers keeps the second round from passing on pages left by the
  // first.
  for (const char* jobs : {"1", "4"}) {
    const std::string out = dir / (std::string("jobs") + jobs);
    fs::create_directories(out);
    TRun run = RunCli({"sheet", std::string(SW_SOURCE_DIR) + "/samples", "--jobs", jobs, "-q", "-o",
                       out + "/ContactSheet.jpg"},
                      dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    // The sums cover whole files, so a change of a single byte, in the drawing or in the JPEG
    // encoding, fails here.
    EXPECT_EQ(sw::test::Sha256OfFile(out + "/ContactSheet.jpg"), sw::test::kSamplePage1Sha256);
    EXPECT_EQ(sw::test::Sha256OfFile(out + "/ContactSheet_2.jpg"), sw::test::kSamplePage2Sha256);
  }
}

}  // namespace
}  // namespace sw::cli::test
