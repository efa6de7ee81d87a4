#pragma once
// TSWCustomMView / TImageMView: the data side of the thumbnail view. It owns the image list, the
// display cache of drawn cells, the view's own reader, the loader lock, the selection and the
// background loader, and answers the widget that draws it (PaintCells, HandleSelectGesture) and
// the composer that reads it from a worker thread (GetTSWBitmap, ReleaseBitmap, the selection).
//
// Threads. Insertion, deletion, clearing and selection changes run on the user-interface thread.
// GetTSWBitmap, ReleaseBitmap, CopyToSWBitmap, EnsureImageLoaded and the synchronous load may run
// on any thread; they serialise on the loader lock fThreadCS, which also guards the entries while
// the background loader stores a result. The selection has a small lock of its own so that the
// composer can read it while the user changes it. No lock of the view is held while an event
// handler runs, except OnImageLoaded, which runs under the loader lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/io_params_defaults.h"
#include "bitmap/sw_types.h"
#include "imageio/progress.h"
#include "imagelist/image_list_types.h"
#include "imagelist/image_mio.h"
#include "imagelist/multi_bitmap.h"
#include "platform/graphics.h"
#include "platform/object.h"
#include "platform/types.h"

namespace sw {

class TImageIO;
class TIOParams;
class TSWBitmap;
class TSWImageLoader;
class TSWCustomMView;

// What the widget tells the view when it paints: the placed cells that intersect the client
// area, in the order the view walks them, and the rectangle being painted (both in the
// coordinates of the cells).
struct TSWPaintCell {
  int Index = -1;
  TRect CellRect;
};
struct TSWPaintRequest {
  TRect ClientRect;
  TRect PaintRect;
  std::vector<TSWPaintCell> VisibleCells;
  // Columns x rows of cells that fit in the client area (rounded up).
  int CellsInClient = 0;
};

// The view's side of the background loader: what the view itself asks of it. The loader
// (TSWImageLoader) derives from this and is made by CreateImageLoader on the first paint that
// needs it; a view without one loads everything on the calling thread.
class TSWImageLoaderLink {
 public:
  virtual ~TSWImageLoaderLink() = default;
  // Removes idx from the queue and the look-ahead list and abandons a running load of it.
  virtual void CancelImage(int idx) = 0;
  // Empties the queue and the look-ahead list, abandons every running load and waits up to a
  // second for them to end.
  virtual void CancelAll() = 0;
  // The paint-driven loading of one paint.
  virtual void Paint(const TSWPaintRequest& request) = 0;
  virtual int JobsRunning() const = 0;
  virtual int JobsWaiting() const = 0;
  // Stops the dispatcher; called once before the view frees the loader.
  virtual void Terminate() = 0;
};

std::unique_ptr<TSWImageLoaderLink> CreateImageLoader(TSWCustomMView& view);

// Marks a user action (mouse, keyboard, wheel, scroll bar) being handled by the widget: while
// one is alive, selection changes raise OnImageSelect and OnImageDeselect. Nests.
class TSWUserActionScope {
 public:
  explicit TSWUserActionScope(TSWCustomMView& view);
  ~TSWUserActionScope();
  TSWUserActionScope(const TSWUserActionScope&) = delete;
  TSWUserActionScope& operator=(const TSWUserActionScope&) = delete;

 private:
  TSWCustomMView& fView;
};

class TSWCustomMView : public TObject {
 public:
  static constexpr int DefaultThumbSize = 100;

  TSWCustomMView();
  // Stops the loader, cancels every load and frees everything.
  ~TSWCustomMView() override;
  TSWCustomMView(const TSWCustomMView&) = delete;
  TSWCustomMView& operator=(const TSWCustomMView&) = delete;

  // --- the list ------------------------------------------------------------------------------
  TSWCustomMultiBitmap& SWMBitmap() { return *fSWMBitmap; }
  int ImageCount() const { return fSWMBitmap->Count(); }
  TSWImageInfo* GetImageInfo(int idx) const { return fSWMBitmap->GetImageInfo(idx); }

