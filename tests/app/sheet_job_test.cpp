// The contact-sheet job run through the window: pages written by the worker, checked with
// Pillow, and the ways a job is stopped or waited for. A job is held at a chosen page by a gate
// in the composer's page event (on the worker thread), which opens on a condition the test makes
// true, never after a delay.

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

#include "imagelist/image_mio.h"
#include "tests/app/form_fixture.h"
#include "tests/support/sample_pages.h"
#include "worker/background_worker.h"

namespace sw {
namespace {

namespace fs = std::filesystem;
using test::Near;
using test::PictureColor;
using test::WaitUntil;

// The injected screen, and the cells of a 6 x 6 page on it: 12 pixels of margin, 6 between
// cells, so cells are (960 - 24 - 30) / 6 = 151 wide and (720 - 24 - 30) / 6 = 111 high.
constexpr int kScreenW = 960;
constexpr int kScreenH = 720;
constexpr int kCellW = 151;
constexpr int kCellH = 111;

// A point inside the picture of cell (col, row): the middle across, above the file name.
TPoint InCell(int col, int row) {
  return {12 + col * (kCellW + 6) + kCellW / 2, 12 + row * (kCellH + 6) + kCellH * 2 / 5};
}

class SheetJobTest : public test::FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    Form().SetScreenSizeSource([] { return TSize{kScreenW, kScreenH}; });
  }
  void TearDown() override {
    // The gate must not hold a job that outlives the test.
    fOpen = true;
    FormFixture::TearDown();
  }
  void FillWith(int count) {
    test::WritePictures(Pictures(), count);
    OpenFolder(Pictures());
    ASSERT_EQ(View().ImageCount(), count);
  }
  std::string OutFile(const std::string& name) const { return Out() + "/" + name; }
  void Print(const std::string& name) {
    fDialogs.SavePictureAnswers.push_back(OutFile(name));
    Form().PrintToFile1Click(nullptr);
  }
  bool WaitForJobEnd() {
    return WaitUntil([&] { return !Form().Worker()->IsWorking(); });
  }
  // Holds the job at the start of page `page` until opens() is true.
  void GateAt(int page, std::function<bool()> opens) {
    fOpens = std::move(opens);
    View().MIO().OnPrintPage = [this, page](TObject*, int index, bool, int, int, double, double,
                                            std::string&, TFont&) {
      {
        std::lock_guard lock(fLogLock);
        fPages.push_back(index);
      }
      if (index != page || fReached.exchange(true)) return;
      test::PollUntil([this] { return fOpen.load() || fOpens(); });
    };
  }
  // The colours at the given cells of a page (col, row pairs).
  std::vector<TRGB> CellColours(const std::string& file, const std::vector<TPoint>& cells) {
    std::vector<TPoint> at;
    for (const TPoint& c : cells) at.push_back(InCell(c.X, c.Y));
    return test::PillowPixels(file, at);
  }
  void ExpectCell(const std::string& file, int col, int row, TColor colour) {
    const auto c = CellColours(file, {{col, row}});
    ASSERT_EQ(c.size(), 1u) << file;
    EXPECT_TRUE(Near(c[0], colour, 48)) << file << " cell " << col << "," << row << ": "
                                        << int(c[0].r) << " " << int(c[0].g) << " " << int(c[0].b);
  }
  // Page 1 of three full, page 2 with only its first cell drawn, no page 3: how a job stopped
  // during the second page ends.
  void ExpectStoppedInSecondPage() {
    ExpectCell(OutFile("ContactSheet.jpg"), 5, 5, PictureColor(35));
    ExpectCell(OutFile("ContactSheet_2.jpg"), 0, 0, PictureColor(36));
    ExpectCell(OutFile("ContactSheet_2.jpg"), 1, 0, clWhite);
    ExpectCell(OutFile("ContactSheet_2.jpg"), 5, 5, clWhite);
    EXPECT_FALSE(fs::exists(OutFile("ContactSheet_3.jpg")));
  }

  std::string StatusTip() {
    return Form().findChild<QLabel*>("LabelStatus1")->toolTip().toStdString();
  }

  // Sets flag when its watched object receives an event of the type.
  class TEventRecorder : public QObject {
   public:
    TEventRecorder(QEvent::Type type, std::atomic<bool>& flag) : fType(type), fFlag(flag) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == fType) fFlag = true;
      return false;
    }

   private:
    QEvent::Type fType;
    std::atomic<bool>& fFlag;
  };

  std::function<bool()> fOpens;
  std::atomic<bool> fReached{false};
  std::atomic<bool> fOpen{false};
  std::mutex fLogLock;
  std::vector<int> fPages;
};

