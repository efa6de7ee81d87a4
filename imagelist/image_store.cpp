// TSWVirtualImageList: space in the buffer, the images held in memory, working copies and
// identifiers. The byte layout and the buffer itself are in image_store_layout.cpp.

#include "imagelist/image_store.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <new>
#include <numeric>
#include <utility>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_exception.h"
#include "bitmap/sw_globals.h"
#include "bitmap/temp_file.h"
#include "imagelist/image_store_internal.h"
#include "platform/checked_size.h"
#include "platform/decode_limits.h"
#include "platform/graphics.h"

namespace sw {

using image_store::Layout;

// The record behind the pointers handed to callers. The list of records owns it, and its pixels
// live in a range of the buffer, in a memory block, or in both. While a block is held with write
// access it may be newer than the buffer, until Drop writes it back. The two iterators let the
// record be unlinked from its lists without a search.
struct TSWVirtualImage {
  std::int64_t position = 0;
  std::int64_t length = 0;
  std::unique_ptr<std::uint8_t[]> block;  // while held in memory
  bool workingCopyOut = false;
  bool hasAlpha = false;
  // Tells Drop whether the block has to be written back, by its swiaWrite bit; it describes the
  // block only while one is held.
  int accessMode = swiaWrite;
  int width = 0;
  int height = 0;
  int bitCount = 0;
  TSWPixelFormat pixelFormat = swNull;
  std::uint32_t identifier = 0;
  // Marks pixels the owner can supply again; only such images may lose them to the disk budget.
  bool reloadable = false;
  bool dropped = false;  // pixels given up for the disk budget; no space taken
  // Tick of the last use, for picking the budget's victim. The order in which memory blocks are
  // evicted is kept separately, by fToDiscardList.
  std::uint64_t lastUse = 0;

  std::string identifierText;
  std::uint64_t sequence = 0;  // order of adding, for "the first image" among equal marks
  std::list<std::unique_ptr<TSWVirtualImage>>::iterator self;
  std::list<TSWVirtualImage*>::iterator lruPos;  // valid while held

