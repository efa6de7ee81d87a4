// Getting an entry's image: working copies, the synchronous load, loading parameters, the
// wrong-image picture, reduced copies and storing a loaded image.

#include <cmath>
#include <filesystem>
#include <utility>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_exception.h"
#include "bitmap/sw_messages.h"
#include "bitmap/sw_resample.h"
#include "imageio/file_types.h"
#include "imageio/format_registry.h"
#include "imageio/image_io.h"
#include "imagelist/image_mio.h"
#include "imagelist/image_mview.h"
#include "imagelist/list_messages.h"
#include "imagelist/wrong_image.h"

namespace sw {

namespace {

// Extensions whose thumbnails only a desktop thumbnail service can render (there is none here,
// so such files count as failed loads when a thumbnail is wanted).
constexpr const char* kExplorerThumbnailExts =
    "*.AVI;*.MPG;*.MPEG;*.WMV;*.ASF;*.IVF;*.WM;*.MP4;*.MOV;*.QT;*.RM;*.M2TS;*.MTS;*.MOD;*.MKV;";
constexpr const char* kJpegExts = "*.JPEG;*.JPG;*.JPE;*.JIF;*.JFIF";

bool IsReduced(TSWStoreType t) {
  return t == swtThumb || t == swtFastThumb;
}

// The target size of a load: the codecs that can decode at a reduced scale pick the smallest
// one that still covers it; 0 x 0 asks for the whole image.
void OptimizeLoadingParams(TIOParams& params, int width, int height, bool allowThumbnail) {
  params.LoadToWidth = width;
  params.LoadToHeight = height;
  params.JPEG_Scale = width > 0 && height > 0 ? ioJPEG_AUTOCALC : ioJPEG_FULLSIZE;
  params.GetThumbnail = allowThumbnail && width > 0 && height > 0;
}

std::string FilePartOf(const std::string& name) {
  const std::size_t mark = name.find("::");
  return mark == std::string::npos ? name : name.substr(0, mark);
}

bool FileExists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(FilePartOf(name), ec);
}

// Fills the copy's size for store type swtThumb, or answers false when no copy is to be made.
bool ReducedSize(int w, int h, TSize box, int clipping, bool stretchSmall, TSize& target) {
  if (w <= 0 || h <= 0 || box.cx <= 0 || box.cy <= 0) return false;
  const bool fits = w <= box.cx && h <= box.cy;
  if (!stretchSmall && fits) return false;
  const double rx = static_cast<double>(w) / box.cx;
  const double ry = static_cast<double>(h) / box.cy;
  double factor = rx > ry ? box.cx / static_cast<double>(w) : box.cy / static_cast<double>(h);
  if (clipping > 0) factor /= (100 - clipping) / 100.0;
  // nearbyint rounds halves to the even neighbour in the default rounding mode.
  target.cx = std::max(1, static_cast<int>(std::nearbyint(w * factor)));
  target.cy = std::max(1, static_cast<int>(std::nearbyint(h * factor)));
  return !(target.cx == w && target.cy == h);
}

// The size a whole load of the file gives: the file's, turned when the reduced decode was turned
// upright.
TSize WholeLoadSize(const TIOParams& params) {
  const int w = params.Width(), h = params.Height();
  const int ow = params.OriginalWidth(), oh = params.OriginalHeight();
  if (ow <= 0 || oh <= 0) return {w, h};
  const bool turned = w != h && ow != oh && (w > h) != (ow > oh);
  return turned ? TSize{oh, ow} : TSize{ow, oh};
}

}  // namespace

// --- working copies ------------------------------------------------------------------------

bool TSWCustomMView::PixelsDropped(const TSWImageInfo& info) const {
  return info.image != nullptr && fSWMBitmap->ImageList().PixelsDropped(info.image);
}

bool TSWCustomMView::NeedsLoad(const TSWImageInfo& info, bool FullResolution) const {
  const TSWVirtualImageList& store = fSWMBitmap->ImageList();
  if (info.image == nullptr || PixelsDropped(info)) return true;
  if (!FullResolution || !IsReduced(fStoreType)) return false;
  return store.GetImageWidth(info.image) < info.ImageOriginalWidth ||
         store.GetImageHeight(info.image) < info.ImageOriginalHeight;
}

