// The window's folder and grid commands driven as a user would: the folder picker and the
// question answered by the scripted dialogs, cells clicked in the grid.

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/image_io.h"
#include "imagelist/image_mio.h"
#include "tests/app/form_fixture.h"

namespace sw {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

const char* const kQuestion =
    "Add supported image types only?\n\r\n\rIf Yes then only known and supported file formats "
    "will be loaded, if No then all files will be loaded.  If Cancel then abort.";

class FolderCommandsTest : public test::FormFixture {
 protected:
  // Three pictures, a text file, a file named as a JPEG that holds text, a hidden picture and a
  // sub-folder with a picture: 6 files in the folder itself.
  void MakeMixedFolder() {
    test::WritePicture(Pictures() + "/a.png", 64, 48, 0x0000FF);
    test::WritePicture(Pictures() + "/b.jpg", 50, 50, 0x00FF00);
    test::WritePicture(Pictures() + "/c.bmp", 30, 60, 0xFF0000);
    std::ofstream(Pictures() + "/notes.txt") << "not a picture\n";
    std::ofstream(Pictures() + "/fake.jpg") << "not a picture either\n";
    test::WritePicture(Pictures() + "/.hidden.png", 10, 10, 0);
    fs::create_directory(Pictures() + "/sub");
    test::WritePicture(Pictures() + "/sub/inner.png", 10, 10, 0);
  }
  std::vector<std::string> EntryNames() {
    std::vector<std::string> names;
    for (int i = 0; i < View().ImageCount(); ++i) {
      names.push_back(fs::path(View().ImageFileName(i)).filename().string());
    }
    return names;
  }
};

struct FillCase {
  TModalResult answer;
  std::string title;  // after "Sheetwright- All Supported ..." + folder; "Sheetwright" alone
  std::vector<std::string> entries;
  std::string imagesLabel;
};

TEST_F(FolderCommandsTest, FolderCountsAllFilesThenFillsAsAnswered) {
  MakeMixedFolder();
  const FillCase cases[] = {
      {mrYes, "Images In ", {"a.png", "b.jpg", "c.bmp", "fake.jpg"}, "Images: 4"},
      {mrNo, "Files In ", {"a.png", "b.jpg", "c.bmp", "fake.jpg", "notes.txt"}, "Images: 5"},
      {mrCancel, "", {}, "Images: 6"},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.answer);
    fDialogs.MessageBoxes.clear();
    std::string labelAtQuestion;
    std::string titleAtQuestion;
    fDialogs.OnMessageBox = [&](const std::string&) {
      labelAtQuestion = Caption("LabelImages1");
      titleAtQuestion = Title();
    };
    OpenFolder(Pictures(), c.answer);
    ASSERT_EQ(fDialogs.MessageBoxes.size(), 1u);
    const auto& box = fDialogs.MessageBoxes[0];
    EXPECT_EQ(box.Title, "Add Supported Images Only");
    EXPECT_EQ(box.Text, kQuestion);
    EXPECT_EQ(box.Buttons, mbYesNoCancel);
    EXPECT_EQ(box.Icon, miQuestion);
    // While the question is open: the count of every file of the folder, and the grid emptied.
    EXPECT_EQ(labelAtQuestion, "Images: 6");
    EXPECT_EQ(titleAtQuestion, "Sheetwright- " + Pictures());

    EXPECT_EQ(EntryNames(), c.entries);
    EXPECT_EQ(Caption("LabelImages1"), c.imagesLabel);
    EXPECT_EQ(View().SelectedImage(), -1);
    if (c.answer == mrCancel) {
      EXPECT_EQ(Title(), "Sheetwright");
      EXPECT_TRUE(Form().ImageView().IEBitmap().IsEmpty());
      continue;
    }
    EXPECT_EQ(Title(), "Sheetwright- All Supported " + c.title + Pictures());
    // Entry 0 is shown in the view, loaded from its file.
    EXPECT_EQ(Form().Filename(), Pictures() + "/a.png");
    EXPECT_EQ(Form().ImageView().IEBitmap().Width(), 64);
    EXPECT_EQ(Form().ImageView().IEBitmap().Height(), 48);
    EXPECT_FALSE(Form().ImageView().IEBitmap().Modified());
    EXPECT_EQ(TScreen::Cursor(), crDefault);
  }
  // The picker started at the desktop folder, then at the folder picked before.
  ASSERT_EQ(fDialogs.FolderRequests.size(), 3u);
  EXPECT_EQ(fDialogs.FolderRequests[0].Caption, "Select Folder");
  EXPECT_EQ(fDialogs.FolderRequests[0].Start, Desktop() + "/");
  EXPECT_EQ(fDialogs.FolderRequests[1].Start, Pictures() + "/");
}