  // --- entry fields (neutral values outside the list; setters do nothing there) ------------
  std::string ImageFileName(int idx) const;
  // Also sets ID to -1; a name with "::" marks the entry OnDemand.
  void SetImageFileName(int idx, const std::string& Value);
  int ImageTag(int idx) const;  // -1 outside
  void SetImageTag(int idx, int Value);
  void* ImageUserPointer(int idx) const;
  void SetImageUserPointer(int idx, void* Value);
  TColor ImageBackground(int idx) const;  // clNone outside
  void SetImageBackground(int idx, TColor Value);
  double ImageDelayTime(int idx) const;
  void SetImageDelayTime(int idx, double Value);
  TDateTime ImageCreateDate(int idx) const;
  void SetImageCreateDate(int idx, TDateTime Value);
  TDateTime ImageEditDate(int idx) const;
  void SetImageEditDate(int idx, TDateTime Value);
  std::int64_t ImageFileSize(int idx) const;  // -1 outside
  void SetImageFileSize(int idx, std::int64_t Value);
  std::string ImageTopText(int idx) const;
  void SetImageTopText(int idx, const std::string& Value);
  std::string ImageBottomText(int idx) const;
  void SetImageBottomText(int idx, const std::string& Value);
  std::string ImageInfoText(int idx) const;
  void SetImageInfoText(int idx, const std::string& Value);
  int ImageID(int idx) const;  // -1 outside
  void SetImageID(int idx, int Value);
  bool ImageFiltered(int idx) const;
  TSWSourceType ImageSourceType(int idx) const;
  bool ImageOnDemand(int idx) const;
  // Why the entry's picture could not be loaded, or was loaded cut short (iosOk otherwise).
  TSWIOError ImageLoadError(int idx) const;
  // Stored-image size: loads the entry first when it holds none; 0 when it cannot.
  int ImageWidth(int idx);
  int ImageHeight(int idx);
  // File dimensions; never load (see the entry's fields for the fall-backs).
  int ImageOriginalWidth(int idx) const;
  int ImageOriginalHeight(int idx) const;
  void SetImageOriginalWidth(int idx, int Value);
  void SetImageOriginalHeight(int idx, int Value);
  int ImageBitCount(int idx) const;

  // --- display texts -------------------------------------------------------------------------
  // The text of entry idx at a position as it is shown: the stored text with its macro
  // resolved, else the default kind for the position, then OnGetText.
  std::string GetImageText(int idx, TSWTextPosition Position);
  TSWImageMViewDefaultText DefaultTopText() const { return fDefaultText[swtpTop]; }
  void SetDefaultTopText(TSWImageMViewDefaultText v) { fDefaultText[swtpTop] = v; }
  TSWImageMViewDefaultText DefaultBottomText() const { return fDefaultText[swtpBottom]; }
  void SetDefaultBottomText(TSWImageMViewDefaultText v) { fDefaultText[swtpBottom] = v; }
  TSWImageMViewDefaultText DefaultInfoText() const { return fDefaultText[swtpInfo]; }
  void SetDefaultInfoText(TSWImageMViewDefaultText v) { fDefaultText[swtpInfo] = v; }
  TFont& TopTextFont() { return fTextFont[swtpTop]; }
  TFont& BottomTextFont() { return fTextFont[swtpBottom]; }
  TFont& InfoTextFont() { return fTextFont[swtpInfo]; }
  const TFont& TextFont(TSWTextPosition p) const { return fTextFont[p]; }
  TSWMTextTruncSide TextTruncSide() const { return fTextTruncSide; }
  void SetTextTruncSide(TSWMTextTruncSide v) { fTextTruncSide = v; }

  // --- adding, deleting, clearing ------------------------------------------------------------
  // Inserts an entry for FileName at idx (limited to ImageCount) and answers the index used.
  int InsertImageEx(int idx, const std::string& FileName, bool LoadOnDemand,
                    TSWImageMViewDefaultText DefaultTopText = swdtNone,
                    TSWImageMViewDefaultText DefaultInfoText = swdtNone,
                    TSWImageMViewDefaultText DefaultBottomText = swdtFilename,
                    bool bSelectIt = false, bool bIsFolder = false);
  // An empty entry at idx (appended when idx is not below ImageCount); answers its index.
  int InsertImage(int idx);
  void DeleteImage(int idx);
  void Clear();
  TSWMSelectMode SelectMode() const { return fSelectMode; }
  void SetSelectMode(TSWMSelectMode v) { fSelectMode = v; }