bool TSWCustomMView::LoadForCopy(int idx, bool FullResolution) {
  TSWImageInfo& info = *GetImageInfo(idx);
  if (!NeedsLoad(info, FullResolution)) return true;
  TSWStoreType storeType = fStoreType;
  const std::string savedName = info.Filename;
  if (FullResolution && storeType == swtThumb) {
    storeType = swtNormal;
    const TIOParams* params = fSWMBitmap->ParamsList().ParamsOpt(idx);
    if (info.ID == -1 && info.Filename.empty() && params != nullptr && !params->Filename.empty()) {
      info.Filename = params->Filename + "::" + std::to_string(params->ImageIndex());
    }
  }
  struct RestoreName {
    TSWCustomMView& view;
    int idx;
    std::uint64_t serial;
    const std::string& name;
    ~RestoreName() {
      TSWImageInfo* entry = view.GetImageInfo(idx);
      if (entry != nullptr && entry->Serial == serial) entry->Filename = name;
    }
  } restore{*this, idx, info.Serial, savedName};
  return ObtainImage(idx, FullResolution, false, storeType);
}

TSWBitmap* TSWCustomMView::TakeWorkingCopy(int idx) {
  const TSWImageInfo& info = *GetImageInfo(idx);
  if (info.image == nullptr) return nullptr;
  TSWVirtualImageList& store = fSWMBitmap->ImageList();
  TSWBitmap* copy = store.GetBitmap(info.image);
  if (copy == nullptr) return nullptr;
  const std::thread::id self = std::this_thread::get_id();
  for (HandedOutCopy& out : fHandedOut) {
    if (out.copy == copy && out.thread == self && out.serial == info.Serial) {
      ++out.uses;
      return copy;
    }
  }
  fHandedOut.push_back({info.Serial, idx, self, &store, copy, 1});
  return copy;
}

TSWBitmap* TSWCustomMView::GetTSWBitmap(int idx, bool FullResolution) {
  std::lock_guard lock(fThreadCS);
  // A load by another thread may make the store drop pixels found in it for its disk budget
  // before the copy is taken; the second round loads them with no such window.
  for (int round = 0; round < 2; ++round) {
    if (GetImageInfo(idx) == nullptr) return nullptr;
    LoadForCopyUnmarked(idx, FullResolution);
    if (GetImageInfo(idx) == nullptr) {  // a handler removed it meanwhile
      fMarkDeferred = false;
      return nullptr;
    }
    TSWBitmap* copy = TakeWorkingCopy(idx);
    ApplyDeferredMark(idx);
    if (copy != nullptr || !PixelsDropped(*GetImageInfo(idx))) return copy;
  }
  return nullptr;
}

// Pixels loaded for a copy are not reloadable until the copy is out (a copy out is never
// dropped), so that no load on another thread drops them for the disk budget in between.
void TSWCustomMView::LoadForCopyUnmarked(int idx, bool FullResolution) {
  const int saved = std::exchange(fMarkDeferredFor, idx);
  fMarkDeferred = false;
  LoadForCopy(idx, FullResolution);
  fMarkDeferredFor = saved;
}

void TSWCustomMView::ApplyDeferredMark(int idx) {
  if (!std::exchange(fMarkDeferred, false)) return;
  const TSWImageInfo* info = GetImageInfo(idx);
  if (info != nullptr && info->image != nullptr) MarkReloadable(idx, *info);
}

