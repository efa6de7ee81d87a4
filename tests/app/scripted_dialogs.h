#pragma once
// TDialogs that answer from queues filled in advance and record every question, so tests can
// drive the window without a modal dialog ever waiting for a user. An unanswered message box is
// dismissed (DismissResult); an unanswered file or folder dialog is cancelled. UI thread only.

#include <deque>
#include <string>
#include <vector>

#include "app/dialogs.h"

namespace sw {

class TScriptedDialogs : public TDialogs {
 public:
  struct TMessageBoxCall {
    std::string Title;
    std::string Text;
    TMsgDlgButtons Buttons;
    TMsgDlgIcon Icon;
  };
  struct TFolderCall {
    std::string Caption;
    std::string Start;
  };

  TModalResult MessageBox(const std::string& title, const std::string& text, TMsgDlgButtons buttons,
                          TMsgDlgIcon icon) override;
  std::string SelectFolder(const std::string& caption, const std::string& start) override;
  std::string SavePicture(const std::string& defaultName) override;
  void ShowExceptionReport(const std::string& description) override;

  // Answers, taken front first.
  std::deque<TModalResult> MessageBoxAnswers;
  std::deque<std::string> FolderAnswers;
  std::deque<std::string> SavePictureAnswers;

  // What was asked, in order.
  std::vector<TMessageBoxCall> MessageBoxes;
  std::vector<TFolderCall> FolderRequests;
  std::vector<std::string> SavePictureRequests;  // the default names offered
  std::vector<std::string> ExceptionReports;
};

}  // namespace sw
