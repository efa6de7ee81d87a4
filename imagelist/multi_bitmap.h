#pragma once
// The image list: TSWImageInfo entries in order, one TIOParams per entry, and an image store that
// holds the pixels of every loaded entry. A list owned by a thumbnail view (TSWCustomMView) is
// guarded by the view's loader lock and delegates loading to the view; a list on its own loads an
// entry itself on first need and is used by one thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imageio/io_status.h"
#include "imagelist/date_time.h"
#include "imagelist/image_list_types.h"
#include "imagelist/image_store.h"
#include "imagelist/multi_params.h"
#include "platform/object.h"
#include "platform/types.h"

namespace sw {

class TSWCustomMultiBitmap;
class TSWCustomMView;
class TImageIO;

// One entry of the list. Fields in their published order; the list and the view keep them
// consistent, so callers change them through the view's accessors.
struct TSWImageInfo {
  TSWCustomMultiBitmap* parent = nullptr;
  TSWVirtualImage* image = nullptr;       // in the list's store
  TSWVirtualImage* cacheImage = nullptr;  // in the view's display cache
  int X = 0;
  int Y = 0;
  int row = 0;  // negative: the cell is not placed
  int col = 0;
  TColor Background = clWindow;
  std::string Filename;  // "path::n" names frame n of a multi-frame file
  int ID = -1;
  double DTime = 100;
  std::string TopText;
  std::string BottomText;
  std::string InfoText;
  TRect InternalRect;
  int Tag = 0;
  void* userPointer = nullptr;
  std::unique_ptr<std::map<std::string, std::string>> userDict;
  TSWSourceType SourceType = swstDefault;
  bool Checked = false;
  TDateTime CreateDate = 0;
  TDateTime EditDate = 0;
  std::int64_t FileSize = 0;
  int FileTypeIndex = 0;
  std::string Hash;
  bool Filtered = false;
  int ImageOriginalWidth = 0;
  int ImageOriginalHeight = 0;
  bool OnDemand = false;
  // Why the last load of the pixels failed or was cut short (iosOk after a whole load).
  TSWIOError LoadError;

  // Identity of the entry for the working copies handed out of it (indexes shift, addresses are
  // reused; this number is never given twice by one list).
  std::uint64_t Serial = 0;

  std::map<std::string, std::string>& UserDict();
  bool IsFolderOrDevice() const {
    return SourceType == swstFolderIcon || SourceType == swstDeviceIcon;
  }
};

class TSWCustomMultiBitmap : public TObject {
 public:
  static constexpr int DefaultImageCacheSize = 100;

  TSWCustomMultiBitmap();
  // The list of a view: loading and the store's limits go through owner.
  explicit TSWCustomMultiBitmap(TSWCustomMView& owner);
  ~TSWCustomMultiBitmap() override;
  TSWCustomMultiBitmap(const TSWCustomMultiBitmap&) = delete;
  TSWCustomMultiBitmap& operator=(const TSWCustomMultiBitmap&) = delete;

  // --- entries -------------------------------------------------------------------------------
  int Count() const { return static_cast<int>(fImageInfo.size()); }
  // Null outside the list.
  TSWImageInfo* GetImageInfo(int idx) const;
  // A new empty entry at idx (appended when idx is not below Count); answers its index.
  int InsertImage(int idx);
  // Removes the entry, its pixels and its parameters slot; nothing outside the list. Working
  // copies of its pixels that are out stay valid until released.
  void DeleteImage(int idx);
  // Removes every entry and the parameters, and starts a new store with the same settings.
  void Clear();

