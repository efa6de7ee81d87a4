#include "imagelist/image_mio.h"

#include "bitmap/sw_bitmap.h"
#include "imagelist/image_mview.h"
#include "imagelist/multi_bitmap.h"

namespace sw {

TImageMIO::TImageMIO() : fOwnList(std::make_unique<TSWMultiBitmap>()) {}

TImageMIO::TImageMIO(TSWCustomMView& view) : fMView(&view) {}

TImageMIO::~TImageMIO() = default;

TSWCustomMultiBitmap& TImageMIO::SWMBitmap() {
  return fMView != nullptr ? fMView->SWMBitmap() : *fOwnList;
}

int TImageMIO::ImageCount() const {
  return fMView != nullptr ? fMView->ImageCount() : fOwnList->Count();
}

TIOParams& TImageMIO::Params(int idx) {
  if (fMView == nullptr) return fOwnList->Params(idx);
  std::lock_guard lock(fMView->ThreadCS());
  return fMView->SWMBitmap().Params(idx);
}

TSWBitmap* TImageMIO::GetTSWBitmap(int idx, bool FullResolution) {
  if (fMView != nullptr) return fMView->GetTSWBitmap(idx, FullResolution);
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

}  // namespace sw
