// The view's entries: construction, field accessors, display texts, insertion, deletion and
// clearing, and the multi-image component.

#include "imagelist/image_mview.h"

#include <algorithm>
#include <cmath>

#include "bitmap/sw_bitmap.h"
#include "imageio/image_io.h"
#include "imagelist/display_text.h"
#include "imagelist/image_mio.h"

namespace sw {

namespace {

// The screen's icon font: 9 points as a pixel height at 96 dots per inch, in an interface face
// of moderate width that the fallback faces extend to every script.
TFont IconFont() {
  TFont font;
  font.Name = "Noto Sans";
  // Works out to -12, since -9 x 96 / 72 = -864 / 72.
  font.Height = static_cast<int>(std::lround(-9.0 * 96 / 72));
  return font;
}

}  // namespace

TSWUserActionScope::TSWUserActionScope(TSWCustomMView& view) : fView(view) {
  // A depth count rather than a flag, so leaving an inner scope does not end the outer one. It is
  // a plain int without a lock, so scopes belong on the user-interface thread.
  ++fView.fUserActionDepth;
}

TSWUserActionScope::~TSWUserActionScope() {
  --fView.fUserActionDepth;
}

TSWCustomMView::TSWCustomMView()
    : fSWMBitmap(std::make_unique<TSWMultiBitmap>(*this)), fImageIO(std::make_unique<TImageIO>()) {
  // Made in the body because its settings are read from fSWMBitmap, which has to exist first; the
  // display cache thus starts with the image list's disk and memory settings.
  fCacheList = std::make_unique<TSWVirtualImageList>("ICACHE", fSWMBitmap->ImageCacheUseDisk());
  fCacheList->SetMaxImagesInMemory(fSWMBitmap->ImageCacheSize());
  for (TFont& font : fTextFont) font = IconFont();
}

TSWCustomMView::~TSWCustomMView() {
  // Set before the loader is stopped: from here on Invalidate returns early, so a load that ends
  // during the shutdown no longer reaches the widget's repaint handler.
  fDestroying = true;
  if (fLoader) {
    // The dispatcher stops first so that no new load starts behind CancelAll. The loader is then
    // freed while the lock, the entries and the stores its threads work on still exist.
    fLoader->Terminate();
    fLoader->CancelAll();
    fLoader.reset();
  }
}

// --- entry fields ------------------------------------------------------------------------------

#define SW_ENTRY_GETTER(Type, Name, Field, Neutral)   \
  Type TSWCustomMView::Name(int idx) const {          \
    std::lock_guard lock(fThreadCS);                  \
    const TSWImageInfo* info = GetImageInfo(idx);     \
    return info == nullptr ? (Neutral) : info->Field; \
  }
// The setter writes the field and nothing more: no repaint and no OnChanged. A caller who wants
// the change on screen has to ask for it, for instance with UpdateImage.
#define SW_ENTRY_SETTER(Type, Name, Field)                           \
  void TSWCustomMView::Set##Name(int idx, Type Value) {              \
    std::lock_guard lock(fThreadCS);                                 \
    if (TSWImageInfo* info = GetImageInfo(idx)) info->Field = Value; \
  }

