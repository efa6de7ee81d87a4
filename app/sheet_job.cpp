// The contact-sheet job: the output file, the settings taken on the UI thread, the composer run
// on the background worker, and stopping it.

#include <QCheckBox>
#include <string>

#include "app/dialogs.h"
#include "app/image_mview_widget.h"
#include "app/main_form.h"
#include "app/screen.h"
#include "imagelist/image_mio.h"
#include "sheet/image_mio_sheet.h"
#include "worker/background_worker.h"

namespace sw {

namespace {

// The job's fixed settings.
constexpr int kJpegQuality = 80;
constexpr int kColumns = 6;
constexpr int kRows = 6;
constexpr int kSpace = 6;
constexpr int kMargin = 12;
constexpr bool kCellBorder = false;
constexpr bool kShowText = true;
constexpr bool kDropShadow = true;
constexpr TColor kBackgroundColor = 0xFFFFFF;
constexpr TColor kBorderColor = 0;
constexpr int kHeadingHeight = 5;
constexpr TColor kHeadingColor = 0;
constexpr int kAllPages = -1;
constexpr bool kImageBorder = false;

}  // namespace

void TForm1::PrintToFile1Click(QObject* /*Sender*/) {
  const std::string name = fDialogs.SavePicture("ContactSheet.jpg");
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
  fJob = TSheetJobSettings{AThumbnailFilename, screen.cx, screen.cy, printSelected};
  BackgroundWorker1->Execute();
}

void TForm1::BackgroundWorker1Work(TBackgroundWorker& Worker) {
  if (Worker.CancellationPending()) {
    Worker.AcceptCancellation();
    return;
  }
  const TSheetJobSettings job = fJob;
  ImageMView1->View().MIO().PrintImagesToFile(
      job.Filename, kJpegQuality, job.Width, job.Height, kColumns, kRows, kSpace, kSpace,
      job.PrintSelected, kMargin, kMargin, kCellBorder, kShowText, kDropShadow, kBackgroundColor,
      kBorderColor, "", kHeadingHeight, kHeadingColor, kAllPages, kImageBorder);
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
