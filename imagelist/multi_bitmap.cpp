/*
 * Keeps image entries, their parameter slots and their stored pixels in step as entries are added,
 * replaced and removed. An entry points into fImageList, so its pixels are given back to the store
 * before the pointer is dropped, or the whole store is cleared or replaced. Where a view owns the
 * list, loading, sizes and working copies are passed on to it; otherwise EnsureLoaded reads the
 * entry's file on first need. Edits end in ImageChanged, which marks the list modified and either
 * notifies or, under an update lock, leaves one notification for UnlockUpdate.
 */
#include "imagelist/multi_bitmap.h"

#include "bitmap/sw_bitmap.h"
#include "imageio/image_io.h"
#include "imagelist/image_mview.h"

namespace sw {

std::map<std::string, std::string>& TSWImageInfo::UserDict() {
  if (!userDict) userDict = std::make_unique<std::map<std::string, std::string>>();
  return *userDict;
}

TSWCustomMultiBitmap::TSWCustomMultiBitmap() {
  NewStore();
}

TSWCustomMultiBitmap::TSWCustomMultiBitmap(TSWCustomMView& owner) : fOwner(&owner) {
  NewStore();
}

TSWCustomMultiBitmap::~TSWCustomMultiBitmap() = default;

void TSWCustomMultiBitmap::NewStore() {
  fImageList = std::make_unique<TSWVirtualImageList>("ILIST", fImageCacheUseDisk);
  // Records what this store was built with, so that Clear can tell when the setting has since
  // changed.
  fStoreUsesDisk = fImageCacheUseDisk;
  fImageList->SetMaxImagesInMemory(fImageCacheSize);
}

TSWImageInfo* TSWCustomMultiBitmap::GetImageInfo(int idx) const {
  if (idx < 0 || idx >= Count()) return nullptr;
  return fImageInfo[static_cast<std::size_t>(idx)].get();
}

// An index outside the list is clamped: in a list of 3, -5 inserts at 0 and 9 at 3. The parameter
// slot goes in at the same index, because the two lists are matched by position alone.
int TSWCustomMultiBitmap::InsertImage(int idx) {
  if (idx < 0) idx = 0;
  if (idx > Count()) idx = Count();
  auto info = std::make_unique<TSWImageInfo>();
  info->parent = this;
  info->Background = fBackground;
  info->Serial = fNextSerial++;
  fImageInfo.insert(fImageInfo.begin() + idx, std::move(info));
  fParamsList.Insert(idx);
  ImageChanged(idx);
  return idx;
}

void TSWCustomMultiBitmap::DeleteImage(int idx) {
  TSWImageInfo* info = GetImageInfo(idx);
  if (info == nullptr) return;
  // The store keeps a working copy that is out valid until it is released.
  fImageList->Delete(info->image);
  fImageInfo.erase(fImageInfo.begin() + idx);
  fParamsList.Delete(idx);
  // Later entries have moved down by one, so the whole list is reported instead of one index.
  ImageChanged(-1);
}

void TSWCustomMultiBitmap::Clear() {
  fImageInfo.clear();
  fParamsList.Clear();
  // Clearing the store (instead of replacing it) keeps the working copies that are out valid
  // until they are released; only a change of the disk flag needs a store of another kind.
  if (fStoreUsesDisk == fImageCacheUseDisk) {
    fImageList->Clear();
  } else {
    // A store with working copies out is set aside, since destroying it would take those copies
    // with it. An idle one is destroyed when NewStore assigns its successor.
    if (fImageList->WorkingCopyCount() > 0) fRetiredStores.push_back(std::move(fImageList));
    NewStore();
  }
  DropIdleRetiredStores();
  ImageChanged(-1);
}

void TSWCustomMultiBitmap::DropIdleRetiredStores() {
  std::erase_if(fRetiredStores, [](const std::unique_ptr<TSWVirtualImageList>& store) {
    return store->WorkingCopyCount() == 0;
  });
}

bool TSWCustomMultiBitmap::HasImage(int idx) const {
  const TSWImageInfo* info = GetImageInfo(idx);
  // Pixels the store dropped for its disk budget count as not loaded, so they are loaded again.
  return info != nullptr && info->image != nullptr && !fImageList->PixelsDropped(info->image);
}

void TSWCustomMultiBitmap::SetImage(int idx, const TSWBitmap& bitmap) {
  TSWImageInfo* info = GetImageInfo(idx);
  if (info == nullptr) return;
  fImageList->Delete(info->image);
  info->image = fImageList->AddSWBitmapNoMap(bitmap);
  ImageChanged(idx);
}

// Raises no change notification. The null pointer is what makes EnsureLoaded read the file again
// on a list without a view.
void TSWCustomMultiBitmap::FreeImagePixels(int idx) {
  TSWImageInfo* info = GetImageInfo(idx);
  if (info == nullptr || info->image == nullptr) return;
  fImageList->Delete(info->image);
  info->image = nullptr;
}

int TSWCustomMultiBitmap::ImageWidth(int idx) {
  if (fOwner != nullptr) return fOwner->ImageWidth(idx);
  EnsureLoaded(idx);
  const TSWImageInfo* info = GetImageInfo(idx);
  return info == nullptr ? 0 : fImageList->GetImageWidth(info->image);
}

int TSWCustomMultiBitmap::ImageHeight(int idx) {
  if (fOwner != nullptr) return fOwner->ImageHeight(idx);
  EnsureLoaded(idx);
  const TSWImageInfo* info = GetImageInfo(idx);
  return info == nullptr ? 0 : fImageList->GetImageHeight(info->image);
}

// Unlike width and height, this neither loads the entry nor asks the view.
int TSWCustomMultiBitmap::ImageBitCount(int idx) const {
  const TSWImageInfo* info = GetImageInfo(idx);
  return info == nullptr ? 0 : fImageList->GetImageBitCount(info->image);
}

TSWBitmap* TSWCustomMultiBitmap::GetTSWBitmap(int idx) {
  if (fOwner != nullptr) return fOwner->GetTSWBitmap(idx, false);
  TSWImageInfo* info = GetImageInfo(idx);
  if (info == nullptr) return nullptr;
  EnsureLoaded(idx);
  TSWBitmap* copy = fImageList->GetBitmap(info->image);
  // The copy receives the entry's parameters, but ReleaseBitmap does not carry edits of them back
  // to the list.
  if (copy != nullptr && fParamsEnabled) copy->Params().Assign(fParamsList.Params(idx));
  return copy;
}

// Without a view the copy is found through the entry, so idx must be the entry's present index,
// which inserts and deletes before it will have shifted.
void TSWCustomMultiBitmap::ReleaseBitmap(int idx, bool changed) {
  if (fOwner != nullptr) {
    fOwner->ReleaseBitmap(idx, changed);
    return;
  }
  TSWImageInfo* info = GetImageInfo(idx);
  if (info == nullptr || info->image == nullptr) return;
  fImageList->ReleaseBitmapByImage(info->image, changed);
  if (changed) ImageChanged(idx);
}

void TSWCustomMultiBitmap::EnsureLoaded(int idx) {
  if (fOwner != nullptr) {
    fOwner->EnsureImageLoaded(idx);
    return;
  }
  const TSWImageInfo* info = GetImageInfo(idx);
  if (info != nullptr && info->image == nullptr) LoadWithoutView(idx);
}

// The index must be valid, as EnsureLoaded has checked. Loading does not call ImageChanged, so it
// neither marks the list modified nor clears the Hash.
void TSWCustomMultiBitmap::LoadWithoutView(int idx) {
  TSWImageInfo& info = *GetImageInfo(idx);
  if (info.Filename.empty()) return;
  try {
    TSWBitmap bitmap;
    TImageIO io(bitmap);
    io.SetBackground(info.Background);
    // The front end reads frame n of a "file::n" name itself.
    if (!io.LoadFromFileAuto(info.Filename) || (bitmap.Width() < 2 && bitmap.Height() < 2)) {
      return;
    }
    if (fParamsEnabled) fParamsList.Params(idx).Assign(io.Params());
    info.image = fImageList->AddSWBitmapNoMap(bitmap);
    info.Background = io.Background();
    info.SourceType = swstDefault;
    info.ImageOriginalWidth = bitmap.Width();
    info.ImageOriginalHeight = bitmap.Height();
  } catch (...) {
    // A file that cannot be read leaves the entry without pixels.
  }
}

void TSWCustomMultiBitmap::SetImageCacheSize(int Value) {
  fImageCacheSize = Value;
  fImageList->SetMaxImagesInMemory(Value);
  if (fOwner != nullptr) fOwner->CacheList().SetMaxImagesInMemory(Value);
}

void TSWCustomMultiBitmap::SetImageCacheUseDisk(bool Value) {
  if (Value == fImageCacheUseDisk) return;
  // The flag has to be set before clearing, because Clear compares it with fStoreUsesDisk to
  // decide on a new store.
  fImageCacheUseDisk = Value;
  if (fOwner != nullptr) {
    fOwner->Clear();
  } else {
    Clear();
  }
}

// Several changes under nested locks become a single notification for the whole list when the last
// lock goes. A surplus call does nothing.
void TSWCustomMultiBitmap::UnlockUpdate() {
  if (fLockUpdate == 0) return;
  if (--fLockUpdate == 0 && fUpdatePending) {
    // Reset first, so that a handler which locks and unlocks the list itself does not set off the
    // same notification again.
    fUpdatePending = false;
    ImageChanged(-1);
  }
}

void TSWCustomMultiBitmap::ImageChanged(int idx) {
  fModified = true;
  // Done even while locked, because the later notification carries -1 and no longer knows which
  // entry changed.
  if (TSWImageInfo* info = GetImageInfo(idx)) info->Hash.clear();
  if (fLockUpdate > 0) {
    fUpdatePending = true;
    return;
  }
  if (!OnChanged) return;
  try {
    OnChanged(this, idx);
  } catch (...) {
    // A failing handler must not break the change that is being reported.
  }
}

}  // namespace sw
