// ShortenText on a pinned font: texts that fit stay, longer ones lose characters at the chosen
// end for "...", blanks next to the cut are dropped, and characters are never split; names in
// other scripts, in the sheet's face with its fallbacks, lose whole grapheme clusters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics.h"
#include "sheet/shorten_text.h"

namespace sw {
namespace {

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class ShortenTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fBitmap.SetPixelFormat(pf24bit);
    fBitmap.SetSize(8, 8);
    Canvas().Font.FileName = kDejaVu;
    Canvas().Font.Height = -21;
  }
  TCanvas& Canvas() { return fBitmap.Canvas(); }
  int Width(const std::string& s) { return Canvas().TextWidth(s); }

  // What the rule gives, tried step by step: the first candidate (dropping 2, 3, ... characters
  // at the end, or 1, 2, ... at the start) that fits, else the last candidate.
  std::string ByTheRule(const std::string& text, TSWMTextTruncSide side, int width) {
    if (Width(text) <= width || text.size() < 2) return text;
    std::string last = text;
    for (std::size_t drop = side == swmtsLeft ? 2 : 1; drop < text.size(); ++drop) {
      std::string part = side == swmtsLeft ? text.substr(0, text.size() - drop) : text.substr(drop);
      if (side == swmtsLeft)
        part.erase(part.find_last_not_of(' ') + 1);
      else
        part.erase(0, part.find_first_not_of(' '));
      if (part.empty()) break;
      last = side == swmtsLeft ? part + "..." : "..." + part;
      if (Width(last) <= width) return last;
    }
    return last;
  }

  TBitmap fBitmap;
};

TEST_F(ShortenTextTest, TextThatFitsIsUnchanged) {
  const std::string name = "IMG_0001.jpg";
  EXPECT_EQ(ShortenText(Canvas(), name, swmtsLeft, Width(name)), name);
  EXPECT_EQ(ShortenText(Canvas(), name, swmtsRight, 10000), name);
  EXPECT_EQ(ShortenText(Canvas(), "", swmtsLeft, 0), "");
  EXPECT_EQ(ShortenText(Canvas(), "W", swmtsLeft, 0), "W");  // shorter than 2 characters
}

TEST_F(ShortenTextTest, NameWiderThanTheCellEndsInDotsAndFits) {
  const std::string name = "A_really_long_holiday_photo_name_from_the_camera_2024_08_15.jpg";
  const int cell = 311;
  ASSERT_GT(Width(name), cell);
  const std::string left = ShortenText(Canvas(), name, swmtsLeft, cell);
  EXPECT_LE(Width(left), cell);
  ASSERT_GE(left.size(), 4u);
  EXPECT_EQ(left.substr(left.size() - 3), "...");
  EXPECT_EQ(name.rfind(left.substr(0, left.size() - 3), 0), 0u) << "keeps the beginning";
  EXPECT_EQ(left, ByTheRule(name, swmtsLeft, cell));

  const std::string right = ShortenText(Canvas(), name, swmtsRight, cell);
  EXPECT_LE(Width(right), cell);
  EXPECT_EQ(right.substr(0, 3), "...");
  EXPECT_TRUE(name.ends_with(right.substr(3))) << "keeps the end";
  EXPECT_EQ(right, ByTheRule(name, swmtsRight, cell));
}

TEST_F(ShortenTextTest, CutsGoOnUntilTheTextFits) {
  // The end gives way on the left side, the start on the right side, a character at a time.
  EXPECT_EQ(ShortenText(Canvas(), "abcdefWWWWWW", swmtsLeft, Width("abcdef...")), "abcdef...");
  EXPECT_EQ(ShortenText(Canvas(), "WWWWWWWWxyz", swmtsRight, Width("...xyz")), "...xyz");
  EXPECT_EQ(ShortenText(Canvas(), "WWWWWWWWxyz", swmtsRight, Width("...xyz") - 1), "...yz");
}

TEST_F(ShortenTextTest, BlanksAtTheCutAreRemoved) {
  struct Case {
    std::string text;
    TSWMTextTruncSide side;
    std::string expected;
  };
  // Widths chosen so that exactly the named candidate fits.
  const Case cases[] = {
      {"abc   xyzqqqqqqqqq", swmtsLeft, "abc..."},
      {"qqqqqqqqqqqq   abc", swmtsRight, "...abc"},
  };
  for (const Case& c : cases) {
    const int width = Width(c.expected);
    EXPECT_EQ(ShortenText(Canvas(), c.text, c.side, width), ByTheRule(c.text, c.side, width));
    EXPECT_EQ(ShortenText(Canvas(), c.text, c.side, width), c.expected);
  }
}

TEST_F(ShortenTextTest, NothingFitsGivesTheLastCandidate) {
  // Width 0: the cut goes on until one character is left with the dots.
  EXPECT_EQ(ShortenText(Canvas(), "abcdef", swmtsLeft, 0), "a...");
  EXPECT_EQ(ShortenText(Canvas(), "abcdef", swmtsRight, 0), "...f");
  EXPECT_EQ(ShortenText(Canvas(), "ab", swmtsLeft, 0), "ab");
}