void TSWCustomMView::ReleaseBitmap(int idx, bool saveChanges) {
  bool changed = false;
  {
    std::lock_guard lock(fThreadCS);
    const TSWImageInfo* info = GetImageInfo(idx);
    const std::thread::id self = std::this_thread::get_id();
    const auto find = [&](auto&& match) {
      for (auto it = fHandedOut.begin(); it != fHandedOut.end(); ++it) {
        if (match(*it)) return it;
      }
      return fHandedOut.end();
    };
    const auto isEntry = [&](const HandedOutCopy& o) {
      return info != nullptr && o.serial == info->Serial;
    };
    const auto entryGone = [&](const HandedOutCopy& o) {
      for (int i = 0; i < ImageCount(); ++i) {
        if (GetImageInfo(i)->Serial == o.serial) return false;
      }
      return true;
    };
    // The caller's own copy of this entry first; then a copy this thread took from an entry
    // at this index that has been deleted or cleared since; then anybody's copy of the entry.
    auto it = find([&](const HandedOutCopy& o) { return o.thread == self && isEntry(o); });
    if (it == fHandedOut.end()) {
      it = find([&](const HandedOutCopy& o) {
        return o.thread == self && o.index == idx && !isEntry(o) && entryGone(o);
      });
    }
    if (it == fHandedOut.end()) it = find(isEntry);
    if (it == fHandedOut.end()) return;

    const bool liveEntry = isEntry(*it);
    changed = saveChanges && liveEntry;
    it->store->ReleaseBitmap(it->copy, changed);
    if (--it->uses == 0) fHandedOut.erase(it);
    fSWMBitmap->DropIdleRetiredStores();
    if (changed) {
      fSWMBitmap->ImageChanged(idx);
      DropDisplayCopy(idx);
    }
  }
  if (changed) {
    NotifyChanged(idx);
    if (idx == SelectedImage() && OnBitmapChange) OnBitmapChange(this, idx);
    Invalidate(idx);
  }
}

TBitmap* TSWCustomMView::GetBitmap(int idx, bool FullResolution) {
  TSWBitmap* copy = GetTSWBitmap(idx, FullResolution);
  return copy == nullptr ? nullptr : &copy->VclBitmap();
}

bool TSWCustomMView::CopyToSWBitmap(int idx, TSWBitmap& bmp, bool FullResolution) {
  std::lock_guard lock(fThreadCS);
  if (GetImageInfo(idx) == nullptr) {
    throw ESWException(FormatMessage(msg::IndexOutOfBounds, idx));
  }
  for (int round = 0; round < 2; ++round) {
    LoadForCopyUnmarked(idx, FullResolution);
    const TSWImageInfo* info = GetImageInfo(idx);
    if (info == nullptr || info->image == nullptr) {
      fMarkDeferred = false;
      return false;
    }
    const bool copied = fSWMBitmap->ImageList().CopyToSWBitmap(info->image, bmp);
    ApplyDeferredMark(idx);
    if (copied || !PixelsDropped(*info)) return copied;
  }
  return false;
}

void TSWCustomMView::EnsureImageLoaded(int idx, bool ParamsOnly) {
  std::lock_guard lock(fThreadCS);
  if (GetImageInfo(idx) == nullptr || HasImage(idx)) return;
  ObtainImageNow(idx, false, ParamsOnly);
}

// --- the synchronous load ------------------------------------------------------------------

bool TSWCustomMView::ObtainImageNow(int idx, bool FullResolution, bool ParamsOnly) {
  return ObtainImage(idx, FullResolution, ParamsOnly, fStoreType);
}

TImageIO& TSWCustomMView::ReaderFor(const std::string& filename) {
  const std::size_t mark = filename.find("::");
  if (mark == std::string::npos) return *fImageIO;
  std::unique_ptr<TImageIO>& reader = fMultiOnDemands[filename.substr(0, mark)];
  if (!reader) reader = std::make_unique<TImageIO>();
  return *reader;
}

bool TSWCustomMView::LoadFromHost(int idx, TSWImageInfo& info, TSWBitmap& bitmap) {
  try {
    if (OnImageIDRequestEx) {
      OnImageIDRequestEx(this, info.ID, bitmap);
    } else if (OnImageIDRequest) {
      TBitmap platformBitmap;
      OnImageIDRequest(this, info.ID, platformBitmap);
      if (platformBitmap.Width() > 0 && platformBitmap.Height() > 0) bitmap.Assign(platformBitmap);
    } else {
      return false;
    }
  } catch (...) {
    return false;
  }
  if (bitmap.IsEmpty()) return false;
  StoreImage(idx, &bitmap, true, false, nullptr, fStoreType);
  return true;
}

