/*
 * Calls the option parsers directly with argument lists, so neither a process nor a picture file
 * is needed, and checks the structures they return or the usage error they throw. The sheet parser
 * gets the most attention, with its defaults, a table of accepted spellings and a table of
 * mistakes, where every row is parsed on its own. Its result also feeds the cell size calculation,
 * which shares the page out over the grid. The convert and info parsers are checked more briefly,
 * for their arguments and for options they refuse.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/cli_errors.h"
#include "cli/cli_options.h"

namespace sw::cli {
namespace {

using Args = std::vector<std::string>;

TEST(SheetOptionsTest, DefaultsAreTheJobConstants) {
  TSheetOptions o = ParseSheetOptions(Args{"pictures"});
  EXPECT_EQ(o.Folder, "pictures");
  EXPECT_EQ(o.Job.FileName, "ContactSheet.jpg");
  EXPECT_EQ(o.Job.PageWidth, 1920);
  EXPECT_EQ(o.Job.PageHeight, 1080);
  EXPECT_EQ(o.Job.Columns, 6);
  EXPECT_EQ(o.Job.Rows, 6);
  EXPECT_EQ(o.Job.HorzSpace, 6);
  EXPECT_EQ(o.Job.VertSpace, 6);
  EXPECT_EQ(o.Job.HorzMargin, 12);
  EXPECT_EQ(o.Job.VertMargin, 12);
  EXPECT_EQ(o.Job.JpegQuality, 80);
  EXPECT_EQ(o.Job.PageNo, -1);  // all pages
  EXPECT_FALSE(o.AllFiles);
  EXPECT_EQ(o.Job.Heading, "");
  EXPECT_EQ(o.Job.HeadingHeight, 5);
  EXPECT_TRUE(o.Job.DropShadow);
  EXPECT_TRUE(o.Job.ShowText);
  EXPECT_FALSE(o.Job.CellBorder);
  EXPECT_FALSE(o.Job.ImageBorder);
  EXPECT_EQ(o.Job.Background.Value, 0xFFFFFFu);
  EXPECT_EQ(o.Job.Border.Value, 0u);
  // 0 can only mean that the option was not given, since --jobs itself accepts 1 to 256.
  EXPECT_EQ(o.Jobs, 0);
  EXPECT_FALSE(o.Quiet);
  EXPECT_FALSE(o.Fast);
  EXPECT_FALSE(o.Strict);
  // -1 marks the option as absent. It cannot be 0, because --max-pixels 0 is a valid value of its
  // own, while -1 is refused on the command line.
  EXPECT_EQ(o.MaxPixels, -1);
}

TEST(SheetOptionsTest, ValuesReachTheirFields) {
  struct Case {
    Args args;
    // Takes the whole parsed structure, so that one row can check fields of different types or
    // several fields at once.
    std::function<void(const TSheetOptions&)> check;
  };
  // Pairs are packed into one number so that a single comparison also catches swapped values:
  // --grid=3X2 must give 3 x 100 + 2 = 302, where a swap would give 203. Pages are counted from 1
  // on the command line and from 0 in the job, so --page 2 is stored as 1. The rows also cover the
  // spellings allowed: a value after a space or after =, a capital X, a leading plus sign, and --
  // before a folder that starts with a dash.
  const Case cases[] = {
      {{"d", "--size", "640x480"},
       [](auto& o) { EXPECT_EQ(o.Job.PageWidth * 10000 + o.Job.PageHeight, 640 * 10000 + 480); }},
      {{"d", "--grid=3X2"}, [](auto& o) { EXPECT_EQ(o.Job.Columns * 100 + o.Job.Rows, 302); }},
      {{"d", "--spacing", "4,8"},
       [](auto& o) { EXPECT_EQ(o.Job.HorzSpace * 100 + o.Job.VertSpace, 408); }},
      {{"d", "--margins=3"},
       [](auto& o) { EXPECT_EQ(o.Job.HorzMargin * 100 + o.Job.VertMargin, 303); }},
      {{"d", "--margins", "0,20"},
       [](auto& o) { EXPECT_EQ(o.Job.HorzMargin * 100 + o.Job.VertMargin, 20); }},
      // TColor keeps red in the low byte: RR=10 GG=20 BB=30 is 0x302010.
      {{"d", "--background", "102030"},
       [](auto& o) { EXPECT_EQ(o.Job.Background.Value, 0x302010u); }},
      {{"d", "--border-color", "#aBcDeF"},
       [](auto& o) { EXPECT_EQ(o.Job.Border.Value, 0xEFCDABu); }},
      {{"d", "--quality", "+95"}, [](auto& o) { EXPECT_EQ(o.Job.JpegQuality, 95); }},
      {{"d", "--page", "2"}, [](auto& o) { EXPECT_EQ(o.Job.PageNo, 1); }},
      {{"d", "-j", "3"}, [](auto& o) { EXPECT_EQ(o.Jobs, 3); }},
      {{"d", "--heading", "Holiday ###", "--heading-height", "9"},
       [](auto& o) {
         EXPECT_EQ(o.Job.Heading + std::to_string(o.Job.HeadingHeight), "Holiday ###9");
       }},
      {{"-o", "out/x.png", "d"},
       [](auto& o) { EXPECT_EQ(o.Job.FileName + o.Folder, "out/x.pngd"); }},
      {{"d", "--output=y.bmp"}, [](auto& o) { EXPECT_EQ(o.Job.FileName, "y.bmp"); }},
      {{"--", "-odd folder"}, [](auto& o) { EXPECT_EQ(o.Folder, "-odd folder"); }},
      {{"d", "--all-files", "--no-shadow", "--no-text", "--cell-border", "--image-border",
        "--quiet", "--fast"},
       [](auto& o) {
         // The flags are joined in one condition, so a failure tells that one of them is wrong but
         // not which.
         EXPECT_TRUE(o.AllFiles && !o.Job.DropShadow && !o.Job.ShowText && o.Job.CellBorder &&
                     o.Job.ImageBorder && o.Quiet && o.Fast);
       }},
      {{"d", "--strict", "--max-pixels", "0"},
       [](auto& o) { EXPECT_TRUE(o.Strict && o.MaxPixels == 0); }},
      {{"d", "--max-pixels=5000000000"}, [](auto& o) { EXPECT_EQ(o.MaxPixels, 5000000000); }},
      // The last of a repeated option wins.
      {{"d", "--quality", "10", "--quality", "20"},
       [](auto& o) { EXPECT_EQ(o.Job.JpegQuality, 20); }},
  };
  for (const Case& c : cases) {
    // The failing row is identified only by this trace, since the checks themselves know nothing
    // of the arguments.
    SCOPED_TRACE(testing::PrintToString(c.args));
    c.check(ParseSheetOptions(c.args));
  }
}

TEST(SheetOptionsTest, MistakesAreUsageErrorsNamingTheProblem) {
  struct Case {
    Args args;
    // Only the beginning of the expected text, so a row may stop before the range or the end of
    // the sentence.
    std::string message;
  };
  // Pairs are split at the first separator and the rest is taken as the second number: 640x480x2
  // leaves '480x2', and 1,2,3 leaves '2,3'. For the same reason 0x10 is a width of 0 and a height
  // of 10, not a hexadecimal number. A number too long for an integer is reported as out of range,
  // not as malformed. The colours 0x1234 and -12345 have the right length of six characters, so
  // they must be refused for their characters.
  const Case cases[] = {
      {{}, "missing FOLDER"},
      {{"a", "b"}, "unexpected argument 'b'"},
      {{"d", "--bogus"}, "unknown option '--bogus'"},
      {{"d", "-x"}, "unknown option '-x'"},
      {{"d", "--quiet=yes"}, "option '--quiet' takes no value"},
      {{"d", "--size"}, "option '--size' needs a value"},
      {{"d", "--size", "640"}, "--size: '640' is not of the form WxH"},
      {{"d", "--size", "0x10"}, "--size: '0' is out of range (1 to 16384)"},
      {{"d", "--size", "16385x10"}, "--size: '16385' is out of range (1 to 16384)"},
      {{"d", "--size", "640x480x2"}, "--size: '480x2' is not a whole number"},
      {{"d", "--size", "-640x480"}, "--size: '-640' is out of range"},
      {{"d", "--grid", "0x6"}, "--grid: '0' is out of range (1 to 100)"},
      {{"d", "--grid", "6x101"}, "--grid: '101' is out of range (1 to 100)"},
      {{"d", "--spacing", "-1"}, "--spacing: '-1' is out of range"},
      {{"d", "--margins", "1,2,3"}, "--margins: '2,3' is not a whole number"},
      {{"d", "--margins", ""}, "--margins: '' is not a whole number"},
      {{"d", "--quality", "0"}, "--quality: '0' is out of range (1 to 100)"},
      {{"d", "--quality", "101"}, "--quality: '101' is out of range (1 to 100)"},
      {{"d", "--quality", "8o"}, "--quality: '8o' is not a whole number"},
      {{"d", "--quality", "99999999999999999999"}, "--quality: '99999999999999999999' is out"},
      {{"d", "--quality", " 80"}, "--quality: ' 80' is not a whole number"},
      {{"d", "--page", "0"}, "--page: '0' is out of range"},
      {{"d", "--max-pixels", "-1"}, "--max-pixels: '-1' is out of range"},
      {{"d", "--jobs", "0"}, "--jobs: '0' is out of range (1 to 256)"},
      {{"d", "--heading-height", "0"}, "--heading-height: '0' is out of range (1 to 100)"},
      {{"d", "--background", "FFF"}, "--background: 'FFF' is not a colour of the form RRGGBB"},
      {{"d", "--background", "GGGGGG"}, "--background: 'GGGGGG' is not a colour"},
      {{"d", "--background", "0x1234"}, "--background: '0x1234' is not a colour"},
      {{"d", "--border-color", "-12345"}, "--border-color: '-12345' is not a colour"},
      {{"d", "-o", ""}, "-o: the output name is empty"},
      // 100 - 2 x 50 leaves no pixel for a column.
      {{"d", "--size", "100x100", "--margins", "50"},
       "a 6x6 grid does not fit on a 100x100 page with these margins and spacing"},
      // 10 columns need 9 gaps of 12 pixels: 108 > 100.
      {{"d", "--size", "100x100", "--margins", "0", "--grid", "10x1", "--spacing", "12"},
       "a 10x1 grid does not fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    try {
      ParseSheetOptions(c.args);
      // Reached only when the parser did not throw; without it a wrongly accepted row would pass
      // unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const ECliUsage& e) {
      // Searching backwards from position 0 can match only at the start, so the result is 0
      // exactly when the text begins with the expected message.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

TEST(SheetOptionsTest, CellSizeFollowsTheLayoutRule) {
  // (1920 - 12 - 12 - 5 x 6) / 6 = 311 and (1080 - 12 - 12 - 5 x 6) / 6 = 171.
  TSize cell = SheetCellSize(ParseSheetOptions(Args{"d"}));
  EXPECT_EQ(cell.cx, 311);
  EXPECT_EQ(cell.cy, 171);
  // The smallest page that still has a pixel per cell: 2 x 3 + 1 x 2 + 2 = 10.
  cell = SheetCellSize(ParseSheetOptions(
      Args{"d", "--size", "10x10", "--grid", "2x2", "--margins", "3,0", "--spacing", "2,0"}));
  EXPECT_EQ(cell.cx, 1);
  // Neither the margins 3,0 nor the spacing 2,0 take anything from the height, so it is 10 / 2 =
  // 5.
  EXPECT_EQ(cell.cy, 5);
}

TEST(ConvertOptionsTest, ArgumentsAndMistakes) {
  // The options stand before, between and after the names on purpose: input and output are told
  // apart by their order among the plain arguments alone.
  TConvertOptions o =
      ParseConvertOptions(Args{"a.png", "--quality", "70", "b.jpg", "--native", "--index=2"});
  EXPECT_EQ(o.Input, "a.png");
  EXPECT_EQ(o.Output, "b.jpg");
  EXPECT_EQ(o.Quality, 70);
  EXPECT_TRUE(o.Native);
  EXPECT_EQ(o.Index, 2);
  o = ParseConvertOptions(Args{"a.png", "b.bmp", "--partial", "--max-pixels", "100"});
  EXPECT_TRUE(o.Partial);
  EXPECT_EQ(o.MaxPixels, 100);
  const Args defaults[] = {{"a.png", "b.bmp"}};
  o = ParseConvertOptions(defaults[0]);
  // 0 and the index -1 below stand for options not given; both values are refused when typed, as
  // the mistakes further down show.
  EXPECT_EQ(o.Quality, 0);
  EXPECT_FALSE(o.Native);
  EXPECT_EQ(o.Index, -1);
  EXPECT_FALSE(o.Partial);
  EXPECT_EQ(o.MaxPixels, -1);

  // No name, one name and three names, then values out of range, and last an option that the sheet
  // parser knows but this one must refuse.
  const Args mistakes[] = {{},
                           {"a.png"},
                           {"a", "b", "c"},
                           {"a", "b", "--index", "-1"},
                           {"a", "b", "--quality", "0"},
                           {"a", "b", "--page", "1"}};
  for (const Args& args : mistakes) {
    SCOPED_TRACE(testing::PrintToString(args));
    // Only the type of the error is checked here, not its text.
    EXPECT_THROW(ParseConvertOptions(args), ECliUsage);
  }
}

TEST(InfoOptionsTest, NeedsAtLeastOneFile) {
  EXPECT_THROW(ParseInfoOptions(Args{}), ECliUsage);
  EXPECT_THROW(ParseInfoOptions(Args{"a.png", "--quality", "3"}), ECliUsage);
  // After -- even a name with a leading dash is a file. The extra parentheses keep the comma
  // inside the braces from splitting the macro's arguments.
  EXPECT_EQ(ParseInfoOptions(Args{"a", "--", "-b"}).Files, (std::vector<std::string>{"a", "-b"}));
  EXPECT_EQ(ParseInfoOptions(Args{"a", "--max-pixels=7"}).MaxPixels, 7);
}

}  // namespace
}  // namespace sw::cli
