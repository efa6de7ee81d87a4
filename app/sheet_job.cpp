// The contact-sheet job: the output file, the settings taken on the UI thread, the composer run
// on the background worker, stopping it, and what the window shows of it.

#include <QCheckBox>
#include <QLabel>
#include <QTimer>
#include <QUrl>
#include <string>

#include "app/dialogs.h"
#include "app/image_mview_widget.h"
#include "app/main_form.h"
#include "app/screen.h"
#include "imagelist/image_mio.h"
#include "sheet/contact_sheet_job.h"
#include "sheet/image_mio_sheet.h"
#include "sheet/mio_sheet_site.h"
#include "worker/background_worker.h"

namespace sw {

void TForm1::PrintToFile1Click(QObject* /*Sender*/) {
  TImageMView& grid = ImageMView1->View();
  const bool printSelected = PrintSelected1->isChecked();
  const int count = printSelected ? grid.MultiSelectedImagesCount() : grid.ImageCount();
  // A job without images would write nothing and still end as complete.
  if (grid.ImageCount() == 0) {
    ShowNothingToPrint("Nothing to print: the folder has no images");
    return;
  }
  if (count == 0) {
    ShowNothingToPrint("Nothing to print: no image is selected");
    return;
  }
  const std::string name = fDialogs.SavePicture(TContactSheetJob{}.FileName);
  if (name.empty()) return;
  const THourGlassScope busy;
  const TSize screen = fScreenSize();
  // Made here so that the worker never creates it while the UI thread uses the grid.
  grid.GetMIO().SetComposer(&ContactSheetComposer());

  // The composer does not look at the cancellation, so a job from before runs to its end here;
  // its completion is shown before this job takes the status line and the bar.
  BackgroundWorker1->Cancel();
  BackgroundWorker1->WaitFor();
  AThumbnailCount = count;
  ProgressBar1->SetMax(AThumbnailCount);
  AThumbnailFilename = name;
  AAbort = false;
  fJob = TContactSheetJob{.FileName = AThumbnailFilename,
                          .PageWidth = screen.cx,
                          .PageHeight = screen.cy,
                          .PrintSelectedOnly = printSelected};
  StartJobDisplay();
  BackgroundWorker1->Execute();
}

void TForm1::BackgroundWorker1Work(TBackgroundWorker& Worker) {
  if (Worker.CancellationPending()) {
    Worker.AcceptCancellation();
    return;
  }
  const TContactSheetJob job = fJob;
  PrintContactSheets(ImageMView1->View().MIO(), job);
}

void TForm1::BackgroundWorker1WorkComplete(TBackgroundWorker& /*Worker*/, bool Cancelled) {
  // A job stopped by Esc or by closing ends without accepting the cancellation; it is still
  // cancelled unless its last page was saved before it looked.
  const bool stopped = fJobShown && AAbort.load() && !fJobProgress.AllPagesSaved();
  ShowJobEnd(Cancelled || stopped);
  if (fCloseWhenStopped) {
    // Not from inside the completion: the worker counts as working until it has been handled.
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

void TForm1::Abort1Click(QObject* /*Sender*/) {
  if (!BackgroundWorker1->IsWorking()) return;
  AAbort = true;
  BackgroundWorker1->Cancel();
  // Returns once the composer has stopped and the completion has been handled; the progress it
  // sends meanwhile is applied from inside the wait.
  BackgroundWorker1->WaitFor();
  SetStatus("Operation cancelled...");
  ProgressBar1->SetPosition(0);
  TScreen::SetCursor(crDefault);
}

// --- what the window shows of the job -------------------------------------------------------

void TForm1::StartJobDisplay() {
  const TContactSheetJob& job = fJob;
  fJobProgress.Start(AThumbnailCount, job.Columns * job.Rows, job.FileName);
  fJobShown = true;
  HideSavedPages();
  ProgressBar1->SetPosition(0);
  SetStatus("Printing Contact Sheets...");
}

// The bar counts the cells drawn over the whole job; after a stop request it stays empty.
void TForm1::ShowJobProgress(int per) {
  fJobProgress.Progress(per);
  if (!AAbort.load()) ProgressBar1->SetPosition(fJobProgress.CellsDrawn());
}

void TForm1::ShowJobEnd(bool cancelled) {
  SetStatus(cancelled ? "Operation cancelled..." : "Operation complete...");
  if (!fJobShown) return;
  fJobShown = false;
  ProgressBar1->SetPosition(0);
  LabelStatus1->setToolTip(QString::fromStdString(DescribeSavedPages(fJobProgress)));
  if (fJobProgress.PagesSaved() > 0) {
    fJobFolder = fJobProgress.Folder();
    OpenFolder1->setToolTip(QString::fromStdString(fJobFolder));
    OpenFolder1->show();
    PlaceOpenFolderLink();
  }
}

void TForm1::ShowNothingToPrint(const std::string& reason) {
  HideSavedPages();
  SetStatus(reason);
}

void TForm1::HideSavedPages() {
  LabelStatus1->setToolTip({});
  OpenFolder1->hide();
}

void TForm1::SetStatus(const std::string& text) {
  LabelStatus1->SetCaption(text);
  PlaceOpenFolderLink();
}

void TForm1::OpenJobFolder() {
  if (fJobFolder.empty()) return;
  if (!fOpenUrl(QUrl::fromLocalFile(QString::fromStdString(fJobFolder)))) {
    fDialogs.MessageBox("Warning", "The folder " + fJobFolder + " could not be opened.", mbOK,
                        miWarning);
  }
}

}  // namespace sw
