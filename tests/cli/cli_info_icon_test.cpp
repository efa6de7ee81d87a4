// info lists the images of icons and cursors; convert --index picks one of them.

#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_test_support.h"

namespace sw::cli::test {
namespace {

const std::string kIcons = std::string(SW_SOURCE_DIR) + "/tests/data/ico/";

TEST(CliIconTest, InfoListsTheImagesAndConvertPicksOne) {
  TTempDir dir;
  const TRun info = RunCli({"info", kIcons + "imagemagick.ico", kIcons + "hotspot.cur"}, dir);
  ASSERT_EQ(info.Status, 0) << info.Err;
  const std::vector<std::string> lines = Lines(info.Out);
  // Both files give a line of their own followed by one line per image: 1 + 4 for the icon and 1 +
  // 3 for the cursor make 9. The assertion has to stop the test on a short output, because the
  // lines below are read by fixed index.
  ASSERT_EQ(lines.size(), 9u) << info.Out;
  EXPECT_NE(lines[0].find("256 x 256 pixels"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "  image 0: 256 x 256, 32 bits, PNG");
  EXPECT_EQ(lines[4], "  image 3: 16 x 16, 32 bits, DIB");
  EXPECT_EQ(lines[6], "  image 0: 32 x 32, 1 bits, DIB, hot spot 5, 7");
  EXPECT_EQ(lines[8], "  image 2: 24 x 24, 8 bits, DIB, hot spot 0, 23");

  // The index is the number info prints, counted from 0. Size alone identifies the chosen image
  // here: image 0 is 256 pixels wide, image 3 is 16.
  const TRun convert =
      RunCli({"convert", kIcons + "imagemagick.ico", dir / "small.png", "--index", "2"}, dir);
  ASSERT_EQ(convert.Status, 0) << convert.Err;
  const TRun described = RunCli({"info", dir / "small.png"}, dir);
  EXPECT_NE(described.Out.find("32 x 32 pixels"), std::string::npos) << described.Out;
}

}  // namespace
}  // namespace sw::cli::test
