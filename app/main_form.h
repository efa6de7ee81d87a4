#pragma once
// TForm1, the main window: a button row on top, the thumbnail grid on the left and the image view
// on the right of a splitter, and a status row at the bottom with progress bar, image count and
// status line. It owns the background worker that runs the contact-sheet job.

#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/form_controls.h"
#include "app/vcl_types.h"
#include "platform/exception_report.h"

class QCheckBox;
class QProgressBar;
class QPushButton;

namespace sw {

class TBackgroundWorker;
class TDialogs;
class TImageMViewWidget;
class TImageViewWidget;
class TMessageQueue;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate. Must be created on the UI thread; dialogs must outlive
  // the window.
  explicit TForm1(TDialogs& dialogs, QWidget* parent = nullptr);
  ~TForm1() override;

  void FormCreate(QObject* Sender);
  void FormClose(QObject* Sender, TCloseAction& Action);
  void FormDestroy(QObject* Sender);
  void FormKeyDown(QObject* Sender, int& Key, TShiftState Shift);
  void Close1Click(QObject* Sender);
  void Folder1Click(QObject* Sender);
  void Fill1Click(QObject* Sender);
  void PrintToFile1Click(QObject* Sender);
  void Abort1Click(QObject* Sender);
  void BackgroundWorker1Work(TBackgroundWorker& Worker);
  void BackgroundWorker1WorkComplete(TBackgroundWorker& Worker, bool Cancelled);

  // Read access to the window's state.
  bool AbortRequested() const { return AAbort.load(); }
  const std::string& Folder() const { return AFolder; }
  const std::string& Filename() const { return AFilename; }
  const std::string& ThumbnailFilename() const { return AThumbnailFilename; }
  int ThumbnailCount() const { return AThumbnailCount; }
  TBackgroundWorker* Worker() const { return BackgroundWorker1.get(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  void CreateTopPanel();
  void CreateBottomPanel();
  void PlaceAtDesktopCentre();
  void BindButton(QPushButton* button, void (TForm1::*handler)(QObject*));
  // Runs a handler; what escapes it goes to the application's exception report.
  void Guarded(const std::function<void()>& handler);
  // The exception report hook: shows the report on the UI thread, from whatever thread fails.
  void ReportException(const std::string& description);
  void StopWorker();

  std::atomic<bool> AAbort{false};
  std::string AFolder;
  std::string AFilename;
  std::string AThumbnailFilename;
  int AThumbnailCount = 0;
  std::unique_ptr<TBackgroundWorker> BackgroundWorker1;

  TDialogs& fDialogs;
  std::shared_ptr<TMessageQueue> fUiQueue;
  TExceptionReportHook fPreviousReportHook;
  TAlignment fAlignment;

  TPanel* Panel1 = nullptr;
  QPushButton* Folder1 = nullptr;
  QPushButton* Fill1 = nullptr;
  QPushButton* PrintToFile1 = nullptr;
  QPushButton* Abort1 = nullptr;
  QCheckBox* PrintSelected1 = nullptr;
  TLabel* LabelSelectedCount1 = nullptr;
  QPushButton* Close1 = nullptr;
  TPanel* Panel5 = nullptr;
  TImageMViewWidget* ImageMView1 = nullptr;
  TSplitter* Splitter1 = nullptr;
  TImageViewWidget* ImageView1 = nullptr;
  TPanel* Panel3 = nullptr;
  TPanel* Panel2 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  TLabel* LabelImages1 = nullptr;
  TLabel* LabelStatus1 = nullptr;
  QPushButton* Close2 = nullptr;
};

}  // namespace sw