TEST_F(FolderCommandsTest, CancelledPickerChangesNothing) {
  const std::string title = Title();
  Form().Folder1Click(nullptr);
  EXPECT_EQ(fDialogs.FolderRequests.size(), 1u);
  EXPECT_TRUE(fDialogs.MessageBoxes.empty());
  EXPECT_EQ(Title(), title);
  EXPECT_EQ(Caption("LabelImages1"), "Images:");
}

TEST_F(FolderCommandsTest, FillOfAFolderThatIsGoneWarnsAndKeepsTheGrid) {
  test::WritePictures(Pictures(), 2);
  OpenFolder(Pictures());
  ASSERT_EQ(View().ImageCount(), 2);
  fs::remove_all(Pictures());
  fDialogs.MessageBoxes.clear();
  Form().Fill1Click(nullptr);
  ASSERT_EQ(fDialogs.MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs.MessageBoxes[0].Title, "Warning");
  EXPECT_EQ(fDialogs.MessageBoxes[0].Text, "The folder " + Pictures() + " does not exist.");
  EXPECT_EQ(fDialogs.MessageBoxes[0].Buttons, mbOK);
  EXPECT_EQ(fDialogs.MessageBoxes[0].Icon, miWarning);
  EXPECT_EQ(View().ImageCount(), 2);
}

TEST_F(FolderCommandsTest, EmptyFolderLeavesAnEmptyGridAndTheDefaultCursor) {
  test::WritePictures(Pictures(), 3);
  OpenFolder(Pictures());
  const std::string empty = fHomeDir.File("empty");
  fs::create_directory(empty);
  OpenFolder(empty);  // waits for the default cursor
  EXPECT_EQ(View().ImageCount(), 0);
  EXPECT_EQ(Caption("LabelImages1"), "Images: 0");
  EXPECT_EQ(Form().Filename(), "");
  EXPECT_TRUE(fDialogs.ExceptionReports.empty());
}

// A real question box runs the event loop while it is open, so the emptied grid paints (and
// reports all shown) before the fill; nothing reports it again after an empty fill.
TEST_F(FolderCommandsTest,
       EmptyFolderDoesNotLeaveTheBusyCursorWhenTheGridPaintedDuringTheQuestion) {
  test::WritePictures(Pictures(), 3);
  OpenFolder(Pictures());
  const std::string empty = fHomeDir.File("empty");
  fs::create_directory(empty);
  fDialogs.OnMessageBox = [](const std::string&) { QTest::qWait(50); };
  fDialogs.FolderAnswers.push_back(empty);
  fDialogs.MessageBoxAnswers.push_back(mrYes);
  Form().Folder1Click(nullptr);
  EXPECT_EQ(TScreen::Cursor(), crDefault);
  QTest::qWait(50);
  EXPECT_EQ(TScreen::Cursor(), crDefault);
  // A folder with pictures still shows the busy cursor until its cells are shown.
  test::WritePictures(empty, 2);
  fDialogs.FolderAnswers.push_back(empty);
  fDialogs.MessageBoxAnswers.push_back(mrYes);
  Form().Folder1Click(nullptr);
  EXPECT_EQ(TScreen::Cursor(), crHourGlass);
  EXPECT_TRUE(WaitUntil([] { return TScreen::Cursor() == crDefault; }));
}

TEST_F(FolderCommandsTest, SelectedCountFollowsFillsClearsKeysAndCtrlClicks) {
  test::WritePictures(Pictures(), 5);
  OpenFolder(Pictures());
  EXPECT_EQ(Caption("LabelSelectedCount1"), "Selected: 0");
  Click(0);
  Click(2, Qt::ControlModifier);
  Click(4, Qt::ControlModifier);
  EXPECT_EQ(Caption("LabelSelectedCount1"), "Selected: 3");
  ASSERT_TRUE(PrintSelectedTicked());

  // A fill replaces the pictures and with them the selection.
  OpenFolder(Pictures());
  EXPECT_EQ(Caption("LabelSelectedCount1"), "Selected: 0");
  EXPECT_FALSE(PrintSelectedTicked());

  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int selected;  // the current image after the key
    int count;
  };
  const Step steps[] = {
      {Qt::Key_Down, {}, 0, 1},  // from none, the first
      {Qt::Key_Down, {}, 1, 1},
      {Qt::Key_Down, Qt::ShiftModifier, 2, 2},
      {Qt::Key_End, Qt::ShiftModifier, 4, 4},
      {Qt::Key_Up, {}, 3, 1},
  };
  Grid().setFocus();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.selected);
    QTest::keyClick(&Grid(), step.key, step.mods);
    EXPECT_EQ(View().SelectedImage(), step.selected);
    EXPECT_EQ(Caption("LabelSelectedCount1"), "Selected: " + std::to_string(step.count));
    EXPECT_EQ(PrintSelectedTicked(), step.count > 1);
  }
  // The key moved the view along too.
  EXPECT_EQ(Form().ImageView().IEBitmap().Pixels(5, 5), TColor2TRGB(test::PictureColor(3)));

  Click(1, Qt::ControlModifier);
  EXPECT_EQ(Caption("LabelSelectedCount1"), "Selected: 2");
  // Cancel at the question still clears the grid.
  OpenFolder(Pictures(), mrCancel);
  EXPECT_EQ(View().ImageCount(), 0);
  EXPECT_EQ(Caption("LabelSelectedCount1"), "Selected: 0");
  EXPECT_FALSE(PrintSelectedTicked());
}