// Getters answer by value, copied while the lock is held, so a returned string stays good when the
// entry changes or goes away. The file name's setter and the original size's getters are written
// out below because they do more than touch one field.
SW_ENTRY_GETTER(std::string, ImageFileName, Filename, std::string())
SW_ENTRY_GETTER(int, ImageTag, Tag, -1)
SW_ENTRY_SETTER(int, ImageTag, Tag)
SW_ENTRY_GETTER(void*, ImageUserPointer, userPointer, nullptr)
SW_ENTRY_SETTER(void*, ImageUserPointer, userPointer)
SW_ENTRY_GETTER(TColor, ImageBackground, Background, clNone)
SW_ENTRY_SETTER(TColor, ImageBackground, Background)
SW_ENTRY_GETTER(double, ImageDelayTime, DTime, 0.0)
SW_ENTRY_SETTER(double, ImageDelayTime, DTime)
SW_ENTRY_GETTER(TDateTime, ImageCreateDate, CreateDate, 0.0)
SW_ENTRY_SETTER(TDateTime, ImageCreateDate, CreateDate)
SW_ENTRY_GETTER(TDateTime, ImageEditDate, EditDate, 0.0)
SW_ENTRY_SETTER(TDateTime, ImageEditDate, EditDate)
SW_ENTRY_GETTER(std::int64_t, ImageFileSize, FileSize, std::int64_t{-1})
SW_ENTRY_SETTER(std::int64_t, ImageFileSize, FileSize)
SW_ENTRY_GETTER(std::string, ImageTopText, TopText, std::string())
SW_ENTRY_SETTER(const std::string&, ImageTopText, TopText)
SW_ENTRY_GETTER(std::string, ImageBottomText, BottomText, std::string())
SW_ENTRY_SETTER(const std::string&, ImageBottomText, BottomText)
SW_ENTRY_GETTER(std::string, ImageInfoText, InfoText, std::string())
SW_ENTRY_SETTER(const std::string&, ImageInfoText, InfoText)
SW_ENTRY_GETTER(int, ImageID, ID, -1)
SW_ENTRY_SETTER(int, ImageID, ID)
SW_ENTRY_GETTER(bool, ImageFiltered, Filtered, false)
SW_ENTRY_GETTER(TSWSourceType, ImageSourceType, SourceType, swstDefault)
SW_ENTRY_GETTER(bool, ImageOnDemand, OnDemand, false)
SW_ENTRY_GETTER(TSWIOError, ImageLoadError, LoadError, TSWIOError())
SW_ENTRY_SETTER(int, ImageOriginalWidth, ImageOriginalWidth)
SW_ENTRY_SETTER(int, ImageOriginalHeight, ImageOriginalHeight)

#undef SW_ENTRY_GETTER
#undef SW_ENTRY_SETTER

void TSWCustomMView::SetImageFileName(int idx, const std::string& Value) {
  std::lock_guard lock(fThreadCS);
  TSWImageInfo* info = GetImageInfo(idx);
  if (info == nullptr) return;
  info->Filename = Value;
  // CanReloadImage takes an ID of 0 or more as a host-supplied entry, so a new file name has to
  // clear it. Code that sets both must set the name first, or the ID is lost.
  info->ID = -1;
  // The mark is set here but not taken back: a later name without "::" leaves OnDemand as it was.
  if (Value.find("::") != std::string::npos) info->OnDemand = true;
}

int TSWCustomMView::ImageWidth(int idx) {
  std::lock_guard lock(fThreadCS);
  const TSWImageInfo* info = GetImageInfo(idx);
  if (info == nullptr) return 0;
  // A missing image is loaded on this thread with the loader lock held, so other threads that need
  // the lock wait for the load. The lock is recursive, which lets the load take it again.
  if (info->image == nullptr && !ObtainImageNow(idx, false)) return 0;
  // The entry is looked up afresh because the load above may have just given it its image.
  return fSWMBitmap->ImageList().GetImageWidth(GetImageInfo(idx)->image);
}

int TSWCustomMView::ImageHeight(int idx) {
  std::lock_guard lock(fThreadCS);
  const TSWImageInfo* info = GetImageInfo(idx);
  if (info == nullptr) return 0;
  if (info->image == nullptr && !ObtainImageNow(idx, false)) return 0;
  return fSWMBitmap->ImageList().GetImageHeight(GetImageInfo(idx)->image);
}

int TSWCustomMView::ImageOriginalWidth(int idx) const {
  std::lock_guard lock(fThreadCS);
  const TSWImageInfo* info = GetImageInfo(idx);
  if (info == nullptr) return 0;
  // The recorded file size comes first because the stored image may be a reduced copy: a photo
  // 4000 wide kept as a thumbnail 100 wide still answers 4000.
  if (info->ImageOriginalWidth != 0) return info->ImageOriginalWidth;
  if (info->image != nullptr) return fSWMBitmap->ImageList().GetImageWidth(info->image);
  // The last resort, which may be smaller than the file. For other source types, such as a folder
  // icon, the display copy does not show the file's picture, so its size is not used.
  if (info->SourceType == swstDefault && info->cacheImage != nullptr) {
    return fCacheList->GetImageWidth(info->cacheImage);
  }
  return 0;
}

int TSWCustomMView::ImageOriginalHeight(int idx) const {
  std::lock_guard lock(fThreadCS);
  const TSWImageInfo* info = GetImageInfo(idx);
  if (info == nullptr) return 0;
  // Keep this order of fall-backs in step with ImageOriginalWidth; DimensionsText puts both
  // answers into one text, which would otherwise mix sizes from two sources.
  if (info->ImageOriginalHeight != 0) return info->ImageOriginalHeight;
  if (info->image != nullptr) return fSWMBitmap->ImageList().GetImageHeight(info->image);
  if (info->SourceType == swstDefault && info->cacheImage != nullptr) {
    return fCacheList->GetImageHeight(info->cacheImage);
  }
  return 0;
}