TEST_F(SheetJobTest, ThirtySevenImagesGiveTwoPagesOfTheScreenSize) {
  FillWith(37);
  Print("ContactSheet.jpg");
  EXPECT_EQ(fDialogs.SavePictureRequests, std::vector<std::string>{"ContactSheet.jpg"});
  EXPECT_EQ(Caption("LabelStatus1"), "Printing Contact Sheets...");
  EXPECT_EQ(Form().ThumbnailCount(), 37);
  EXPECT_EQ(Bar().Max(), 37);
  EXPECT_EQ(Form().ThumbnailFilename(), OutFile("ContactSheet.jpg"));
  EXPECT_EQ(TScreen::Cursor(), crDefault);
  ASSERT_TRUE(WaitForJobEnd());

  for (const char* page : {"ContactSheet.jpg", "ContactSheet_2.jpg"}) {
    EXPECT_EQ(test::PillowInfo(OutFile(page)), "JPEG 960x720 RGB q80") << page;
  }
  EXPECT_FALSE(fs::exists(OutFile("ContactSheet_3.jpg")));
  ExpectCell(OutFile("ContactSheet.jpg"), 0, 0, PictureColor(0));
  ExpectCell(OutFile("ContactSheet.jpg"), 5, 5, PictureColor(35));
  ExpectCell(OutFile("ContactSheet_2.jpg"), 0, 0, PictureColor(36));
  ExpectCell(OutFile("ContactSheet_2.jpg"), 1, 0, clWhite);
  EXPECT_EQ(Caption("LabelStatus1"), "Operation complete...");
  EXPECT_EQ(Bar().Position(), 0);
  EXPECT_TRUE(fDialogs.ExceptionReports.empty());
}

TEST_F(SheetJobTest, TheSamplesGiveTheSamePagesAsTheCommandLine) {
  Form().SetScreenSizeSource([] { return TSize{1920, 1080}; });
  OpenFolder(std::string(SW_SOURCE_DIR) + "/samples");
  Print("ContactSheet.jpg");
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(test::Sha256OfFile(OutFile("ContactSheet.jpg")), test::kSamplePage1Sha256);
  EXPECT_EQ(test::Sha256OfFile(OutFile("ContactSheet_2.jpg")), test::kSamplePage2Sha256);
  EXPECT_TRUE(fDialogs.ExceptionReports.empty());
}

TEST_F(SheetJobTest, PrintSelectedWritesTheSelectedImagesInAscendingOrder) {
  FillWith(10);
  Click(4);
  Click(1, Qt::ControlModifier);
  Click(7, Qt::ControlModifier);
  ASSERT_TRUE(PrintSelectedTicked());
  Print("ContactSheet.jpg");
  EXPECT_EQ(Form().ThumbnailCount(), 3);
  ASSERT_TRUE(WaitForJobEnd());
  const std::string page = OutFile("ContactSheet.jpg");
  ExpectCell(page, 0, 0, PictureColor(1));
  ExpectCell(page, 1, 0, PictureColor(4));
  ExpectCell(page, 2, 0, PictureColor(7));
  ExpectCell(page, 3, 0, clWhite);
  EXPECT_FALSE(fs::exists(OutFile("ContactSheet_2.jpg")));
}

TEST_F(SheetJobTest, AbortDuringTheSecondPageLeavesAPartPageAndNoThird) {
  FillWith(80);  // three pages
  GateAt(1, [this] { return Form().AbortRequested(); });
  Print("ContactSheet.jpg");
  ASSERT_TRUE(WaitUntil([&] { return fReached.load(); }));
  QTest::mouseClick(Form().findChild<QPushButton*>("Abort1"), Qt::LeftButton);
  // Abort waited for the job's end.
  EXPECT_FALSE(Form().Worker()->IsWorking());
  EXPECT_EQ(Caption("LabelStatus1"), "Operation cancelled...");
  EXPECT_EQ(Bar().Position(), 0);
  EXPECT_EQ(TScreen::Cursor(), crDefault);
  ExpectStoppedInSecondPage();
  EXPECT_EQ(StatusTip(), "2 pages written to " + Out() + ":\nContactSheet.jpg\nContactSheet_2.jpg");
  EXPECT_TRUE(Form().findChild<QLabel*>("OpenFolder1")->isVisible());
}

