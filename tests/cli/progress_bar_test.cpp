#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "cli/progress_bar.h"

namespace sw::cli {
namespace {

using std::chrono::seconds;

TEST(ProgressLineTest, BarFillsInProportionToTheImagesDone) {
  const std::string counts = " 12/36 images  page 1/2  0:03";
  // Room for a bar of 20: width - 1 (the cursor column) - counts - 2 brackets.
  const int width = 20 + 1 + static_cast<int>(counts.size()) + 2;
  // 20 x 12 / 36 = 6.67: six cells filled.
  EXPECT_EQ(FormatProgressLine(12, 36, 1, 2, seconds(3), width),
            "[" + std::string(6, '#') + std::string(14, '.') + "]" + counts);
}

TEST(ProgressLineTest, WideTerminalsGetABarOfFortyAndTimesGrowHours) {
  std::string line = FormatProgressLine(37, 37, 2, 2, seconds(3725), 200);
  EXPECT_EQ(line, "[" + std::string(40, '#') + "] 37/37 images  page 2/2  1:02:05");
  EXPECT_EQ(FormatProgressLine(0, 37, 1, 2, seconds(61), 200).substr(0, 42),
            "[" + std::string(40, '.') + "]");
  EXPECT_NE(FormatProgressLine(0, 37, 1, 2, seconds(61), 200).find("  1:01"), std::string::npos);
}

TEST(ProgressLineTest, NarrowTerminalsGetTheCountsAlone) {
  EXPECT_EQ(FormatProgressLine(5, 40, 1, 2, seconds(0), 30), "5/40 images  page 1/2  0:00");
  // No images: an empty bar rather than a division by zero.
  EXPECT_EQ(FormatProgressLine(0, 0, 0, 0, seconds(0), 60).substr(0, 2), "[.");
}

}  // namespace
}  // namespace sw::cli
