/*
 * Every call first goes into its record vector, then takes its reply from the front of the
 * matching answer deque; exception reports are recorded but need no reply.
 */
#include "tests/app/scripted_dialogs.h"

namespace sw {
namespace {

// The deque comes in by reference, so each call uses up one answer; an empty deque is left alone
// and gives the fallback.
template <typename T>
T TakeFront(std::deque<T>& answers, T fallback) {
  if (answers.empty()) return fallback;
  // Moved out before pop_front, which destroys the element.
  T answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

}  // namespace

TModalResult TScriptedDialogs::MessageBox(const std::string& title, const std::string& text,
                                          TMsgDlgButtons buttons, TMsgDlgIcon icon) {
  MessageBoxes.push_back({title, text, buttons, icon});
  return TakeFront(MessageBoxAnswers, DismissResult(buttons));
}

std::string TScriptedDialogs::SelectFolder(const std::string& caption, const std::string& start) {
  FolderRequests.push_back({caption, start});
  return TakeFront(FolderAnswers, std::string());
}

std::string TScriptedDialogs::SavePicture(const std::string& defaultName) {
  SavePictureRequests.push_back(defaultName);
  return TakeFront(SavePictureAnswers, std::string());
}

void TScriptedDialogs::ShowExceptionReport(const std::string& description) {
  ExceptionReports.push_back(description);
}

}  // namespace sw
