/*
 * Builds real TForm1 windows and checks them from outside: their controls are found by object
 * name, and their input is mouse and key events or direct calls. The fixture points HOME at a
 * temporary directory with a Desktop folder and replaces the dialogs with scripted ones that
 * record what they were asked to show. Jobs are lambdas given to the form's worker; they run on
 * another thread, and their completion reaches the form through the event loop, so tests wait with
 * qWaitFor instead of blocking. A job that captures locals by reference has to be finished before
 * those locals go out of scope.
 */
#include "app/main_form.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/form_controls.h"
#include "app/screen.h"
#include "platform/exception_report.h"
#include "tests/app/env_guard.h"
#include "tests/app/scripted_dialogs.h"
#include "worker/background_worker.h"

namespace sw {
namespace {

using namespace std::chrono_literals;
using test::TScopedEnv;
using test::TTempDir;

// The form's initial client size and the heights of its button rows and strips. The middle area
// follows from them: it starts at 41 + 4 = 45 and is 487 - 2 * 45 = 397 high, so it ends at 442,
// where Panel3 begins.
constexpr int kWidth = 796;
constexpr int kHeight = 487;
constexpr int kRow = 41;
constexpr int kStrip = 4;
constexpr int kMiddleTop = kRow + kStrip;
constexpr int kMiddleHeight = kHeight - 2 * (kRow + kStrip);
// 796 - 790 = 6 pixels stay free to the right of the Close buttons; the resize test expects the
// same gap at other widths.
constexpr int kRightGap = kWidth - (715 + 75);  // of the two Close buttons

// findChild searches the whole tree, so controls inside the panels are found as well as the panels
// themselves. A missing name is recorded as a failure, but nullptr is still returned.
QWidget* Control(TForm1& form, const char* name) {
  auto* w = form.findChild<QWidget*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// Push buttons and check boxes share QAbstractButton, while labels need their own cast. For other
// widgets the placeholder text makes a caption comparison fail with a readable message.
std::string CaptionOf(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
  return "<no caption>";
}

// A job that waits for a cancellation request (at most a few seconds) and accepts it.
void CancellableJob(TBackgroundWorker& worker, std::atomic<bool>& sawCancel) {
  // The deadline ends the job even if no request comes, so a test in which Esc fails to cancel
  // still finishes; sawCancel then stays false. It is atomic because the job writes it on the
  // worker's thread and the test reads it on its own.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!worker.CancellationPending() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  if (worker.CancellationPending()) {
    sawCancel = true;
    worker.AcceptCancellation();
  }
}

// Requests cancellation and then blocks until the job is over, so that the job's references to the
// test's locals are no longer in use when those are destroyed.
void StopJob(TBackgroundWorker& worker) {
  worker.Cancel();
  worker.WaitFor();
}

// The members' order matters: fHome and fConfig are initialised from fTmp, so it has to be
// declared before them. The forms are locals of the test bodies and are destroyed before the
// fixture, so fDialogs outlives each form that refers to it.
class MainFormTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fTmp.Path().empty());
    std::filesystem::create_directories(fTmp.File("Desktop"));
  }
  void ShowActive(TForm1& form) {
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }

  TTempDir fTmp;
  TScopedEnv fHome{"HOME", fTmp.Path().string()};
  TScopedEnv fConfig{"XDG_CONFIG_HOME", fTmp.File("config")};
  TScriptedDialogs fDialogs;
};

// The expected place of one control, with the position relative to its parent. A label's size
// depends on its text and font, so its row has -1 and only the position is compared.
struct Placement {
  const char* name;
  const char* parent;
  QRect rect;  // size -1: the control sizes itself
};

