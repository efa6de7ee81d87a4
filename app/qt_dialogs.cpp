/*
 * Maps the program's dialog calls onto Qt's modal dialogs. For a message box, ButtonsFor and
 * IconFor translate the request, and ResultOf turns the button that ended it back into a
 * TModalResult. The file and folder pickers return the chosen path as a std::string, empty if the
 * user cancels.
 */
#include "app/qt_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace sw {
namespace {

QMessageBox::StandardButtons ButtonsFor(TMsgDlgButtons buttons) {
  switch (buttons) {
    case mbOK:
      return QMessageBox::Ok;
    case mbOKCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case mbYesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case mbYesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  }
  // Reached only by a value outside the enumeration; a single OK still lets the user close the
  // box.
  return QMessageBox::Ok;
}

QMessageBox::Icon IconFor(TMsgDlgIcon icon) {
  switch (icon) {
    case miNone:
      return QMessageBox::NoIcon;
    case miInformation:
      return QMessageBox::Information;
    case miWarning:
      return QMessageBox::Warning;
    case miError:
      return QMessageBox::Critical;
    case miQuestion:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

TModalResult ResultOf(int button, TMsgDlgButtons buttons) {
  switch (button) {
    case QMessageBox::Ok:
      return mrOk;
    case QMessageBox::Cancel:
      return mrCancel;
    case QMessageBox::Yes:
      return mrYes;
    case QMessageBox::No:
      return mrNo;
    default:
      // A box that ends with none of these buttons has no answer of its own, so the result is
      // derived from the set of buttons it offered.
      return DismissResult(buttons);
  }
}

}  // namespace

TModalResult TQtDialogs::MessageBox(const std::string& title, const std::string& text,
                                    TMsgDlgButtons buttons, TMsgDlgIcon icon) {
  QMessageBox box(IconFor(icon), QString::fromStdString(title), QString::fromStdString(text),
                  ButtonsFor(buttons));
  return ResultOf(box.exec(), buttons);
}

std::string TQtDialogs::SelectFolder(const std::string& caption, const std::string& start) {
  QString dir = QString::fromStdString(start);
  // A start folder that does not exist is dropped, and Qt then opens the picker in the current
  // directory.
  if (!QDir(dir).exists()) dir.clear();
  // Read-only: the picker offers no button that makes a new folder.
  return QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(caption), dir,
                                           QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly)
      .toStdString();
}

std::string TQtDialogs::SavePicture(const std::string& defaultName) {
  // Entries are separated by two semicolons, and the patterns in parentheses are what the dialog
  // filters by.
  static const QString kFilter =
      "JPEG Image (*.jpg *.jpeg);;PNG Image (*.png);;Bitmap (*.bmp);;GIF Image (*.gif);;"
      "TIFF Image (*.tif *.tiff);;PCX Image (*.pcx);;Targa Image (*.tga);;"
      "Portable Pixmap (*.ppm *.pgm *.pbm);;All files (*)";
  return QFileDialog::getSaveFileName(nullptr, "Save As", QString::fromStdString(defaultName),
                                      kFilter)
      .toStdString();
}

void TQtDialogs::ShowExceptionReport(const std::string& description) {
  QMessageBox::critical(nullptr, "Application Error", QString::fromStdString(description));
}

}  // namespace sw