  Layout GetLayout() const {
    // Dereferenced unchecked: the shape fields are set from a layout that was already computed, so
    // NewRecord must call SetShape before anything asks for the layout.
    return *image_store::ComputeLayout(width, height, bitCount, pixelFormat, hasAlpha);
  }
  void SetShape(const Layout& layout) {
    width = layout.width;
    height = layout.height;
    bitCount = layout.bitCount;
    pixelFormat = layout.pixelFormat;
    hasAlpha = layout.hasAlpha;
  }
};

namespace {

// A setting of zero or more is taken as it stands. A negative one asks for a quarter of the free
// space, capped at kDefaultMaxStoreBudget, which also serves when the file system cannot be
// queried. With 8 GiB free the quarter is 2 GiB, before the cap.
std::int64_t BudgetFromSettings() {
  const std::int64_t setting = SWGlobalSettings().StoreDiskBudget();
  if (setting >= 0) return setting;
  struct statvfs fs {};
  if (::statvfs(TTempFile::Folder().c_str(), &fs) != 0) return kDefaultMaxStoreBudget;
  // Computed in floating point so that a huge volume cannot overflow the product. The result is
  // kept at 1 or more below, because a budget of 0 means no budget.
  const long double quarter = static_cast<long double>(fs.f_bavail) * fs.f_frsize / 4;
  return quarter < kDefaultMaxStoreBudget
             ? std::max<std::int64_t>(static_cast<std::int64_t>(quarter), 1)
             : kDefaultMaxStoreBudget;
}

}  // namespace

TSWVirtualImageList::TSWVirtualImageList(std::string Descriptor, bool UseDisk)
    : fMemMap(
          std::make_unique<image_store::ImageBuffer>(Descriptor, UseDisk, InitialAllocationBlock)),
      fUseDisk(UseDisk),
      fDescriptor(std::move(Descriptor)) {
  fSize = fMemMap->Size();
  if (UseDisk) SetDiskBudget(BudgetFromSettings());
}

TSWVirtualImageList::~TSWVirtualImageList() {
  // Waits for AddSWBitmapConcurrently calls on other threads, which still write into the buffer
  // without the lock.
  std::unique_lock lock(fLock);
  WaitForCopiesInFlight(lock);
}

// The lock must be held exactly once by this thread. The wait releases a single level of the
// recursive mutex, so with a second level held the copying threads could never get in to lower the
// count.
void TSWVirtualImageList::WaitForCopiesInFlight(std::unique_lock<std::recursive_mutex>& lock) {
  fCopiesDone.wait(lock, [this] { return fCopiesInFlight == 0; });
}

// --- adding ----------------------------------------------------------------------------------

TSWVirtualImage* TSWVirtualImageList::AddSWBitmap(const TSWBitmap& bitmap) {
  const auto layout = image_store::LayoutOf(bitmap);
  if (!layout) return nullptr;
  std::lock_guard lock(fLock);
  // The pixels go into a memory block first. It is held with swiaWrite, so they reach the buffer
  // when the block is dropped.
  TSWVirtualImage* image = NewRecord(*layout, /*mapNow=*/true);
  if (image == nullptr) return nullptr;
  image_store::LayoutWriter out(image->block.get());
  image_store::WriteImage(bitmap, *layout, out);
  return image;
}

TSWVirtualImage* TSWVirtualImageList::AddSWBitmapNoMap(const TSWBitmap& bitmap) {
  const auto layout = image_store::LayoutOf(bitmap);
  if (!layout) return nullptr;
  std::lock_guard lock(fLock);
  TSWVirtualImage* image = NewRecord(*layout, /*mapNow=*/false);
  if (image == nullptr) return nullptr;
  // Writes straight into the reserved range, so adding many images does not push other images out
  // of memory. A failed write gives the record and its space back.
  image_store::LayoutWriter out(*fMemMap, image->position, image->length);
  image_store::WriteImage(bitmap, *layout, out);
  if (!out.Finish()) {
    Delete(image);
    return nullptr;
  }
  return image;
}

// Reserves the space under the lock but copies the pixels without it, so other threads can use the
// store during a long copy. The counter keeps Clear and the destructor from pulling the buffer
// away meanwhile.
TSWVirtualImage* TSWVirtualImageList::AddSWBitmapConcurrently(const TSWBitmap& bitmap) {
  const auto layout = image_store::LayoutOf(bitmap);
  if (!layout) return nullptr;
  TSWVirtualImage* image = nullptr;
  {
    std::lock_guard lock(fLock);
    image = NewRecord(*layout, /*mapNow=*/false);
    if (image == nullptr) return nullptr;
    // Unknown until complete: no other call can reach the record or its bytes meanwhile.
    fKnown.erase(image);
    ++fCopiesInFlight;
  }
  bool written = false;
  try {
    image_store::LayoutWriter out(*fMemMap, image->position, image->length);
    image_store::WriteImage(bitmap, *layout, out);
    written = out.Finish();
  } catch (const std::bad_alloc&) {
    written = false;  // the staging chunk; the count below must still go down
  }
  std::lock_guard lock(fLock);
  --fCopiesInFlight;
  fCopiesDone.notify_all();
  // The record has to be known again before Delete, which ignores unknown images.
  fKnown.insert(image);
  if (written) return image;
  Delete(image);
  return nullptr;
}

TSWVirtualImage* TSWVirtualImageList::AddBitmap(TBitmap& bitmap) {
  TSWBitmap source;
  // A bitmap in a device format is converted by Assign, while others are wrapped by
  // EncapsulateTBitmap. An ESWException from either becomes a null result.
  try {
    if (bitmap.PixelFormat() != pfDevice) {
      source.EncapsulateTBitmap(bitmap, true);
    } else {
      source.Assign(bitmap);
    }
  } catch (const ESWException&) {
    return nullptr;
  }
  return AddSWBitmap(source);
}

TSWVirtualImage* TSWVirtualImageList::AddBlankImage(int Width, int Height, int Bitcount,
                                                    TSWPixelFormat PixelFormat, bool HasAlpha,
                                                    bool MapNow) {
  const auto layout = image_store::ComputeLayout(Width, Height, Bitcount, PixelFormat, HasAlpha);
  if (!layout) return nullptr;
  std::lock_guard lock(fLock);
  // With MapNow the block comes zeroed from Hold, so only the unmapped case has to clear the range
  // in the buffer.
  TSWVirtualImage* image = NewRecord(*layout, MapNow);
  if (image == nullptr) return nullptr;
  // Reused space still holds a deleted image's bytes; a blank image must not show them.
  if (!MapNow && !fMemMap->ZeroAt(image->position, image->length)) {
    Delete(image);
    return nullptr;
  }
  return image;
}

// Makes a record with its space reserved, and a memory block if mapNow is set. The caller must
// hold fLock and fill in the pixels. Null means no space or no memory, with nothing left behind.
TSWVirtualImage* TSWVirtualImageList::NewRecord(const Layout& layout, bool mapNow) {
  std::int64_t position = 0;
  if (!TakeSpace(layout.length, position)) return nullptr;
  auto record = std::make_unique<TSWVirtualImage>();
  record->position = position;
  record->length = layout.length;
  record->SetShape(layout);
  record->accessMode = swiaWrite;
  record->sequence = fNextSequence++;
  Touch(*record);
  TSWVirtualImage* image = record.get();
  fImageInfo.push_back(std::move(record));
  image->self = std::prev(fImageInfo.end());
  // Must come before Hold, because the failure path calls Delete, which finds only known images.
  fKnown.insert(image);
  if (mapNow && !Hold(*image, swiaWrite, /*fillFromBuffer=*/false)) {
    Delete(image);
    return nullptr;
  }
  return image;
}

// --- space in the buffer ---------------------------------------------------------------------

bool TSWVirtualImageList::TakeSpace(std::int64_t length, std::int64_t& position) {
  // The budget goes first, since the images it drops leave free ranges that the merge and the
  // search below can use at once.
  KeepWithinBudget(length);
  MergeFreeRanges();
  for (auto it = fFreeBlocks.begin(); it != fFreeBlocks.end(); ++it) {
    // Freed space gave its disk back; taking it again may find the disk full.
    if (it->length < length || !fMemMap->Commit(it->position, length)) continue;
    fStoredBytes += length;
    position = it->position;
    // A larger range is cut from the front: taking 60 bytes from 100 at position 0 returns
    // position 0 and leaves 40 bytes at position 60.
    if (it->length == length) {
      fFreeBlocks.erase(it);
    } else {
      it->position += length;
      it->length -= length;
    }
    return true;
  }
  // Kept so that a failed growth leaves the growth step as it was; otherwise later requests would
  // ask for ever larger steps.
  const std::int64_t savedBlock = fAllocationBlock;
  const std::int64_t savedLast = fLastVImageSize;
  const std::optional<std::int64_t> endAt = CheckedAdd(fInsPos, length);
  if (!endAt) return false;
  const std::int64_t end = *endAt;
  // An image larger than the growth step raises the step to its own length plus that of the image
  // appended before it. With a step of 400 and a previous length of 300, an image of 500 makes the
  // step 800.
  if (length > fAllocationBlock) {
    const std::optional<std::int64_t> block = CheckedAdd(length, fLastVImageSize);
    if (!block) return false;
    fAllocationBlock = *block;
  }
  fLastVImageSize = length;
  if (end > fSize) {
    const std::optional<std::int64_t> ahead = CheckedAdd(fSize, fAllocationBlock);
    // For a size of 800, a step of 400 and a budget of 1000, an image ending at 900 grows the
    // buffer to 1000, not 1200. If it ends at 1100, the buffer grows to 1100, since the image must
    // fit even beyond the budget.
    std::int64_t grown = ahead.value_or(0);
    // Within a budget the buffer grows no further ahead than the budget itself.
    if (ahead && fDiskBudget > 0) grown = std::min(grown, std::max(end, fDiskBudget));
    if (!ahead || !fMemMap->SetSize(std::max(grown, end))) {
      fAllocationBlock = savedBlock;
      fLastVImageSize = savedLast;
      return false;
    }
    // Held blocks are copies, not views of the buffer, so growing keeps them and the free ranges.
    fSize = fMemMap->Size();
  }
  position = fInsPos;
  fInsPos = end;
  fStoredBytes += length;
  return true;
}

// A range whose end is the next range's start absorbs it; the survivor keeps its place in the
// list, so first fit still prefers the ranges freed first.
void TSWVirtualImageList::MergeFreeRanges() {
  const std::size_t n = fFreeBlocks.size();
  if (n < 2) return;
  // Sorting indexes rather than ranges leaves the list order alone. Ranges (100, 50), (0, 100) and
  // (150, 10) are visited as 0, 100, 150 and become one range (0, 160), in the second one's place.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    return fFreeBlocks[a].position < fFreeBlocks[b].position;
  });
  std::vector<bool> absorbed(n, false);
  for (std::size_t k = 0; k < n;) {
    FreeRange& head = fFreeBlocks[order[k]];
    std::size_t j = k + 1;
    while (j < n && fFreeBlocks[order[j]].position == head.position + head.length) {
      head.length += fFreeBlocks[order[j]].length;
      absorbed[order[j]] = true;
      ++j;
    }
    k = j;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (!absorbed[i]) fFreeBlocks[kept++] = fFreeBlocks[i];
  fFreeBlocks.resize(kept);
}

