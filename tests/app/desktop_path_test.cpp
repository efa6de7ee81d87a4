/*
 * Checks how GetDesktopPath finds the desktop folder, against throwaway home and config folders
 * selected through HOME and XDG_CONFIG_HOME. A table of cases drives one parameterized test that
 * builds the folders, writes the user-dirs.dirs file if there is one, and compares the path. Two
 * separate tests cover a home with a trailing slash and a missing home.
 */
#include "app/desktop_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/app/env_guard.h"

namespace sw {
namespace {

namespace fs = std::filesystem;
using test::TScopedEnv;
using test::TTempDir;

enum TFileAt { kNoFile, kInConfigHome, kInDotConfig };

struct DesktopCase {
  const char* name;
  TFileAt fileAt;
  bool configHomeSet;  // XDG_CONFIG_HOME points at a folder of its own
  // Content of user-dirs.dirs; null goes with kNoFile, where nothing is written.
  const char* userDirs;
  bool makeDesktop;
  const char* expected;  // "~" stands for the home folder
};

// The expected paths end in one slash. A configured folder is returned even if it does not exist,
// as in Absolute, whereas the Desktop fallback needs the folder to be there.
const DesktopCase kDesktopCases[] = {
    {"HomeRelative", kInConfigHome, true, "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", true,
     "~/Schreibtisch/"},
    {"Absolute", kInConfigHome, true, "XDG_DESKTOP_DIR=\"/srv/desk\"\n", false, "/srv/desk/"},
    {"HomeItself", kInConfigHome, true, "XDG_DESKTOP_DIR=\"$HOME\"\n", true, "~/"},
    {"DotConfigWhenNoConfigHome", kInDotConfig, false, "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", false,
     "~/Bureau/"},
    {"ConfigHomeWinsOverDotConfig", kInDotConfig, true, "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", false,
     "~/"},
    {"CommentsOtherDirsAndIndent", kInConfigHome, true,
     "# XDG_DESKTOP_DIR=\"$HOME/commented\"\nXDG_DOWNLOAD_DIR=\"$HOME/dl\"\n"
     "  XDG_DESKTOP_DIR=\"$HOME/Desk top\"\n",
     false, "~/Desk top/"},
    {"EscapedQuotes", kInConfigHome, true, "XDG_DESKTOP_DIR=\"$HOME/say \\\"hi\\\"\"\n", false,
     "~/say \"hi\"/"},
    {"LaterAssignmentWins", kInConfigHome, true,
     "XDG_DESKTOP_DIR=\"$HOME/first\"\nXDG_DESKTOP_DIR=\"$HOME/second\"\n", false, "~/second/"},
    {"RelativeValueIgnored", kInConfigHome, true, "XDG_DESKTOP_DIR=\"Desktop2\"\n", true,
     "~/Desktop/"},
    {"OtherVariableIgnored", kInConfigHome, true, "XDG_DESKTOP_DIR=\"$HOMEX/d\"\n", false, "~/"},
    {"UnquotedIgnored", kInConfigHome, true, "XDG_DESKTOP_DIR=$HOME/bare\n", false, "~/"},
    {"NoFileDesktopExists", kNoFile, true, nullptr, true, "~/Desktop/"},
    {"NoFileNoDesktop", kNoFile, false, nullptr, false, "~/"},
};

class DesktopPathTest : public testing::TestWithParam<DesktopCase> {};

TEST_P(DesktopPathTest, FollowsUserDirsThenDesktopThenHome) {
  const DesktopCase& c = GetParam();
  TTempDir tmp;
  ASSERT_FALSE(tmp.Path().empty());
  const std::string home = tmp.File("home");
  const std::string configHome = tmp.File("config");
  fs::create_directories(home);
  fs::create_directories(configHome);
  if (c.makeDesktop) fs::create_directories(home + "/Desktop");
  if (c.fileAt != kNoFile) {
    const std::string dir = c.fileAt == kInConfigHome ? configHome : home + "/.config";
    fs::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the content is on file before
    // GetDesktopPath reads it.
    std::ofstream(dir + "/user-dirs.dirs") << c.userDirs;
  }
  TScopedEnv homeEnv("HOME", home);
  TScopedEnv configEnv("XDG_CONFIG_HOME",
                       c.configHomeSet ? std::optional<std::string>(configHome) : std::nullopt);

  std::string expected = c.expected;
  // The home path differs on each run, so "~/Bureau/" is expanded here to the temporary home
  // followed by "/Bureau/".
  if (expected.starts_with('~')) expected = home + expected.substr(1);
  EXPECT_EQ(GetDesktopPath(), expected);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DesktopPathTest, testing::ValuesIn(kDesktopCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopPath, HomeWithTrailingSlashGivesOneSlash) {
  TTempDir tmp;
  fs::create_directories(tmp.File("Desktop"));
  TScopedEnv homeEnv("HOME", tmp.Path().string() + "/");
  // The folder "none" is never created, so no user-dirs.dirs can be found there and the Desktop
  // fallback decides.
  TScopedEnv configEnv("XDG_CONFIG_HOME", tmp.File("none"));
  EXPECT_EQ(GetDesktopPath(), tmp.File("Desktop/"));
}

TEST(DesktopPath, NoHomeRaisesTheDesktopMessage) {
  // An unset HOME and an empty one must fail alike.
  for (const std::optional<std::string>& home :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    TScopedEnv homeEnv("HOME", home);
    try {
      GetDesktopPath();
      // Reached when the call returns normally; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Could not find Desktop folder location.");
    }
  }
}

}  // namespace
}  // namespace sw