int TSWCustomMView::ImageBitCount(int idx) const {
  std::lock_guard lock(fThreadCS);
  const TSWImageInfo* info = GetImageInfo(idx);
  if (info == nullptr) return 0;
  // Describes the pixels held now and does not load, so an entry with neither an image nor a
  // display copy answers 0.
  if (info->image != nullptr) return fSWMBitmap->ImageList().GetImageBitCount(info->image);
  if (info->cacheImage != nullptr) return fCacheList->GetImageBitCount(info->cacheImage);
  return 0;
}

// --- display texts -----------------------------------------------------------------------------

std::string TSWCustomMView::TextOfKind(int idx, TSWImageMViewDefaultText kind) {
  // Takes no lock itself: GetImageText holds fThreadCS around it, which keeps the entry that info
  // and name refer to in place.
  const TSWImageInfo* info = GetImageInfo(idx);
  if (info == nullptr) return {};
  const std::string& name = info->Filename;
  const bool folder = info->IsFolderOrDevice();
  const auto sizeText = [&] { return folder ? std::string() : FileSizeText(info->FileSize); };
  // Puts the comma in only between two non-empty parts: "800 x 600" with an empty size text stays
  // "800 x 600".
  const auto joined = [](std::string a, const std::string& b) {
    if (a.empty()) return b;
    return b.empty() ? a : a + ", " + b;
  };
  switch (kind) {
    case swdtFilename:
      return ShownFileName(name);
    case swdtFilenameNoExt:
      return FileNameNoExt(name);
    case swdtFilePath:
      return FilePathPart(name);
    case swdtImageDimensions:
      return DimensionsText(idx);
    case swdtImageDimAndSize:
      return folder ? std::string() : joined(DimensionsText(idx), sizeText());
    case swdtFileSize:
      return sizeText();
    case swdtFileCreateDate:
      return DateTimeText(info->CreateDate, false);
    case swdtFileCreateDateTime:
      return DateTimeText(info->CreateDate, true);
    case swdtFileCreateDateAndSize:
      return joined(DateTimeText(info->CreateDate, false), sizeText());
    case swdtFileEditDate:
      return DateTimeText(info->EditDate, false);
    case swdtFileEditDateTime:
      return DateTimeText(info->EditDate, true);
    case swdtFileEditDateAndSize:
      return joined(DateTimeText(info->EditDate, false), sizeText());
    case swdtFileType:
      return FileTypeName(name);
    case swdtFileExt:
      return FileExtUpper(name);
    // Listed by name instead of under a default label, so a compiler that warns about incomplete
    // switches points out a newly added kind.
    case swdtNone:
    case swdtCustom:
      break;
  }
  return {};
}

std::string TSWCustomMView::DimensionsText(int idx) {
  // In icons-only mode an unknown size is worth reading the file's parameters for, without its
  // pixels. In other modes the text stays empty until a load has supplied the size.
  if (ImageOriginalWidth(idx) == 0 && HasThumbnailOption(swtxOnlyShowIcons)) {
    EnsureImageLoaded(idx, true);
  }
  const int w = ImageOriginalWidth(idx);
  // A width of 0 means unknown and gives an empty text rather than "0 x 0", so joined leaves out
  // the comma as well.
  if (w == 0) return {};
  return std::to_string(w) + " x " + std::to_string(ImageOriginalHeight(idx));
}

std::string TSWCustomMView::ResolveText(int idx, const std::string& text) {
  std::string key;
  // A dictionary reference is tried before the macros. A missing dictionary or key gives an empty
  // text, not the raw reference, which lets GetImageText fall back to the default kind.
  if (ImageDictKey(text, key)) {
    const TSWImageInfo* info = GetImageInfo(idx);
    if (info == nullptr || !info->userDict) return {};
    const auto it = info->userDict->find(key);
    return it == info->userDict->end() ? std::string() : it->second;
  }
  const TSWImageMViewDefaultText kind = KindOfMacro(text);
  return kind == swdtNone ? text : TextOfKind(idx, kind);
}