  // --- getting an image ----------------------------------------------------------------------
  // A working copy of entry idx's stored image, loaded first when needed; null outside the list
  // or when none can be had. Pair every non-null answer with ReleaseBitmap(idx, ...) on the same
  // thread. The copy stays valid until that release, even when the entry is deleted or the view
  // cleared meanwhile.
  TSWBitmap* GetTSWBitmap(int idx, bool FullResolution = false);
  void ReleaseBitmap(int idx, bool saveChanges);
  // As GetTSWBitmap, handing the copy out as a platform bitmap; released with ReleaseBitmap.
  TBitmap* GetBitmap(int idx, bool FullResolution = false);
  // Copies the stored image into bmp (loading when needed); ESWException "Index out of bounds
  // (%d)" outside the list; false when no image could be had.
  bool CopyToSWBitmap(int idx, TSWBitmap& bmp, bool FullResolution = false);
  // Loads entry idx when it holds no image (ParamsOnly: reads only its parameters).
  void EnsureImageLoaded(int idx, bool ParamsOnly = false);
  // The synchronous load on the calling thread; true on success.
  bool ObtainImageNow(int idx, bool FullResolution, bool ParamsOnly = false);

  // --- the multi-image component ---------------------------------------------------------
  TImageMIO& GetMIO();
  TImageMIO& MIO() { return GetMIO(); }
  bool HasMIO() const { return fImageMIO != nullptr; }

  // --- storing and loading settings ----------------------------------------------------------
  TSWStoreType StoreType() const { return fStoreType; }
  void SetStoreType(TSWStoreType v) { fStoreType = v; }
  int ImageCacheSize() const { return fSWMBitmap->ImageCacheSize(); }
  void SetImageCacheSize(int Value);
  bool ImageCacheUseDisk() const { return fSWMBitmap->ImageCacheUseDisk(); }
  void SetImageCacheUseDisk(bool Value);
  TColor Background() const { return fSWMBitmap->Background(); }
  void SetBackground(TColor Value) { fSWMBitmap->SetBackground(Value); }
  TSWThumbnailOptionsEx ThumbnailOptionsEx() const { return fThumbnailOptionsEx; }
  void SetThumbnailOptionsEx(TSWThumbnailOptionsEx v) { fThumbnailOptionsEx = v; }
  bool HasThumbnailOption(TSWThumbnailOptionEx o) const {
    return (fThumbnailOptionsEx & ThumbOption(o)) != 0;
  }
  TSWIOOptionsEx IOOptionsEx() const { return fIOOptionsEx; }
  void SetIOOptionsEx(TSWIOOptionsEx v) { fIOOptionsEx = v; }
  bool EnableLoadEXIFThumbnails() const { return fEnableLoadEXIFThumbnails; }
  void SetEnableLoadEXIFThumbnails(bool v) { fEnableLoadEXIFThumbnails = v; }
  // There is no shell thumbnail provider here: the value is kept but never finds a thumbnail.
  bool EnableLoadExplorerThumbnails() const { return fEnableLoadExplorerThumbnails; }
  void SetEnableLoadExplorerThumbnails(bool v) { fEnableLoadExplorerThumbnails = v; }
  bool WicFastLoading() const { return fWicFastLoading; }
  void SetWicFastLoading(bool v) { fWicFastLoading = v; }
  // Starts as the library default, so that a program that turns it on there gets upright
  // thumbnails too.
  bool EnableAdjustOrientation() const { return fEnableAdjustOrientation; }
  void SetEnableAdjustOrientation(bool v) { fEnableAdjustOrientation = v; }

