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
#include "app/sheet_job_progress.h"
#include "app/vcl_types.h"
#include "platform/exception_report.h"
#include "platform/object.h"
#include "platform/types.h"
#include "sheet/contact_sheet_job.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QUrl;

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

  // Handlers of the grid's events. ImageMView1Progress and ImageMView1FinishWork are also called
  // by the composer on the worker thread; their display changes are applied on the UI thread.
  void ImageMView1ImageSelect(TObject* Sender, int idx);
  void ImageMView1ImageDeselect(TObject* Sender, int index);
  void ImageMView1MouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void ImageMView1AllDisplayed(TObject* Sender);
  void ImageMView1Progress(TObject* Sender, int per);
  void ImageMView1FinishWork(TObject* Sender);

  // What "Folder" does once a folder has been picked: caption, file count and "Fill". For a
  // folder named at program start; failures go to the exception report.
  void OpenFolder(const std::string& folder);

  // Where the contact-sheet job takes its page size from (the screen's size in pixels unless
  // replaced, as tests do).
  void SetScreenSizeSource(std::function<TSize()> source) { fScreenSize = std::move(source); }
  // What opens the folder of the last job's pages ("Open folder"): the desktop's file manager
  // through QDesktopServices unless replaced, as tests do. Answers whether it could.
  void SetUrlOpener(std::function<bool(const QUrl&)> opener) { fOpenUrl = std::move(opener); }

  // Read access to the window's state.
  bool AbortRequested() const { return AAbort.load(); }
  const std::string& Folder() const { return AFolder; }
  const std::string& Filename() const { return AFilename; }
  const std::string& ThumbnailFilename() const { return AThumbnailFilename; }
  int ThumbnailCount() const { return AThumbnailCount; }
  TBackgroundWorker* Worker() const { return BackgroundWorker1.get(); }
  TImageMViewWidget& Grid() const { return *ImageMView1; }
  TImageViewWidget& ImageView() const { return *ImageView1; }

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
  void CreateGrid();
  void StopWorker();
  // Runs change on the UI thread: at once there, else handed over with the queue's Send, which
  // returns when it has run.
  void ApplyOnUiThread(const std::function<void()>& change);
  void ShowFolder(const std::string& folder);
  void ShowSelectedCount();
  void ShowEntryInView(int idx);
  // The contact-sheet job as the window shows it: the status, the bar over the whole job, and
  // where its pages went.
  void StartJobDisplay();
  void ShowJobProgress(int per);
  void ShowJobEnd(bool cancelled);
  void ShowNothingToPrint(const std::string& reason);
  void HideSavedPages();
  void SetStatus(const std::string& text);
  void PlaceOpenFolderLink();
  void OpenJobFolder();
  bool AskToStopJobBeforeClosing();
  QSize MinimumClientSize() const;

  std::atomic<bool> AAbort{false};
  std::string AFolder;
  std::string AFilename;
  std::string AThumbnailFilename;
  int AThumbnailCount = 0;
  std::unique_ptr<TBackgroundWorker> BackgroundWorker1;

  // The job that PrintToFile1Click fills on the UI thread; the running job reads its own copy.
  TContactSheetJob fJob;
  std::function<TSize()> fScreenSize;
  // UI thread: the running job's reports are counted while fJobShown.
  TSheetJobProgress fJobProgress;
  bool fJobShown = false;
  std::string fJobFolder;  // of the last job that saved a page
  // The user chose to stop the job and close: the window closes when the job has ended.
  bool fCloseWhenStopped = false;
  std::function<bool(const QUrl&)> fOpenUrl;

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
  TProgressBar* ProgressBar1 = nullptr;
  TLabel* LabelImages1 = nullptr;
  TLabel* LabelStatus1 = nullptr;
  QLabel* OpenFolder1 = nullptr;
  QPushButton* Close2 = nullptr;
};

}  // namespace sw
