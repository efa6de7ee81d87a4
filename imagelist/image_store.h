#pragma once
// TSWVirtualImageList: the pixels of many images in one growing buffer (a temporary file, or
// memory), with only the most recently used few held in memory. Callers add images, take shared
// working copies (TSWBitmap) and give them back, copy in and out, and delete; they never touch
// the buffer. Every public operation takes the store's own lock, so one store may serve several
// threads; no callback of a caller runs under that lock. AddSWBitmapConcurrently copies the
// pixels with that lock let go, so that adds from several threads copy side by side.

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bitmap/sw_types.h"

namespace sw {

class TBitmap;
class TSWBitmap;

namespace image_store {
class ImageBuffer;
struct Layout;
}  // namespace image_store

// The record of one stored image. Callers hold a pointer to it as the image's handle; it keeps
// its address until the image is deleted or the store is cleared or destroyed. A handle the
// store does not know (of another store, or deleted while no image was added since) is treated
// as no image; a deleted image's handle must not be used again, since a later image may be given
// the same address.
struct TSWVirtualImage;

// How an image's memory block is used: read from the buffer when brought in, written back when
// dropped, or both.
enum TSWImageAccess { swiaRead = 1, swiaWrite = 2, swiaReadWrite = 3 };

class TSWVirtualImageList {
 public:
  static constexpr std::int64_t InitialAllocationBlock = 0x40000;
  static constexpr int DefaultMaxImagesInMemory = 10;

  // An empty store whose buffer is one allocation block large. With UseDisk the buffer is a
  // temporary file "<Descriptor>-XXXXXXXX.tmp"; when that cannot be made it lives in memory.
  TSWVirtualImageList(std::string Descriptor, bool UseDisk);
  // Frees every image, every working copy still out, and the buffer.
  ~TSWVirtualImageList();
  TSWVirtualImageList(const TSWVirtualImageList&) = delete;
  TSWVirtualImageList& operator=(const TSWVirtualImageList&) = delete;

  // Add answers the new image, or null when the bitmap is empty, the space cannot be had, or
  // (AddSWBitmap, MapNow) no memory block can be obtained.
  // AddSWBitmap holds the new image in memory (written to the buffer when dropped); NoMap writes
  // the bytes straight into the buffer.
  TSWVirtualImage* AddSWBitmap(const TSWBitmap& bitmap);
  TSWVirtualImage* AddSWBitmapNoMap(const TSWBitmap& bitmap);
  // As AddSWBitmapNoMap, but the bytes are copied without the store's lock: the space and the
  // record are taken under it, the copy runs unlocked, and the record is then marked complete.
  // The handle is known to the store only once this returns; Clear waits for such copies.
  TSWVirtualImage* AddSWBitmapConcurrently(const TSWBitmap& bitmap);
  // A platform bitmap with a pixel format is wrapped, one of the device format is copied.
  TSWVirtualImage* AddBitmap(TBitmap& bitmap);
  // Space for an image of that shape, zero-filled (an alpha channel all transparent); with
  // MapNow it is held in memory for writing at once.
  TSWVirtualImage* AddBlankImage(int Width, int Height, int Bitcount, TSWPixelFormat PixelFormat,
                                 bool HasAlpha, bool MapNow);

  // The working copy of image: the copy already out with one more use counted, or a new one.
  // Null when the image is unknown or cannot be brought into memory. The copy stays valid until
  // its last release, even when the image is deleted or the store cleared meanwhile.
  TSWBitmap* GetBitmap(TSWVirtualImage* image);
  // Gives a working copy back; with changed its pixels are written into the image first (the
  // size may have changed). A bitmap the store does not know is ignored.
  void ReleaseBitmap(TSWBitmap* bitmap, bool changed);
  void ReleaseBitmapByImage(TSWVirtualImage* image, bool changed);
  // Fills bitmap with the image (the working copy's contents while one is out); false, bitmap
  // unchanged, when the image is unknown or cannot be read.
  bool CopyToSWBitmap(TSWVirtualImage* image, TSWBitmap& bitmap);
  // Writes bitmap's pixels into the image, taking new space when its length changes; false when
  // nothing was written.
  bool CopyFromSWBitmap(TSWVirtualImage* image, const TSWBitmap& bitmap);
  // Frees the image; its working copy, if out, stays valid until released. Deleting the last
  // image resets the buffer.
  void Delete(TSWVirtualImage* image);
  // Deletes every image and brings the store back to its state at creation; working copies out
  // stay valid until released.
  void Clear();

