#include "platform/ascii.h"

#include <gtest/gtest.h>

namespace sw {
namespace {

TEST(AsciiCase, OnlyAsciiLettersChange) {
  // "\xC3\x84" is a UTF-8 capital A with diaeresis: its bytes stay as they are.
  EXPECT_EQ(LowerCaseAscii("\xC3\x84rger_2.JPG"), "\xC3\x84rger_2.jpg");
  EXPECT_EQ(UpperCaseAscii("\xC3\xA4rger_2.jpg"), "\xC3\xA4RGER_2.JPG");
  EXPECT_TRUE(EqualsIgnoreCaseAscii(".Jpeg", ".jPEG"));
  EXPECT_FALSE(EqualsIgnoreCaseAscii(".jpg", ".jpeg"));
  EXPECT_FALSE(EqualsIgnoreCaseAscii("@", "`"));  // one apart from 'A' and 'a', not letters
}

TEST(FileMask, WildcardsAndCase) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
  const Case cases[] = {
      {"photo.jpg", "*.*", true},
      {"README", "*.*", true},  // without a dot too
      {".hidden", "*.*", true},
      {"photo.JPG", "*.jpg", true},
      {"photo.jpeg", "*.jpg", false},
      {"a.b.c", "*.c", true},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"abcbc", "a*bc", true},
      {"abcb", "a*bc", false},
      {"", "*", true},
      {"x", "", false},
      {"x.png", "*.png*", true},
      // Only ASCII letters fold, and brackets are no character classes.
      {"\xC3\x89t\xC3\xA9.jpg", "\xC3\xA9t\xC3\xA9.jpg", false},
      {"a[1].png", "a[1].png", true},
      {"a1.png", "a[1].png", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesFileMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
  }
}

}  // namespace
}  // namespace sw