std::string TSWCustomMView::GetImageText(int idx, TSWTextPosition Position) {
  std::string text;
  {
    std::lock_guard lock(fThreadCS);
    const TSWImageInfo* info = GetImageInfo(idx);
    if (info == nullptr) return {};
    const std::string& stored = Position == swtpTop      ? info->TopText
                                : Position == swtpBottom ? info->BottomText
                                                         : info->InfoText;
    text = ResolveText(idx, stored);
    // Covers a stored text that is empty and also one that resolves to nothing, such as a
    // reference to a missing dictionary key.
    if (text.empty()) text = TextOfKind(idx, fDefaultText[Position]);
  }
  // Raised after the lock is released, so the handler may call back into the view or wait for
  // another thread.
  if (OnGetText) {
    OnGetText(this, idx, Position, text);
    std::lock_guard lock(fThreadCS);
    // The handler may answer with a macro, so its text is resolved too; text it leaves alone goes
    // through this second pass as well. The default kind is not applied again, so a handler can
    // blank a text. ResolveText copes with an entry that the handler removed.
    text = ResolveText(idx, text);
  }
  return text;
}

// --- adding, deleting, clearing ----------------------------------------------------------------

int TSWCustomMView::InsertImage(int idx) {
  std::lock_guard lock(fThreadCS);
  // With 5 entries, -3 becomes 0 and 9 becomes 5, which appends. This bare insertion raises no
  // list event and leaves fFilteredCount alone; InsertImageEx adds both.
  idx = fSWMBitmap->InsertImage(std::clamp(idx, 0, ImageCount()));
  // The selection is held as indexes, so those from idx on have to follow their entries, which
  // have just moved up by one.
  ShiftSelectionAfterInsert(idx);
  return idx;
}

int TSWCustomMView::InsertImageEx(int idx, const std::string& FileName, bool LoadOnDemand,
                                  TSWImageMViewDefaultText DefaultTopText,
                                  TSWImageMViewDefaultText DefaultInfoText,
                                  TSWImageMViewDefaultText DefaultBottomText, bool bSelectIt,
                                  bool bIsFolder) {
  fAllDisplayed = false;
  idx = InsertImage(idx);
  ++fFilteredCount;
  // Unless the mode is imsNever, an insertion into a view without a selection selects the new
  // entry even when bSelectIt is false.
  if (bSelectIt || (SelectedImage() == -1 && fSelectMode != imsNever)) SetSelectedImage(idx);
  // The handler sees the entry before its file name, source type and texts are set; OnImageAdded
  // below comes once they are.
  if (OnCreateImage) OnCreateImage(this, idx);
  {
    std::lock_guard lock(fThreadCS);
    TSWImageInfo& info = *GetImageInfo(idx);
    // Set ahead of the load below, so that the load already finds the entry marked as a folder.
    if (bIsFolder) info.SourceType = swstFolderIcon;
    SetImageFileName(idx, FileName);
    if (LoadOnDemand) {
      info.OnDemand = true;
    } else {
      // The result is not passed on: after a failed load the entry stays in the list and
      // ImageLoadError holds the reason.
      ObtainImageNow(idx, false);
    }
    // The file name is stored as plain text and does not follow a later SetImageFileName. Other
    // kinds are stored as macros and resolved each time the text is asked for, so they follow the
    // entry's fields.
    const auto textOf = [&](TSWImageMViewDefaultText kind) {
      if (kind == swdtFilename) return ShownFileName(FileName);
      return std::string(MacroOfKind(kind));
    };
    // swdtNone leaves the text alone, which keeps whatever an OnCreateImage handler put there.
    if (DefaultTopText != swdtNone) info.TopText = textOf(DefaultTopText);
    if (DefaultBottomText != swdtNone) info.BottomText = textOf(DefaultBottomText);
    if (DefaultInfoText != swdtNone) info.InfoText = textOf(DefaultInfoText);
  }
  if (OnImageAdded) OnImageAdded(this, idx);
  NotifyChanged(idx);
  return idx;
}

