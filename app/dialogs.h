#pragma once
// Every question the window asks the user goes through TDialogs, so that the window can run with
// real dialogs (TQtDialogs) or with answers given in advance (TScriptedDialogs, for tests).

#include <string>

namespace sw {

enum TMsgDlgButtons { mbOK, mbOKCancel, mbYesNo, mbYesNoCancel };
enum TMsgDlgIcon { miNone, miInformation, miWarning, miError, miQuestion };
enum TModalResult { mrNone, mrOk, mrCancel, mrYes, mrNo };

class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // A message box without owner window; answers the button pressed.
  virtual TModalResult MessageBox(const std::string& title, const std::string& text,
                                  TMsgDlgButtons buttons, TMsgDlgIcon icon) = 0;
  // The folder picker; answers the chosen folder, or empty when cancelled.
  virtual std::string SelectFolder(const std::string& caption, const std::string& start) = 0;
  // The save-picture dialog, offering defaultName; answers the chosen path, or empty.
  virtual std::string SavePicture(const std::string& defaultName) = 0;
  // The application's exception report for one failure; returns when it was dismissed.
  virtual void ShowExceptionReport(const std::string& description) = 0;
};

// What a message box answers when it is closed without choosing (Esc or the close box).
TModalResult DismissResult(TMsgDlgButtons buttons);

}  // namespace sw
