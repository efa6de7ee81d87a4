/*
 * Converts and describes pictures with sheetwright-cli and checks the files from outside with
 * Pillow, so a mistake shared by the program's own reader and writer still shows. The fixture
 * writes one pattern.png for each test, and the tests derive BMP, JPEG, Netpbm and renamed files
 * from it. Small generated Python programs print a description or a channel difference, which the
 * tests compare with the expected text or bound. Failing commands are judged by exit status, the
 * lines on standard error and the files left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"

namespace sw::cli::test {
namespace {

// A 64 x 48 RGB PNG at 72 dpi whose pixels follow a formula, written by Pillow.
constexpr const char* kMakePattern = R"(
from PIL import Image
import sys
im = Image.new('RGB', (64, 48))
im.putdata([((x * 4) % 256, (y * 5) % 256, ((x + y) * 2) % 256)
            for y in range(48) for x in range(64)])
im.save(sys.argv[1], dpi=(72, 72))
)";

class CliConvertTest : public testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir / "make.py") << kMakePattern;
    TRun made = RunShell(
        "/usr/bin/python3 " + ShellQuote(dir / "make.py") + " " + ShellQuote(dir / "pattern.png"),
        dir);
    ASSERT_EQ(made.Status, 0) << made.Err;
  }

  // Pillow's opinion of a file: "mode WxH" and, for JPEG, whether its luminance table is the
  // standard one scaled for quality.
  std::string PillowDescribes(const std::string& file, int jpegQuality = 0) {
    // The line begins with the format Pillow found in the content, as in BMP RGB 64x48, so a file
    // of the wrong format under a right extension is noticed.
    std::string program = "from PIL import Image\nim = Image.open(" + PyString(file) +
                          ")\nprint(im.format, im.mode, '%dx%d' % im.size)\n";
    // For quality 90 the scale is 200 - 2 * 90 = 20 and the first entry becomes (16 * 20 + 50) //
    // 100 = 3; for 80 they are 40 and 6. The limits 1 and 255 keep each entry in a byte and above
    // zero. Pillow's table may be in natural or zigzag order, so a table that does not match at
    // once is rearranged and compared again: its third entry goes to position 8, the start of the
    // second row.
    if (jpegQuality > 0) {
      // The scaling rule of the reference JPEG library for quality q.
      program += "q = " + std::to_string(jpegQuality) + R"(
base = [16,11,10,16,24,40,51,61,12,12,14,19,26,58,60,55,14,13,16,24,40,57,69,56,
        14,17,22,29,51,87,80,62,18,22,37,56,68,109,103,77,24,35,55,64,81,104,113,92,
        49,64,78,87,103,121,120,101,72,92,95,98,112,100,103,99]
scale = 5000 // q if q < 50 else 200 - 2 * q
zigzag = [0,1,8,16,9,2,3,10,17,24,32,25,18,11,4,5,12,19,26,33,40,48,41,34,27,20,13,6,7,14,
          21,28,35,42,49,56,57,50,43,36,29,22,15,23,30,37,44,51,58,59,52,45,38,31,39,46,53,
          60,61,54,47,55,62,63]
expected = [min(max((base[i] * scale + 50) // 100, 1), 255) for i in range(64)]
table = list(im.quantization[0])
natural = table if table == expected else [0] * 64
if table != expected:
    for k in range(64):
        natural[zigzag[k]] = table[k]
print('standard table' if natural == expected else 'other table')
)";
    }
    TRun run = RunPython(program, dir);
    EXPECT_EQ(run.Status, 0) << run.Err;
    // The text keeps the newline of each print, which is why the expected strings end in one.
    return run.Out;
  }

  // The largest difference of any channel between two images, as Pillow decodes them.
  int PillowMaxDifference(const std::string& a, const std::string& b) {
    // Converting both to RGB gives them one mode, which ImageChops.difference needs, so bilevel
    // and gray pictures can be compared with colour ones.
    TRun run =
        RunPython("from PIL import Image, ImageChops\nd = ImageChops.difference(Image.open(" +
                      PyString(a) + ").convert('RGB'), Image.open(" + PyString(b) +
                      ").convert('RGB'))\nprint(max(hi for lo, hi in d.getextrema()))\n",
                  dir);
    EXPECT_EQ(run.Status, 0) << run.Err;
    return std::stoi(run.Out);
  }

  // A raw, triple-quoted literal takes backslashes and single quotes in a path as they are; the
  // text must not contain three quotes in a row or end in a quote or backslash.
  static std::string PyString(const std::string& text) { return "r'''" + text + "'''"; }

  TTempDir dir;
};

TEST_F(CliConvertTest, PngToBmpIsExactAndBmpToJpegKeepsThePicture) {
  const std::string png = dir / "pattern.png", bmp = dir / "pattern.bmp", jpg = dir / "pattern.jpg";
  TRun run = RunCli({"convert", png, bmp}, dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out + run.Err, "");
  EXPECT_EQ(PillowDescribes(bmp), "BMP RGB 64x48\n");
  EXPECT_EQ(PillowMaxDifference(png, bmp), 0);

  // The JPEG is made from the BMP, just shown to equal the PNG, so the difference from the PNG
  // below is the loss of JPEG alone.
  run = RunCli({"convert", bmp, jpg, "--quality", "90"}, dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(PillowDescribes(jpg, 90), "JPEG RGB 64x48\nstandard table\n");
  // Lossy, but the smooth pattern survives quality 90 closely.
  EXPECT_LE(PillowMaxDifference(png, jpg), 24);

  // Without --quality the writer's default, 80.
  run = RunCli({"convert", png, dir / "default.jpg"}, dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(PillowDescribes(dir / "default.jpg", 80), "JPEG RGB 64x48\nstandard table\n");
}

TEST_F(CliConvertTest, TheFormatIsFoundByContentWhateverTheExtension) {
  const std::string disguised = dir / "pattern.dat";
  std::filesystem::copy_file(dir / "pattern.png", disguised);
  TRun run = RunCli({"convert", disguised, dir / "back.png"}, dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(PillowMaxDifference(dir / "pattern.png", dir / "back.png"), 0);
}

TEST_F(CliConvertTest, WithoutAKnownExtensionTheFormatOfTheInputIsKept) {
  TRun run = RunCli({"convert", dir / "pattern.png", dir / "copy.foo"}, dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(PillowDescribes(dir / "copy.foo"), "PNG RGB 64x48\n");
}

TEST_F(CliConvertTest, PortablePixmapExtensionsChooseTheForm) {
  const std::string png = dir / "pattern.png";
  struct Case {
    std::string from;
    std::string to;
    std::string magic;
    std::string pillow;
  };
  // .pxm keeps the depth's rule: P6 for colour, P4 for a bilevel picture.
  const Case cases[] = {
      {png, "x.pbm", "P4", "PPM 1 64x48\n"},       {png, "x.pgm", "P5", "PPM L 64x48\n"},
      {png, "x.ppm", "P6", "PPM RGB 64x48\n"},     {png, "x.pxm", "P6", "PPM RGB 64x48\n"},
      {"x.pbm", "y.ppm", "P6", "PPM RGB 64x48\n"}, {"x.pbm", "y.pgm", "P5", "PPM L 64x48\n"},
      {"x.pbm", "y.pxm", "P4", "PPM 1 64x48\n"},
  };
  // The order matters: the first case writes x.pbm, which the last three read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string from = c.from == png ? png : dir / c.from, to = dir / c.to;
    TRun run = RunCli({"convert", from, to}, dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    // P4, P5 and P6 are the binary forms; the plain-text ones, P1 to P3, would fail here.
    EXPECT_EQ(ReadFile(to).substr(0, 2), c.magic);
    // Pillow calls all three formats PPM, so the mode tells them apart: 1 for bilevel, L for gray,
    // RGB for colour.
    EXPECT_EQ(PillowDescribes(to), c.pillow);
  }
  EXPECT_EQ(PillowMaxDifference(png, dir / "x.ppm"), 0);
  // Black and white survive the way through gray and colour.
  EXPECT_EQ(PillowMaxDifference(dir / "x.pbm", dir / "y.ppm"), 0);
  EXPECT_EQ(PillowMaxDifference(dir / "x.pbm", dir / "y.pgm"), 0);
}

TEST_F(CliConvertTest, NativeKeepsSixteenBitGrayExact) {
  // Levels 0, 1000, 2000, ... are not multiples of 257, so an 8-bit detour changes them.
  ASSERT_EQ(RunPython("from PIL import Image\nim = Image.new('I;16', (32, 8))\n"
                      "im.putdata([x * 1000 for y in range(8) for x in range(32)])\nim.save(" +
                          PyString(dir / "gray16.png") + ")\n",
                      dir)
                .Status,
            0);
  ASSERT_EQ(RunCli({"convert", dir / "gray16.png", dir / "native.png", "--native"}, dir).Status, 0);
  // Rounded to 8 bits, 1000 becomes 4, which stands for 4 * 257 = 1028, so the samples of this
  // file cannot equal the source.
  ASSERT_EQ(RunCli({"convert", dir / "gray16.png", dir / "plain.png"}, dir).Status, 0);
  // Samples are compared as lists because PillowMaxDifference would bring both pictures to 8-bit
  // RGB first.
  TRun run =
      RunPython("from PIL import Image\nsource = list(Image.open(" + PyString(dir / "gray16.png") +
                    ").getdata())\nfor f in ['native.png', 'plain.png']:\n"
                    "    print(f, list(Image.open(" +
                    PyString(dir.Path().string() + "/") + " + f).getdata()) == source)\n",
                dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "native.png True\nplain.png False\n");
}

TEST_F(CliConvertTest, InputsAndOutputsThatCannotBeHadFailWithStatusOne) {
  std::ofstream(dir / "notes.txt") << "not a picture\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"convert", dir / "notes.txt", dir / "x.png"},
       dir / "notes.txt" + ": not an image of a format that can be read"},
      {{"convert", dir / "pattern.png", dir / "x.cur"},
       dir / "x.cur" + ": "},  // the reason depends on the registry; checked below
      {{"convert", dir / "pattern.png", dir / "missing/x.png"},
       dir / "missing/x.png" + ": Cannot create file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TRun run = RunCli(c.args, dir);
    EXPECT_EQ(run.Status, 1);
    ASSERT_EQ(Lines(run.Err).size(), 1u) << run.Err;
    EXPECT_NE(run.Err.find("sheetwright-cli: " + c.message), std::string::npos) << run.Err;
  }
  // Runs the cursor case once more for its reason, as the loop checked no more than the file name
  // in front of it.
  TRun cursor = RunCli({"convert", dir / "pattern.png", dir / "x.cur"}, dir);
  EXPECT_NE(cursor.Err.find("cannot be written"), std::string::npos) << cursor.Err;
  // A refused conversion leaves no output file behind, neither for an unwritable format nor for an
  // unreadable input.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.cur"));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

TEST_F(CliConvertTest, InfoDescribesEachFileOnOneLine) {
  ASSERT_EQ(RunCli({"convert", dir / "pattern.png", dir / "pattern.bmp"}, dir).Status, 0);
  std::ofstream(dir / "notes.txt") << "not a picture\n";
  // The unreadable file stands in the middle, so the line for pattern.bmp shows that info goes on
  // after a failure; the status is still 1.
  TRun run = RunCli({"info", dir / "pattern.png", dir / "notes.txt", dir / "pattern.bmp"}, dir);
  EXPECT_EQ(run.Status, 1);
  std::vector<std::string> lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  const std::string png = dir / "pattern.png", bmp = dir / "pattern.bmp";
  EXPECT_EQ(lines[0].rfind(png + ": ", 0), 0u);
  EXPECT_NE(lines[0].find("(PNG"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(", 64 x 48 pixels, 24 bits per pixel (3 x 8), 72 x 72 dpi, 1 frame"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[1].rfind(bmp + ": ", 0), 0u);
  EXPECT_NE(lines[1].find("(BMP"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(", 64 x 48 pixels, 24 bits per pixel (3 x 8), "), std::string::npos)
      << lines[1];
  EXPECT_EQ(Lines(run.Err), std::vector<std::string>{"sheetwright-cli: " + dir / "notes.txt" +
                                                     ": not an image of a format that can be "
                                                     "read"});
}

}  // namespace
}  // namespace sw::cli::test
