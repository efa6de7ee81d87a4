// The contact-sheet job run through the window: pages written by the worker, checked with
// Pillow, and the ways a job is stopped or waited for. A job is held at a chosen page by a gate
// in the composer's page event (on the worker thread), which opens on a condition the test makes
// true, never after a delay.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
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
}

TEST_F(SheetJobTest, EscStopsTheSameWayWithoutWaiting) {
  FillWith(80);
  GateAt(1, [this] { return Form().AbortRequested(); });
  Print("ContactSheet.jpg");
  ASSERT_TRUE(WaitUntil([&] { return fReached.load(); }));
  int key = VK_ESCAPE;
  Form().FormKeyDown(&Form(), key, 0);
  EXPECT_TRUE(Form().AbortRequested());
  ASSERT_TRUE(WaitForJobEnd());
  // The completion of a job that did not accept the cancellation says complete.
  EXPECT_EQ(Caption("LabelStatus1"), "Operation complete...");
  ExpectStoppedInSecondPage();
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

TEST_F(SheetJobTest, ClosingDuringAJobWaitsForAllItsPages) {
  FillWith(37);
  GateAt(0, [this] { return Form().Worker()->CancellationPending(); });
  Print("ContactSheet.jpg");
  ASSERT_TRUE(WaitUntil([&] { return fReached.load(); }));
  Form().close();
  EXPECT_FALSE(Form().isVisible());
  EXPECT_FALSE(Form().Worker()->IsWorking());
  EXPECT_FALSE(Form().AbortRequested());
  EXPECT_TRUE(fs::exists(OutFile("ContactSheet.jpg")));
  ExpectCell(OutFile("ContactSheet_2.jpg"), 0, 0, PictureColor(36));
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
}

TEST_F(SheetJobTest, NothingToPrintWritesNothing) {
  Print("ContactSheet.jpg");  // an empty grid
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_FALSE(fs::exists(OutFile("ContactSheet.jpg")));
  EXPECT_EQ(Caption("LabelStatus1"), "Operation complete...");

  FillWith(3);
  Form().findChild<QCheckBox*>("PrintSelected1")->setChecked(true);  // nothing selected
  Print("ContactSheet.jpg");
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_FALSE(fs::exists(OutFile("ContactSheet.jpg")));
  EXPECT_EQ(Form().ThumbnailCount(), 0);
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