TEST_F(SheetJobTest, EscAfterClickingPrintToFileStopsTheSameWayWithoutWaiting) {
  FillWith(80);
  GateAt(1, [this] { return Form().AbortRequested(); });
  fDialogs.SavePictureAnswers.push_back(OutFile("ContactSheet.jpg"));
  auto* printToFile = Form().findChild<QPushButton*>("PrintToFile1");
  QTest::mouseClick(printToFile, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return fReached.load(); }));
  ASSERT_EQ(Form().focusWidget(), printToFile);  // the click took the focus
  QTest::keyClick(Form().windowHandle(), Qt::Key_Escape);
  EXPECT_TRUE(Form().AbortRequested());
  EXPECT_EQ(Bar().Position(), 0);
  ASSERT_TRUE(WaitForJobEnd());
  // The job did not accept the cancellation, but it was stopped before its last page.
  EXPECT_EQ(Caption("LabelStatus1"), "Operation cancelled...");
  EXPECT_EQ(Bar().Position(), 0);
  ExpectStoppedInSecondPage();
  EXPECT_EQ(StatusTip(), "2 pages written to " + Out() + ":\nContactSheet.jpg\nContactSheet_2.jpg");
}

TEST_F(SheetJobTest, StatusAndBarOverAFivePageJob) {
  FillWith(150);  // 4 full pages and 6 cells on the fifth
  struct Sample {
    int position;
    std::string status;
  };
  std::vector<Sample> samples;
  QObject::connect(&Bar(), &QProgressBar::valueChanged, [&] {
    samples.push_back({Bar().Position(), Caption("LabelStatus1")});
  });
  Print("ContactSheet.jpg");
  ASSERT_TRUE(WaitForJobEnd());
  QObject::disconnect(&Bar(), &QProgressBar::valueChanged, nullptr, nullptr);

  ASSERT_GE(samples.size(), 2u);
  // Every cell moved the bar one step, from empty to full once; then the end empties it.
  const Sample end = samples.back();
  samples.pop_back();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(samples[i].position, static_cast<int>(i) + 1);
    EXPECT_EQ(samples[i].status, "Printing Contact Sheets...");
  }
  EXPECT_EQ(samples.back().position, 150);
  EXPECT_EQ(Bar().Max(), 150);
  EXPECT_EQ(end.position, 0);
  EXPECT_EQ(end.status, "Operation complete...");
  EXPECT_TRUE(fs::exists(OutFile("ContactSheet_5.jpg")));
  EXPECT_EQ(StatusTip(), "5 pages written to " + Out() +
                             ":\nContactSheet.jpg\nContactSheet_2.jpg\nContactSheet_3.jpg\n"
                             "ContactSheet_4.jpg\nContactSheet_5.jpg");
}

TEST_F(SheetJobTest, OpenFolderLinkOpensTheFolderOfThePagesAsAFileUrl) {
  std::vector<QUrl> opened;
  Form().SetUrlOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  QLabel& link = *Form().findChild<QLabel*>("OpenFolder1");
  EXPECT_FALSE(link.isVisible());
  FillWith(3);
  Print("ContactSheet.jpg");
  ASSERT_TRUE(WaitForJobEnd());
  ASSERT_TRUE(link.isVisible());
  EXPECT_EQ(link.text().contains("Open folder"), true);
  // Beside the status line, clear of it.
  const QRect status = Form().findChild<QLabel*>("LabelStatus1")->geometry();
  EXPECT_GT(link.x(), status.right());
  EXPECT_EQ(link.y(), status.y());
  QTest::mouseClick(&link, Qt::LeftButton, {}, link.rect().center());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(Out())));
  EXPECT_EQ(opened[0].scheme().toStdString(), "file");

  // A failure to open it is said, not passed over.
  Form().SetUrlOpener([](const QUrl&) { return false; });
  QTest::mouseClick(&link, Qt::LeftButton, {}, link.rect().center());
  ASSERT_EQ(fDialogs.MessageBoxes.size(), 2u);  // the fill's question, then this
  EXPECT_EQ(fDialogs.MessageBoxes[1].Title, "Warning");
  EXPECT_EQ(fDialogs.MessageBoxes[1].Text, "The folder " + Out() + " could not be opened.");

  // The next job takes the link away until it has saved its pages.
  GateAt(0, [this] { return fOpen.load(); });
  Print("again.jpg");
  EXPECT_FALSE(link.isVisible());
  EXPECT_EQ(StatusTip(), "");
  fOpen = true;
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_TRUE(link.isVisible());
}