  // --- thumbnails and background loading ---------------------------------------------------
  int ThreadPoolSize() const { return fThreadPoolSize; }
  void SetThreadPoolSize(int v) { fThreadPoolSize = v < 0 ? 0 : v; }
  int LookAhead() const { return fLookAhead; }
  void SetLookAhead(int v) { fLookAhead = v < 0 ? 0 : v; }
  int MaintainInvisibleImages() const { return fMaintainInvisibleImages; }
  void SetMaintainInvisibleImages(int v) { fMaintainInvisibleImages = v; }
  std::int64_t DeprioritizeLargeImages() const { return fDeprioritizeLargeImages; }
  void SetDeprioritizeLargeImages(std::int64_t v) { fDeprioritizeLargeImages = v; }
  TSWLargeImageMethod DeprioritizeLargeImageMethod() const { return fDeprioritizeLargeImageMethod; }
  void SetDeprioritizeLargeImageMethod(TSWLargeImageMethod v) { fDeprioritizeLargeImageMethod = v; }
  bool EnableImageCaching() const { return fEnableImageCaching; }
  void SetEnableImageCaching(bool v) { fEnableImageCaching = v; }
  // With store type swtNormal and image caching on: background loads decode at the cell's size
  // and keep only the display copy, so that showing a folder of large photos costs a reduced
  // decode per cell. The entry keeps no pixels; whoever needs its image (GetTSWBitmap and the
  // like) loads it whole. Off by default.
  bool DisplayCopyOnlyLoads() const { return fDisplayCopyOnlyLoads; }
  void SetDisplayCopyOnlyLoads(bool v) { fDisplayCopyOnlyLoads = v; }
  // Whether background loads keep only a display copy (the setting where it applies).
  bool LoadsDisplayCopyOnly() const {
    return fDisplayCopyOnlyLoads && fStoreType == swtNormal && fEnableImageCaching;
  }
  TResampleFilter ThumbnailResampleFilter() const { return fThumbnailResampleFilter; }
  void SetThumbnailResampleFilter(TResampleFilter v) { fThumbnailResampleFilter = v; }
  TResampleFilter ThumbnailDisplayFilter() const { return fThumbnailDisplayFilter; }
  void SetThumbnailDisplayFilter(TResampleFilter v) { fThumbnailDisplayFilter = v; }
  int ThumbWidth() const { return fThumbWidth; }
  int ThumbHeight() const { return fThumbHeight; }
  // A change of thumbnail size drops every display copy.
  void SetThumbWidth(int v);
  void SetThumbHeight(int v);
  int ThumbnailClipping() const { return fThumbnailClipping; }
  void SetThumbnailClipping(int v) { fThumbnailClipping = v < 0 ? 0 : (v > 100 ? 100 : v); }
  // The image area of one cell. The widget's geometry sets it (margins, text lines, shadow);
  // until it does, it is the thumbnail size.
  TSize ThumbnailImageSize() const;
  void SetThumbnailImageSize(TSize Value) { fThumbnailImageSize = Value; }
  int GridWidth() const { return fGridWidth; }
  void SetGridWidth(int v) { fGridWidth = v; }

  // For an entry whose pixels may be reloaded: drops them and the display copy, then repaints.
  void ReloadImage(int idx);
  // Drops the display copy and repaints the cell.
  void UpdateImage(int idx);
  // Drops the display copy.
  void ClearImageCache(int idx);
  // Loads in the background running (finished ones until cleaned up) and waiting; 0 without a
  // loader. Read without the loader lock.
  int JobsRunning() const;
  int JobsWaiting() const;

  // The widget calls this when it paints, before drawing the cells of the request.
  void PaintCells(const TSWPaintRequest& request);
  // Painting suspended (nests); the last EndUpdate repaints everything.
  void BeginUpdate() { ++fUpdateCount; }
  void EndUpdate();
  bool Updating() const { return fUpdateCount > 0; }

