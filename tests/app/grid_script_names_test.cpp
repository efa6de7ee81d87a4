// The grid over pictures named in many scripts, in the grid's own font: every name is drawn
// without a missing-glyph box, inside its text line, by the painter alone and in the window.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

#include "app/thumbnail_painter.h"
#include "imagelist/image_mview.h"
#include "platform/text_layout.h"
#include "tests/app/app_test_util.h"
#include "tests/app/form_fixture.h"
#include "tests/support/script_names.h"

namespace sw {
namespace {

TEST(GridScriptNames, EveryNameIsDrawnWithoutBoxes) {
  test::TTempDir dir;
  TImageMView view;
  for (const test::ScriptName& n : test::ScriptNames()) {
    const std::string file =
        dir.Path().string() + "/" + n.Name.substr(0, n.Name.rfind('.')) + ".png";
    test::WritePicture(file, 40, 30, test::PictureColor(view.ImageCount()));
    view.InsertImageEx(view.ImageCount(), file, true, swdtNone, swdtNone, swdtFilename);
  }
  ASSERT_EQ(view.TextFont(swtpBottom).Name, "Noto Sans");
  TGridLayout layout;
  layout.Count = view.ImageCount();
  layout.AreaWidth = 120;
  const TGridLook look;
  const int textHeight = TextLineHeight(view.TextFont(swtpBottom));
  view.SetThumbnailImageSize({100, 100 - textHeight});
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  target.SetSize(120, layout.ContentHeight());

  const std::uint64_t before = UnknownGlyphsDrawn();
  PaintThumbnails(view, layout, 0, 0, layout.Count - 1, textHeight, look, target);
  EXPECT_EQ(UnknownGlyphsDrawn(), before) << "a glyph no face has was drawn";
  const TColor face = ColorToRGB(look.ThumbnailsBackground);
  for (int i = 0; i < layout.Count; ++i) {
    SCOPED_TRACE(test::ScriptNames()[std::size_t(i)].Script);
    const TRect text = SplitCell(layout.CellRect(i), textHeight, look).Text;
    int ink = 0;
    for (int y = text.Top; y < text.Bottom; ++y)
      for (int x = text.Left; x < text.Right; ++x) ink += target.Canvas().GetPixel(x, y) != face;
    EXPECT_GT(ink, 40);
  }
}

// The window over such a folder, as a user sees it after picking it and clicking a picture; the
// picture of it is written for the documentation.
class WindowScriptNames : public test::FormFixture {};

TEST_F(WindowScriptNames, TheGridShowsEveryNameWithoutBoxes) {
  namespace fs = std::filesystem;
  for (const test::ScriptName& n : test::ScriptNames())
    fs::copy_file(fs::path(SW_SOURCE_DIR) / "samples" / n.Sample,
                  fs::path(Pictures()) / test::SampleFileName(n));
  const std::uint64_t before = UnknownGlyphsDrawn();
  OpenFolder(Pictures());
  ASSERT_EQ(View().ImageCount(), int(test::ScriptNames().size()));
  Form().resize(900, 700);
  Click(8);
  ASSERT_TRUE(test::WaitUntil([&] { return TScreen::Cursor() == crDefault; }));
  QTest::qWait(200);  // the large view and the grid's cells repaint
  const QImage shot = Form().grab().toImage();
  EXPECT_EQ(UnknownGlyphsDrawn(), before) << "a glyph no face has was drawn";
  const std::string png = testing::TempDir() + "window_script_names.png";
  ASSERT_TRUE(shot.save(QString::fromStdString(png)));
  std::printf("window picture: %s\n", png.c_str());
}

}  // namespace
}  // namespace sw