void TSWCustomMView::DeleteImage(int idx) {
  if (idx < 0 || idx >= ImageCount()) return;
  // Cancelled before the indexes move, because idx will soon name the following entry and a late
  // result must not land there.
  if (fLoader) fLoader->CancelImage(idx);
  const int selected = SelectedImage();
  ClearSelectionQuietly();
  // Raised while the entry is still in the list, so the handler can read its fields and free what
  // its user pointer refers to.
  if (OnDestroyImage) OnDestroyImage(this, idx);
  {
    std::lock_guard lock(fThreadCS);
    // The display copy lives in fCacheList, a separate store, and has to go while the entry still
    // holds the pointer to it.
    DropDisplayCopy(idx);
    fSWMBitmap->DeleteImage(idx);
    // Entries made with InsertImage alone were not counted, so the count can reach 0 before the
    // list is empty.
    if (fFilteredCount > 0) --fFilteredCount;
  }
  int next = -1;
  if (selected == idx) {
    // With 5 entries, deleting the selected 2 selects its follower, now 2; deleting the selected 4
    // gives min(4, 3) = 3. Deleting the sole entry gives -1, and nothing is selected.
    next = std::min(idx, ImageCount() - 1);
  } else if (selected >= 0) {
    // With 4 selected, deleting 1 gives 3; with 1 selected, deleting 3 keeps 1. Just this one
    // index is selected again, so a multi-selection shrinks to it.
    next = selected > idx ? selected - 1 : selected;
  }
  if (next >= 0) SelectionStep(next);
  Invalidate();
  NotifyChanged(-1);
  NotifySelectionChanged();
}

void TSWCustomMView::Clear() {
  Deselect(-1);
  // Called before the loader lock is taken: CancelAll waits for running loads, and a load that
  // needs the lock to finish could not end while this thread held it.
  if (fLoader) fLoader->CancelAll();
  if (OnDestroyImage) {
    for (int i = ImageCount() - 1; i >= 0; --i) OnDestroyImage(this, i);
  }
  {
    std::lock_guard lock(fThreadCS);
    // Working copies that are out (the composer may be drawing one) stay valid: the stores keep
    // them until they are released, and fHandedOut still knows where they belong.
    {
      // An add begins under the loader lock, held here, so no new one can start during the wait.
      // Those already running need no loader lock to finish, so the count does reach 0.
      std::unique_lock adds(fStoreAddLock);
      fStoreAddsDone.wait(adds, [this] { return fStoreAddsInFlight == 0; });
    }
    // A ticket taken at generation 4 no longer matches once this makes it 5, even if a new entry
    // has the same index.
    ++fStoreGeneration;
    fSWMBitmap->Clear();
    fFilteredCount = 0;
    fMultiOnDemands.clear();
    fCacheList->Clear();
    // Repeated after the Deselect above because OnDestroyImage handlers ran in between and may
    // have selected something.
    ClearSelectionQuietly();
  }
  Invalidate();
  NotifyChanged(-1);
  NotifySelectionChanged();
}

void TSWCustomMView::NotifyChanged(int idx) {
  if (OnChanged) OnChanged(this, idx);
}

// --- settings ------------------------------------------------------------------------------

void TSWCustomMView::SetImageCacheSize(int Value) {
  std::lock_guard lock(fThreadCS);
  fSWMBitmap->SetImageCacheSize(Value);
}

void TSWCustomMView::SetImageCacheUseDisk(bool Value) {
  fSWMBitmap->SetImageCacheUseDisk(Value);
}

void TSWCustomMView::SetThumbWidth(int v) {
  if (v == fThumbWidth || v < 1) return;
  fThumbWidth = v;
  // The copies were made for the old cell size. No repaint is requested here; that is left to the
  // caller.
  DropAllDisplayCopies();
}

void TSWCustomMView::SetThumbHeight(int v) {
  if (v == fThumbHeight || v < 1) return;
  fThumbHeight = v;
  DropAllDisplayCopies();
}

TSize TSWCustomMView::ThumbnailImageSize() const {
  // Both sides must be positive: 120 x 0 counts as not set and gives the thumbnail size, 100 x 100
  // by default.
  if (fThumbnailImageSize.cx > 0 && fThumbnailImageSize.cy > 0) return fThumbnailImageSize;
  return {fThumbWidth, fThumbHeight};
}

void TSWCustomMView::SetSortOrder(TSWSortBy by, bool descending, bool caseSensitive) {
  fSortBy = by;
  fSortDescending = descending;
  fSortCaseSensitive = caseSensitive;
}

void TSWCustomMView::EndUpdate() {
  int count = fUpdateCount.load();
  // The exchange reloads count when another thread was faster. After success count still holds the
  // old value: 2 means an outer BeginUpdate is open, 1 means this was the last. At 0 the loop is
  // skipped, so an unmatched call changes nothing.
  while (count > 0 && !fUpdateCount.compare_exchange_weak(count, count - 1)) {
  }
  if (count == 1) Invalidate();
}