  // --- the selection -------------------------------------------------------------------------
  int SelectedImage() const { return fSelectedImage.load(); }
  void SetSelectedImage(int idx);
  bool EnableMultiSelect() const { return fEnableMultiSelect; }
  void SetEnableMultiSelect(bool v);
  TSWMultiSelectionOptions MultiSelectionOptions() const { return fMultiSelectionOptions; }
  void SetMultiSelectionOptions(TSWMultiSelectionOptions v) { fMultiSelectionOptions = v; }
  bool MultiSelectedImagesAutoSort() const { return fMultiSelectedImagesAutoSort; }
  void SetMultiSelectedImagesAutoSort(bool v) { fMultiSelectedImagesAutoSort = v; }
  bool SelectedImageAlwaysVisible() const { return fSelectedImageAlwaysVisible; }
  void SetSelectedImageAlwaysVisible(bool v) { fSelectedImageAlwaysVisible = v; }
  // Safe to call from any thread while the user-interface thread changes the selection.
  int MultiSelectedImagesCount() const;
  int MultiSelectedImages(int i) const;
  // The whole selection at once (ascending unless auto-sorting is off): a consistent snapshot.
  std::vector<int> MultiSelectedImagesList() const;
  // Deselects everything, then selects each index in turn as one batch.
  void SetMultiSelectedImagesList(const std::vector<int>& indexes);
  bool IsSelected(int idx) const;
  void SelectImage(int idx);
  void UnselectImage(int idx);
  // -1 removes every selected index.
  void Deselect(int idx);
  void ToggleSelectImage(int idx);
  void SelectAll();
  void BeginSelectImages(bool AddToSelection = false);
  void EndSelectImages();
  bool MultiSelecting() const { return fMultiSelecting; }
  // A user gesture reported by the widget (runs as a user action). idx is the clicked cell for
  // the clicks and ignored by the keys; shiftKeys is a TSWShiftKey set for the keys.
  void HandleSelectGesture(TSWSelectGesture gesture, int idx, int shiftKeys = 0);
  bool HandlingUserAction() const { return fUserActionDepth > 0 && !fDestroying; }

  // --- events --------------------------------------------------------------------------------
  TSWImageAddEvent OnImageAdd;
  TSWImageIndexEvent OnCreateImage;
  TSWImageIndexEvent OnImageAdded;
  TSWImageIndexEvent OnDestroyImage;
  // After pixels were stored by a load, on the thread that stored them, under the loader lock.
  TSWImageIndexEvent OnImageLoaded;
  TNotifyEvent OnAllDisplayed;
  TSWImageIndexEvent OnImageSelect;
  TSWImageIndexEvent OnImageDeselect;
  TNotifyEvent OnSelectionChanged;
  // The list changed (idx -1: as a whole).
  TSWListChangedEvent OnChanged;
  // The bitmap of the selected image changed, or another image became selected (listeners such
  // as an attached single-image view).
  TSWImageIndexEvent OnBitmapChange;
  // Progress of synchronous loads.
  TSWProgressEvent OnIOProgress;
  TSWGetLoadFilenameEvent OnGetLoadFilename;
  TSWCreateParamsEvent OnCreateParams;
  TSWWrongImageEvent OnWrongImage;
  TSWGetTextEvent OnGetText;
  TSWImageIDRequestEvent OnImageIDRequest;
  TSWImageIDRequestExEvent OnImageIDRequestEx;
  // Handed to the TImageMIO when it is created.
  TSWPrintPageEvent OnPrintPage;
  // The widget's repaint hook: cell idx (-1: everything) needs painting. May be called from a
  // loader thread.
  TSWImageIndexEvent OnInvalidate;

  // Progress and completion of long work (fills that load, the composer). Setting them also
  // sets them on an existing TImageMIO.
  const TSWProgressEvent& OnProgress() const { return fOnProgress; }
  void SetOnProgress(TSWProgressEvent handler);
  const TNotifyEvent& OnFinishWork() const { return fOnFinishWork; }
  void SetOnFinishWork(TNotifyEvent handler);

