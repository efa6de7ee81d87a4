#include "sheet/mio_sheet_site.h"

#include <algorithm>
#include <thread>

#include "bitmap/sw_bitmap.h"
#include "imageio/image_io.h"
#include "imagelist/image_mio.h"
#include "imagelist/image_mview.h"
#include "sheet/sheet_output.h"

namespace sw {

void PrintContactSheets(TImageMIO& mio, const TContactSheetJob& job) {
  TMIOSheetSource source(mio);
  TMIOSheetHost host(mio);
  PrintSheetsToFile(source, host, job);
}

int SheetReaderThreads(int jobs) {
  if (jobs > 0) return jobs;
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

TMIOSheetSource::TMIOSheetSource(TImageMIO& mio) : fMIO(mio), fView(mio.AttachedMView()) {
  if (fView != nullptr) fSelection = mio.MultiSelectedImagesList();
}

int TMIOSheetSource::ImageCount() {
  return fMIO.ImageCount();
}

int TMIOSheetSource::MultiSelectedImages(int i) {
  return i >= 0 && i < static_cast<int>(fSelection.size()) ? fSelection[i] : -1;
}

TSWBitmap* TMIOSheetSource::GetTSWBitmap(int idx, bool FullResolution) {
  return fMIO.GetTSWBitmap(idx, FullResolution);
}

void TMIOSheetSource::ReleaseBitmap(int idx) {
  fMIO.ReleaseBitmap(idx, false);
}

void TMIOSheetSource::ReportUnavailable(int idx) {
  if (fView == nullptr) return;
  std::lock_guard lock(fView->ThreadCS());
  TSWImageInfo* info = fView->GetImageInfo(idx);
  if (info == nullptr || info->LoadError.Failed()) return;
  info->LoadError = {iosOutOfMemory, "the picture could not be kept in memory or on disk"};
}

std::string TMIOSheetSource::CellText(int idx, TSWTextPosition position) {
  return fMIO.ImageText(idx, position);
}

TFont TMIOSheetSource::TextFont(TSWTextPosition position) {
  return fView != nullptr ? fView->TextFont(position) : TFont();
}

int TMIOSheetSource::ThumbWidth() {
  return fView != nullptr ? fView->ThumbWidth() : TSWCustomMView::DefaultThumbSize;
}

int TMIOSheetSource::ThumbHeight() {
  return fView != nullptr ? fView->ThumbHeight() : TSWCustomMView::DefaultThumbSize;
}

TSWMTextTruncSide TMIOSheetSource::TextTruncSide() {
  return fView != nullptr ? fView->TextTruncSide() : swmtsLeft;
}

void TMIOSheetSource::BeginPage(std::span<const int> indexes) {
  if (fView == nullptr) return;
  fLoadedForPage.clear();
  for (int idx : indexes)
    if (!fView->HasImage(idx) && fView->CanReloadImage(idx)) fLoadedForPage.push_back(idx);
}

void TMIOSheetSource::EndPage() {
  if (fView == nullptr) return;
  for (int idx : fLoadedForPage) fView->FreeImagePixels(idx);
  fLoadedForPage.clear();
}

int TMIOSheetSource::ConcurrentReaders() {
  return fView != nullptr ? SheetReaderThreads(fMIO.Jobs()) : 1;
}

TSheetLease TMIOSheetSource::AcquireAhead(int idx, bool FullResolution, TSWBitmap& scratch) {
  TSheetLease lease;
  if (DecodeAhead(idx, FullResolution, scratch)) {
    lease.Bitmap = &scratch;
    return lease;
  }
  lease.Bitmap = fMIO.GetTSWBitmap(idx, FullResolution);
  lease.FromSource = lease.Bitmap != nullptr;
  return lease;
}

std::array<std::string, 3> TMIOSheetSource::CellTextsAhead(int idx) {
  std::lock_guard lock(fTextLock);
  return {CellText(idx, swtpTop), CellText(idx, swtpBottom), CellText(idx, swtpInfo)};
}

std::int64_t TMIOSheetSource::PreparationBytes(int idx) {
  if (fView == nullptr) return 0;
  std::int64_t w = fView->ImageOriginalWidth(idx), h = fView->ImageOriginalHeight(idx);
  if (w <= 0 || h <= 0) {
    const std::string name = fView->ImageFileName(idx);
    if (name.empty() || name.find("::") != std::string::npos) return 0;
    TImageIO io;
    if (!io.ParamsFromFile(name)) return 0;
    w = io.Params().Width(), h = io.Params().Height();
  }
  // The decoded picture, its shadowed copy and the resampling rows beside it.
  const std::int64_t picture = w * h * 3;
  const std::int64_t grown = (w + 21) * (h + 21) * 3;
  return picture + grown + grown / 3;
}

// The synchronous load of the view, on this thread and with a reader of this thread, for the
// entries it would read from their files as a whole; false leaves the entry to GetTSWBitmap.
bool TMIOSheetSource::DecodeAhead(int idx, bool fullResolution, TSWBitmap& bitmap) {
  if (fView == nullptr) return false;
  TSWCustomMView& view = *fView;
  TImageIO io;
  std::string name;
  std::uint64_t serial = 0;
  {
    std::lock_guard lock(view.ThreadCS());
    const TSWImageInfo* info = view.GetImageInfo(idx);
    if (info == nullptr || info->image != nullptr || info->ID >= 0 || info->Filename.empty() ||
        info->Filename.find("::") != std::string::npos || info->IsFolderOrDevice() ||
        view.StoreType() != swtNormal || view.HasThumbnailOption(swtxOnlyShowIcons)) {
      return false;
    }
    serial = info->Serial;
    name = info->Filename;
    io.SetAttachedSWBitmap(&bitmap);
    io.SetBackground(info->Background);
    view.PrepareLoadingParams(io.Params(), idx, fullResolution, false);
    io.SetAutoAdjustDPI(fMIO.AutoAdjustDPI());
    io.SetWicFastLoading(view.WicFastLoading() && !view.EnableLoadEXIFThumbnails() &&
                         !view.EnableLoadExplorerThumbnails());
    if (view.OnGetLoadFilename) view.OnGetLoadFilename(&view, idx, name);
  }
  bool loaded = false;
  try {
    loaded = (view.IOOptionsEx() & IOOption(swixLoadOnlyByFileExt)) != 0
                 ? io.LoadFromFile(name, false)
                 : io.LoadFromFileAuto(name);
  } catch (...) {
    loaded = false;
  }
  // A picture cut short is drawn with the rows it has; the entry keeps why it is not whole.
  const bool partial = !loaded && io.Incomplete();
  loaded = loaded || partial;
  io.SetAttachedSWBitmap(nullptr);
  if (!loaded || (bitmap.Width() < 2 && bitmap.Height() < 2)) return false;

  std::lock_guard lock(view.ThreadCS());
  TSWImageInfo* info = view.GetImageInfo(idx);
  // Deleted, replaced or loaded by someone else meanwhile: that image is the one to draw.
  if (info == nullptr || info->Serial != serial || info->image != nullptr) return false;
  info->SourceType = swstDefault;
  info->LoadError = partial ? io.LastError() : TSWIOError();
  view.StoreLoadedImage(idx, &bitmap, true, true, &io.Params());
  return true;
}

TObject* TMIOSheetHost::Sender() {
  return &fMIO;
}

void TMIOSheetHost::Progress(int per) {
  if (fMIO.OnProgress) fMIO.OnProgress(&fMIO, per);
}

void TMIOSheetHost::FinishWork() {
  if (fMIO.OnFinishWork) fMIO.OnFinishWork(&fMIO);
}

void TMIOSheetHost::PrintPage(int index, int dpiX, int dpiY, double printWidth, double printHeight,
                              std::string& heading, TFont& font) {
  if (fMIO.OnPrintPage)
    fMIO.OnPrintPage(&fMIO, index, true, dpiX, dpiY, printWidth, printHeight, heading, font);
}

bool TMIOSheetHost::Aborting() {
  return fMIO.Aborting();
}

void TMIOSheetHost::SetAborting(bool value) {
  fMIO.SetAborting(value);
}

void TMIOSheetHost::SetProgressTask(TSWTask task) {
  fMIO.SetProgressTask(task);
}

TResampleFilter TMIOSheetHost::PrintingFilterOnSubsampling() {
  return fMIO.PrintingFilterOnSubsampling();
}

bool TMIOSheetHost::PrintingMaintainAR() {
  return fMIO.PrintingMaintainAR();
}

}  // namespace sw
