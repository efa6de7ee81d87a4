// info lists the pages of a TIFF with size, compression and photometric; convert --index reads
// one page, writes .tif, and --compression takes the names of the compressions.

#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_test_support.h"

namespace sw::cli::test {
namespace {

// Makes a TIFF of two pages that differ in size and colour form, so that each line of info and
// each converted page can be traced to its source.
TEST(CliTiffTest, InfoListsThePagesAndConvertPicksOne) {
  TTempDir dir;
  const TRun made = RunPython(R"(
from PIL import Image
pages = [Image.new('RGB', (30, 20), (200, 0, 0)), Image.new('L', (12, 8), 90)]
pages[0].save(')" + dir / "pages.tif" +
                                  R"(', save_all=True, append_images=pages[1:])
)",
                              dir);
  ASSERT_EQ(made.Status, 0) << made.Err;
  // tiffcp copies both pages with LZW, which gives info a file that differs from the first in its
  // compression.
  RunShell("tiffcp -c lzw " + ShellQuote(dir / "pages.tif") + " " + ShellQuote(dir / "lzw.tif"),
           dir);
  const TRun info = RunCli({"info", dir / "pages.tif", dir / "lzw.tif"}, dir);
  ASSERT_EQ(info.Status, 0) << info.Err;
  const std::vector<std::string> lines = Lines(info.Out);
  ASSERT_EQ(lines.size(), 6u) << info.Out;
  EXPECT_NE(lines[0].find("TIFF Image (TIFF Uncompressed), 30 x 20 pixels"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("2 frames"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "  page 0: 30 x 20, 3 x 8 bits, uncompressed, RGB");
  EXPECT_EQ(lines[2], "  page 1: 12 x 8, 1 x 8 bits, uncompressed, black is zero");
  EXPECT_EQ(lines[4], "  page 0: 30 x 20, 3 x 8 bits, LZW, RGB");

  // --index counts from 0, so 1 picks the second page, the 12 x 8 grey one.
  const TRun convert =
      RunCli({"convert", dir / "pages.tif", dir / "second.tif", "--index", "1"}, dir);
  ASSERT_EQ(convert.Status, 0) << convert.Err;
  const TRun second = RunCli({"info", dir / "second.tif"}, dir);
  EXPECT_NE(second.Out.find("12 x 8 pixels"), std::string::npos) << second.Out;

  // Index 2 is the first one past the end. Only reading the file shows this, and the status is 1,
  // not the 2 of a usage error.
  const TRun past = RunCli({"convert", dir / "pages.tif", dir / "x.png", "--index", "2"}, dir);
  EXPECT_EQ(past.Status, 1);
  EXPECT_NE(past.Err.find("no page 2: the file has 2 pages"), std::string::npos) << past.Err;
}

TEST(CliTiffTest, CompressionNamesAreCheckedAndNeedATiffOutput) {
  TTempDir dir;
  RunPython(
      "from PIL import Image\nImage.new('RGB', (8, 8), (1, 2, 3)).save('" + dir / "in.png" + "')\n",
      dir);
  const TRun wrongName =
      RunCli({"convert", dir / "in.png", dir / "o.tif", "--compression", "lzma"}, dir);
  EXPECT_EQ(wrongName.Status, 2);
  EXPECT_NE(wrongName.Err.find("--compression: 'lzma' is not one of"), std::string::npos)
      << wrongName.Err;
  // The name lzw is valid here; what is refused is its use with a .png output.
  const TRun notTiff =
      RunCli({"convert", dir / "in.png", dir / "o.png", "--compression", "lzw"}, dir);
  EXPECT_EQ(notTiff.Status, 2);
  EXPECT_NE(notTiff.Err.find("is not a TIFF file"), std::string::npos) << notTiff.Err;
  // An accepted name with a .tif output succeeds, which also shows that in.png was there and
  // readable for the two refusals above.
  const TRun none =
      RunCli({"convert", dir / "in.png", dir / "o.tif", "--compression", "none"}, dir);
  EXPECT_EQ(none.Status, 0) << none.Err;
}

}  // namespace
}  // namespace sw::cli::test
