/*
 * Checks the text and exit status of the program when it is asked for help, called wrongly or
 * given paths it cannot use. Each test runs a table of argument lists through RunCli and compares
 * the outcome. Together they fix the convention that scripts can rely on: status 0 with the text
 * on standard output for help, 2 for a wrong command line and 1 for a job that failed, with errors
 * on standard error only.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"

namespace sw::cli::test {
namespace {

TEST(CliUsageTest, HelpTextsGoToStandardOutputWithStatusZero) {
  TTempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;
    std::string mentions;
  };
  const Case cases[] = {
      {{"--help"}, "Usage: sheetwright-cli COMMAND [ARGUMENTS]", "info FILE..."},
      {{"-h"}, "Usage: sheetwright-cli COMMAND [ARGUMENTS]", "convert IN OUT"},
      {{"sheet", "--help"},
       "Usage: sheetwright-cli sheet FOLDER [-o FILE] [OPTIONS]",
       "--grid CxR"},
      // Help wins over mistakes elsewhere in the line.
      {{"sheet", "--bogus", "-h"},
       "Usage: sheetwright-cli sheet FOLDER [-o FILE] [OPTIONS]",
       "--fast"},
      {{"convert", "--help"}, "Usage: sheetwright-cli convert IN OUT [OPTIONS]", "--native"},
      {{"info", "--help"}, "Usage: sheetwright-cli info FILE...", "frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TRun run = RunCli(c.args, dir);
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Err, "");
    // Lines gives an empty vector for empty text, and front() on that would be undefined, so the
    // test has to stop here.
    ASSERT_FALSE(run.Out.empty());
    EXPECT_EQ(Lines(run.Out).front(), c.firstLine);
    EXPECT_NE(run.Out.find(c.mentions), std::string::npos);
  }
}

TEST(CliUsageTest, UsageErrorsAreOneLineAndAHintWithStatusTwo) {
  TTempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string hint;
  };
  // The empty argument list runs the program by its name alone. The hint names the help of the
  // command once a known one was given, and the general help otherwise.
  const Case cases[] = {
      {{}, "sheetwright-cli: missing COMMAND", "sheetwright-cli --help"},
      {{"draw"}, "sheetwright-cli: unknown command 'draw'", "sheetwright-cli --help"},
      {{"print"}, "sheetwright-cli: missing FOLDER", "sheetwright-cli print --help"},
      {{"sheet"}, "sheetwright-cli: missing FOLDER", "sheetwright-cli sheet --help"},
      {{"sheet", "d", "--grid", "7"},
       "sheetwright-cli: --grid: '7' is not of the form WxH",
       "sheetwright-cli sheet --help"},
      {{"sheet", "d", "--background", "white"},
       "sheetwright-cli: --background: 'white' is not a colour of the form RRGGBB (hexadecimal)",
       "sheetwright-cli sheet --help"},
      {{"convert", "a.png"}, "sheetwright-cli: missing OUT", "sheetwright-cli convert --help"},
      {{"info"}, "sheetwright-cli: missing FILE", "sheetwright-cli info --help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TRun run = RunCli(c.args, dir);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    // Comparing the whole vector also fails on any extra line.
    EXPECT_EQ(Lines(run.Err),
              (std::vector<std::string>{c.message, "Try '" + c.hint + "' for more information."}));
  }
}

TEST(CliUsageTest, FailuresAreOneLineWithStatusOne) {
  TTempDir dir;
  // Never created. The spaces in the name reach the program intact because CliCommandLine quotes
  // each argument.
  const std::string missing = dir / "no such folder";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The second case passes a trailing slash, which the message must leave out. The last gives
  // convert an existing folder as its input.
  const Case cases[] = {
      {{"sheet", missing, "-q"}, "sheetwright-cli: Invalid Path: " + missing},
      {{"sheet", missing + "/"}, "sheetwright-cli: Invalid Path: " + missing},
      {{"info", missing}, "sheetwright-cli: " + missing + ": No such file or directory"},
      {{"convert", dir.Path().string(), dir / "x.png"},
       "sheetwright-cli: " + dir.Path().string() + ": not a regular file (a folder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TRun run = RunCli(c.args, dir);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(Lines(run.Err), std::vector<std::string>{c.message});
  }
}

}  // namespace
}  // namespace sw::cli::test