// The range must no longer belong to an image, as its contents may be discarded. Neighbours are
// not joined here; TakeSpace does that before its next search.
void TSWVirtualImageList::ReleaseSpace(std::int64_t position, std::int64_t length) {
  if (length <= 0) return;
  fFreeBlocks.push_back({position, length});
  fStoredBytes -= length;
  fMemMap->Discard(position, length);
}

// Call only when no image is left and no copy is in flight: every position starts again from 0.
void TSWVirtualImageList::ResetBuffer() {
  fMemMap->SetSize(fAllocationBlock);
  // What stays of the file gave its disk back with the images that lay there; on a full disk
  // it starts anew, in memory if need be.
  if (!fMemMap->Commit(0, fMemMap->Size()) && fMemMap->SetSize(0))
    fMemMap->SetSize(fAllocationBlock);
  fSize = fMemMap->Size();
  fInsPos = 0;
  fFreeBlocks.clear();
  fStoredBytes = 0;
}

// Grows the buffer ahead of a known number of images. fInsPos stays put, so the new room is used
// up by later additions. Sizes that are not positive, or whose product overflows, are refused.
bool TSWVirtualImageList::PrepareSpaceFor(int Width, int Height, int Bitcount, int ImageCount) {
  if (Width <= 0 || Height <= 0 || Bitcount <= 0 || ImageCount <= 0) return false;
  const std::int64_t rowLen = ComputeRowLen(Width, Bitcount, 32);
  const std::optional<std::int64_t> extra = CheckedProduct({rowLen, Height, ImageCount});
  if (rowLen <= 0 || !extra) return false;
  std::lock_guard lock(fLock);
  const std::optional<std::int64_t> grown = CheckedAdd(fSize, *extra);
  if (!grown || !fMemMap->SetSize(*grown)) return false;
  fSize = *grown;
  return true;
}