  // --- for the folder fill and the background loader -------------------------------------
  // The loader lock: guards the entries, the list's store and the loader's queues.
  std::recursive_mutex& ThreadCS() { return fThreadCS; }
  TSWVirtualImageList& CacheList() { return *fCacheList; }
  TImageIO& ImageIO() { return *fImageIO; }
  // What the view is busy with (swtFilling during a fill, swtPrinting while composing).
  TSWTask CurrentTask() const { return fCurrentTask.load(); }
  void SetCurrentTask(TSWTask v) { fCurrentTask.store(v); }
  void SetSortOrder(TSWSortBy by, bool descending, bool caseSensitive);
  TSWSortBy SortBy() const { return fSortBy; }
  // The selection step of one index without repainting (the fill's final selection).
  void SelectionStep(int idx);
  // Whether the last paint showed the entry (the loader keeps the look-ahead itself).
  bool IsImageVisible(int idx) const;
  const TSWPaintRequest& LastPaint() const { return fLastPaint; }
  bool AllDisplayed() const { return fAllDisplayed.load(); }
  void SetAllDisplayed(bool v) { fAllDisplayed.store(v); }
  bool HasImage(int idx) const;
  bool HasDisplayCopy(int idx) const;
  // Drops the entry's display copy (under the loader lock).
  void DropDisplayCopy(int idx);
  // Whether the entry's pixels may be dropped and loaded again (file entry with OnDemand, or
  // host-supplied by ID).
  bool CanReloadImage(int idx) const;
  // Drops the entry's stored pixels (under the loader lock).
  void FreeImagePixels(int idx);
  // Prepares the parameters of a load of entry idx (FullResolution: the whole image).
  void PrepareLoadingParams(TIOParams& Params, int idx, bool FullResolution,
                            bool AllowEmbeddedThumbnail);
  // The same for a background load, which decodes at the cell's size when it keeps only a
  // display copy.
  void PrepareBackgroundLoadingParams(TIOParams& Params, int idx, bool AllowEmbeddedThumbnail);
  // Puts the wrong-image picture for entry idx into bitmap and answers the entry's new source
  // kind.
  TSWSourceType ApplyWrongImage(int idx, TSWBitmap& bitmap);
  // The reduced copy of an image for store type swtThumb; null when the image is kept as it is.
  std::unique_ptr<TSWBitmap> MakeReducedCopy(TSWBitmap& bitmap) const;
  // Stores a loaded image into entry idx (the rules of a load's result: parameters into the
  // per-image slot, reduced copy for swtThumb, file dimensions, listeners, OnImageLoaded).
  void StoreLoadedImage(int idx, TSWBitmap* bitmap, bool raiseLoaded, bool paramsOnly,
                        TIOParams* params);
  // A load's image added to the store outside the loader lock, in three steps: BeginStoreAdd
  // (under the loader lock) notes the entry and answers the store to add to; the caller adds
  // with AddSWBitmapConcurrently, holding no lock, then calls EndStoreAdd; StoreAddedImage
  // (under the loader lock again) does StoreLoadedImage's bookkeeping with the added image, or
  // frees it when the entry idx is no longer the one the add began for (deleted, idx < 0) or its
  // image was replaced meanwhile. Clear waits
  // for adds between the first two steps, so the store outlives them.
  struct TSWStoreTicket {
    TSWVirtualImageList* store = nullptr;
    TSWVirtualImage* previous = nullptr;  // the entry's image when the add began
    std::uint64_t serial = 0;             // the entry's, so that a shifted index is noticed
    std::uint64_t generation = 0;
  };
  TSWVirtualImageList& BeginStoreAdd(int idx, TSWStoreTicket& ticket);
  void EndStoreAdd();
  void StoreAddedImage(int idx, const TSWStoreTicket& ticket, TSWVirtualImage* image,
                       const TSWBitmap& loaded, bool raiseLoaded, TIOParams* params);
  // A background load's result kept as entry idx's display copy only (LoadsDisplayCopyOnly):
  // its parameters go into the per-image slot with the file's own size, the entry keeps no
  // pixels. Nothing is kept when the entry got pixels or a display copy meanwhile. Under the
  // loader lock; answers whether the copy was kept.
  bool StoreLoadedDisplayCopy(int idx, const TSWBitmap& displayCopy, TIOParams* params,
                              bool raiseLoaded);
  // Raises OnInvalidate (cell idx, -1: all) unless painting is suspended.
  void Invalidate(int idx = -1);
  // Raises OnSelectionChanged (the fill's end, batches).
  void NotifySelectionChanged();
  // The filtered-in entry count kept by insertions and deletions.
  int FilteredCount() const { return fFilteredCount; }

 private:
  friend class TSWUserActionScope;  // counts the user actions in progress

