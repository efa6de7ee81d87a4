/*
 * Serves image, parameter, text and selection requests from one of two sources: the attached view
 * when fMView is set, else the list in fOwnList. The constructors fill just one of these pointers,
 * so the methods test fMView alone. Contact-sheet calls take another path: they pass this object
 * and their arguments to the composer from AttachedComposer, which throws when none is set.
 */
#include "imagelist/image_mio.h"

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_exception.h"
#include "imagelist/image_mview.h"
#include "imagelist/list_messages.h"
#include "imagelist/multi_bitmap.h"

namespace sw {

TImageMIO::TImageMIO() : fOwnList(std::make_unique<TSWMultiBitmap>()) {}

// fOwnList stays null here, so a method that skips the fMView test would dereference null. The
// view is held as a plain pointer and must outlive this object.
TImageMIO::TImageMIO(TSWCustomMView& view) : fMView(&view) {}

// Defaulted here and not in the header, where TSWMultiBitmap is only declared and the unique_ptr
// could not delete it.
TImageMIO::~TImageMIO() = default;

TSWCustomMultiBitmap& TImageMIO::SWMBitmap() {
  return fMView != nullptr ? fMView->SWMBitmap() : *fOwnList;
}

int TImageMIO::ImageCount() const {
  return fMView != nullptr ? fMView->ImageCount() : fOwnList->Count();
}

TIOParams& TImageMIO::Params(int idx) {
  if (fMView == nullptr) return fOwnList->Params(idx);
  // The first request for an image makes its parameters, so even this lookup can change the list
  // and needs the view's lock.
  std::lock_guard lock(fMView->ThreadCS());
  return fMView->SWMBitmap().Params(idx);
}

TSWBitmap* TImageMIO::GetTSWBitmap(int idx, bool FullResolution) {
  if (fMView != nullptr) return fMView->GetTSWBitmap(idx, FullResolution);
  // The own list is asked by index alone, so FullResolution has no effect without a view.
  return fOwnList->GetTSWBitmap(idx);
}

void TImageMIO::ReleaseBitmap(int idx, bool saveChanges) {
  if (fMView != nullptr) {
    fMView->ReleaseBitmap(idx, saveChanges);
  } else {
    fOwnList->ReleaseBitmap(idx, saveChanges);
  }
}

std::string TImageMIO::ImageText(int idx, TSWTextPosition Position) {
  if (fMView != nullptr) return fMView->GetImageText(idx, Position);
  const TSWImageInfo* info = fOwnList->GetImageInfo(idx);
  // An index without an entry gives an empty text, the same answer as a position outside the three
  // cases below.
  if (info == nullptr) return {};
  switch (Position) {
    case swtpTop:
      return info->TopText;
    case swtpBottom:
      return info->BottomText;
    case swtpInfo:
      return info->InfoText;
  }
  return {};
}

// Without a view the three selection methods agree: count 0, index -1 and an empty list, so a loop
// over the selection runs zero times.
int TImageMIO::MultiSelectedImagesCount() const {
  return fMView != nullptr ? fMView->MultiSelectedImagesCount() : 0;
}

int TImageMIO::MultiSelectedImages(int i) const {
  return fMView != nullptr ? fMView->MultiSelectedImages(i) : -1;
}

std::vector<int> TImageMIO::MultiSelectedImagesList() const {
  return fMView != nullptr ? fMView->MultiSelectedImagesList() : std::vector<int>{};
}

void TImageMIO::SetProgressTask(TSWTask Value) {
  fProgressTask = Value;
  if (fMView != nullptr) fMView->SetCurrentTask(Value);
}

// --- the contact-sheet composer ------------------------------------------------------------

TProgressRec TImageMIO::StartWriteProgress(TSWIOError* error) {
  // An abort asked for before this call is forgotten, one set afterwards is kept; so call it once
  // per write, before the images are fetched. The record points to this object and its flag and
  // must not outlive them.
  fAborting.store(false);
  TProgressRec progress;
  progress.OnProgress = OnProgress;
  progress.Sender = this;
  progress.Aborting = &fAborting;
  progress.Error = error;
  return progress;
}

const TSWMIOComposer& TImageMIO::AttachedComposer() const {
  // One load serves both the test and the use, so a SetComposer from another thread in between
  // cannot put a null behind the test.
  const TSWMIOComposer* composer = fComposer.load();
  if (composer == nullptr) throw ESWException(msg::NoSheetComposer);
  return *composer;
}

void TImageMIO::RenderContactSheet(TCanvas& canvas, int DpiX, int DpiY, double PrintWidth,
                                   double PrintHeight, bool SinglePage, int Columns, int Rows,
                                   double HorizSpace, double VertSpace, bool PrintSelected,
                                   double MarginLeft, double MarginTop, double MarginRight,
                                   double MarginBottom, bool CellBorder, bool ShowText,
                                   bool DropShadow, TColor BorderColor, TColor BackgroundColor,
                                   const std::string& Heading, int HeadingHeight,
                                   TColor HeadingColor, int iPageNo, bool ImageBorder) {
  AttachedComposer().RenderContactSheet(
      *this, canvas, DpiX, DpiY, PrintWidth, PrintHeight, SinglePage, Columns, Rows, HorizSpace,
      VertSpace, PrintSelected, MarginLeft, MarginTop, MarginRight, MarginBottom, CellBorder,
      ShowText, DropShadow, BorderColor, BackgroundColor, Heading, HeadingHeight, HeadingColor,
      iPageNo, ImageBorder);
}

void TImageMIO::PrintImagesToFile(const std::string& sFilename, int iJpegQuality, int iImageWidth,
                                  int iImageHeight, int iColumns, int iRows, int iHorzSpace,
                                  int iVertSpace, bool bPrintSelectedOnly, int iHorzMargin,
                                  int iVertMargin, bool CellBorder, bool ShowText, bool DropShadow,
                                  TColor BackgroundColor, TColor BorderColor,
                                  const std::string& Heading, int HeadingHeight,
                                  TColor HeadingColor, int iPageNo, bool ImageBorder) {
  // The colours come in a different order from RenderContactSheet: background before border here,
  // border before background there. Both are TColor, so a swap compiles unnoticed.
  AttachedComposer().PrintImagesToFile(
      *this, sFilename, iJpegQuality, iImageWidth, iImageHeight, iColumns, iRows, iHorzSpace,
      iVertSpace, bPrintSelectedOnly, iHorzMargin, iVertMargin, CellBorder, ShowText, DropShadow,
      BackgroundColor, BorderColor, Heading, HeadingHeight, HeadingColor, iPageNo, ImageBorder);
}

int TImageMIO::PrintImagesToBitmap(TSWBitmap* Dest, int iImageWidth, int iImageHeight, int iColumns,
                                   int iRows, int iHorzSpace, int iVertSpace,
                                   bool bPrintSelectedOnly, int iHorzMargin, int iVertMargin,
                                   bool CellBorder, bool ShowText, bool DropShadow,
                                   TColor BackgroundColor, TColor BorderColor,
                                   const std::string& Heading, int HeadingHeight,
                                   TColor HeadingColor, int iPageNo, bool ImageBorder) {
  // A null Dest is passed on as it is; the composer still answers the page count.
  return AttachedComposer().PrintImagesToBitmap(
      *this, Dest, iImageWidth, iImageHeight, iColumns, iRows, iHorzSpace, iVertSpace,
      bPrintSelectedOnly, iHorzMargin, iVertMargin, CellBorder, ShowText, DropShadow,
      BackgroundColor, BorderColor, Heading, HeadingHeight, HeadingColor, iPageNo, ImageBorder);
}

int TImageMIO::PageCount(bool PrintSelectedOnly, int Columns, int Rows) {
  return AttachedComposer().PageCount(*this, PrintSelectedOnly, Columns, Rows);
}

void TImageMIO::SavePage(const std::string& name, int p, const TContactSheetJob& job) {
  AttachedComposer().SavePage(*this, name, p, job);
}

}  // namespace sw
