// Canvas text beyond Latin: every script of the names people give their pictures is drawn from
// a face that has it (no glyph boxes), right-to-left runs are ordered right to left, and
// grapheme clusters are found where Unicode puts them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/text_layout.h"
#include "tests/platform/canvas_test_util.h"
#include "tests/support/script_names.h"

namespace sw {
namespace {

using namespace sw::test;

// The sheet's cell font: the grid's 9-point face scaled to a sheet cell.
TFont SheetFont() {
  TFont font;
  font.Name = "Noto Sans";
  font.Height = -21;
  return font;
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

TEST(ScriptText, EveryScriptIsDrawnFromAFaceThatHasIt) {
  for (const ScriptName& n : ScriptNames()) {
    SCOPED_TRACE(n.Script);
    const TextLineFacts facts = InspectTextLine(SheetFont(), n.Name);
    EXPECT_EQ(facts.UnknownGlyphs, 0);
    bool scriptFace = false;
    for (const TextLineFacts::Run& run : facts.Runs) {
      const std::string part = n.Name.substr(run.Begin, run.End - run.Begin);
      if (IsAscii(part)) {
        EXPECT_NE(run.FontFile.find("NotoSans-"), std::string::npos) << part << " " << run.FontFile;
      } else if (run.FontFile.find(n.Face) != std::string::npos) {
        scriptFace = true;
      }
    }
    EXPECT_TRUE(scriptFace) << "no run in a " << n.Face << " face";

    const std::uint64_t before = UnknownGlyphsDrawn();
    auto bmp = MakeBitmap(pf24bit, 720, 40);
    TCanvas& canvas = bmp->Canvas();
    canvas.Font = SheetFont();
    canvas.TextOut(4, 4, n.Name);
    EXPECT_EQ(UnknownGlyphsDrawn(), before);
    int ink = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 720; ++x) ink += GetGValue(Pixel(*bmp, x, y)) < 128;
    EXPECT_GT(ink, canvas.TextWidth(n.Name)) << "the name is drawn";
  }
}

// The count the checks above rely on does see a glyph that nothing has.
TEST(ScriptText, AGlyphNoFaceHasIsCounted) {
  const std::string unassigned = "a\xCD\xB8z";  // U+0378 is not a character
  EXPECT_GT(InspectTextLine(SheetFont(), unassigned).UnknownGlyphs, 0);
  const std::uint64_t before = UnknownGlyphsDrawn();
  auto bmp = MakeBitmap(pf24bit, 60, 30);
  bmp->Canvas().Font = SheetFont();
  bmp->Canvas().TextOut(0, 0, unassigned);
  EXPECT_GT(UnknownGlyphsDrawn(), before);
}

TEST(ScriptText, ColourEmojiKeepTheirColours) {
  auto bmp = MakeBitmap(pf24bit, 120, 40);
  TCanvas& canvas = bmp->Canvas();
  canvas.Font = SheetFont();
  canvas.TextOut(2, 2, "🍎🌲");  // a red apple and a green tree, drawn in black text colour
  int red = 0, green = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      const TColor c = Pixel(*bmp, x, y);
      red += GetRValue(c) > 150 && GetGValue(c) < 80 && GetBValue(c) < 80;
      green += GetGValue(c) > 100 && GetRValue(c) < 80;
    }
  EXPECT_GT(red, 40);
  EXPECT_GT(green, 40);
}

TEST(ScriptText, ArabicAndHebrewRunRightToLeft) {
  struct Case {
    std::string text;
    bool rtlParagraph;
  };
  const Case cases[] = {{"سلام", true}, {"שלום", true}, {"photo سلام", false}, {"سلام.jpg", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TextLineFacts facts = InspectTextLine(SheetFont(), c.text);
    EXPECT_EQ(facts.RightToLeft, c.rtlParagraph);
    // Within the right-to-left word each character lies left of the one before it.
    std::vector<int> lefts;
    for (const TextLineFacts::Cluster& cluster : facts.Clusters)
      if (static_cast<unsigned char>(c.text[cluster.Begin]) >= 0x80) lefts.push_back(cluster.Left);
    ASSERT_EQ(lefts.size(), 4u);
    for (std::size_t i = 1; i < lefts.size(); ++i) EXPECT_LT(lefts[i], lefts[i - 1]);
  }
  // In a right-to-left paragraph the extension comes first from the right, so it is drawn on
  // the left of the name.
  const TextLineFacts name = InspectTextLine(SheetFont(), "سلام.jpg");
  EXPECT_LT(name.Clusters.back().Left, name.Clusters.front().Left);
}

// Clusters made by hand: each string is one user-perceived character.
TEST(ScriptText, GraphemeStartsKeepClustersWhole) {
  const std::vector<std::string> clusters = {
      "e\xCC\x81",                             // e + combining acute
      "a\xCC\x88\xCC\xA3",                     // a + diaeresis + dot below
      "👨‍👩‍👧‍👦",             // a family: ZWJ sequence
      "🇯🇵",                                    // a flag: two regional indicators
      "👍🏽",                              // skin tone modifier
      "कि",                                    // ka + vowel sign i
      "بَ",                                     // beh + fatha
      "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB",  // a Hangul syllable as jamo
      "\r\n",
      "x",
  };
  std::string text;
  std::vector<std::size_t> expected;
  for (const std::string& c : clusters) {
    expected.push_back(text.size());
    text += c;
  }
  expected.push_back(text.size());
  EXPECT_EQ(GraphemeStarts(text), expected);
  EXPECT_EQ(GraphemeStarts(""), std::vector<std::size_t>{0});
  // Malformed UTF-8 is taken code point by code point, a bad byte on its own.
  EXPECT_EQ(GraphemeStarts("a\xFF\xC3\xA9"), (std::vector<std::size_t>{0, 1, 2, 4}));
}

}  // namespace
}  // namespace sw