// True when the bitmap holds a picture to show: a whole one, or one cut short with the rows that
// were read (then reason says so). reason is left alone when no file was read.
bool TSWCustomMView::LoadFilePixels(TSWImageInfo& info, TImageIO& io, const std::string& name,
                                    bool wantThumb, TSWIOError& reason) {
  if (HasThumbnailOption(swtxOnlyShowIcons)) return false;  // the icon stands for the file
  bool loaded = false;
  if (name.find("::") != std::string::npos) {
    if (fImageMIO && fImageMIO->Aborting()) return false;
    loaded = io.LoadFromFile(name, ioUnknown);
  } else {
    if (wantThumb && !fEnableLoadExplorerThumbnails &&
        ExtensionInMaskList(name, kExplorerThumbnailExts)) {
      return false;
    }
    if (info.IsFolderOrDevice()) return false;
    io.SetWicFastLoading(
        fWicFastLoading && !fEnableLoadEXIFThumbnails && !fEnableLoadExplorerThumbnails &&
        (!wantThumb || fStoreType == swtNormal || !ExtensionInMaskList(name, kJpegExts)));
    loaded = (fIOOptionsEx & IOOption(swixLoadOnlyByFileExt)) != 0 ? io.LoadFromFile(name, false)
                                                                   : io.LoadFromFileAuto(name);
  }
  const bool partial = !loaded && io.Incomplete();
  if (!loaded) reason = io.LastError();
  const TSWBitmap* bitmap = io.AttachedSWBitmap();
  return (loaded || partial) && bitmap != nullptr && !(bitmap->Width() < 2 && bitmap->Height() < 2);
}

bool TSWCustomMView::ObtainImage(int idx, bool FullResolution, bool ParamsOnly,
                                 TSWStoreType storeType) {
  if (fLoader) fLoader->CancelImage(idx);
  std::lock_guard lock(fThreadCS);
  TSWImageInfo* entry = GetImageInfo(idx);
  if (entry == nullptr) return false;
  TSWImageInfo& info = *entry;
  const bool wantThumb = !FullResolution && IsReduced(storeType);

  TSWBitmap bitmap;
  if (info.ID >= 0) return LoadFromHost(idx, info, bitmap);
  if (info.Filename.empty()) return false;

  TImageIO& io = ReaderFor(info.Filename);
  io.SetAttachedSWBitmap(&bitmap);
  io.SetBackground(info.Background);
  io.OnProgress = OnIOProgress;
  io.OnFinishWork = OnIOProgress ? fOnFinishWork : TNotifyEvent();
  PrepareParams(io.Params(), idx, FullResolution, false, storeType);
  if (fImageMIO) io.SetAutoAdjustDPI(fImageMIO->AutoAdjustDPI());
  std::string name = info.Filename;
  if (OnGetLoadFilename) OnGetLoadFilename(this, idx, name);

  bool loaded = false;
  TSWIOError reason;
  try {
    loaded =
        ParamsOnly ? io.ParamsFromFile(name) : LoadFilePixels(info, io, name, wantThumb, reason);
  } catch (...) {
    loaded = false;
    reason = io.LastError();
  }
  io.SetAttachedSWBitmap(nullptr);
  io.OnProgress = nullptr;
  io.OnFinishWork = nullptr;

  if (ParamsOnly) {
    if (loaded) StoreImage(idx, &bitmap, false, true, &io.Params(), storeType);
    return loaded;
  }
  info.LoadError = reason;
  if (!loaded) {
    info.SourceType = ApplyWrongImage(idx, bitmap);
    StoreImage(idx, &bitmap, true, false, nullptr, storeType);
    return false;
  }
  info.SourceType = swstDefault;
  StoreImage(idx, &bitmap, true, false, &io.Params(), storeType);
  return true;
}

// --- loading parameters ----------------------------------------------------------------------