// The rows of the form stack without gaps: 41 + 4 + 397 + 4 + 41 = 487. Across the middle, 185 + 5
// + 606 = 796.
const Placement kPlacements[] = {
    {"Panel1", "Form1", {0, 0, kWidth, kRow}},
    {"Panel5", "Form1", {0, kRow, kWidth, kStrip}},
    {"ImageMView1", "Form1", {0, kMiddleTop, 185, kMiddleHeight}},
    {"Splitter1", "Form1", {185, kMiddleTop, 5, kMiddleHeight}},
    {"ImageView1", "Form1", {190, kMiddleTop, kWidth - 190, kMiddleHeight}},
    {"Panel3", "Form1", {0, kHeight - kRow - kStrip, kWidth, kStrip}},
    {"Panel2", "Form1", {0, kHeight - kRow, kWidth, kRow}},
    {"Folder1", "Panel1", {4, 8, 75, 25}},
    {"Fill1", "Panel1", {85, 8, 75, 25}},
    {"PrintToFile1", "Panel1", {166, 8, 75, 25}},
    {"Abort1", "Panel1", {247, 8, 75, 25}},
    {"PrintSelected1", "Panel1", {338, 12, 97, 17}},
    {"LabelSelectedCount1", "Panel1", {430, 14, -1, -1}},
    {"Close1", "Panel1", {715, 8, 75, 25}},
    {"ProgressBar1", "Panel2", {10, 12, 150, 17}},
    {"LabelImages1", "Panel2", {200, 12, -1, -1}},
    {"LabelStatus1", "Panel2", {332, 12, -1, -1}},
    {"Close2", "Panel2", {715, 8, 75, 25}},
};

TEST_F(MainFormTest, ControlsHaveTheirNamesParentsAndPlaces) {
  TForm1 form(fDialogs);
  EXPECT_EQ(form.size(), QSize(kWidth, kHeight));
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(p.name);
    QWidget* w = Control(form, p.name);
    // Control has already recorded the failure; skipping the row lets the others still be checked.
    if (!w) continue;
    EXPECT_EQ(w->parentWidget()->objectName().toStdString(), p.parent);
    EXPECT_EQ(w->pos(), p.rect.topLeft());
    if (p.rect.width() >= 0) {
      EXPECT_EQ(w->size(), p.rect.size());
    }
  }
}