// --- images held in memory -------------------------------------------------------------------

std::unique_ptr<std::uint8_t[]> TSWVirtualImageList::NewBlock(std::int64_t length, bool zeroed) {
  if (length <= 0) return nullptr;
  if (fMemoryLimit >= 0) {
    const std::optional<std::int64_t> total = CheckedAdd(fBytesInMemory, length);
    if (!total || *total > fMemoryLimit) return nullptr;
  }
  try {
    const auto n = static_cast<std::size_t>(length);
    return zeroed ? std::make_unique<std::uint8_t[]>(n)
                  : std::make_unique_for_overwrite<std::uint8_t[]>(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Makes sure the image has a block in the given mode and is the last in line for eviction. With
// fillFromBuffer false the caller must overwrite the contents, since a new block starts as zeros.
// Fails for dropped images, which have no range to read.
bool TSWVirtualImageList::Hold(TSWVirtualImage& image, int mode, bool fillFromBuffer) {
  if (image.dropped) return false;
  // A change of mode goes through the buffer: written pixels are stored first, so a read that
  // follows finds them there.
  if (image.block && image.accessMode != mode) Drop(image, /*writeBack=*/true);
  if (image.block) {
    // Moves the node to the back without allocating; lruPos stays valid, as list iterators survive
    // a splice.
    fToDiscardList.splice(fToDiscardList.end(), fToDiscardList, image.lruPos);
    return true;
  }
  while (fImagesInMemory > fMaxImagesInMemory) DropLeastRecentlyUsed();
  // A block that is not read is zeroed, so that whatever is not written later stays defined.
  auto block = NewBlock(image.length, !fillFromBuffer);
  // Short of memory, the oldest blocks go one at a time until the new one fits or none are left.
  // The image itself is not in the list at this point.
  while (!block && !fToDiscardList.empty()) {
    DropLeastRecentlyUsed();
    block = NewBlock(image.length, !fillFromBuffer);
  }
  if (!block) return false;
  if (fillFromBuffer && !fMemMap->ReadAt(image.position, block.get(), image.length)) return false;
  image.block = std::move(block);
  image.accessMode = mode;
  image.lruPos = fToDiscardList.insert(fToDiscardList.end(), &image);
  ++fImagesInMemory;
  fBytesInMemory += image.length;
  return true;
}

// Gives up the memory block and keeps the two counters and the eviction list in step. Pass
// writeBack as false when the pixels are about to be replaced or deleted.
void TSWVirtualImageList::Drop(TSWVirtualImage& image, bool writeBack) {
  if (!image.block) return;
  if (writeBack && (image.accessMode & swiaWrite) != 0)
    fMemMap->WriteAt(image.position, image.block.get(), image.length);
  fToDiscardList.erase(image.lruPos);
  image.block.reset();
  --fImagesInMemory;
  fBytesInMemory -= image.length;
}

void TSWVirtualImageList::DropLeastRecentlyUsed() {
  if (!fToDiscardList.empty()) Drop(*fToDiscardList.front(), /*writeBack=*/true);
}

int TSWVirtualImageList::MaxImagesInMemory() const {
  std::lock_guard lock(fLock);
  return fMaxImagesInMemory;
}

void TSWVirtualImageList::SetMaxImagesInMemory(int Value) {
  std::lock_guard lock(fLock);
  fMaxImagesInMemory = std::max(Value, 0);
  while (fImagesInMemory > fMaxImagesInMemory) DropLeastRecentlyUsed();
}

// Held blocks are not evicted here; the limit takes effect when the next block is requested.
void TSWVirtualImageList::SetMemoryLimit(std::int64_t bytes) {
  std::lock_guard lock(fLock);
  fMemoryLimit = bytes;
}

// --- the disk budget -------------------------------------------------------------------------

void TSWVirtualImageList::Touch(TSWVirtualImage& image) {
  image.lastUse = ++fUseTick;
}

// Drops the least recently used reloadable images until the incoming bytes fit. With a budget of
// 100, 80 stored and 30 incoming, it drops until at most 70 are stored. When no candidate is left
// it gives up, and TakeSpace still tries to place the image.
void TSWVirtualImageList::KeepWithinBudget(std::int64_t incoming) {
  if (fDiskBudget <= 0 || !fMemMap->UseDisk()) return;
  while (fStoredBytes > fDiskBudget - incoming) {
    TSWVirtualImage* victim = LeastRecentlyUsedReloadable();
    if (victim == nullptr) return;  // what is left exists nowhere else
    DropPixels(*victim);
  }
}

// Images being copied in are not known yet, and those with a working copy out are in use.
TSWVirtualImage* TSWVirtualImageList::LeastRecentlyUsedReloadable() const {
  TSWVirtualImage* oldest = nullptr;
  for (const auto& record : fImageInfo) {
    if (!record->reloadable || record->dropped || record->workingCopyOut) continue;
    if (fKnown.count(record.get()) == 0) continue;
    if (oldest == nullptr || record->lastUse < oldest->lastUse) oldest = record.get();
  }
  return oldest;
}

// The record stays, with its size and identifier, so the owner's pointer remains valid. WriteInto
// gives it new space when pixels are supplied again.
void TSWVirtualImageList::DropPixels(TSWVirtualImage& image) {
  Drop(image, /*writeBack=*/false);
  ReleaseSpace(image.position, image.length);
  image.dropped = true;
}

// Has to be set after the pixels are written, because WriteInto clears it.
void TSWVirtualImageList::SetImageReloadable(TSWVirtualImage* image, bool Value) {
  std::lock_guard lock(fLock);
  if (TSWVirtualImage* record = Known(image)) record->reloadable = Value;
}

bool TSWVirtualImageList::PixelsDropped(const TSWVirtualImage* image) const {
  std::lock_guard lock(fLock);
  const TSWVirtualImage* record = Known(image);
  return record != nullptr && record->dropped;
}

std::int64_t TSWVirtualImageList::DiskBudget() const {
  std::lock_guard lock(fLock);
  return fDiskBudget;
}

void TSWVirtualImageList::SetDiskBudget(std::int64_t bytes) {
  std::lock_guard lock(fLock);
  // Negative values become 0, which switches the budget off. A lower budget takes effect at once
  // through KeepWithinBudget(0).
  fDiskBudget = std::max<std::int64_t>(bytes, 0);
  fMemMap->SetGrowthLimit(fDiskBudget);
  KeepWithinBudget(0);
}

std::int64_t TSWVirtualImageList::StoredBytes() const {
  std::lock_guard lock(fLock);
  return fStoredBytes;
}

// --- working copies --------------------------------------------------------------------------

const TSWVirtualImageList::WorkingCopy* TSWVirtualImageList::CopyOf(
    const TSWVirtualImage& image) const {
  if (!image.workingCopyOut) return nullptr;
  for (const WorkingCopy& entry : fBmpToRelease)
    if (entry.image == &image) return &entry;
  return nullptr;
}

TSWVirtualImageList::WorkingCopy* TSWVirtualImageList::CopyOf(const TSWVirtualImage& image) {
  return const_cast<WorkingCopy*>(std::as_const(*this).CopyOf(image));
}

TSWVirtualImageList::WorkingCopy* TSWVirtualImageList::FindCopy(const TSWBitmap* bitmap) {
  if (bitmap == nullptr) return nullptr;
  for (WorkingCopy& entry : fBmpToRelease)
    if (entry.copy.get() == bitmap) return &entry;
  return nullptr;
}

// Calls for the same image share one working copy and raise its use count, so each successful call
// needs a matching release. The copy must not be freed by the caller, as the store owns it.
TSWBitmap* TSWVirtualImageList::GetBitmap(TSWVirtualImage* image) {
  // Created before the lock is taken, so an unused copy is also destroyed after the lock is
  // released.
  std::unique_ptr<TSWBitmap> copy = std::make_unique<TSWBitmap>();
  std::lock_guard lock(fLock);
  TSWVirtualImage* record = Known(image);
  if (record == nullptr) return nullptr;
  Touch(*record);
  const bool held = Hold(*record, swiaRead, /*fillFromBuffer=*/true);
  // Checked even if Hold failed: an existing copy has the pixels already and needs no block.
  if (WorkingCopy* entry = CopyOf(*record)) {
    ++entry->useCount;
    return entry->copy.get();
  }
  if (!held) return nullptr;
  try {
    if (!image_store::ReadImage(record->block.get(), record->GetLayout(), *copy)) return nullptr;
  } catch (const ESWException&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  TSWBitmap* result = copy.get();
  fBmpToRelease.push_back({record, std::move(copy), 1});
  record->workingCopyOut = true;
  return result;
}

// Changes are written back at each release that reports them, not just the last. The copy itself
// moves into doomed, which the callers declare before their lock so that it is destroyed after
// unlocking.
void TSWVirtualImageList::ReleaseEntry(WorkingCopy& entry, bool changed,
                                       std::unique_ptr<TSWBitmap>& doomed) {
  --entry.useCount;
  if (changed && entry.image != nullptr) WriteInto(*entry.image, *entry.copy);
  if (entry.useCount > 0) return;
  if (entry.image != nullptr) entry.image->workingCopyOut = false;
  doomed = std::move(entry.copy);
  // The position is worked out from the element's address within the vector; the reference is
  // invalid after this.
  fBmpToRelease.erase(fBmpToRelease.begin() + (&entry - fBmpToRelease.data()));
}

void TSWVirtualImageList::ReleaseBitmap(TSWBitmap* bitmap, bool changed) {
  std::unique_ptr<TSWBitmap> doomed;  // freed after the lock is let go
  std::lock_guard lock(fLock);
  if (WorkingCopy* entry = FindCopy(bitmap)) ReleaseEntry(*entry, changed, doomed);
}

void TSWVirtualImageList::ReleaseBitmapByImage(TSWVirtualImage* image, bool changed) {
  std::unique_ptr<TSWBitmap> doomed;
  std::lock_guard lock(fLock);
  TSWVirtualImage* record = Known(image);
  if (record == nullptr) return;
  if (WorkingCopy* entry = CopyOf(*record)) ReleaseEntry(*entry, changed, doomed);
}

int TSWVirtualImageList::WorkingCopyCount() const {
  std::lock_guard lock(fLock);
  return static_cast<int>(fBmpToRelease.size());
}

// --- copying in and out ----------------------------------------------------------------------

bool TSWVirtualImageList::CopyToSWBitmap(TSWVirtualImage* image, TSWBitmap& bitmap) {
  // Filled under the lock, handed over after it: the caller's bitmap raises its OnChanged.
  TSWBitmap scratch;
  {
    std::lock_guard lock(fLock);
    TSWVirtualImage* record = Known(image);
    if (record == nullptr) return false;
    Touch(*record);
    try {
      // A working copy takes precedence over the stored pixels, so edits not yet released are
      // included.
      if (WorkingCopy* entry = CopyOf(*record)) {
        scratch.AssignImage(entry->copy.get());
      } else if (!Hold(*record, swiaRead, /*fillFromBuffer=*/true) ||
                 !image_store::ReadImage(record->block.get(), record->GetLayout(), scratch)) {
        return false;
      }
    } catch (const ESWException&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  try {
    bitmap.AssignImage(&scratch);
  } catch (const ESWException&) {
    return false;
  }
  return true;
}

bool TSWVirtualImageList::CopyFromSWBitmap(TSWVirtualImage* image, const TSWBitmap& bitmap) {
  std::lock_guard lock(fLock);
  TSWVirtualImage* record = Known(image);
  return record != nullptr && WriteInto(*record, bitmap);
}

bool TSWVirtualImageList::WriteInto(TSWVirtualImage& image, const TSWBitmap& bitmap) {
  const auto layout = image_store::LayoutOf(bitmap);
  if (!layout) return false;
  // Changed pixels exist nowhere else, and the image must not be its own budget's victim.
  image.reloadable = false;
  // The length decides, not only size and bit count: sw8g and sw8p differ by the palette.
  const bool sameShape = !image.dropped && layout->length == image.length &&
                         layout->width == image.width && layout->height == image.height &&
                         layout->bitCount == image.bitCount && layout->hasAlpha == image.hasAlpha;
  if (!sameShape) {
    std::int64_t position = 0;
    // New space is taken before the old is given up, so a failure leaves the old pixels in place
    // and the new range cannot overlap the old.
    if (!TakeSpace(layout->length, position)) return false;
    Drop(image, /*writeBack=*/false);  // its contents are replaced whole
    if (!image.dropped) ReleaseSpace(image.position, image.length);
    image.dropped = false;
    image.position = position;
    image.length = layout->length;
  }
  // Set in every case: the pixel format may differ even when the length and the other compared
  // fields match.
  image.SetShape(*layout);
  // Opened as read-write, so the block is written back when dropped. A block already held in this
  // mode is reused and overwritten.
  if (Hold(image, swiaReadWrite, /*fillFromBuffer=*/false)) {
    image_store::LayoutWriter out(image.block.get());
    image_store::WriteImage(bitmap, *layout, out);
    return true;
  }
  // No memory block to be had: the pixels go straight to the buffer rather than being lost.
  image_store::LayoutWriter out(*fMemMap, image.position, image.length);
  image_store::WriteImage(bitmap, *layout, out);
  return out.Finish();
}

// --- deleting --------------------------------------------------------------------------------

void TSWVirtualImageList::Delete(TSWVirtualImage* image) {
  std::lock_guard lock(fLock);
  TSWVirtualImage* record = Known(image);
  if (record == nullptr) return;
  // A dropped image gave its range back in DropPixels; releasing it twice would let two images
  // share the same bytes.
  if (!record->dropped) ReleaseSpace(record->position, record->length);
  // A copy still out belongs to whoever holds it until released; it only loses its image.
  if (WorkingCopy* entry = CopyOf(*record)) entry->image = nullptr;
  Drop(*record, /*writeBack=*/false);
  Forget(*record);
  // A copy in flight keeps its record in fImageInfo although it is not known, so the buffer is not
  // reset beneath it.
  if (fImageInfo.empty()) ResetBuffer();
}

void TSWVirtualImageList::Clear() {
  std::unique_lock lock(fLock);
  WaitForCopiesInFlight(lock);
  // Records are about to be freed while callers may still hold working copies; with the link cut,
  // releasing such a copy writes nothing.
  for (WorkingCopy& entry : fBmpToRelease) entry.image = nullptr;
  for (auto& record : fImageInfo) Drop(*record, /*writeBack=*/false);
  fImageInfo.clear();
  fKnown.clear();
  fIdentifiers.clear();
  // Restored before ResetBuffer, which sizes the buffer by it.
  fAllocationBlock = InitialAllocationBlock;
  fLastVImageSize = 0;
  ResetBuffer();
}

void TSWVirtualImageList::Forget(TSWVirtualImage& image) {
  // The identifier goes first, while the record is still known; otherwise the call would be
  // ignored and the index would keep a pointer to freed memory.
  SetImageIdentifier(&image, std::string());
  fKnown.erase(&image);
  fImageInfo.erase(image.self);  // frees the record
}

// --- identifiers -----------------------------------------------------------------------------

std::uint32_t TSWVirtualImageList::IdentifierHash(std::string_view text) {
  if (text.empty()) return 0;
  std::uint32_t h = 2166136261u;
  for (const char c : text) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return h == 0 ? 1 : h;
}

void TSWVirtualImageList::SetImageIdentifier(TSWVirtualImage* image, const std::string& Value) {
  std::lock_guard lock(fLock);
  TSWVirtualImage* record = Known(image);
  if (record == nullptr) return;
  if (record->identifier != 0) {
    // Different texts can share a hash, and several images can share a text, so the entry is
    // picked by its record.
    auto [first, last] = fIdentifiers.equal_range(record->identifier);
    for (auto it = first; it != last; ++it) {
      if (it->second == record) {
        fIdentifiers.erase(it);
        break;
      }
    }
  }
  record->identifierText = Value;
  record->identifier = IdentifierHash(Value);
  if (record->identifier != 0) fIdentifiers.emplace(record->identifier, record);
}

TSWVirtualImage* TSWVirtualImageList::GetImageByIdentifier(const std::string& Value) const {
  const std::uint32_t hash = IdentifierHash(Value);
  if (hash == 0) return nullptr;
  std::lock_guard lock(fLock);
  TSWVirtualImage* found = nullptr;
  auto [first, last] = fIdentifiers.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    TSWVirtualImage* candidate = it->second;
    // The hash only narrows the search; the full text decides. Among equal texts the image added
    // first wins, whatever the order in the index.
    if (candidate->identifierText == Value &&
        (found == nullptr || candidate->sequence < found->sequence))
      found = candidate;
  }
  return found;
}

std::uint32_t TSWVirtualImageList::GetImageIdentifier(const TSWVirtualImage* image) const {
  std::lock_guard lock(fLock);
  const TSWVirtualImage* record = Known(image);
  return record ? record->identifier : 0;
}

// --- queries ---------------------------------------------------------------------------------

TSWVirtualImage* TSWVirtualImageList::Known(const TSWVirtualImage* image) const {
  if (image == nullptr || fKnown.count(image) == 0) return nullptr;
  return const_cast<TSWVirtualImage*>(image);
}

int TSWVirtualImageList::GetImageWidth(const TSWVirtualImage* image) const {
  std::lock_guard lock(fLock);
  const TSWVirtualImage* record = Known(image);
  if (record == nullptr) return 0;
  // While a working copy is out, its own properties are reported, as the caller may have resized
  // or converted it. The other property queries do the same.
  if (const WorkingCopy* entry = CopyOf(*record)) return entry->copy->Width();
  return record->width;
}

int TSWVirtualImageList::GetImageHeight(const TSWVirtualImage* image) const {
  std::lock_guard lock(fLock);
  const TSWVirtualImage* record = Known(image);
  if (record == nullptr) return 0;
  if (const WorkingCopy* entry = CopyOf(*record)) return entry->copy->Height();
  return record->height;
}

int TSWVirtualImageList::GetImageBitCount(const TSWVirtualImage* image) const {
  std::lock_guard lock(fLock);
  const TSWVirtualImage* record = Known(image);
  if (record == nullptr) return 0;
  if (const WorkingCopy* entry = CopyOf(*record)) return entry->copy->BitCount();
  return record->bitCount;
}

TSWPixelFormat TSWVirtualImageList::GetImagePixelFormat(const TSWVirtualImage* image) const {
  std::lock_guard lock(fLock);
  const TSWVirtualImage* record = Known(image);
  if (record == nullptr) return swNull;
  if (const WorkingCopy* entry = CopyOf(*record)) return entry->copy->PixelFormat();
  return record->pixelFormat;
}

bool TSWVirtualImageList::GetImageHasAlpha(const TSWVirtualImage* image) const {
  std::lock_guard lock(fLock);
  const TSWVirtualImage* record = Known(image);
  if (record == nullptr) return false;
  if (const WorkingCopy* entry = CopyOf(*record))
    return entry->copy->GetAlphaChannelOpt() != nullptr;
  return record->hasAlpha;
}

// Counts images whose pixels are still being copied in or have been dropped, not just those that
// can be read.
int TSWVirtualImageList::ImageCount() const {
  std::lock_guard lock(fLock);
  return static_cast<int>(fImageInfo.size());
}

// What was asked for at construction; BufferOnDisk tells where the buffer is now.
bool TSWVirtualImageList::UseDisk() const {
  return fUseDisk;
}

bool TSWVirtualImageList::BufferOnDisk() const {
  std::lock_guard lock(fLock);
  return fMemMap->UseDisk();
}

std::string TSWVirtualImageList::BufferFileName() const {
  std::lock_guard lock(fLock);
  return fMemMap->FileName();
}

std::int64_t TSWVirtualImageList::BufferSize() const {
  std::lock_guard lock(fLock);
  return fSize;
}

std::int64_t TSWVirtualImageList::InsertionPoint() const {
  std::lock_guard lock(fLock);
  return fInsPos;
}

std::int64_t TSWVirtualImageList::AllocationBlock() const {
  std::lock_guard lock(fLock);
  return fAllocationBlock;
}

// Adjacent ranges count separately until the next TakeSpace merges them.
int TSWVirtualImageList::FreeRangeCount() const {
  std::lock_guard lock(fLock);
  return static_cast<int>(fFreeBlocks.size());
}

int TSWVirtualImageList::ImagesInMemory() const {
  std::lock_guard lock(fLock);
  return fImagesInMemory;
}

bool TSWVirtualImageList::IsImageInMemory(const TSWVirtualImage* image) const {
  std::lock_guard lock(fLock);
  const TSWVirtualImage* record = Known(image);
  return record != nullptr && record->block != nullptr;
}

int TSWVirtualImageList::ImageAccessMode(const TSWVirtualImage* image) const {
  std::lock_guard lock(fLock);
  const TSWVirtualImage* record = Known(image);
  return record != nullptr && record->block != nullptr ? record->accessMode : 0;
}

// Gives -1 for an unknown image. A dropped image still reports its former position, which may
// belong to another image by now.
std::int64_t TSWVirtualImageList::ImagePosition(const TSWVirtualImage* image) const {
  std::lock_guard lock(fLock);
  const TSWVirtualImage* record = Known(image);
  return record ? record->position : -1;
}

std::int64_t TSWVirtualImageList::ImageLength(const TSWVirtualImage* image) const {
  std::lock_guard lock(fLock);
  const TSWVirtualImage* record = Known(image);
  return record ? record->length : 0;
}

// Reads the buffer alone; pixels in a block held for writing appear here only once that block has
// been written back.
bool TSWVirtualImageList::ReadBuffer(std::int64_t Position, void* Data, std::int64_t Count) const {
  std::lock_guard lock(fLock);
  return fMemMap->ReadAt(Position, Data, Count);
}

}  // namespace sw