void TSWCustomMView::PrepareLoadingParams(TIOParams& Params, int idx, bool FullResolution,
                                          bool AllowEmbeddedThumbnail) {
  PrepareParams(Params, idx, FullResolution, AllowEmbeddedThumbnail, fStoreType);
}

void TSWCustomMView::PrepareBackgroundLoadingParams(TIOParams& Params, int idx,
                                                    bool AllowEmbeddedThumbnail) {
  PrepareParams(Params, idx, false, AllowEmbeddedThumbnail, fStoreType, LoadsDisplayCopyOnly());
}

void TSWCustomMView::PrepareParams(TIOParams& Params, int idx, bool FullResolution,
                                   bool AllowEmbeddedThumbnail, TSWStoreType storeType,
                                   bool displaySize) {
  if (FullResolution || (storeType == swtNormal && !displaySize)) {
    OptimizeLoadingParams(Params, 0, 0, true);
    Params.GetThumbnail = false;
    Params.GetMetaData = true;
  } else {
    const TSize box = ThumbnailImageSize();
    int w = static_cast<int>(static_cast<std::int64_t>(box.cx) * (100 + fThumbnailClipping) / 100);
    int h = static_cast<int>(static_cast<std::int64_t>(box.cy) * (100 + fThumbnailClipping) / 100);
    if (storeType == swtFastThumb) w *= 2, h *= 2;
    const bool allowed = AllowEmbeddedThumbnail || fEnableLoadEXIFThumbnails;
    OptimizeLoadingParams(Params, w, h, allowed);
    Params.GetThumbnail = allowed;
    Params.GetMetaData = (fIOOptionsEx & IOOption(swixWantParams)) != 0 ||
                         fEnableLoadEXIFThumbnails || fEnableAdjustOrientation ||
                         storeType == swtThumb;
  }
  Params.SetEnableAdjustOrientation(fEnableAdjustOrientation);
  if (OnCreateParams) OnCreateParams(this, idx, Params);
}

// --- the wrong-image picture -----------------------------------------------------------------

TSWSourceType TSWCustomMView::ApplyWrongImage(int idx, TSWBitmap& bitmap) {
  std::lock_guard lock(fThreadCS);
  const TSWImageInfo* info = GetImageInfo(idx);
  const TSize box = ThumbnailImageSize();
  if (info == nullptr) {
    DrawQuestionMarkPicture(bitmap, box.cx, box.cy);
    return swstFileIcon;
  }
  const bool folder = info->IsFolderOrDevice();
  if (!folder && OnWrongImage && !HasThumbnailOption(swtxOnlyShowIcons)) {
    bitmap.Allocate(box.cx, box.cy, sw24RGB);
    bitmap.Fill(clWhite);
    bool handled = false;
    try {
      OnWrongImage(this, bitmap, idx, handled);
    } catch (...) {
      handled = false;
    }
    if (handled) return swstCustomImage;
  }
  const TSWSourceType kind = folder ? info->SourceType : swstFileIcon;
  const bool exists = FileExists(info->Filename);
  const bool unknownFormat = HasThumbnailOption(swtxShowIconForUnknownFormat);
  // Where a desktop would show the file's own icon we show the default-file picture: there is
  // no icon theme lookup here.
  if (exists && (folder || unknownFormat)) {
    DrawDefaultFilePicture(bitmap, box.cx, box.cy);
  } else if (HasThumbnailOption(swtxEnableInternalIcons)) {
    if (unknownFormat || !exists) {
      DrawMissingFilePicture(bitmap, box.cx, box.cy);
    } else {
      DrawDefaultFilePicture(bitmap, box.cx, box.cy);
    }
  } else {
    DrawQuestionMarkPicture(bitmap, box.cx, box.cy);
  }
  return kind;
}

// --- reduced copies and storing ----------------------------------------------------------------

