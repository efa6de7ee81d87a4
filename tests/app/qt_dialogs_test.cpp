/*
 * Opens real QMessageBox windows through TQtDialogs and checks their look and the returned result.
 * The calls block in a modal event loop, so each test first queues a zero-delay timer, which fires
 * inside that loop, inspects the active box and closes it. A seen flag set by the timer proves
 * that a box was really found.
 */
#include "app/qt_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace sw {
namespace {

// One call with its expected outcome. Unless press is NoButton it must be among shown, since
// QMessageBox::button returns null for a button the box lacks.
struct BoxCase {
  TMsgDlgButtons buttons;
  TMsgDlgIcon icon;
  QMessageBox::StandardButton press;  // NoButton: close the box with Esc
  QMessageBox::StandardButtons shown;
  QMessageBox::Icon shownIcon;
  TModalResult expected;
};

// Closing without a button depends on the set offered: mbOK alone still answers mrOk, while
// mbYesNoCancel answers mrCancel.
const BoxCase kBoxCases[] = {
    {mbOK, miWarning, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning, mrOk},
    {mbOK, miWarning, QMessageBox::NoButton, QMessageBox::Ok, QMessageBox::Warning, mrOk},
    {mbYesNoCancel, miQuestion, QMessageBox::Yes,
     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Question, mrYes},
    {mbYesNoCancel, miQuestion, QMessageBox::No,
     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Question, mrNo},
    {mbYesNoCancel, miQuestion, QMessageBox::NoButton,
     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Question, mrCancel},
    {mbOKCancel, miInformation, QMessageBox::Cancel, QMessageBox::Ok | QMessageBox::Cancel,
     QMessageBox::Information, mrCancel},
    {mbYesNo, miError, QMessageBox::Yes, QMessageBox::Yes | QMessageBox::No, QMessageBox::Critical,
     mrYes},
};

// Answers the next modal message box from inside its event loop, after checking what it shows.
void AnswerNextBox(const BoxCase& c, bool& seen) {
  // Both captures are references, so the case and the flag must live until the timer has fired.
  QTimer::singleShot(0, [&c, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A fatal failure leaves only the lambda; seen then stays false and the caller's check fails
    // too.
    ASSERT_NE(box, nullptr);
    seen = true;
    EXPECT_EQ(box->windowTitle().toStdString(), "Title");
    EXPECT_EQ(box->text().toStdString(), "Line one\nLine two");
    EXPECT_EQ(box->standardButtons(), c.shown);
    EXPECT_EQ(box->icon(), c.shownIcon);
    if (c.press == QMessageBox::NoButton) {
      box->reject();
    } else {
      box->button(c.press)->click();
    }
  });
}

TEST(QtDialogs, MessageBoxShowsTheButtonsAndAnswersThePressedOne) {
  TQtDialogs dialogs;
  for (const BoxCase& c : kBoxCases) {
    SCOPED_TRACE(static_cast<int>(c.press));
    bool seen = false;
    // Has to come before MessageBox, which does not return until the box is closed.
    AnswerNextBox(c, seen);
    EXPECT_EQ(dialogs.MessageBox("Title", "Line one\nLine two", c.buttons, c.icon), c.expected);
    EXPECT_TRUE(seen);
  }
}

TEST(QtDialogs, ExceptionReportIsAnApplicationErrorBox) {
  TQtDialogs dialogs;
  bool seen = false;
  // The report returns no value, so its title, text and icon are checked here, and accept() lets
  // the blocked call return.
  QTimer::singleShot(0, [&seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen = true;
    EXPECT_EQ(box->windowTitle().toStdString(), "Application Error");
    EXPECT_EQ(box->text().toStdString(), "Could not find Desktop folder location.");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    box->accept();
  });
  dialogs.ShowExceptionReport("Could not find Desktop folder location.");
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace sw
