// The window's folder and grid commands: picking and filling the folder, showing a clicked
// image in the view, the selection counter and the grid's progress and finish.

#include <QCheckBox>
#include <QPushButton>
#include <filesystem>
#include <string>

#include "app/desktop_path.h"
#include "app/dialogs.h"
#include "app/folder_files.h"
#include "app/image_mview_widget.h"
#include "app/image_view_widget.h"
#include "app/main_form.h"
#include "app/screen.h"
#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/file_types.h"
#include "imagelist/image_mio.h"
#include "worker/background_worker.h"

namespace sw {

namespace {

const char* const kSupportedOnlyQuestion =
    "Add supported image types only?\n\r\n\r"
    "If Yes then only known and supported file formats will be loaded, if No then all files "
    "will be loaded.  If Cancel then abort.";

std::string WithTrailingDelimiter(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string ColourText(const TIOParams& params) {
  const int bits = params.BitsPerSample * params.SamplesPerPixel;
  return (bits == 32 ? "RGBA" : "RGB") + std::to_string(bits) + "-bit";
}

}  // namespace

void TForm1::Folder1Click(QObject* /*Sender*/) {
  if (!AFolder.empty()) {
    AFolder = WithTrailingDelimiter(AFolder);
  } else {
    AFolder = GetDesktopPath();
  }
  const std::string chosen = fDialogs.SelectFolder("Select Folder", AFolder);
  if (chosen.empty()) return;
  ShowFolder(chosen);
}

void TForm1::OpenFolder(const std::string& folder) {
  Guarded([&] { ShowFolder(folder); });
}

void TForm1::ShowFolder(const std::string& folder) {
  AFolder = folder;
  setWindowTitle(QString::fromStdString("Sheetwright- " + AFolder));
  LabelImages1->SetCaption("Images: " + std::to_string(CountFolderFiles(AFolder, "*.*")));
  Fill1Click(Fill1);
}

void TForm1::Fill1Click(QObject* /*Sender*/) {
  std::error_code ec;
  if (!std::filesystem::is_directory(AFolder, ec)) {
    fDialogs.MessageBox("Warning", "The folder " + AFolder + " does not exist.", mbOK, miWarning);
    return;
  }
  // A running contact-sheet job reads the grid; the grid is not cleared under it, so that its
  // pages show the images it started with.
  if (BackgroundWorker1 && BackgroundWorker1->IsWorking()) {
    const THourGlassScope waiting;
    BackgroundWorker1->WaitFor();
  }
  TImageMView& grid = ImageMView1->View();
  ImageMView1->Clear();
  ImageView1->Clear();

  const TModalResult answer = fDialogs.MessageBox(
      "Add Supported Images Only", kSupportedOnlyQuestion, mbYesNoCancel, miQuestion);
  if (answer != mrYes && answer != mrNo) {
    setWindowTitle("Sheetwright");
    return;
  }
  const bool supportedOnly = answer == mrYes;
  setWindowTitle(QString::fromStdString((supportedOnly ? "Sheetwright- All Supported Images In "
                                                       : "Sheetwright- All Supported Files In ") +
                                        AFolder));
  grid.FillFromDirectory(AFolder, -1, /*AllowUnknownFormats=*/!supportedOnly, "",
                         /*DetectFileFormat=*/supportedOnly, "", /*IncludeVideoFiles=*/false,
                         /*LoadOnDemand=*/true, swdtNone, swdtNone, swdtFilename,
                         /*bShowHiddenFiles=*/false, /*bShowFolders=*/false, "");

  // Restored by ImageMView1AllDisplayed once the grid shows its cells. An empty grid has none
  // to show, and its paint may have come already while the question was open.
  TScreen::SetCursor(grid.ImageCount() > 0 ? crHourGlass : crDefault);
  // The grid asks for its cells now, so that they load while the image view reads the first
  // picture whole. Nothing is selected for that paint, or it would load the selected cell whole.
  grid.SetSelectedImage(-1);
  ImageMView1->repaint();
  grid.SetSelectedImage(0);
  AFilename = grid.ImageFileName(0);
  ImageView1->IO().LoadFromFile(AFilename, true);
  ImageView1->IEBitmap().SetModified(false);
  ImageView1->Update();
  grid.SetSelectedImage(-1);
  LabelImages1->SetCaption("Images: " + std::to_string(grid.ImageCount()));
}

void TForm1::ImageMView1ImageSelect(TObject* /*Sender*/, int idx) {
  const THourGlassScope busy;
  TImageMView& grid = ImageMView1->View();
  if (grid.MultiSelecting()) {
    ShowSelectedCount();
    // -1: the gesture took the current image out of the selection; the view shows what the grid
    // now calls current, which is none.
    if (idx < 0) idx = grid.SelectedImage();
    if (idx < 0) {
      ImageView1->Blank();
      return;
    }
    ShowEntryInView(idx);
    const std::string name = GetDesktopPath() + "Untitled" + std::to_string(idx + 1) + ".png";
    TIOParams& entryParams = grid.MIO().Params(idx);
    entryParams.Filename = name;
    entryParams.FileType = ioPNG;
    ImageView1->IO().Params().Filename = name;
    ImageView1->IO().Params().FileType = ioPNG;
    AFilename = name;
    return;
  }

  const std::string fn = grid.ImageFileName(idx);
  std::error_code ec;
  if (fn.empty() || !std::filesystem::exists(fn, ec)) {
    ImageView1->Blank();
    return;
  }
  AFilename = fn;
  setWindowTitle(QString::fromStdString("Sheetwright- " + fn));
  TIOParams& params = grid.MIO().Params(idx);
  const std::string colour = ColourText(params);
  const bool normal = grid.StoreType() == swtNormal;
  const int w = normal ? params.Width() : grid.ImageOriginalWidth(idx);
  const int h = normal ? params.Height() : grid.ImageOriginalHeight(idx);
  const std::string size = std::to_string(w) + " pixels x " + std::to_string(h) + " pixels";
  ImageMView1->SetHint(fn + "\n\r" + "Frame: " + std::to_string(idx + 1) + "\n\r" + size + "\n\r" +
                       colour);
  if (!normal) {
    ImageView1->IO().LoadFromFile(AFilename, true);
  } else {
    ShowEntryInView(idx);
    ImageView1->IO().Params().Assign(grid.MIO().Params(idx));
  }
  ImageView1->Update();
}

// The entry's image into the view. Giving it back with changes drops the cell's display copy,
// so the cell is drawn again from the image.
void TForm1::ShowEntryInView(int idx) {
  TImageMView& grid = ImageMView1->View();
  TSWBitmap* image = grid.GetTSWBitmap(idx, false);
  if (image == nullptr) {
    ImageView1->Blank();
    return;
  }
  ImageView1->IEBitmap().Assign(*image);
  ImageView1->Update();
  grid.ReleaseBitmap(idx, true);
}

void TForm1::ShowSelectedCount() {
  const int count = ImageMView1->View().MultiSelectedImagesCount();
  PrintSelected1->setChecked(count > 1);
  LabelSelectedCount1->SetCaption("Selected: " + std::to_string(count));
}

void TForm1::ImageMView1ImageDeselect(TObject* /*Sender*/, int /*index*/) {
  ShowSelectedCount();
}

void TForm1::ImageMView1MouseDown(QObject* /*Sender*/, TMouseButton /*Button*/,
                                  TShiftState /*Shift*/, int /*X*/, int /*Y*/) {
  ShowSelectedCount();
}

void TForm1::ImageMView1AllDisplayed(TObject* /*Sender*/) {
  TScreen::SetCursor(crDefault);
}

void TForm1::ImageMView1Progress(TObject* /*Sender*/, int per) {
  ImageMView1->View().MIO().SetAborting(AAbort.load());
  ApplyOnUiThread([this, per] {
    if (fJobShown) {
      ShowJobProgress(per);
    } else if (per >= 100) {
      const int max = ProgressBar1->Max();
      ProgressBar1->SetPosition(max);
      ProgressBar1->SetPosition(max - 1);
      ProgressBar1->SetPosition(max);
    } else {
      ProgressBar1->SetPosition(per);
    }
  });
}

void TForm1::ImageMView1FinishWork(TObject* /*Sender*/) {
  ApplyOnUiThread([this] {
    // During a job a finish ends a page, not the job: the completion says how the job ended.
    if (fJobShown) {
      fJobProgress.FinishWork();
      return;
    }
    ProgressBar1->SetPosition(0);
    SetStatus("Operation complete...");
  });
}

}  // namespace sw