TEST_F(MainFormTest, CaptionsTitleFontAndIcon) {
  TForm1 form(fDialogs);
  const std::pair<const char*, const char*> captions[] = {
      {"Folder1", "Folder"},
      {"Fill1", "Fill"},
      {"PrintToFile1", "PrintToFile"},
      {"Abort1", "Abort"},
      {"PrintSelected1", "Print Selected"},
      {"LabelSelectedCount1", "Selected:"},
      {"Close1", "Close"},
      {"LabelImages1", "Images:"},
      {"LabelStatus1", "Status:"},
      {"Close2", "Close"},
  };
  for (const auto& [name, caption] : captions) {
    if (QWidget* w = Control(form, name)) {
      EXPECT_EQ(CaptionOf(w), caption) << name;
    }
  }
  EXPECT_EQ(form.windowTitle().toStdString(), "Sheetwright with A Background Thread");
  // QFont reports the family that was requested, so this holds even where Tahoma is not installed
  // and another font is drawn.
  EXPECT_EQ(form.font().family().toStdString(), "Tahoma");
  EXPECT_EQ(form.font().pixelSize(), 11);
  EXPECT_FALSE(form.windowIcon().isNull());
  auto* bar = form.findChild<QProgressBar*>("ProgressBar1");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(MainFormTest, StripsAreMaroonAndTheRestButtonFace) {
  TForm1 form(fDialogs);
  const QImage shot = form.grab().toImage();
  // The sample points below are widget coordinates. They match image pixels only if the grab has
  // the form's own size, hence the fatal check.
  ASSERT_EQ(shot.size(), QSize(kWidth, kHeight));
  const QColor maroon(128, 0, 0);
  const QColor face = QColorFromTColor(clBtnFace);
  // Each point lies inside its target: y = 42 is in Panel5's rows 41 to 44, x = 187 in the
  // splitter's columns 185 to 189, and y = 444 in Panel3's rows 442 to 445.
  const std::pair<QPoint, QColor> samples[] = {
      {{400, kRow + 1}, maroon},            // Panel5
      {{187, 200}, maroon},                 // Splitter1
      {{400, kHeight - kRow - 2}, maroon},  // Panel3
      {{600, 20}, face},                    // Panel1 between the buttons and Close1
      {{600, kHeight - 20}, face},          // Panel2 right of the status line
  };
  for (const auto& [at, colour] : samples) {
    EXPECT_EQ(shot.pixelColor(at).name().toStdString(), colour.name().toStdString())
        << at.x() << "," << at.y();
  }
}

TEST_F(MainFormTest, ResizeKeepsCloseButtonsAtTheRightAndGridWidth) {
  TForm1 form(fDialogs);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // One size is larger and one smaller than the initial one. At 1000 x 600 the Close buttons
  // belong at x = 1000 - 6 - 75 = 919 and the middle is 600 - 90 = 510 high; at 640 x 400 the
  // figures are 559 and 310.
  for (const QSize size : {QSize(1000, 600), QSize(640, 400)}) {
    form.resize(size);
    const int closeX = size.width() - kRightGap - 75;
    EXPECT_EQ(Control(form, "Close1")->pos(), QPoint(closeX, 8));
    EXPECT_EQ(Control(form, "Close2")->pos(), QPoint(closeX, 8));
    EXPECT_EQ(Control(form, "Folder1")->pos(), QPoint(4, 8));
    const int middle = size.height() - 2 * (kRow + kStrip);
    EXPECT_EQ(Control(form, "ImageMView1")->geometry(), QRect(0, kMiddleTop, 185, middle));
    EXPECT_EQ(Control(form, "ImageView1")->geometry(),
              QRect(190, kMiddleTop, size.width() - 190, middle));
    EXPECT_EQ(Control(form, "Panel2")->geometry(),
              QRect(0, size.height() - kRow, size.width(), kRow));
  }
}

TEST_F(MainFormTest, SplitterDragResizesTheGridWithinLimits) {
  struct Drag {
    int dx;
    int gridWidth;
  };
  const int maxGrid = kWidth - 5 - TSplitter::MinSize;  // the view keeps its minimum
  // A new form for each drag makes it start from a grid width of 185. Moving by 50 gives 235; -500
  // and 2000 overshoot and must stop where the grid or the view reaches TSplitter::MinSize.
  for (const Drag d : {Drag{50, 235}, Drag{-500, TSplitter::MinSize}, Drag{2000, maxGrid}}) {
    SCOPED_TRACE(d.dx);
    TForm1 form(fDialogs);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QWidget* splitter = Control(form, "Splitter1");
    // In window coordinates, so that the press lands on the splitter and the drag stays put
    // while the splitter moves under the pointer.
    const QPoint press(187, 200);
    const QPoint to = press + QPoint(d.dx, 0);
    QTest::mousePress(form.windowHandle(), Qt::LeftButton, {}, press);
    QTest::mouseMove(form.windowHandle(), to);
    QTest::mouseRelease(form.windowHandle(), Qt::LeftButton, {}, to);
    EXPECT_EQ(Control(form, "ImageMView1")->width(), d.gridWidth);
    EXPECT_EQ(splitter->geometry(), QRect(d.gridWidth, kMiddleTop, 5, kMiddleHeight));
    EXPECT_EQ(Control(form, "ImageView1")->geometry(),
              QRect(d.gridWidth + 5, kMiddleTop, kWidth - d.gridWidth - 5, kMiddleHeight));
  }
}

// The expected folder ends with a slash. It comes from the HOME set by the fixture, so the result
// does not depend on the account running the tests.
TEST_F(MainFormTest, CreationStartsIdleAtTheDesktopFolder) {
  TForm1 form(fDialogs);
  EXPECT_FALSE(form.AbortRequested());
  EXPECT_EQ(form.ThumbnailCount(), 0);
  EXPECT_EQ(form.Folder(), fTmp.File("Desktop/"));
  ASSERT_NE(form.Worker(), nullptr);
  EXPECT_FALSE(form.Worker()->IsWorking());
  EXPECT_TRUE(fDialogs.ExceptionReports.empty());
}

TEST_F(MainFormTest, NoHomeIsReportedAndTheWindowStillWorks) {
  // Overrides the fixture's HOME for this test and must precede the form, whose constructor looks
  // for the Desktop folder. The failure has to arrive as a report, not as an exception leaving the
  // constructor, and the worker must still be created.
  TScopedEnv noHome("HOME", std::nullopt);
  TForm1 form(fDialogs);
  EXPECT_EQ(fDialogs.ExceptionReports,
            std::vector<std::string>{"Could not find Desktop folder location."});
  EXPECT_EQ(form.Folder(), "");
  ASSERT_NE(form.Worker(), nullptr);
  form.show();
  form.close();
  EXPECT_FALSE(form.isVisible());
}

// How the keyboard focus gets where it is before Esc: as a user puts it there.
enum TFocusBy { fbNone, fbTab, fbClick };

// One situation in which Esc is pressed. In the table below, handled is false just where no job
// runs and a control has the focus.
struct EscCase {
  const char* name;
  const char* focused;  // nullptr: no control has the focus
  TFocusBy by;
  bool job;      // a job runs when Esc is pressed
  bool handled;  // Esc stops it / does what it does without a focused control
};

class MainFormEscTest : public MainFormTest, public testing::WithParamInterface<EscCase> {};

TEST_P(MainFormEscTest, EscStopsARunningJobWhereverTheFocusIs) {
  const EscCase& c = GetParam();
  TForm1 form(fDialogs);
  ShowActive(form);
  // A control may hold the focus once the window is active, so it is cleared to give the cases the
  // same starting point.
  if (QWidget* f = form.focusWidget()) f->clearFocus();
  if (c.by == fbTab) {
    Control(form, c.focused)->setFocus(Qt::TabFocusReason);
  } else if (c.by == fbClick) {
    QWidget* target = Control(form, c.focused);
    // A scroll area receives mouse clicks on its viewport, yet the focus has to end up on the area
    // itself, as the name check below requires.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) target = area->viewport();
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(10, 10));
  }
  // Fatal, because the case means nothing with the focus elsewhere. It comes before Execute, so
  // leaving here abandons no running job.
  ASSERT_EQ(form.focusWidget() ? form.focusWidget()->objectName().toStdString() : "",
            c.focused ? c.focused : "");

  TBackgroundWorker& worker = *form.Worker();
  std::atomic<bool> sawCancel{false};
  if (c.job) {
    worker.OnWork = [&](TBackgroundWorker& w) { CancellableJob(w, sawCancel); };
    worker.Execute();
  }
  auto* bar = form.findChild<QProgressBar*>("ProgressBar1");
  // The bar and the cursor get values that differ from their reset state, so that both a reset and
  // its absence show afterwards.
  bar->setValue(40);
  TScreen::SetCursor(crHourGlass);

  QTest::keyClick(form.windowHandle(), Qt::Key_Escape);  // routed as a real key press

  EXPECT_EQ(form.AbortRequested(), c.handled);
  // The job runs on its own thread and may already have accepted the request by now, so either
  // state counts. With no job, Esc must leave neither set, even when it is handled.
  EXPECT_EQ(worker.CancellationPending() || worker.IsCancelled(), c.handled && c.job);
  EXPECT_EQ(bar->value(), c.handled ? 0 : 40);
  EXPECT_EQ(TScreen::Cursor(), c.handled ? crDefault : crHourGlass);
  if (c.handled && c.job) {
    // Esc does not wait: the job ends on its own and its completion arrives through the loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !worker.IsWorking(); }, 5000));
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(CaptionOf(Control(form, "LabelStatus1")), "Operation cancelled...");
  }
  // The cursor belongs to TScreen, not to the form, and the unhandled cases leave the hourglass
  // on; without this line it would carry over into later tests.
  TScreen::SetCursor(crDefault);
  StopJob(worker);
}