TEST_F(ShortenTextTest, MultiByteCharactersStayWhole) {
  const std::string text =
      "\xC3\xA9t\xC3\xA9_\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC_photo";  // été_€€€_photo
  for (TSWMTextTruncSide side : {swmtsLeft, swmtsRight}) {
    for (int width = 0; width < Width(text); width += 7) {
      const std::string s = ShortenText(Canvas(), text, side, width);
      // Every cut lies on a character boundary: the pieces besides the dots are parts of text.
      const std::string kept = side == swmtsLeft ? s.substr(0, s.size() - 3) : s.substr(3);
      if (s == text) continue;
      EXPECT_NE(text.find(kept), std::string::npos) << s;
      for (std::size_t i = 0; i < kept.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(kept[i]);
        if (i == 0) {
          EXPECT_NE(c & 0xC0, 0x80) << "starts inside a character: " << s;
        }
      }
      const unsigned char lastByte = static_cast<unsigned char>(kept.back());
      if (lastByte >= 0x80) {
        EXPECT_EQ(lastByte & 0xC0, 0x80) << s;
      }
    }
  }
  EXPECT_EQ(ShortenText(Canvas(), "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", swmtsLeft, 0),
            "\xE2\x82\xAC...");
}

// A text given as its grapheme clusters, so that the test knows every boundary.
using Clustered = std::vector<std::string>;

std::string Join(const Clustered& c, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t i = from; i < to; ++i) s += c[i];
  return s;
}

// Every code point of a text without combining sequences is a cluster of its own.
Clustered CodePoints(const std::string& text) {
  Clustered c;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    c.push_back(text.substr(i, n));
    i += n;
  }
  return c;
}

class ShortenScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fBitmap.SetPixelFormat(pf24bit);
    fBitmap.SetSize(8, 8);
    Canvas().Font.Name = "Noto Sans";  // the sheet's cell font at the sheet's size
    Canvas().Font.Height = -21;
  }
  TCanvas& Canvas() { return fBitmap.Canvas(); }
  int Width(const std::string& s) { return Canvas().TextWidth(s); }

  // The rule on clusters: drop 2, 3, ... clusters at the end (1, 2, ... at the start), trim
  // blank clusters at the cut, add the dots; the first candidate that fits, else the last.
  std::string ByTheRule(const Clustered& c, TSWMTextTruncSide side, int width) {
    const std::string text = Join(c, 0, c.size());
    if (Width(text) <= width || c.size() < 2) return text;
    std::string last = text;
    for (std::size_t drop = side == swmtsLeft ? 2 : 1; drop < c.size(); ++drop) {
      std::size_t from = side == swmtsLeft ? 0 : drop;
      std::size_t to = side == swmtsLeft ? c.size() - drop : c.size();
      while (to > from && c[to - 1] == " ") --to;
      while (from < to && c[from] == " ") ++from;
      if (from == to) break;
      last = side == swmtsLeft ? Join(c, from, to) + "..." : "..." + Join(c, from, to);
      if (Width(last) <= width) return last;
    }
    return last;
  }

  TBitmap fBitmap;
};

TEST_F(ShortenScriptsTest, LongNamesFitTheCellExactlyAsTheRuleSays) {
  const int cell = 311;  // the sheet's cell width on a 1920 x 1080 page
  const std::vector<Clustered> names = {
      CodePoints("東京スカイツリーから見た夏の夜景と隅田川の花火大会.jpg"),
      CodePoints("北京故宫博物院的太和殿与午门全景照片.png"),
      CodePoints("제주도 한라산 국립공원 등산로에서 바라본 일출 풍경.jpg"),
      CodePoints("ירושלים העתיקה בלילה מהחומות.jpg"),
      {"I",
       "M",
       "G",
       "_",
       "2",
       "0",
       "4",
       "1",
       " ",
       "家",
       "族",
       "旅",
       "行",
       " ",
       "🇯🇵",
       " ",
       "👨‍👩‍👧‍👦",
       " ",
       "c",
       "a",
       "f",
       "e\xCC\x81",
       " ",
       "कि",
       "ता",
       "ब",
       " ",
       "بَ",
       "ي",
       "ت",
       " ",
       "👍🏽",
       ".",
       "j",
       "p",
       "g"},
  };
  for (const Clustered& name : names) {
    const std::string text = Join(name, 0, name.size());
    SCOPED_TRACE(text);
    ASSERT_GT(Width(text), cell) << "the name must need shortening";
    for (TSWMTextTruncSide side : {swmtsLeft, swmtsRight}) {
      const std::string shown = ShortenText(Canvas(), text, side, cell);
      EXPECT_EQ(shown, ByTheRule(name, side, cell));
      EXPECT_LE(Width(shown), cell);
    }
  }
}

TEST_F(ShortenScriptsTest, ClustersAreNeverCutInHalf) {
  const Clustered name = {"e\xCC\x81",
                          "👨‍👩‍👧‍👦",
                          "a\xCC\x88\xCC\xA3",
                          "🇯🇵",
                          "بَ",
                          "👍🏽",
                          "कि",
                          "x",
                          "🇫🇷",
                          "e\xCC\x81",
                          "👩‍💻",
                          "بُ"};
  const std::string text = Join(name, 0, name.size());
  for (TSWMTextTruncSide side : {swmtsLeft, swmtsRight}) {
    for (int width = 0; width <= Width(text); width += 3) {
      SCOPED_TRACE(width);
      EXPECT_EQ(ShortenText(Canvas(), text, side, width), ByTheRule(name, side, width));
    }
  }
}

}  // namespace
}  // namespace sw