void TSWCustomMView::Invalidate(int idx) {
  // A request made while updating is dropped, not remembered, which is why the last EndUpdate
  // repaints everything.
  if (fUpdateCount > 0 || fDestroying) return;
  if (OnInvalidate) OnInvalidate(this, idx);
}

// --- display copies and pixels -------------------------------------------------------------

bool TSWCustomMView::HasImage(int idx) const {
  std::lock_guard lock(fThreadCS);
  return fSWMBitmap->HasImage(idx);
}

bool TSWCustomMView::HasDisplayCopy(int idx) const {
  std::lock_guard lock(fThreadCS);
  const TSWImageInfo* info = GetImageInfo(idx);
  return info != nullptr && info->cacheImage != nullptr;
}

void TSWCustomMView::DropDisplayCopy(int idx) {
  std::lock_guard lock(fThreadCS);
  TSWImageInfo* info = GetImageInfo(idx);
  if (info == nullptr || info->cacheImage == nullptr) return;
  fCacheList->Delete(info->cacheImage);
  // Cleared so that a second call finds nothing to delete and HasDisplayCopy answers false.
  info->cacheImage = nullptr;
}

void TSWCustomMView::DropAllDisplayCopies() {
  std::lock_guard lock(fThreadCS);
  for (int i = 0; i < ImageCount(); ++i) DropDisplayCopy(i);
}

bool TSWCustomMView::CanReloadImage(int idx) const {
  std::lock_guard lock(fThreadCS);
  const TSWImageInfo* info = GetImageInfo(idx);
  if (info == nullptr) return false;
  // An ID of 0 is valid. A named entry without OnDemand is refused, which protects pixels that may
  // differ from the file.
  return info->ID >= 0 || (!info->Filename.empty() && info->OnDemand);
}

void TSWCustomMView::FreeImagePixels(int idx) {
  std::lock_guard lock(fThreadCS);
  fSWMBitmap->FreeImagePixels(idx);
}

void TSWCustomMView::ReloadImage(int idx) {
  {
    std::lock_guard lock(fThreadCS);
    if (!CanReloadImage(idx)) return;
    // A load running now may have read the source before the change the caller reloads for;
    // it is stopped and stores nothing, and the repaint below loads the entry afresh.
    if (fLoader) fLoader->CancelImage(idx);
    FreeImagePixels(idx);
    DropDisplayCopy(idx);
  }
  // Outside the block, so the repaint handler runs without the lock taken above.
  Invalidate(idx);
}

void TSWCustomMView::UpdateImage(int idx) {
  DropDisplayCopy(idx);
  Invalidate(idx);
}

void TSWCustomMView::ClearImageCache(int idx) {
  DropDisplayCopy(idx);
}

int TSWCustomMView::JobsRunning() const {
  return fLoader ? fLoader->JobsRunning() : 0;
}

int TSWCustomMView::JobsWaiting() const {
  return fLoader ? fLoader->JobsWaiting() : 0;
}

bool TSWCustomMView::IsImageVisible(int idx) const {
  std::lock_guard lock(fThreadCS);
  // These indexes date from the last paint; after an insertion or deletion they describe the old
  // positions until the next one.
  for (const TSWPaintCell& cell : fLastPaint.VisibleCells) {
    if (cell.Index == idx) return true;
  }
  return false;
}

// --- the multi-image component ---------------------------------------------------------------

TImageMIO& TSWCustomMView::GetMIO() {
  if (!fImageMIO) {
    fImageMIO = std::make_unique<TImageMIO>(*this);
    fImageMIO->OnProgress = fOnProgress;
    fImageMIO->OnFinishWork = fOnFinishWork;
    // Copied once: assigning the view's OnPrintPage later does not reach an existing component,
    // unlike the two handlers above, whose setters pass changes on.
    fImageMIO->OnPrintPage = OnPrintPage;
  }
  return *fImageMIO;
}

void TSWCustomMView::SetOnProgress(TSWProgressEvent handler) {
  fOnProgress = std::move(handler);
  // Copied from the member, because handler was moved from in the line before.
  if (fImageMIO) fImageMIO->OnProgress = fOnProgress;
}

void TSWCustomMView::SetOnFinishWork(TNotifyEvent handler) {
  fOnFinishWork = std::move(handler);
  if (fImageMIO) fImageMIO->OnFinishWork = fOnFinishWork;
}

}  // namespace sw
