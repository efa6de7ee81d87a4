#pragma once
// The main window over a temporary home folder, shown, with dialogs answered from a script, and
// the steps the window tests share: picking and filling a folder, clicking cells, reading the
// controls.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/form_controls.h"
#include "app/image_mview_widget.h"
#include "app/image_view_widget.h"
#include "app/main_form.h"
#include "app/screen.h"
#include "tests/app/app_test_util.h"
#include "tests/app/env_guard.h"
#include "tests/app/scripted_dialogs.h"

namespace sw::test {

// Scripted dialogs that also call a hook when a message box or the save dialog is shown.
class THookedDialogs : public TScriptedDialogs {
 public:
  TModalResult MessageBox(const std::string& title, const std::string& text, TMsgDlgButtons buttons,
                          TMsgDlgIcon icon) override {
    if (OnMessageBox) OnMessageBox(title);
    return TScriptedDialogs::MessageBox(title, text, buttons, icon);
  }
  std::string SavePicture(const std::string& defaultName) override {
    ++SavePictureCount;
    return TScriptedDialogs::SavePicture(defaultName);
  }
  std::function<void(const std::string& title)> OnMessageBox;
  std::atomic<int> SavePictureCount{0};
};

class FormFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fHomeDir.Path().empty());
    std::filesystem::create_directories(Desktop());
    std::filesystem::create_directories(Pictures());
    std::filesystem::create_directories(Out());
    fForm = std::make_unique<TForm1>(fDialogs);
    fForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fForm.get()));
  }
  void TearDown() override {
    fForm.reset();
    TScreen::SetCursor(crDefault);
  }

  std::string Desktop() const { return fHomeDir.File("Desktop"); }
  std::string Pictures() const { return fHomeDir.File("pictures"); }
  std::string Out() const { return fHomeDir.File("out"); }

  TForm1& Form() { return *fForm; }
  TImageMViewWidget& Grid() { return fForm->Grid(); }
  TImageMView& View() { return fForm->Grid().View(); }
  std::string Caption(const char* label) { return fForm->findChild<TLabel*>(label)->Caption(); }
  std::string Title() { return fForm->windowTitle().toStdString(); }
  bool PrintSelectedTicked() { return fForm->findChild<QCheckBox*>("PrintSelected1")->isChecked(); }
  TProgressBar& Bar() { return *fForm->findChild<TProgressBar*>("ProgressBar1"); }

  // "Folder" with folder chosen and answer given to the question; then waits until the grid has
  // shown its cells (the window restores its cursor then).
  void OpenFolder(const std::string& folder, TModalResult answer = mrYes) {
    fDialogs.FolderAnswers.push_back(folder);
    fDialogs.MessageBoxAnswers.push_back(answer);
    fForm->Folder1Click(nullptr);
    if (answer == mrCancel) return;
    ASSERT_TRUE(WaitUntil([] { return TScreen::Cursor() == crDefault; }));
  }
  void Click(int idx, Qt::KeyboardModifiers mods = {}) {
    Grid().ScrollToCell(idx);
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, mods, Grid().CellRect(idx).center());
  }

  TTempDir fHomeDir;
  TScopedEnv fHome{"HOME", fHomeDir.Path().string()};
  TScopedEnv fConfig{"XDG_CONFIG_HOME", fHomeDir.File("config")};
  THookedDialogs fDialogs;
  std::unique_ptr<TForm1> fForm;
};

}  // namespace sw::test
