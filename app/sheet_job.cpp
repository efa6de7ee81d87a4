// The contact-sheet job: the output file, the settings taken on the UI thread, the composer run
// on the background worker, and stopping it.

#include <QCheckBox>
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
  const std::string name = fDialogs.SavePicture(TContactSheetJob{}.FileName);
  if (name.empty()) return;
  const THourGlassScope busy;
  LabelStatus1->SetCaption("Printing Contact Sheets...");
  TImageMView& grid = ImageMView1->View();
  const bool printSelected = PrintSelected1->isChecked();
  AThumbnailCount = printSelected ? grid.MultiSelectedImagesCount() : grid.ImageCount();
  ProgressBar1->SetMax(AThumbnailCount);
  AThumbnailFilename = name;
  AAbort = false;
  const TSize screen = fScreenSize();
  // Made here so that the worker never creates it while the UI thread uses the grid.
  grid.GetMIO().SetComposer(&ContactSheetComposer());

  // The composer does not look at the cancellation, so a job from before runs to its end here.
  BackgroundWorker1->Cancel();
  BackgroundWorker1->WaitFor();
  fJob = TContactSheetJob{.FileName = AThumbnailFilename,
                          .PageWidth = screen.cx,
                          .PageHeight = screen.cy,
                          .PrintSelectedOnly = printSelected};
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
  LabelStatus1->SetCaption(Cancelled ? "Operation cancelled..." : "Operation complete...");
}

void TForm1::Abort1Click(QObject* /*Sender*/) {
  if (!BackgroundWorker1->IsWorking()) return;
  AAbort = true;
  BackgroundWorker1->Cancel();
  // Returns once the composer has stopped and the completion has been handled; the progress it
  // sends meanwhile is applied from inside the wait.
  BackgroundWorker1->WaitFor();
  LabelStatus1->SetCaption("Operation cancelled...");
  ProgressBar1->SetPosition(0);
  TScreen::SetCursor(crDefault);
}

}  // namespace sw
