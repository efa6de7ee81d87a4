#pragma once
// TDialogs shown with Qt's message boxes and file dialogs.

#include "app/dialogs.h"

namespace sw {

class TQtDialogs : public TDialogs {
 public:
  TModalResult MessageBox(const std::string& title, const std::string& text, TMsgDlgButtons buttons,
                          TMsgDlgIcon icon) override;
  std::string SelectFolder(const std::string& caption, const std::string& start) override;
  std::string SavePicture(const std::string& defaultName) override;
  void ShowExceptionReport(const std::string& description) override;
};

}  // namespace sw
