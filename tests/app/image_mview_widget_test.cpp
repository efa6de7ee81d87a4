#include "app/image_mview_widget.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/form_controls.h"
#include "app/thumbnail_painter.h"
#include "imagelist/image_mview.h"
#include "tests/app/app_test_util.h"
#include "tests/app/env_guard.h"

namespace sw {
namespace {

using test::PictureColor;
using test::WaitUntil;

QColor ToQColor(TColor c) {
  return QColorFromTColor(c);
}

// The grid as the window sets it up, over a folder of count solid pictures.
class GridTest : public testing::Test {
 protected:
  void Fill(int count) {
    fFiles = test::WritePictures(fDir.Path().string(), count);
    fGrid.resize(185, 400);
    TImageMView& view = fGrid.View();
    view.SetEnableMultiSelect(true);
    view.SetThumbnailDisplayFilter(rfNone);
    view.OnAllDisplayed = [this](TObject*) { ++fAllDisplayed; };
    view.OnImageSelect = [this](TObject*, int idx) {
      fEvents.push_back((fGrid.View().MultiSelecting() ? "select* " : "select ") +
                        std::to_string(idx));
    };
    view.OnImageDeselect = [this](TObject*, int idx) {
      fEvents.push_back("deselect " + std::to_string(idx));
    };
    fGrid.OnMouseDown = [this](QObject*, TMouseButton button, TShiftState shift, int x, int y) {
      fEvents.push_back("mouse " + std::to_string(button) + " " +
                        std::to_string((shift & ssCtrl) != 0) + " " +
                        std::to_string(fGrid.CellAt(QPoint(x, y))) + " count " +
                        std::to_string(fGrid.View().MultiSelectedImagesCount()));
    };
    view.FillFromDirectory(fDir.Path().string(), -1, false, "", true);
    view.SetSelectedImage(-1);
  }
  // Shows the grid and waits until the view reports that every shown cell is drawn, which needs
  // the background loads to repaint their cells by themselves.
  void ShowAndWait() {
    fGrid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fGrid));
    ASSERT_TRUE(WaitUntil([&] { return fAllDisplayed > 0; }));
  }
  QColor CellCentre(const QImage& shot, int idx) {
    const QRect r = fGrid.CellRect(idx);
    return shot.pixelColor(r.center().x(), r.top() + r.height() / 3);
  }
  void Click(int idx, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(fGrid.viewport(), Qt::LeftButton, mods, fGrid.CellRect(idx).center());
  }

  test::TTempDir fDir;
  std::vector<std::string> fFiles;
  TImageMViewWidget fGrid{nullptr};
  int fAllDisplayed = 0;
  std::vector<std::string> fEvents;
};

TEST_F(GridTest, BackgroundLoadsRepaintTheirCellsUntilAllAreDisplayed) {
  Fill(6);
  ShowAndWait();
  const QImage shot = fGrid.viewport()->grab().toImage();
  // 400 pixels show cells 0 to 3 (the fourth in part); each shows its picture.
  for (int idx = 0; idx < 3; ++idx) {
    EXPECT_EQ(CellCentre(shot, idx), ToQColor(PictureColor(idx))) << idx;
  }
  EXPECT_TRUE(fGrid.View().HasImage(0));
  EXPECT_FALSE(fGrid.View().HasImage(5));  // never shown, never loaded
  EXPECT_EQ(fGrid.View().JobsWaiting(), 0);
}

TEST_F(GridTest, ScrollingToTheEndLoadsTheLastCells) {
  Fill(30);
  ShowAndWait();
  QScrollBar* bar = fGrid.verticalScrollBar();
  EXPECT_EQ(bar->maximum(), 4 + 30 * 104 - fGrid.viewport()->height());
  fAllDisplayed = 0;
  bar->setValue(bar->maximum());
  ASSERT_TRUE(WaitUntil([&] { return fGrid.View().HasImage(29) && fAllDisplayed > 0; }));
  const QImage shot = fGrid.viewport()->grab().toImage();
  EXPECT_EQ(CellCentre(shot, 28), ToQColor(PictureColor(28)));
  EXPECT_EQ(fGrid.CellAt(fGrid.CellRect(29).center()), 29);
}

struct GestureStep {
  const char* what;  // "click", "ctrl", "shift", "key"
  int arg;           // cell, or Qt key
  Qt::KeyboardModifiers mods;
  std::vector<int> selection;
  std::vector<std::string> events;
};