std::unique_ptr<TSWBitmap> TSWCustomMView::MakeReducedCopy(TSWBitmap& bitmap) const {
  TSize target;
  if (bitmap.IsEmpty() ||
      !ReducedSize(bitmap.Width(), bitmap.Height(), ThumbnailImageSize(), fThumbnailClipping,
                   HasThumbnailOption(swtxStretchSmallImages), target)) {
    return nullptr;
  }
  auto copy = std::make_unique<TSWBitmap>();
  if (bitmap.PixelFormat() == sw1g || fThumbnailResampleFilter == rfNone) {
    // The resampling core reduces 1-bit images by its own path and stretches without a filter
    // for rfNone, keeping the pixel format; an alpha channel then takes the fast linear filter.
    ResampleBitmap(bitmap, *copy, target.cx, target.cy, fThumbnailResampleFilter, {}, false);
    if (TSWBitmap* alpha = bitmap.GetAlphaChannelOpt()) {
      auto reducedAlpha = std::make_unique<TSWBitmap>();
      ResampleBitmap(*alpha, *reducedAlpha, target.cx, target.cy, rfFastLinear, {}, false);
      reducedAlpha->SetFull(alpha->Full());
      copy->ReplaceAlphaChannel(std::move(reducedAlpha));
    }
    return copy;
  }
  if (bitmap.PixelFormat() == sw24RGB) {
    ResampleBitmap(bitmap, *copy, target.cx, target.cy, fThumbnailResampleFilter);
    return copy;
  }
  std::unique_ptr<TSWBitmap> rgb = CopyAs24RGB(bitmap);
  if (!rgb) return nullptr;
  if (TSWBitmap* alpha = bitmap.GetAlphaChannelOpt()) {
    rgb->ReplaceAlphaChannel(std::make_unique<TSWBitmap>(*alpha));
  }
  ResampleBitmap(*rgb, *copy, target.cx, target.cy, fThumbnailResampleFilter);
  return copy;
}

void TSWCustomMView::StoreLoadedImage(int idx, TSWBitmap* bitmap, bool raiseLoaded, bool paramsOnly,
                                      TIOParams* params) {
  StoreImage(idx, bitmap, raiseLoaded, paramsOnly, params, fStoreType);
}

void TSWCustomMView::StoreImage(int idx, TSWBitmap* bitmap, bool raiseLoaded, bool paramsOnly,
                                TIOParams* params, TSWStoreType storeType) {
  std::lock_guard lock(fThreadCS);
  TSWImageInfo* info = GetImageInfo(idx);
  if (bitmap == nullptr || info == nullptr) return;
  StoreParams(idx, *info, params, storeType);
  bool stored = false;
  if (!paramsOnly) {
    TSWVirtualImageList& store = fSWMBitmap->ImageList();
    store.Delete(info->image);
    info->image = nullptr;
    // The cell is drawn again from the new pixels, before the store may give them up.
    const bool redraw = info->cacheImage != nullptr;
    DropDisplayCopy(idx);
    if (redraw) Invalidate(idx);
    std::unique_ptr<TSWBitmap> reduced;
    const TSize box = ThumbnailImageSize();
    if (storeType == swtThumb && (HasThumbnailOption(swtxStretchSmallImages) ||
                                  bitmap->Width() > box.cx || bitmap->Height() > box.cy)) {
      reduced = MakeReducedCopy(*bitmap);
    }
    info->image = store.AddSWBitmapNoMap(reduced ? *reduced : *bitmap);
    stored = info->image != nullptr;
    if (stored && params != nullptr) MarkReloadable(idx, *info);
  }
  FinishStore(idx, *info, *bitmap, stored, raiseLoaded, params);
}

// Pixels read from the entry's own source may give way to the store's disk budget.
void TSWCustomMView::MarkReloadable(int idx, const TSWImageInfo& info) {
  if (!CanReloadImage(idx)) return;
  if (idx == fMarkDeferredFor) {
    fMarkDeferred = true;
    return;
  }
  fSWMBitmap->ImageList().SetImageReloadable(info.image, true);
}