  struct HandedOutCopy {
    std::uint64_t serial;  // of the entry it was taken from
    int index;             // the entry's index when it was handed out
    std::thread::id thread;
    TSWVirtualImageList* store;
    TSWBitmap* copy;
    int uses;
  };

  TSWImageLoaderLink& Loader();
  bool NeedsLoad(const TSWImageInfo& info, bool FullResolution) const;
  // The store gave up the entry's pixels for its disk budget: to the list it is not loaded.
  bool PixelsDropped(const TSWImageInfo& info) const;
  void MarkReloadable(int idx, const TSWImageInfo& info);
  void LoadForCopyUnmarked(int idx, bool FullResolution);
  void ApplyDeferredMark(int idx);
  bool LoadForCopy(int idx, bool FullResolution);
  TSWBitmap* TakeWorkingCopy(int idx);
  bool LoadFilePixels(TSWImageInfo& info, TImageIO& io, const std::string& name, bool wantThumb,
                      TSWIOError& reason);
  TImageIO& ReaderFor(const std::string& filename);
  void NotifyChanged(int idx);
  std::string TextOfKind(int idx, TSWImageMViewDefaultText kind);
  std::string DimensionsText(int idx);
  std::string ResolveText(int idx, const std::string& text);
  void DropAllDisplayCopies();
  void ShiftSelectionAfterInsert(int idx);
  bool ObtainImage(int idx, bool FullResolution, bool ParamsOnly, TSWStoreType storeType);
  void PrepareParams(TIOParams& Params, int idx, bool FullResolution, bool AllowEmbeddedThumbnail,
                     TSWStoreType storeType, bool displaySize = false);
  void StoreParams(int idx, TSWImageInfo& info, TIOParams* params, TSWStoreType storeType);
  void FinishStore(int idx, TSWImageInfo& info, const TSWBitmap& bitmap, bool stored,
                   bool raiseLoaded, const TIOParams* params);
  void StoreImage(int idx, TSWBitmap* bitmap, bool raiseLoaded, bool paramsOnly, TIOParams* params,
                  TSWStoreType storeType);
  bool LoadFromHost(int idx, TSWImageInfo& info, TSWBitmap& bitmap);
  void RaiseImageSelect(int idx);
  void RaiseImageDeselect(int idx);
  void TellListeners(int idx);
  bool RemoveSelectedIndex(int idx);
  void AddSelectedIndex(int idx);
  bool InMultiSelection(int idx) const;
  int MultiSelectionSize() const;
  void SortSelectionLocked() const;
  void RemoveAllSelected();
  void ClearSelectionQuietly();
  bool Selectable(int idx) const;
  void ClickSelect(int idx);
  void CtrlClickSelect(int idx);
  void SelectRange(int from, int to);
  void MoveSelectionByKey(int target, bool extend);

  std::unique_ptr<TSWMultiBitmap> fSWMBitmap;
  TSWStoreType fStoreType = swtNormal;
  std::unique_ptr<TSWVirtualImageList> fCacheList;
  std::unique_ptr<TImageIO> fImageIO;
  std::unique_ptr<TImageMIO> fImageMIO;
  mutable std::recursive_mutex fThreadCS;
  std::map<std::string, std::unique_ptr<TImageIO>> fMultiOnDemands;
  TSWImageMViewDefaultText fDefaultText[3] = {swdtNone, swdtNone, swdtNone};
  TFont fTextFont[3];
  int fFilteredCount = 0;
  TSWMTextTruncSide fTextTruncSide = swmtsLeft;
  TSWMSelectMode fSelectMode = imsAuto;

  // selection
  std::atomic<int> fSelectedImage{-1};
  mutable std::vector<int> fMultiSelectedImages;
  mutable bool fMultiSelectedNeedSorting = false;
  bool fEnableMultiSelect = false;
  bool fMultiSelecting = false;
  bool fSelectInclusive = false;
  TSWMultiSelectionOptions fMultiSelectionOptions = 0;
  bool fMultiSelectedImagesAutoSort = true;
  bool fSelectedImageAlwaysVisible = true;
  int fBatchDepth = 0;
  bool fBatchSavedMultiSelecting = false;
  int fLastSelected = -1;  // the index selected last (what a batch ends on)
  int fSelectAnchor = -1;
  int fUserActionDepth = 0;
  std::atomic<bool> fDestroying{false};
  // Guards fMultiSelectedImages and its sorting flag (read by the composer's thread).
  mutable std::mutex fSelectionLock;