TEST_F(GridTest, ClicksAndKeysChangeTheSelectionAsUserActions) {
  Fill(8);
  ShowAndWait();
  const std::vector<GestureStep> steps = {
      {"click", 1, {}, {1}, {"select 1", "mouse 0 0 1 count 1"}},
      {"ctrl", 3, {}, {1, 3}, {"select* 3", "mouse 0 1 3 count 2"}},
      // Ctrl on a selected cell takes it out again; nothing is current then.
      {"ctrl", 1, {}, {3}, {"deselect 1", "select* -1", "mouse 0 1 1 count 1"}},
      {"click", 0, {}, {0}, {"deselect 3", "select 0", "mouse 0 0 0 count 1"}},
      {"shift", 2, {}, {0, 1, 2}, {"deselect 0", "select* 2", "mouse 0 0 2 count 3"}},
      {"key", Qt::Key_Down, {}, {3}, {"deselect 0", "deselect 1", "deselect 2", "select 3"}},
      {"key", Qt::Key_Down, Qt::ShiftModifier, {3, 4}, {"deselect 3", "select* 4"}},
      {"key", Qt::Key_Home, {}, {0}, {"deselect 3", "deselect 4", "select 0"}},
  };
  for (const GestureStep& s : steps) {
    SCOPED_TRACE(std::string(s.what) + " " + std::to_string(s.arg));
    fEvents.clear();
    const std::string what = s.what;
    if (what == "click") Click(s.arg);
    if (what == "ctrl") Click(s.arg, Qt::ControlModifier);
    if (what == "shift") Click(s.arg, Qt::ShiftModifier);
    if (what == "key") QTest::keyClick(&fGrid, Qt::Key(s.arg), s.mods);
    EXPECT_EQ(fGrid.View().MultiSelectedImagesList(), s.selection);
    EXPECT_EQ(fEvents, s.events);
    EXPECT_FALSE(fGrid.View().MultiSelecting());
  }
}

TEST_F(GridTest, KeysBringTheSelectionIntoViewAndProgramChangesRaiseNoEvents) {
  Fill(12);
  ShowAndWait();
  QTest::keyClick(&fGrid, Qt::Key_End);
  EXPECT_EQ(fGrid.View().SelectedImage(), 11);
  EXPECT_TRUE(fGrid.viewport()->rect().contains(fGrid.CellRect(11)));
  fEvents.clear();
  fGrid.View().SetSelectedImage(2);
  fGrid.View().SetSelectedImage(-1);
  EXPECT_TRUE(fEvents.empty());
  // A press beside the cells selects nothing but is still a mouse press.
  QTest::mouseClick(fGrid.viewport(), Qt::RightButton, {}, QPoint(2, 2));
  EXPECT_EQ(fEvents, std::vector<std::string>{"mouse 1 0 -1 count 0"});
}

TEST_F(GridTest, SelectedCellsGetAFrameInTheGap) {
  Fill(3);
  ShowAndWait();
  Click(1);
  const QImage shot = fGrid.viewport()->grab().toImage();
  const QColor frame = ToQColor(clHighlight);
  for (int idx = 0; idx < 3; ++idx) {
    const QRect r = fGrid.CellRect(idx);
    const QColor above = shot.pixelColor(r.center().x(), r.top() - 1);
    EXPECT_EQ(above == frame, idx == 1) << idx;
  }
  EXPECT_EQ(shot.pixelColor(fGrid.CellRect(1).center().x(), fGrid.CellRect(1).top() - 3),
            ToQColor(clBtnFace));
}

TEST_F(GridTest, HintIsTheTooltip) {
  fGrid.SetHint("a\n\rb");
  EXPECT_EQ(fGrid.toolTip().toStdString(), "a\n\rb");
  EXPECT_EQ(fGrid.Hint(), "a\n\rb");
}

TEST_F(GridTest, AFailedEntryShowsWhyInItsTooltip) {
  Fill(2);
  // A PNG signature and nothing after it: the load fails with the reader's reason.
  std::ofstream(fFiles[1], std::ios::binary | std::ios::trunc)
      << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(64, 'x');
  fGrid.SetHint("the grid");
  ShowAndWait();
  ASSERT_TRUE(WaitUntil([&] { return fGrid.View().ImageLoadError(1).Failed(); }));
  const std::string name = std::filesystem::path(fFiles[1]).filename().string();
  const std::string tip = fGrid.ToolTipAt(fGrid.CellRect(1).center());
  EXPECT_EQ(tip.rfind(name + ": ", 0), 0u) << tip;
  EXPECT_GT(tip.size(), name.size() + 2) << tip;
  EXPECT_EQ(fGrid.ToolTipAt(fGrid.CellRect(0).center()), "the grid");
  // The synchronous load keeps the reason too.
  fGrid.View().ObtainImageNow(1, true, false);
  EXPECT_EQ(fGrid.ToolTipAt(fGrid.CellRect(1).center()), tip);
}