  // From the working copy while one is out, else from the record; 0 / swNull for no image.
  int GetImageWidth(const TSWVirtualImage* image) const;
  int GetImageHeight(const TSWVirtualImage* image) const;
  int GetImageBitCount(const TSWVirtualImage* image) const;
  TSWPixelFormat GetImagePixelFormat(const TSWVirtualImage* image) const;
  bool GetImageHasAlpha(const TSWVirtualImage* image) const;

  // Grows the buffer at once by ImageCount × Height × row length; false when it cannot.
  bool PrepareSpaceFor(int Width, int Height, int Bitcount, int ImageCount);

  // Marks image with a text; GetImageByIdentifier finds the first image marked with an equal
  // text. The record keeps the text's 32-bit hash for speed and the text itself, so that two
  // texts with the same hash are never confused. An empty text clears the mark.
  void SetImageIdentifier(TSWVirtualImage* image, const std::string& Value);
  TSWVirtualImage* GetImageByIdentifier(const std::string& Value) const;
  // The 32-bit identifier of image (0 = none).
  std::uint32_t GetImageIdentifier(const TSWVirtualImage* image) const;
  // The hash of a text as identifiers use it: FNV-1a, never 0 for a non-empty text.
  static std::uint32_t IdentifierHash(std::string_view text);

  // Marks image as one whose pixels can be had again from where they came from (a file). Past
  // the disk budget the pixels of such images are dropped, least recently used first; those
  // of other images (inserted, or changed since: writing into an image clears the mark) never
  // are. A dropped image keeps its record and shape but answers no pixels until it is replaced:
  // to the list above it is an entry not loaded yet.
  void SetImageReloadable(TSWVirtualImage* image, bool Value);
  bool PixelsDropped(const TSWVirtualImage* image) const;
  // The bytes the images may take in the buffer's file before pixels are dropped; 0: none. It is
  // the StoreDiskBudget setting when the store is made, a negative setting meaning the smaller
  // of a quarter of the temporary folder's free space and kDefaultMaxStoreBudget.
  std::int64_t DiskBudget() const;
  void SetDiskBudget(std::int64_t bytes);
  // The bytes the images take in the buffer now.
  std::int64_t StoredBytes() const;

  int MaxImagesInMemory() const;
  // Negative values count as 0; images beyond the new limit are dropped from memory at once.
  void SetMaxImagesInMemory(int Value);
  int ImageCount() const;

  // State, for the list above and for diagnostics.
  const std::string& Descriptor() const { return fDescriptor; }
  // UseDisk as asked at creation; BufferOnDisk whether the buffer really is a file.
  bool UseDisk() const;
  bool BufferOnDisk() const;
  std::string BufferFileName() const;
  std::int64_t BufferSize() const;
  std::int64_t InsertionPoint() const;
  std::int64_t AllocationBlock() const;
  int FreeRangeCount() const;
  int ImagesInMemory() const;
  bool IsImageInMemory(const TSWVirtualImage* image) const;
  // Access mode of the image's memory block; 0 when it is not held.
  int ImageAccessMode(const TSWVirtualImage* image) const;
  // Where the image lies in the buffer; -1 / 0 for no image.
  std::int64_t ImagePosition(const TSWVirtualImage* image) const;
  std::int64_t ImageLength(const TSWVirtualImage* image) const;
  // Working copies out, including those of deleted images.
  int WorkingCopyCount() const;
  // Copies bytes of the buffer as they are now (images held for writing may be newer in memory).
  bool ReadBuffer(std::int64_t Position, void* Data, std::int64_t Count) const;
  // Test hook: memory blocks are refused once the blocks held would exceed this many bytes, as if
  // the heap were full (-1: no limit).
  void SetMemoryLimit(std::int64_t bytes);