void TSWCustomMView::StoreParams(int idx, TSWImageInfo& info, TIOParams* params,
                                 TSWStoreType storeType) {
  if (params == nullptr) return;
  if (IsReduced(storeType)) params->ResetInfo(MetaInfoItems(swrOtherResources));
  fSWMBitmap->Params(idx).Assign(*params);
  if (params->FileType == ioGIF) info.Background = TRGB2TColor(params->GIF_Background);
  if (params->FileType == ioPNG) info.Background = TRGB2TColor(params->PNG_Background);
}

void TSWCustomMView::FinishStore(int idx, TSWImageInfo& info, const TSWBitmap& bitmap, bool stored,
                                 bool raiseLoaded, const TIOParams* params) {
  if (params != nullptr && params->Width() > 0 && params->Height() > 0) {
    info.ImageOriginalWidth = params->Width();
    info.ImageOriginalHeight = params->Height();
  } else if (stored) {
    info.ImageOriginalWidth = bitmap.Width();
    info.ImageOriginalHeight = bitmap.Height();
  }
  if (idx == SelectedImage() && OnBitmapChange) OnBitmapChange(this, idx);
  if (raiseLoaded && OnImageLoaded) OnImageLoaded(this, idx);
}

bool TSWCustomMView::StoreLoadedDisplayCopy(int idx, const TSWBitmap& displayCopy,
                                            TIOParams* params, bool raiseLoaded) {
  std::lock_guard lock(fThreadCS);
  TSWImageInfo* info = GetImageInfo(idx);
  if (info == nullptr || info->cacheImage != nullptr || HasImage(idx)) return false;
  info->cacheImage = fCacheList->AddSWBitmap(displayCopy);
  if (info->cacheImage == nullptr) return false;
  // The reader says the size it decoded at; the entry's parameters tell what a whole load gives.
  if (params != nullptr) {
    const TSize whole = WholeLoadSize(*params);
    params->SetWidth(whole.cx);
    params->SetHeight(whole.cy);
  }
  StoreParams(idx, *info, params, fStoreType);
  FinishStore(idx, *info, displayCopy, false, raiseLoaded, params);
  return true;
}

// --- storing outside the loader lock -----------------------------------------------------------
// The byte copy of a large image is what makes storing slow, so it runs with no view lock held.
// The counter under fStoreAddLock keeps Clear from clearing or replacing the store under a copy;
// the generation tells a late StoreAddedImage that the store was cleared after its copy ended
// (its image is then gone already and its handle must not be used).

TSWVirtualImageList& TSWCustomMView::BeginStoreAdd(int idx, TSWStoreTicket& ticket) {
  std::lock_guard lock(fThreadCS);
  const TSWImageInfo* info = GetImageInfo(idx);
  ticket.store = &fSWMBitmap->ImageList();
  ticket.previous = info != nullptr ? info->image : nullptr;
  ticket.serial = info != nullptr ? info->Serial : 0;
  ticket.generation = fStoreGeneration;
  std::lock_guard adds(fStoreAddLock);
  ++fStoreAddsInFlight;
  return *ticket.store;
}

void TSWCustomMView::EndStoreAdd() {
  {
    std::lock_guard adds(fStoreAddLock);
    --fStoreAddsInFlight;
  }
  fStoreAddsDone.notify_all();
}

void TSWCustomMView::StoreAddedImage(int idx, const TSWStoreTicket& ticket, TSWVirtualImage* image,
                                     const TSWBitmap& loaded, bool raiseLoaded, TIOParams* params) {
  std::lock_guard lock(fThreadCS);
  if (ticket.generation != fStoreGeneration) return;
  TSWVirtualImageList& store = *ticket.store;
  TSWImageInfo* info = GetImageInfo(idx);
  // Deleted, or another store or a reload changed the entry meanwhile: this result is stale.
  if (info == nullptr || info->Serial != ticket.serial || info->image != ticket.previous) {
    store.Delete(image);
    return;
  }
  StoreParams(idx, *info, params, fStoreType);
  store.Delete(info->image);
  info->image = image;
  if (image != nullptr && params != nullptr) MarkReloadable(idx, *info);
  DropDisplayCopy(idx);
  FinishStore(idx, *info, loaded, image != nullptr, raiseLoaded, params);
}

}  // namespace sw