TEST_F(FolderCommandsTest, CtrlClickThatDeselectsTheShownPictureTakesItOutOfTheView) {
  test::WritePictures(Pictures(), 3);
  OpenFolder(Pictures());
  Click(0);
  Click(2, Qt::ControlModifier);
  ASSERT_EQ(Form().ImageView().IEBitmap().Pixels(5, 5), TColor2TRGB(test::PictureColor(2)));
  Click(2, Qt::ControlModifier);
  EXPECT_EQ(View().SelectedImage(), -1);
  EXPECT_EQ(Caption("LabelSelectedCount1"), "Selected: 1");
  EXPECT_TRUE(Form().ImageView().IEBitmap().IsEmpty());
  EXPECT_TRUE(Form().ImageView().ImageRect().isEmpty());
}

TEST_F(FolderCommandsTest, CtrlClickTicksPrintSelectedAndNamesTheImageUntitled) {
  const auto files = test::WritePictures(Pictures(), 3);
  OpenFolder(Pictures());
  Click(0);
  EXPECT_EQ(Caption("LabelSelectedCount1"), "Selected: 1");
  EXPECT_FALSE(PrintSelectedTicked());

  Click(1, Qt::ControlModifier);
  EXPECT_EQ(Caption("LabelSelectedCount1"), "Selected: 2");
  EXPECT_TRUE(PrintSelectedTicked());
  const std::string untitled = Desktop() + "/Untitled2.png";
  EXPECT_EQ(Form().Filename(), untitled);
  const TIOParams& entry = View().MIO().Params(1);
  EXPECT_EQ(entry.Filename, untitled);
  EXPECT_EQ(entry.FileType, 8);
  EXPECT_EQ(Form().ImageView().IO().Params().Filename, untitled);
  EXPECT_EQ(Form().ImageView().IO().Params().FileType, 8);
  EXPECT_EQ(Form().ImageView().IEBitmap().Pixels(5, 5), TColor2TRGB(test::PictureColor(1)));
  EXPECT_FALSE(fs::exists(untitled));  // nothing written

  // Ctrl on the selected cell takes it out again.
  Click(1, Qt::ControlModifier);
  EXPECT_EQ(Caption("LabelSelectedCount1"), "Selected: 1");
  EXPECT_FALSE(PrintSelectedTicked());

  Click(1, Qt::ControlModifier);
  ASSERT_TRUE(PrintSelectedTicked());
  Click(2);
  EXPECT_EQ(Caption("LabelSelectedCount1"), "Selected: 1");
  EXPECT_FALSE(PrintSelectedTicked());
  EXPECT_EQ(Form().Filename(), files[2]);
  EXPECT_EQ(Title(), "Sheetwright- " + files[2]);
  EXPECT_EQ(TScreen::Cursor(), crDefault);
}

// Pictures written by Pillow in its RGBA, RGB and L (gray) modes.
TEST_F(FolderCommandsTest, ClickShowsTheImageAndItsSizeAndColourTexts) {
  const std::string made = test::RunPython(R"(
import sys
from PIL import Image
d = sys.argv[1]
Image.new('RGBA', (30, 20), (10, 200, 30, 128)).save(d + '/1_rgba.png')
Image.new('RGB', (50, 40), (200, 10, 30)).save(d + '/2_rgb.png')
Image.new('L', (70, 60), 99).save(d + '/3_gray.png')
print('ok')
)",
                                           {Pictures()});
  ASSERT_EQ(made, "ok");
  OpenFolder(Pictures());
  struct Case {
    const char* name;
    int w, h;
    const char* colour;
  };
  const Case cases[] = {{"1_rgba.png", 30, 20, "RGBA32-bit"},
                        {"2_rgb.png", 50, 40, "RGB24-bit"},
                        {"3_gray.png", 70, 60, "RGB8-bit"}};
  for (int i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    Click(i);
    const std::string fn = Pictures() + "/" + c.name;
    EXPECT_EQ(Grid().Hint(), fn + "\n\rFrame: " + std::to_string(i + 1) + "\n\r" +
                                 std::to_string(c.w) + " pixels x " + std::to_string(c.h) +
                                 " pixels\n\r" + c.colour);
    EXPECT_EQ(Title(), "Sheetwright- " + fn);
    EXPECT_EQ(Form().Filename(), fn);
    EXPECT_EQ(Form().ImageView().IEBitmap().Width(), c.w);
    EXPECT_EQ(Form().ImageView().IO().Params().Width(), c.w);
    EXPECT_EQ(Form().ImageView().IO().Params().Filename, fn);
  }
}