  // --- pixels --------------------------------------------------------------------------------
  TSWVirtualImageList& ImageList() { return *fImageList; }
  bool HasImage(int idx) const;
  // Replaces the entry's stored pixels with a copy of bitmap (a direct assignment).
  void SetImage(int idx, const TSWBitmap& bitmap);
  // Drops the entry's stored pixels (not its display copy).
  void FreeImagePixels(int idx);
  // Size of the stored image, loading the entry first when it holds none; 0 when it cannot.
  int ImageWidth(int idx);
  int ImageHeight(int idx);
  int ImageBitCount(int idx) const;
  // A working copy of the entry's image (loaded first when needed), with the entry's
  // parameters attached when the list keeps them and has no view; null when none can be had.
  // Pair every non-null answer with ReleaseBitmap.
  TSWBitmap* GetTSWBitmap(int idx);
  void ReleaseBitmap(int idx, bool changed = false);
  // Loads the entry when it holds no image: itself without a view, through the view otherwise.
  void EnsureLoaded(int idx);

  // --- per-image parameters ----------------------------------------------------------------
  bool ParamsEnabled() const { return fParamsEnabled; }
  void SetParamsEnabled(bool Value) { fParamsEnabled = Value; }
  TIOMultiParams& ParamsList() { return fParamsList; }
  const TIOMultiParams& ParamsList() const { return fParamsList; }
  TIOParams& Params(int idx) { return fParamsList.Params(idx); }

  // --- settings and state --------------------------------------------------------------------
  int ImageCacheSize() const { return fImageCacheSize; }
  // Also sets the in-memory limit of the store (and, through the view, of its display cache).
  void SetImageCacheSize(int Value);
  bool ImageCacheUseDisk() const { return fImageCacheUseDisk; }
  // A different value clears the list (and, through the view, everything).
  void SetImageCacheUseDisk(bool Value);
  TColor Background() const { return fBackground; }
  void SetBackground(TColor Value) { fBackground = Value; }
  bool Modified() const { return fModified; }
  void SetModified(bool Value) { fModified = Value; }
  const std::string& Filename() const { return fFilename; }
  void SetFilename(const std::string& Value) { fFilename = Value; }
  bool IsVirtual() const { return fIsVirtual; }
  TSWCustomMView* Owner() const { return fOwner; }

  // Nesting count of update locks: while locked, change notifications are not raised.
  void LockUpdate() { ++fLockUpdate; }
  void UnlockUpdate();
  int LockUpdateCount() const { return fLockUpdate; }

  // Change notification of entry idx (-1: the whole list): Modified, the entry's Hash cleared,
  // OnChanged raised (after the last UnlockUpdate while locked); exceptions of the handler are
  // swallowed. A view's list raises it under the view's loader lock.
  void ImageChanged(int idx);

  TSWListChangedEvent OnChanged;
  TSWImageIndexEvent OnImageLoaded;
  TSWProgressEvent OnProgress;

  // Frees the stores replaced while working copies of theirs were out, once all of those have
  // come back (the view calls it as it takes a copy back).
  void DropIdleRetiredStores();

 private:
  void NewStore();
  // Loads entry idx on a list without a view (errors swallowed).
  void LoadWithoutView(int idx);

  int fImageCacheSize = DefaultImageCacheSize;
  bool fImageCacheUseDisk = true;
  TIOMultiParams fParamsList;
  bool fParamsEnabled = true;
  int fLockUpdate = 0;
  bool fModified = false;
  std::string fFilename;
  TColor fBackground = clWindow;
  TSWCustomMView* fOwner = nullptr;
  bool fUpdatePending = false;
  std::unique_ptr<TSWVirtualImageList> fImageList;
  // Stores replaced while working copies of theirs were out; freed once those are released.
  std::vector<std::unique_ptr<TSWVirtualImageList>> fRetiredStores;
  bool fStoreUsesDisk = true;  // the disk flag fImageList was made with
  std::vector<std::unique_ptr<TSWImageInfo>> fImageInfo;
  bool fIsVirtual = false;
  std::uint64_t fNextSerial = 1;
};

class TSWMultiBitmap : public TSWCustomMultiBitmap {
 public:
  using TSWCustomMultiBitmap::TSWCustomMultiBitmap;
};

}  // namespace sw