// The last argument names the cases by their name field, which GoogleTest requires to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Focus, MainFormEscTest,
    testing::Values(EscCase{"NoFocusJob", nullptr, fbNone, true, true},
                    EscCase{"NoFocusNoJob", nullptr, fbNone, false, true},
                    EscCase{"Folder1Job", "Folder1", fbTab, true, true},
                    EscCase{"PrintSelected1Job", "PrintSelected1", fbTab, true, true},
                    EscCase{"Close2Job", "Close2", fbTab, true, true},
                    EscCase{"GridJob", "ImageMView1", fbClick, true, true},
                    EscCase{"ViewJob", "ImageView1", fbTab, true, true},
                    // Without a job a focused control keeps Esc as before.
                    EscCase{"Folder1NoJob", "Folder1", fbTab, false, false},
                    EscCase{"GridNoJob", "ImageMView1", fbClick, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFormTest, OtherKeysWithoutFocusDoNothing) {
  TForm1 form(fDialogs);
  ShowActive(form);
  // With no control focused, Space and Return cannot press a button, so only the form's own key
  // handling is tested.
  if (QWidget* f = form.focusWidget()) f->clearFocus();
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_A}) {
    QTest::keyClick(form.windowHandle(), key);
  }
  EXPECT_FALSE(form.AbortRequested());
}