// The grid draws a photograph from a reduced decode and keeps no pixels of it; a click still
// shows it whole in the view, with the file's size in the hint.
TEST_F(FolderCommandsTest, ClickOnACellDrawnFromAReducedDecodeShowsTheWholeImage) {
  const std::string made = test::RunPython(R"(
import sys
from PIL import Image
Image.linear_gradient('L').resize((1600, 1200)).convert('RGB').save(sys.argv[1] + '/photo.jpg')
print('ok')
)",
                                           {Pictures()});
  ASSERT_EQ(made, "ok");
  OpenFolder(Pictures());
  EXPECT_FALSE(View().HasImage(0));
  EXPECT_TRUE(View().HasDisplayCopy(0));
  EXPECT_EQ(View().ImageOriginalWidth(0), 1600);
  EXPECT_EQ(View().ImageOriginalHeight(0), 1200);

  Click(0);
  const std::string fn = Pictures() + "/photo.jpg";
  EXPECT_EQ(Grid().Hint(), fn + "\n\rFrame: 1\n\r1600 pixels x 1200 pixels\n\rRGB24-bit");
  TSWBitmap whole;
  {
    TImageIO reader(whole);
    ASSERT_TRUE(reader.LoadFromFile(fn, ioUnknown));
  }
  TSWBitmap& shown = Form().ImageView().IEBitmap();
  ASSERT_EQ(shown.Width(), 1600);
  ASSERT_EQ(shown.Height(), 1200);
  for (int y : {0, 599, 1199}) {
    for (int x : {0, 800, 1599})
      EXPECT_TRUE(shown.Pixels(x, y) == whole.Pixels(x, y)) << x << "," << y;
  }
}

TEST_F(FolderCommandsTest, SelectingAnEntryWhoseFileIsGoneBlanksTheView) {
  const auto files = test::WritePictures(Pictures(), 2);
  OpenFolder(Pictures());
  Click(0);
  ASSERT_FALSE(Form().ImageView().IEBitmap().IsEmpty());
  fs::remove(files[1]);
  Click(1);
  EXPECT_TRUE(Form().ImageView().IEBitmap().IsEmpty());
  EXPECT_EQ(Form().Filename(), files[0]);
  EXPECT_EQ(Title(), "Sheetwright- " + files[0]);
  EXPECT_EQ(TScreen::Cursor(), crDefault);
}

TEST_F(FolderCommandsTest, ProgressMovesTheBarWithinItsMaximumAndFinishResetsIt) {
  Bar().SetMax(37);
  struct Case {
    int per, position;
  };
  // The position is kept within the maximum; 100 and above leave the bar full.
  const Case cases[] = {{0, 0}, {20, 20}, {50, 37}, {99, 37}, {100, 37}, {150, 37}};
  for (const Case& c : cases) {
    Form().ImageMView1Progress(nullptr, c.per);
    EXPECT_EQ(Bar().Position(), c.position) << c.per;
    EXPECT_EQ(Bar().value(), c.position) << c.per;
  }
  Form().ImageMView1FinishWork(nullptr);
  EXPECT_EQ(Bar().Position(), 0);
  EXPECT_EQ(Caption("LabelStatus1"), "Operation complete...");

  // From another thread: applied on the UI thread, which runs it while it waits here.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    Form().ImageMView1Progress(nullptr, 100);
    done = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(Bar().Position(), 37);
}

TEST_F(FolderCommandsTest, ProgressCopiesTheAbortRequestIntoTheComposer) {
  TImageMIO& mio = View().MIO();
  mio.SetAborting(true);
  Form().ImageMView1Progress(nullptr, 10);
  EXPECT_FALSE(mio.Aborting());
  if (QWidget* f = Form().focusWidget()) f->clearFocus();
  int esc = VK_ESCAPE;
  Form().FormKeyDown(&Form(), esc, 0);
  ASSERT_TRUE(Form().AbortRequested());
  Form().ImageMView1Progress(nullptr, 10);
  EXPECT_TRUE(mio.Aborting());
}

}  // namespace
}  // namespace sw