TEST_F(SheetJobTest, PrintToFileDuringAJobWaitsThenRunsTheSecond) {
  FillWith(37);
  // The first job is held until the second dialog has been answered.
  GateAt(0, [this] { return fDialogs.SavePictureCount.load() >= 2; });
  Print("first.jpg");
  ASSERT_TRUE(WaitUntil([&] { return fReached.load(); }));
  Print("second.png");
  // Back from the second click: the first job has ended, all its pages written.
  EXPECT_TRUE(fs::exists(OutFile("first.jpg")));
  EXPECT_TRUE(fs::exists(OutFile("first_2.jpg")));
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(test::PillowInfo(OutFile("second.png")), "PNG 960x720 RGB");
  EXPECT_EQ(test::PillowInfo(OutFile("second_2.png")), "PNG 960x720 RGB");
  std::lock_guard lock(fLogLock);
  EXPECT_EQ(fPages, (std::vector<int>{0, 1, 0, 1}));
}

TEST_F(SheetJobTest, ClosingDuringAJobAnsweredNoKeepsTheWindowAndTheJob) {
  FillWith(37);
  GateAt(0, [this] { return fOpen.load(); });
  Print("ContactSheet.jpg");
  ASSERT_TRUE(WaitUntil([&] { return fReached.load(); }));
  fDialogs.MessageBoxAnswers.push_back(mrNo);
  Form().close();
  ASSERT_EQ(fDialogs.MessageBoxes.size(), 2u);
  EXPECT_EQ(fDialogs.MessageBoxes[1].Text, "A contact sheet is being written. Stop it and close?");
  EXPECT_TRUE(Form().isVisible());
  EXPECT_TRUE(Form().Worker()->IsWorking());
  EXPECT_FALSE(Form().AbortRequested());
  fOpen = true;
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_TRUE(Form().isVisible());
  EXPECT_EQ(Caption("LabelStatus1"), "Operation complete...");
  ExpectCell(OutFile("ContactSheet_2.jpg"), 0, 0, PictureColor(36));
}

TEST_F(SheetJobTest, ClosingDuringAJobAnsweredYesStopsItPaintingMeanwhileThenCloses) {
  FillWith(80);
  std::atomic<bool> painted{false};
  TEventRecorder paints(QEvent::Paint, painted);
  // The job is held in its second page until the window has painted after the answer.
  GateAt(1, [&] { return painted.load(); });
  Print("ContactSheet.jpg");
  ASSERT_TRUE(WaitUntil([&] { return fReached.load(); }));
  fDialogs.MessageBoxAnswers.push_back(mrYes);
  Form().close();
  EXPECT_TRUE(Form().isVisible());  // until the job has stopped
  EXPECT_TRUE(Form().AbortRequested());
  Form().ImageView().installEventFilter(&paints);
  Form().ImageView().update();
  ASSERT_TRUE(WaitUntil([&] { return painted.load(); }));
  ASSERT_TRUE(WaitUntil([&] { return !Form().isVisible(); }));
  EXPECT_FALSE(Form().Worker()->IsWorking());
  EXPECT_EQ(Caption("LabelStatus1"), "Operation cancelled...");
  EXPECT_EQ(fDialogs.MessageBoxes.size(), 2u);  // asked once
  ExpectStoppedInSecondPage();
}

TEST_F(SheetJobTest, MinimumSizeKeepsTheLabelsClearOfTheCloseButtons) {
  FillWith(3);
  Print("ContactSheet.jpg");
  ASSERT_TRUE(WaitForJobEnd());
  Form().resize(420, 150);
  const QSize minimum = Form().minimumSize();
  EXPECT_EQ(Form().size(), minimum);
  EXPECT_GT(minimum.width(), 420);
  EXPECT_LE(minimum.width(), 796);
  EXPECT_LE(minimum.height(), 487);
  const auto left = [&](const char* name) { return Form().findChild<QWidget*>(name)->x(); };
  const auto right = [&](const char* name) {
    return Form().findChild<QWidget*>(name)->geometry().right();
  };
  EXPECT_LT(right("OpenFolder1"), left("Close2"));
  EXPECT_LT(right("LabelStatus1"), left("OpenFolder1"));
  // The middle still shows one whole cell of the grid.
  EXPECT_GE(Grid().viewport()->height(), Grid().CellRect(0).bottom());

  Form().findChild<QCheckBox*>("PrintSelected1")->setChecked(true);
  View().SetSelectedImage(-1);
  Print("ContactSheet.jpg");
  EXPECT_EQ(Caption("LabelStatus1"), "Nothing to print: no image is selected");
  EXPECT_LT(right("LabelStatus1"), left("Close2"));
  fDialogs.MessageBoxAnswers.push_back(mrCancel);
  Form().Fill1Click(nullptr);  // an empty grid
  Print("ContactSheet.jpg");
  EXPECT_EQ(Caption("LabelStatus1"), "Nothing to print: the folder has no images");
  EXPECT_LT(right("LabelStatus1"), left("Close2"));
  Form().findChild<TLabel*>("LabelSelectedCount1")->SetCaption("Selected: 99999");
  EXPECT_LT(right("LabelSelectedCount1"), left("Close1"));
}