 private:
  struct FreeRange {
    std::int64_t position;
    std::int64_t length;
  };
  struct WorkingCopy {
    TSWVirtualImage* image;  // null once the image was deleted
    std::unique_ptr<TSWBitmap> copy;
    int useCount;
  };

  TSWVirtualImage* Known(const TSWVirtualImage* image) const;
  TSWVirtualImage* NewRecord(const image_store::Layout& layout, bool mapNow);
  bool TakeSpace(std::int64_t length, std::int64_t& position);
  void MergeFreeRanges();
  void ReleaseSpace(std::int64_t position, std::int64_t length);
  bool Hold(TSWVirtualImage& image, int mode, bool fillFromBuffer);
  void Drop(TSWVirtualImage& image, bool writeBack);
  void DropLeastRecentlyUsed();
  // Drops pixels of reloadable images until incoming more bytes fit in the budget.
  void KeepWithinBudget(std::int64_t incoming);
  TSWVirtualImage* LeastRecentlyUsedReloadable() const;
  void DropPixels(TSWVirtualImage& image);
  void Touch(TSWVirtualImage& image);
  std::unique_ptr<std::uint8_t[]> NewBlock(std::int64_t length, bool zeroed);
  void Forget(TSWVirtualImage& image);
  void ResetBuffer();
  void WaitForCopiesInFlight(std::unique_lock<std::recursive_mutex>& lock);
  const WorkingCopy* CopyOf(const TSWVirtualImage& image) const;
  WorkingCopy* CopyOf(const TSWVirtualImage& image);
  WorkingCopy* FindCopy(const TSWBitmap* bitmap);
  bool WriteInto(TSWVirtualImage& image, const TSWBitmap& bitmap);
  // Releases one use of entry; the copy, when its last use ended, is moved to doomed so that it
  // is freed after the lock is let go.
  void ReleaseEntry(WorkingCopy& entry, bool changed, std::unique_ptr<TSWBitmap>& doomed);

  std::unique_ptr<image_store::ImageBuffer> fMemMap;
  bool fUseDisk;
  std::int64_t fSize = 0;
  std::list<std::unique_ptr<TSWVirtualImage>> fImageInfo;  // in the order they were added
  std::list<TSWVirtualImage*> fToDiscardList;              // held in memory, least recent first
  std::vector<FreeRange> fFreeBlocks;                      // in the order they were freed
  std::int64_t fInsPos = 0;
  std::int64_t fAllocationBlock = InitialAllocationBlock;
  int fMaxImagesInMemory = DefaultMaxImagesInMemory;
  int fImagesInMemory = 0;
  std::vector<WorkingCopy> fBmpToRelease;
  std::int64_t fLastVImageSize = 0;
  std::string fDescriptor;
  mutable std::recursive_mutex fLock;
  // Adds copying unlocked; their records stay in fImageInfo (so the buffer is never reset under
  // them) but out of fKnown until complete.
  int fCopiesInFlight = 0;
  std::condition_variable_any fCopiesDone;

  std::unordered_set<const TSWVirtualImage*> fKnown;
  std::unordered_multimap<std::uint32_t, TSWVirtualImage*> fIdentifiers;
  std::uint64_t fNextSequence = 0;
  std::int64_t fBytesInMemory = 0;
  std::int64_t fMemoryLimit = -1;
  std::int64_t fDiskBudget = 0;
  std::int64_t fStoredBytes = 0;
  std::uint64_t fUseTick = 0;
};

}  // namespace sw