TEST_F(GridTest, ClearingEmptiesTheGridAndReportsTheEmptyDisplay) {
  Fill(4);
  ShowAndWait();
  fAllDisplayed = 0;
  fGrid.Clear();
  EXPECT_EQ(fGrid.View().ImageCount(), 0);
  EXPECT_EQ(fGrid.verticalScrollBar()->maximum(), 0);
  EXPECT_TRUE(WaitUntil([&] { return fAllDisplayed > 0; }));
  EXPECT_EQ(fGrid.CellAt(QPoint(80, 50)), -1);
}

TEST_F(GridTest, DestroyingWhileLoadsRunIsSafe) {
  for (int round = 0; round < 3; ++round) {
    auto grid = std::make_unique<TImageMViewWidget>(nullptr);
    grid->resize(185, 800);
    if (round == 0) test::WritePictures(fDir.Path().string(), 20, 400, 300);
    grid->View().FillFromDirectory(fDir.Path().string(), -1, false, "", true);
    ASSERT_EQ(grid->View().ImageCount(), 20);
    grid->show();
    QTest::qWait(round * 20);
    grid.reset();
  }
  QTest::qWait(50);  // queued repaints of the destroyed grids are dropped
}

// The names are drawn at the size of the window's font, which the grid inherits; the view's own
// text font, which the contact sheet copies, keeps its size.
TEST(GridTextSize, NamesTakeTheSizeOfTheWindowsFont) {
  QWidget window;
  QFont font = window.font();
  font.setPixelSize(11);
  window.setFont(font);
  TImageMViewWidget grid(&window);
  const int sheetHeight = grid.View().TextFont(swtpBottom).Height;
  EXPECT_EQ(CellTextFont(grid.View(), grid.Look()).Height, -11);
  EXPECT_EQ(CellTextFont(grid.View(), grid.Look()).Name, grid.View().TextFont(swtpBottom).Name);

  font.setPixelSize(15);
  window.setFont(font);
  EXPECT_EQ(CellTextFont(grid.View(), grid.Look()).Height, -15);
  EXPECT_EQ(grid.View().TextFont(swtpBottom).Height, sheetHeight);
  // The image area of a cell gives the text line its height at that size.
  TFont at15 = grid.View().TextFont(swtpBottom);
  at15.Height = -15;
  EXPECT_EQ(grid.View().ThumbnailImageSize().cy, 100 - TextLineHeight(at15));
}

// The painter alone, so that nothing loads: a cell without pixels shows the waiting picture,
// with its text under it; once loaded it shows the picture.
TEST(ThumbnailPainter, WaitingPictureUntilTheCellHasPixels) {
  test::TTempDir dir;
  const auto files = test::WritePictures(dir.Path().string(), 1);
  TImageMView view;
  view.InsertImageEx(0, files[0], true);
  TGridLayout layout;
  layout.Count = 1;
  layout.AreaWidth = 120;
  const TGridLook look;
  const int textHeight = TextLineHeight(view.TextFont(swtpBottom));
  view.SetThumbnailImageSize({100, 100 - textHeight});
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  target.SetSize(120, 120);
  const TRect cell = layout.CellRect(0);
  const TCellParts parts = SplitCell(cell, textHeight, look);
  EXPECT_EQ(parts.Image, Rect(cell.Left, cell.Top, cell.Right, cell.Bottom - textHeight));
  EXPECT_EQ(parts.Text, Rect(cell.Left, cell.Bottom - textHeight, cell.Right, cell.Bottom));

  const auto countOf = [&](const TRect& r, TColor c) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) n += target.Canvas().GetPixel(x, y) == c;
    return n;
  };
  PaintThumbnails(view, layout, 0, 0, 0, textHeight, look, target);
  EXPECT_GT(countOf(parts.Image, clGray), 20);  // the hourglass
  EXPECT_EQ(countOf(parts.Image, PictureColor(0)), 0);
  const int face = countOf(parts.Text, ColorToRGB(clBtnFace));
  EXPECT_LT(face, parts.Text.Width() * parts.Text.Height());  // the name is written

  ASSERT_TRUE(view.ObtainImageNow(0, false));
  PaintThumbnails(view, layout, 0, 0, 0, textHeight, look, target);
  EXPECT_EQ(countOf(parts.Image, clGray), 0);
  // Stretched to fill the width of the image area at 4:3.
  EXPECT_EQ(countOf(parts.Image, PictureColor(0)), 100 * 75);
}

}  // namespace
}  // namespace sw