TEST_F(SheetJobTest, FillDuringAJobWaitsForItBeforeClearingTheGrid) {
  FillWith(37);
  GateAt(0, [this] { return fOpen.load(); });
  Print("ContactSheet.jpg");
  ASSERT_TRUE(WaitUntil([&] { return fReached.load(); }));
  bool workingAtQuestion = true;
  bool lastPageAtQuestion = false;
  fDialogs.OnMessageBox = [&](const std::string&) {
    workingAtQuestion = Form().Worker()->IsWorking();
    lastPageAtQuestion = fs::exists(OutFile("ContactSheet_2.jpg"));
  };
  fDialogs.MessageBoxAnswers.push_back(mrYes);
  // The job cannot end on its own now: it needs the UI thread for its next progress report.
  fOpen = true;
  Form().Fill1Click(nullptr);
  EXPECT_FALSE(workingAtQuestion);
  EXPECT_TRUE(lastPageAtQuestion);
  ExpectCell(OutFile("ContactSheet_2.jpg"), 0, 0, PictureColor(36));
  EXPECT_EQ(View().ImageCount(), 37);
}

TEST_F(SheetJobTest, PngNameWritesPngPages) {
  FillWith(37);
  Print("sheet.png");
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(test::PillowInfo(OutFile("sheet.png")), "PNG 960x720 RGB");
  EXPECT_EQ(test::PillowInfo(OutFile("sheet_2.png")), "PNG 960x720 RGB");
  EXPECT_FALSE(fs::exists(OutFile("sheet.jpg")));
}

TEST_F(SheetJobTest, AFailingJobIsReportedAndEndsCancelled) {
  FillWith(3);
  Print("no/such/folder/ContactSheet.jpg");
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(fDialogs.ExceptionReports.size(), 1u);
  EXPECT_EQ(Caption("LabelStatus1"), "Operation cancelled...");
  EXPECT_EQ(StatusTip(), "No page was written.");
  EXPECT_FALSE(Form().findChild<QLabel*>("OpenFolder1")->isVisible());
}

TEST_F(SheetJobTest, NothingToPrintSaysSoWithoutAskingForAFile) {
  fDialogs.SavePictureAnswers.push_back(OutFile("ContactSheet.jpg"));
  Form().PrintToFile1Click(nullptr);  // an empty grid
  EXPECT_EQ(Caption("LabelStatus1"), "Nothing to print: the folder has no images");

  // A new folder after a selection of three: the tick went with the old pictures; ticked
  // again by hand, it has nothing to print.
  FillWith(5);
  Click(0);
  Click(2, Qt::ControlModifier);
  Click(4, Qt::ControlModifier);
  ASSERT_TRUE(PrintSelectedTicked());
  OpenFolder(Pictures());
  EXPECT_FALSE(PrintSelectedTicked());
  EXPECT_EQ(Caption("LabelSelectedCount1"), "Selected: 0");
  Form().findChild<QCheckBox*>("PrintSelected1")->setChecked(true);
  Form().PrintToFile1Click(nullptr);
  EXPECT_EQ(Caption("LabelStatus1"), "Nothing to print: no image is selected");

  EXPECT_TRUE(fDialogs.SavePictureRequests.empty());
  EXPECT_FALSE(Form().Worker()->IsWorking());
  EXPECT_FALSE(fs::exists(OutFile("ContactSheet.jpg")));
}

TEST_F(SheetJobTest, CancelledSaveDialogStartsNothing) {
  FillWith(3);
  Form().PrintToFile1Click(nullptr);
  EXPECT_EQ(fDialogs.SavePictureRequests.size(), 1u);
  EXPECT_FALSE(Form().Worker()->IsWorking());
  EXPECT_EQ(Caption("LabelStatus1"), "Status:");
  Form().Abort1Click(nullptr);  // no job: nothing happens
  EXPECT_EQ(Caption("LabelStatus1"), "Status:");
}

}  // namespace
}  // namespace sw