  // settings
  TSWThumbnailOptionsEx fThumbnailOptionsEx = kDefaultThumbnailOptionsEx;
  TSWIOOptionsEx fIOOptionsEx = 0;
  bool fEnableLoadEXIFThumbnails = false;
  bool fEnableLoadExplorerThumbnails = false;
  bool fWicFastLoading = false;
  bool fEnableAdjustOrientation = IOParamDefaults().EnableAdjustOrientation;
  int fThreadPoolSize = 10;
  int fLookAhead = 0;
  int fMaintainInvisibleImages = 15;
  std::int64_t fDeprioritizeLargeImages = 0;
  TSWLargeImageMethod fDeprioritizeLargeImageMethod = swliDelayed;
  bool fEnableImageCaching = true;
  bool fDisplayCopyOnlyLoads = false;
  TResampleFilter fThumbnailResampleFilter = rfFastLinear;
  TResampleFilter fThumbnailDisplayFilter = rfFastLinear;
  int fThumbWidth = DefaultThumbSize;
  int fThumbHeight = DefaultThumbSize;
  int fThumbnailClipping = 0;
  TSize fThumbnailImageSize;
  int fGridWidth = 0;
  TSWSortBy fSortBy = swsbNone;
  bool fSortDescending = false;
  bool fSortCaseSensitive = false;

  // work state
  std::atomic<TSWTask> fCurrentTask{swtUnknown};
  std::atomic<bool> fAllDisplayed{false};
  std::atomic<int> fUpdateCount{0};
  // Adds to the store running outside the loader lock, and the store's generation (one more at
  // each Clear, under the loader lock), so that a late add never touches a cleared store.
  std::mutex fStoreAddLock;
  std::condition_variable fStoreAddsDone;
  int fStoreAddsInFlight = 0;
  std::uint64_t fStoreGeneration = 0;
  // The entry whose reloadable mark waits until its copy is taken, and whether one waits.
  int fMarkDeferredFor = -1;
  bool fMarkDeferred = false;
  TSWPaintRequest fLastPaint;
  std::vector<HandedOutCopy> fHandedOut;  // under fThreadCS
  TSWProgressEvent fOnProgress;
  TNotifyEvent fOnFinishWork;
  std::unique_ptr<TSWImageLoaderLink> fLoader;
};

class TImageMView : public TSWCustomMView {
 public:
  using TSWCustomMView::TSWCustomMView;

  // Appends an entry per accepted file of Directory (see the folder fill); ESWException
  // "Invalid Path: <Directory>" for a folder that does not exist.
  void FillFromDirectory(const std::string& Directory, int Limit = -1,
                         bool AllowUnknownFormats = false,
                         const std::string& ExcludeExtensions = "", bool DetectFileFormat = false,
                         const std::string& FilterMask = "", bool IncludeVideoFiles = false,
                         bool LoadOnDemand = true,
                         TSWImageMViewDefaultText DefaultTopText = swdtNone,
                         TSWImageMViewDefaultText DefaultInfoText = swdtNone,
                         TSWImageMViewDefaultText DefaultBottomText = swdtFilename,
                         bool bShowHiddenFiles = false, bool bShowFolders = false,
                         const std::string& FilenameFilter = "");
  // The short form: FileTypes decides the format condition and video files; FilterMask is used
  // for swfCustom only (";"-separated "*.ext" masks).
  void FillFromDirectory(const std::string& Directory, TSWFolderFileTypes FileTypes,
                         const std::string& FilterMask = "", bool LoadOnDemand = true,
                         TSWImageMViewDefaultText DefaultTopText = swdtNone,
                         TSWImageMViewDefaultText DefaultInfoText = swdtNone,
                         TSWImageMViewDefaultText DefaultBottomText = swdtFilename,
                         bool bShowHiddenFiles = false, bool bShowFolders = false);
};

}  // namespace sw
