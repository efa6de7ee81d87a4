// A sheet of pictures named in many scripts, with the grid's own fonts: every name is drawn
// without a missing-glyph box, under its cell, and no wider than the cell.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "platform/text_layout.h"
#include "tests/sheet/sheet_view_util.h"
#include "tests/support/script_names.h"

namespace sw {
namespace {

using namespace sw::test;

bool IsDark(TRGB c) {
  return c.r < 140 && c.g < 140 && c.b < 140;
}

TEST(ScriptNamesSheet, EveryNameIsDrawnWithoutBoxesWithinItsCell) {
  TTempDir in;
  RegisterCodecs();
  std::vector<std::string> files;
  for (const ScriptName& n : ScriptNames()) {
    TSWBitmap picture(60, 40, RGBColor(250, 250, 250));  // nearly white: the text is the ink
    TImageIO io(picture);
    io.SaveToFile(in.File(n.Name.substr(0, n.Name.rfind('.')) + ".png"));
    ASSERT_FALSE(io.Aborting()) << n.Name;
    files.push_back(in.File(n.Name.substr(0, n.Name.rfind('.')) + ".png"));
  }
  auto view = std::make_unique<TImageMView>();
  view->MIO().SetComposer(&ContactSheetComposer());
  for (const std::string& f : files)
    view->InsertImageEx(view->ImageCount(), f, true, swdtNone, swdtNone, swdtFilename);
  ASSERT_EQ(view->BottomTextFont().Name, "Noto Sans");

  const std::uint64_t before = UnknownGlyphsDrawn();
  TSWBitmap page;
  view->MIO().PrintImagesToBitmap(&page, 1920, 1080, 6, 6, 6, 6, false, 12, 12, false, true, true,
                                  clWhite, clBlack, "", 5, clBlack, 0, false);
  EXPECT_EQ(UnknownGlyphsDrawn(), before) << "a glyph no face has was drawn";
  ASSERT_EQ(page.Width(), 1920);

  // Cells of 311 x 171 at x0 = 12 + col x 317, y0 = 12 + row x 177; the names sit on the bottom
  // of the cells. The bottom text band of every cell has ink, the gaps between cells none.
  const int cellW = 311, cellH = 171;
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(ScriptNames()[i].Script);
    const int col = int(i % 6), row = int(i / 6);
    const int x0 = 12 + col * 317, y0 = 12 + row * 177;
    int inkInside = 0, inkOutside = 0;
    for (int y = y0 + cellH - 30; y < y0 + cellH; ++y) {
      for (int x = x0; x < x0 + cellW; ++x) inkInside += IsDark(page.Pixels(x, y));
      for (int x = x0 + cellW; x < x0 + cellW + 6 && x < 1920; ++x)
        inkOutside += IsDark(page.Pixels(x, y));
    }
    EXPECT_GT(inkInside, 100);
    EXPECT_EQ(inkOutside, 0);
  }
  const std::string png = testing::TempDir() + "script_names_sheet.png";
  TImageIO(page).SaveToFile(png);
  std::printf("sheet picture: %s\n", png.c_str());
}

}  // namespace
}  // namespace sw