TEST_F(MainFormTest, ClosingDuringAJobAsksAndADismissedQuestionKeepsBoth) {
  TForm1 form(fDialogs);
  form.show();
  TBackgroundWorker& worker = *form.Worker();
  std::atomic<bool> release{false};
  // Like the composer, this job never looks at the cancellation request.
  worker.OnWork = [&](TBackgroundWorker&) {
    while (!release) std::this_thread::sleep_for(1ms);
  };
  worker.Execute();
  form.close();  // the question is dismissed: No
  ASSERT_EQ(fDialogs.MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs.MessageBoxes[0].Text, "A contact sheet is being written. Stop it and close?");
  EXPECT_EQ(fDialogs.MessageBoxes[0].Buttons, mbYesNo);
  EXPECT_EQ(fDialogs.MessageBoxes[0].Icon, miQuestion);
  EXPECT_TRUE(form.isVisible());
  // Asking alone must change nothing: the job goes on, without a cancellation request, until the
  // answer is Yes.
  EXPECT_TRUE(worker.IsWorking());
  EXPECT_FALSE(worker.CancellationPending());
  EXPECT_FALSE(form.AbortRequested());

  // Lets the job end by itself. It reads release by reference, so the wait below also has to
  // succeed before this function returns.
  release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !worker.IsWorking(); }, 5000));
  form.close();  // no job: no question
  EXPECT_EQ(fDialogs.MessageBoxes.size(), 1u);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(MainFormTest, BothCloseButtonsCloseTheWindow) {
  for (const char* name : {"Close1", "Close2"}) {
    TForm1 form(fDialogs);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(Control(form, name), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible()) << name;
  }
}

// Records on which thread each exception report is shown.
class TThreadRecordingDialogs : public TScriptedDialogs {
 public:
  // Notes the calling thread, then lets the base class record the text, so both lists grow
  // together.
  void ShowExceptionReport(const std::string& description) override {
    ReportThreads.push_back(std::this_thread::get_id());
    TScriptedDialogs::ShowExceptionReport(description);
  }
  std::vector<std::thread::id> ReportThreads;
};

TEST_F(MainFormTest, JobFailureIsReportedOnTheUiThreadAndHookRestored) {
  std::vector<std::string> outside;
  // This hook stands for whatever was installed before the window. It must be set before the form
  // is created, since the form puts its own hook in place for its lifetime.
  TExceptionReportHook previous =
      SetExceptionReportHook([&](const std::string& d) { outside.push_back(d); });
  {
    // The inner block ends the form's life before the last report is made; dialogs is declared
    // first so that it outlives the form.
    TThreadRecordingDialogs dialogs;
    TForm1 form(dialogs);
    TBackgroundWorker& worker = *form.Worker();
    worker.OnWork = [](TBackgroundWorker&) { throw std::runtime_error("Unable to save to x.jpg"); };
    worker.Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !worker.IsWorking(); }, 5000));
    EXPECT_EQ(dialogs.ExceptionReports, std::vector<std::string>{"Unable to save to x.jpg"});
    // Comparing whole vectors also proves that there was exactly one report. The job throws on the
    // worker's thread, but the report must appear on this one, which runs the event loop.
    EXPECT_EQ(dialogs.ReportThreads, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(CaptionOf(Control(form, "LabelStatus1")), "Operation cancelled...");
  }
  // With the form gone, reports must reach the earlier hook again. Finding just this text in
  // outside also shows that the job's failure did not go there.
  ShowExceptionReport("after the window");
  EXPECT_EQ(outside, std::vector<std::string>{"after the window"});
  // The hook captures outside by reference, so it has to be replaced before that vector is
  // destroyed.
  SetExceptionReportHook(std::move(previous));
}

}  // namespace
}  // namespace sw
