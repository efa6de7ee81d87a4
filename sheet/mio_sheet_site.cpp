#include "sheet/mio_sheet_site.h"

#include <algorithm>
#include <thread>

#include "imagelist/image_mio.h"
#include "imagelist/image_mview.h"

namespace sw {

int SheetReaderThreads(int jobs) {
  if (jobs > 0) return jobs;
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

TMIOSheetSource::TMIOSheetSource(TImageMIO& mio, bool fullResolution)
    : fMIO(mio), fView(mio.AttachedMView()) {
  if (fView == nullptr) return;
  fSelection = mio.MultiSelectedImagesList();
  const int threads = SheetReaderThreads(mio.Jobs());
  if (threads > 1)
    fPrefetch = std::make_unique<TSheetPrefetch>(*fView, mio, threads, fullResolution);
}

TMIOSheetSource::~TMIOSheetSource() = default;

int TMIOSheetSource::ImageCount() {
  return fMIO.ImageCount();
}

int TMIOSheetSource::MultiSelectedImages(int i) {
  return i >= 0 && i < static_cast<int>(fSelection.size()) ? fSelection[i] : -1;
}

TSWBitmap* TMIOSheetSource::GetTSWBitmap(int idx, bool FullResolution) {
  if (fPrefetch) fPrefetch->WaitFor(idx);
  return fMIO.GetTSWBitmap(idx, FullResolution);
}

void TMIOSheetSource::ReleaseBitmap(int idx) {
  fMIO.ReleaseBitmap(idx, false);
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
  if (fPrefetch) fPrefetch->Begin(indexes);
}

void TMIOSheetSource::EndPage() {
  if (fView == nullptr) return;
  if (fPrefetch) fPrefetch->End();
  for (int idx : fLoadedForPage) fView->FreeImagePixels(idx);
  fLoadedForPage.clear();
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
