// TSWBitmap: construction, allocation and the three storage locations, row access, geometry
// changes, assignment and lifetime.

#include "bitmap/sw_bitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "bitmap/io_params.h"
#include "bitmap/sw_exception.h"
#include "bitmap/sw_globals.h"
#include "bitmap/sw_messages.h"
#include "bitmap/temp_file.h"
#include "platform/system_info.h"

namespace sw {

namespace {

// Used by InitDefaults when neither a global setting nor the amount of physical memory is
// available.
constexpr std::int64_t kFallbackMinFileSize = 33554432;  // 32 MiB
// Once four fragments have failed, AllocateFragments stops splitting when the pieces would drop
// below this size.
constexpr std::int64_t kMinFragmentSize = 10485760;      // 10 MiB
// Indexed by the value of TSWPixelFormat, as is kChannels, so both tables must follow the order of
// the enum from swNull to sw32RGB. A format added after sw32RGB needs an entry in each, and the
// range checks in BitsPerPixel, ChannelsOf and AllocateStorage have to move with it.
constexpr int kBits[] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
constexpr int kChannels[] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

// Linux grants address space it cannot back and kills the process later; a block larger than
// the machine's memory counts as one that cannot be had.
bool ExceedsPhysicalMemory(std::int64_t size) {
  // A result of zero or less counts as unknown, and the size is then let through.
  const std::int64_t physical = TotalPhysicalMemory();
  return physical > 0 && size > physical;
}

// Returns null instead of throwing when the block is refused or cannot be had. A negative limit
// means no cap, while a limit of 0 refuses every size. The bytes are not initialized, so the
// caller has to fill them before reading.
std::unique_ptr<std::uint8_t[]> TryAllocate(std::int64_t size, std::int64_t limit) {
  if (size <= 0 || (limit >= 0 && size > limit) || ExceedsPhysicalMemory(size)) return nullptr;
  // Where size_t is narrower than 64 bits, the cast below would cut the size and yield a block
  // that is too small.
  if (static_cast<std::uint64_t>(size) > std::numeric_limits<std::size_t>::max()) return nullptr;
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow)
                                            std::uint8_t[static_cast<std::size_t>(size)]);
  AdviseHugePages(block.get(), static_cast<std::size_t>(size));
  return block;
}

// Fetch and release of file rows read or write only as the access set allows; filling and
// assigning switch it to write-only so that rows about to be overwritten are not read.
class TWriteOnlyAccess {
 public:
  explicit TWriteOnlyAccess(TSWBaseBitmap& b) : fBitmap(b), fSaved(b.Access()) {
    b.SetAccess(swdWrite);
  }
  // Also runs when an exception leaves the scope, so a failed copy cannot leave the bitmap stuck
  // in write-only mode. Restoring the saved value, not a fixed one, lets these guards nest.
  ~TWriteOnlyAccess() { fBitmap.SetAccess(fSaved); }
  TWriteOnlyAccess(const TWriteOnlyAccess&) = delete;
  TWriteOnlyAccess& operator=(const TWriteOnlyAccess&) = delete;

 private:
  TSWBaseBitmap& fBitmap;
  TSWDataAccess fSaved;
};

}  // namespace

int BitsPerPixel(TSWPixelFormat pf) {
  return pf >= swNull && pf <= sw32RGB ? kBits[pf] : 0;
}
int ChannelsOf(TSWPixelFormat pf) {
  return pf >= swNull && pf <= sw32RGB ? kChannels[pf] : 0;
}

// Rounds the row up to whole alignment units and returns bytes, or -1 for bad arguments. Ten
// pixels of 24 bits with an alignment of 32 take 240 bits, which is 8 units of 4 bytes, so 32
// bytes. The product is formed in 64 bits because width times bit count can exceed an int.
std::int64_t ComputeRowLen(int width, int bitCount, int bitAlignment) {
  if (width < 0 || bitCount < 0 || bitAlignment < 8 || bitAlignment % 8 != 0) return -1;
  const std::int64_t bits = static_cast<std::int64_t>(width) * bitCount;
  return (bits + bitAlignment - 1) / bitAlignment * (bitAlignment / 8);
}

// --- construction --------------------------------------------------------------------------

TSWBitmap::TSWBitmap() {
  InitDefaults();
}

TSWBitmap::TSWBitmap(int ImageWidth, int ImageHeight, TSWPixelFormat ImagePixelFormat,
                     int FillValue, int Alpha) {
  InitDefaults();
  // The result is not passed on: when allocation fails, Allocate has already freed the image and
  // the constructor still completes, so callers have to test IsEmpty.
  Allocate(ImageWidth, ImageHeight, ImagePixelFormat, FillValue, Alpha);
  // Allocate ends in Changed, which sets the flag; a new bitmap should start unmodified.
  fModified = false;
}

TSWBitmap::TSWBitmap(int ImageWidth, int ImageHeight, TColor FillColor, int Alpha) {
  InitDefaults();
  Allocate(ImageWidth, ImageHeight, FillColor, Alpha);
  fModified = false;
}

TSWBitmap::TSWBitmap(const TSWBitmap& image) : TSWBaseBitmap(image) {
  InitDefaults();
  AssignEx(image, true);
  fModified = false;
}

// Trades state with a freshly initialized object, so the source ends up as an empty but usable
// bitmap. A new data member needs its own swap here or in SwapImage, otherwise it stays behind in
// the source.
TSWBitmap::TSWBitmap(TSWBitmap&& other) noexcept : TSWBaseBitmap() {
  InitDefaults();
  SwapImage(other);
  std::swap(fAccess, other.fAccess);
  std::swap(fOrigin, other.fOrigin);
  std::swap(fFilename, other.fFilename);
  std::swap(fFileType, other.fFileType);
  std::swap(fIsAlpha, other.fIsAlpha);
  std::swap(fMinFileSize, other.fMinFileSize);
  std::swap(fDefaultDitherMethod, other.fDefaultDitherMethod);
  std::swap(fMemoryAllocator, other.fMemoryAllocator);
  std::swap(fCanvasCurrentAlpha, other.fCanvasCurrentAlpha);
  std::swap(fModified, other.fModified);
  std::swap(fTempSWBitmap, other.fTempSWBitmap);
  std::swap(fIOParams, other.fIOParams);
  // The attachment holds a pointer to the bitmap, which after the swap still names the old owner;
  // attaching again makes size queries reach this object.
  if (fIOParams) AttachParams();
  std::swap(fMaxMemoryBlock, other.fMaxMemoryBlock);
  std::swap(OnChanged, other.OnChanged);
  std::swap(OnProgress, other.OnProgress);
}

// Both ends of Rect are inclusive, so Left 10 and Right 19 give 10 columns. The rectangle is first
// clipped to the image; if nothing remains, the new bitmap stays empty.
TSWBitmap::TSWBitmap(const TSWBitmap& image, const TRect& Rect) {
  InitDefaults();
  const int left = std::max(Rect.Left, 0);
  const int top = std::max(Rect.Top, 0);
  const int right = std::min(Rect.Right, image.Width() - 1);
  const int bottom = std::min(Rect.Bottom, image.Height() - 1);
  if (right >= left && bottom >= top &&
      Allocate(right - left + 1, bottom - top + 1, image.PixelFormat())) {
    image.CopyPaletteTo(*this);
    image.CopyRectTo(*this, left, top, 0, 0, Width(), Height(),
                     image.GetAlphaChannelOpt() != nullptr);
    if (image.fIOParams) Params().Assign(*image.fIOParams);
  }
  fModified = false;
}

std::unique_ptr<TSWBitmap> TSWBitmap::CreateAsAlphaChannel(int ImageWidth, int ImageHeight,
                                                           TSWLocation ImageLocation) {
  auto alpha = std::make_unique<TSWBitmap>();
  // Set before Allocate, which checks it so that an alpha channel does not get an alpha channel of
  // its own.
  alpha->fIsAlpha = true;
  alpha->fLocation = ImageLocation == swTBitmap ? swMemory : ImageLocation;
  alpha->Allocate(ImageWidth, ImageHeight, sw8g, 255);
  alpha->fModified = false;
  return alpha;
}

TSWBitmap::~TSWBitmap() = default;

void TSWBitmap::InitDefaults() {
  const std::int64_t def = SWGlobalSettings().DefMinFileSize();
  if (def >= 0) {
    fMinFileSize = def;
  } else {
    const std::int64_t physical = TotalPhysicalMemory();
    // Images above this size go to a file. Dividing by 1.1 leaves some memory for other use: with
    // 16 GiB the threshold is about 14.5 GiB.
    fMinFileSize = physical > 0 ? static_cast<std::int64_t>(physical / 1.1) : kFallbackMinFileSize;
  }
}

// Scratch bitmaps of internal work inherit the placement rules of this one.
std::unique_ptr<TSWBitmap> TSWBitmap::NewScratch() const {
  // The location is not copied; callers that need a particular one set it before allocating.
  auto b = std::make_unique<TSWBitmap>();
  b->fMinFileSize = fMinFileSize;
  b->fMaxMemoryBlock = fMaxMemoryBlock;
  b->fBitAlignment = fBitAlignment;
  b->fOrigin = fOrigin;
  b->fIsAlpha = fIsAlpha;
  return b;
}

// --- simple properties ---------------------------------------------------------------------

int TSWBitmap::GetBitCount() const {
  // The getters from here to ChannelCount call SyncFromTBitmap before reading fStore. Use them
  // instead of the raw fields wherever the image may live in a TBitmap.
  SyncFromTBitmap();
  return fStore.fBitCount;
}
int TSWBitmap::GetHeight() const {
  SyncFromTBitmap();
  return fStore.fHeight;
}
int TSWBitmap::GetWidth() const {
  SyncFromTBitmap();
  return fStore.fWidth;
}
TSWPixelFormat TSWBitmap::GetPixelFormat() const {
  SyncFromTBitmap();
  return fStore.fPixelFormat;
}
std::int64_t TSWBitmap::GetRowLen() const {
  SyncFromTBitmap();
  return fStore.fRowLen;
}
int TSWBitmap::ChannelCount() const {
  SyncFromTBitmap();
  return fStore.fChannelCount;
}
bool TSWBitmap::IsEmpty() const {
  return Width() == 0 || Height() == 0 || PixelFormat() == swNull;
}

TRGB* TSWBitmap::GetPaletteBuffer() {
  // An 8-bit paletted image in a TBitmap uses that object's own palette, not fRGBPalette. The
  // length, read and write functions below follow the same split and have to change together with
  // this one.
  if (fLocation == swTBitmap && fStore.fBitmap && PixelFormat() == sw8p)
    return fStore.fBitmap->Palette().data();
  return fStore.fRGBPalette.empty() ? nullptr : fStore.fRGBPalette.data();
}
int TSWBitmap::GetPaletteLen() const {
  if (fLocation == swTBitmap && fStore.fBitmap && PixelFormat() == sw8p) return 256;
  return static_cast<int>(fStore.fRGBPalette.size());
}
TRGB TSWBitmap::GetPalette(int index) const {
  if (index < 0 || index >= GetPaletteLen()) return TRGB{};
  if (fLocation == swTBitmap && fStore.fBitmap && PixelFormat() == sw8p)
    return fStore.fBitmap->Palette()[index];
  return fStore.fRGBPalette[index];
}
void TSWBitmap::SetPalette(int index, TRGB Value) {
  if (index < 0 || index >= GetPaletteLen()) return;
  GetPaletteBuffer()[index] = Value;
}
int TSWBitmap::GetPaletteUsed() const {
  return fStore.fPaletteUsed;
}
void TSWBitmap::SetPaletteUsed(int Value) {
  fStore.fPaletteUsed = std::clamp(Value, 0, 256);
}

std::span<TRGB> TSWBitmap::PaletteSpan() {
  TRGB* p = GetPaletteBuffer();
  return p ? std::span<TRGB>(p, static_cast<std::size_t>(GetPaletteLen())) : std::span<TRGB>();
}

void TSWBitmap::CopyPaletteTo(TSWBaseBitmap& Dest) const {
  // A destination without a palette has length 0, so the loop does not run and its null buffer is
  // not touched.
  const int n = std::min(GetPaletteLen(), Dest.GetPaletteLen());
  TRGB* dest = Dest.GetPaletteBuffer();
  for (int i = 0; i < n; ++i) dest[i] = GetPalette(i);
  Dest.SetPaletteUsed(GetPaletteUsed());
}

TSWAlphaLocation TSWBitmap::AlphaLocation() {
  // Alpha can sit inside the pixels only in the 32-bit format. After a change of format the stored
  // value is corrected here, on the next query, which is why this getter is not const.
  if (fAlphaLocation == iaRGBA && PixelFormat() != sw32RGB) fAlphaLocation = iaAlphaChannel;
  return fAlphaLocation;
}

// Turning this on twice keeps the existing record; turning it off destroys the record with its
// settings, and references obtained from Params become invalid.
void TSWBitmap::SetParamsEnabled(bool Value) {
  if (Value && !fIOParams) {
    fIOParams = std::make_unique<TIOParams>();
    AttachParams();
  }
  if (!Value) fIOParams.reset();
}

// The record takes its default size from this bitmap; a moved bitmap attaches it again.
void TSWBitmap::AttachParams() {
  // The size is looked up when it is asked for, not stored, so it follows later changes of
  // geometry.
  fIOParams->SetAttachment(TIOParamsAttachment{ioaBitmap, this, [this]() -> std::optional<TSize> {
                                                 return TSize{Width(), Height()};
                                               }});
}

TIOParams& TSWBitmap::Params() {
  SetParamsEnabled(true);
  return *fIOParams;
}

void TSWBitmap::Changed() {
  // Set before the callback, so that a handler already sees the bitmap as modified.
  fModified = true;
  if (OnChanged) OnChanged(this);
}

// --- allocation ----------------------------------------------------------------------------

bool TSWBitmap::Allocate(int ImageWidth, int ImageHeight, TSWPixelFormat ImagePixelFormat,
                         int FillValue, int Alpha) {
  // With the same geometry, no fill (-1) and full opacity, the storage is kept along with its
  // pixels, palette and alpha channel. Callers therefore cannot count on cleared pixels. FreeImage
  // sets fFullReallocate to rule this shortcut out for the next call.
  if (!fFullReallocate && FillValue == -1 && Alpha == 255 && ImageWidth == Width() &&
      ImageHeight == Height() && ImagePixelFormat == PixelFormat() && !IsEmpty()) {
    Changed();
    return true;
  }
  fAlphaChannel.reset();
  fAlphaLocation = iaAlphaChannel;
  fFull = false;
  ReleaseStorage(/*keepTBitmap=*/true);
  if (!AllocateStorage(ImageWidth, ImageHeight, ImagePixelFormat)) {
    // The old image is already gone, so a false result leaves an empty bitmap, not the previous
    // picture.
    FreeImage(true);
    return false;
  }
  fFullReallocate = false;
  try {
    if (FillValue == swFillWhiteTransparent) {
      Fill(clWhite);
      if (!fIsAlpha) GetAlphaChannel()->Fill(0);
    } else if (FillValue != -1) {
      Fill(FillValue);
    }
    // Comes after the fill, so an Alpha below 255 replaces the zero set for
    // swFillWhiteTransparent. Negative values count as 0.
    if (Alpha < 255 && !fIsAlpha) GetAlphaChannel()->Fill(std::max(Alpha, 0));
  } catch (const std::bad_alloc&) {  // the fill row or the alpha channel could not be had
    FreeImage(true);
    return false;
  } catch (const ESWException&) {
    FreeImage(true);
    return false;
  }
  Changed();
  return true;
}

bool TSWBitmap::Allocate(int ImageWidth, int ImageHeight, TColor FillColor, int Alpha) {
  return Allocate(ImageWidth, ImageHeight, sw24RGB, static_cast<int>(FillColor), Alpha);
}

bool TSWBitmap::SetGeometry(int w, int h, TSWPixelFormat pf) {
  // Rows of a TBitmap are aligned to 32 bits whatever fBitAlignment says.
  const int alignment = fLocation == swTBitmap ? 32 : fBitAlignment;
  const std::int64_t rowLen = ComputeRowLen(w, BitsPerPixel(pf), alignment);
  if (w < 0 || h < 0 || rowLen < 0) return false;
  // Guards the product of row length and height that AllocateStorage forms next. The checks stand
  // before the first assignment, so a refused geometry leaves fStore as it was.
  if (h > 0 && rowLen > std::numeric_limits<std::int64_t>::max() / h) return false;
  fStore.fWidth = w;
  fStore.fHeight = h;
  fStore.fPixelFormat = pf;
  fStore.fBitCount = BitsPerPixel(pf);
  fStore.fChannelCount = ChannelsOf(pf);
  fStore.fRowLen = rowLen;
  return true;
}

namespace {
bool CanLiveInTBitmap(TSWPixelFormat pf) {
  return pf == sw1g || pf == sw8p || pf == sw8g || pf == sw24RGB || pf == sw32RGB;
}
}  // namespace

// The location decision: by size between memory and file (when decideBySize), falling back from
// one to the other, fragments before the file when a block cannot be had.
bool TSWBitmap::AllocateStorage(int w, int h, TSWPixelFormat pf, bool decideBySize) {
  if (pf < swNull || pf > sw32RGB) return false;
  // A TBitmap takes just the formats listed above and 32-bit alignment. For anything else the
  // object is let go, a wrapped one by clearing the pointer and an owned one by deletion, and the
  // location is chosen anew by size.
  if (fLocation == swTBitmap && (!CanLiveInTBitmap(pf) || fBitAlignment != 32)) {
    if (fEncapsulatedFromTBitmap) {
      fStore.fBitmap = nullptr;
      fEncapsulatedFromTBitmap = false;
    }
    fStore.fOwnedBitmap.reset();
    fStore.fBitmap = nullptr;
    fLocation = swFile;
    decideBySize = true;
  }
  if (!SetGeometry(w, h, pf)) return false;
  if (pf == sw8p) {
    fStore.fRGBPalette.assign(256, TRGB{});
    fStore.fPaletteUsed = 256;
  } else {
    fStore.fRGBPalette.clear();
  }
  if (fLocation == swTBitmap) return AllocateTBitmap();
  // An image without pixels counts as a success and gets a geometry but no storage, so row access
  // has to cope with null pointers.
  if (w == 0 || h == 0 || pf == swNull) return true;

  const std::int64_t size = fStore.fRowLen * h;
  if (decideBySize) {
    // With a threshold of 100 MiB, an 80 MiB image marked for a file moves to memory and a 120 MiB
    // one marked for memory moves to a file. A size equal to the threshold goes to memory. Without
    // decideBySize the requested location is tried first.
    if (fLocation == swFile && size <= fMinFileSize) fLocation = swMemory;
    if (fLocation == swMemory && size > fMinFileSize) fLocation = swFile;
  }
  bool fileTried = false;
  if (fLocation == swFile) {
    if (AllocateFile(size)) return true;
    fileTried = true;
    // RawRow picks its access path from fLocation, so the location has to change together with the
    // kind of storage being tried.
    fLocation = swMemory;
  }
  if (AllocateMemory(size)) return true;
  // Fragments keep the location swMemory; what tells them apart from a single block is that
  // fFragments is not empty.
  if (SWGlobalSettings().AutoFragmentBitmap() && AllocateFragments()) return true;
  // When the file has already failed above, it is not tried a second time.
  if (SWGlobalSettings().AutoLocateOnDisk() && !fileTried) {
    fLocation = swFile;
    if (AllocateFile(size)) return true;
    fLocation = swMemory;
  }
  return false;
}

bool TSWBitmap::AllocateMemory(std::int64_t size) {
  if (size > std::numeric_limits<std::int64_t>::max() - 128) return false;
  // The 128 spare bytes leave room to move the start up to a multiple of 64. An address with
  // remainder 16 moves by 48, and one already aligned moves by 0 thanks to the outer modulo.
  // fRealMemory owns the block, while fMemory just points into it.
  fStore.fRealMemory = TryAllocate(size + 128, fMaxMemoryBlock);
  if (!fStore.fRealMemory) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(fStore.fRealMemory.get());
  fStore.fMemory = fStore.fRealMemory.get() + ((64 - address % 64) % 64);
  return true;
}

// Tries four pieces, then eight, sixteen and so on, until the blocks can be had or become too
// small. Each piece holds whole rows, so a row does not cross a boundary. The pieces of a failed
// round are freed before the next round starts.
bool TSWBitmap::AllocateFragments() {
  const int h = fStore.fHeight;
  const std::int64_t rowLen = fStore.fRowLen;
  // TryAllocate compares each piece with physical memory separately, so pieces that fit one by one
  // could still exceed it together; the total has to be checked here.
  if (ExceedsPhysicalMemory(rowLen * h)) return false;
  for (std::int64_t n = 4; n == 4 || n < h; n *= 2) {
    const int rowsPer = static_cast<int>((h + n - 1) / n);
    const std::int64_t fragmentSize = rowLen * rowsPer;
    if (fragmentSize < kMinFragmentSize && n > 4) return false;
    // May be below n because of rounding: 9 rows with n = 4 give 3 rows per piece and 3 pieces.
    const int count = (h + rowsPer - 1) / rowsPer;
    std::vector<std::unique_ptr<std::uint8_t[]>> fragments;
    fragments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      auto block = TryAllocate(fragmentSize, fMaxMemoryBlock);
      if (!block) break;
      fragments.push_back(std::move(block));
    }
    if (static_cast<int>(fragments.size()) == count) {
      fStore.fFragments = std::move(fragments);
      fStore.fRowsPerFragment = rowsPer;
      return true;
    }
  }
  return false;
}

bool TSWBitmap::AllocateFile(std::int64_t size) {
  // Holds the single row that is in memory at a time. The limit is -1 because a file image needs
  // this buffer even when fMaxMemoryBlock is small.
  fStore.fWorkingBuffer = TryAllocate(fStore.fRowLen, -1);
  if (!fStore.fWorkingBuffer) return false;
  fStore.fMemMap = TTempFile::Create("IMG", size);
  if (!fStore.fMemMap) {
    fStore.fWorkingBuffer.reset();
    return false;
  }
  fStore.fWorkingMap = fStore.fWorkingBuffer.get();
  // -1 means that the buffer holds no row, so the first access fetches one.
  fStore.fWorkingRow = -1;
  return true;
}

// Pending changes to file rows are dropped, not written, and pointers handed out for rows become
// invalid. Callers that still need the pixels must copy them first.
void TSWBitmap::ReleaseStorage(bool keepTBitmap) {
  Storage& s = fStore;
  s.fMemMap.reset();
  s.fWorkingBuffer.reset();
  s.fWorkingMap = nullptr;
  s.fWorkingRow = -1;
  s.fWorkingDirty = false;
  s.fHeldRows.clear();
  s.fRealMemory.reset();
  s.fMemory = nullptr;
  s.fFragments.clear();
  s.fRowsPerFragment = 0;
  s.fBitmapScanlines.clear();
  if (!keepTBitmap) {
    s.fOwnedBitmap.reset();
    s.fBitmap = nullptr;
    // A wrapped TBitmap belongs to someone else, so once it is let go the location returns to
    // swFile, from where the next allocation decides by size.
    if (fEncapsulatedFromTBitmap && fLocation == swTBitmap) fLocation = swFile;
    fEncapsulatedFromTBitmap = false;
  }
  s.fRGBPalette.clear();
  s.fPaletteUsed = 256;
  s.fWidth = s.fHeight = 0;
  s.fBitCount = s.fChannelCount = 0;
  s.fRowLen = 0;
  s.fPixelFormat = swNull;
}

void TSWBitmap::FreeImage(bool freeAlpha) {
  ReleaseStorage(false);
  if (freeAlpha) fAlphaChannel.reset();
  fEncapsulatedFromMemory = false;
  fFull = false;
  // Makes the next Allocate build new storage even if the requested geometry looks the same.
  fFullReallocate = true;
  fAlphaLocation = iaAlphaChannel;
}

// --- rows ----------------------------------------------------------------------------------

std::uint8_t* TSWBitmap::RawRow(int r, bool forWrite) const {
  SyncFromTBitmap();
  const Storage& s = fStore;
  if (r < 0 || r >= s.fHeight) return nullptr;
  switch (fLocation) {
    case swMemory:
      // Fragments store rows from the top down: with 250 rows each, row 600 is row 100 of fragment
      // 2. The single block below is stored bottom up, so in an image of 100 rows, row 0 lies 99
      // row lengths after the start. Code that walks memory directly must tell the two apart.
      if (!s.fFragments.empty())
        return s.fFragments[r / s.fRowsPerFragment].get() +
               static_cast<std::int64_t>(r % s.fRowsPerFragment) * s.fRowLen;
      return s.fMemory ? s.fMemory + static_cast<std::int64_t>(s.fHeight - 1 - r) * s.fRowLen
                       : nullptr;
    case swFile:
      return s.fMemMap ? FetchFileRow(r, forWrite) : nullptr;
    case swTBitmap:
      if (!s.fBitmap) return nullptr;
      RefreshScanlines();
      return s.fBitmapScanlines[r];
  }
  return nullptr;
}

std::uint8_t* TSWBitmap::GetScanline(int Row) {
  return RowPointer(Row, true);
}

const std::uint8_t* TSWBitmap::ScanLine(int Row) const {
  return RowPointer(Row, false);
}

std::uint8_t* TSWBitmap::GetSegment(int Row, int Col, int /*Width*/) {
  std::uint8_t* row = GetScanline(Row);
  // Multiplies before dividing, so that formats below 8 bits work: at 24 bits column 10 starts at
  // byte 30, and at 1 bit column 13 gives byte 1, the byte that contains the pixel.
  return row ? row + static_cast<std::int64_t>(Col) * BitCount() / 8 : nullptr;
}

void TSWBitmap::WriteBackRow(int r, const std::uint8_t* buffer) const {
  // Without write access the changes to a row are discarded without an error.
  if (fAccess & swdWrite) fStore.fMemMap->WriteAt(r * fStore.fRowLen, buffer, fStore.fRowLen);
}

void TSWBitmap::FlushWorkingRow() const {
  Storage& s = fStore;
  if (s.fWorkingRow >= 0 && s.fWorkingDirty) WriteBackRow(s.fWorkingRow, s.fWorkingMap);
  // Forgetting the row forces a fresh fetch on the next access, even for the same row.
  s.fWorkingRow = -1;
  s.fWorkingDirty = false;
}

void TSWBitmap::FlushAllRows() const {
  if (!fStore.fMemMap) return;
  FlushWorkingRow();
  for (auto& [r, held] : fStore.fHeldRows) {
    if (held.dirty) WriteBackRow(r, held.buffer.get());
    held.dirty = false;
  }
}

// One row is fetched at a time for ScanLine; rows held by GetRow are answered from their own
// buffers so that a row never lives in two buffers at once.
std::uint8_t* TSWBitmap::FetchFileRow(int r, bool forWrite) const {
  Storage& s = fStore;
  if (auto held = s.fHeldRows.find(r); held != s.fHeldRows.end()) {
    held->second.dirty |= forWrite;
    return held->second.buffer.get();
  }
  // Moving to another row writes back the old one if it is dirty and reuses its buffer. A pointer
  // returned earlier then shows the new row, so code that needs two rows at once should hold them
  // with GetRow.
  if (s.fWorkingRow != r) {
    FlushWorkingRow();
    // Without read access the buffer still contains the bytes of the previous row.
    if (fAccess & swdRead) s.fMemMap->ReadAt(r * s.fRowLen, s.fWorkingMap, s.fRowLen);
    s.fWorkingRow = r;
  }
  s.fWorkingDirty |= forWrite;
  return s.fWorkingMap;
}

// Pins a file row in a buffer of its own until FreeRow has been called as many times as GetRow. In
// the other locations it simply returns the scanline and pins nothing. Null means that the buffer
// could not be allocated.
std::uint8_t* TSWBitmap::GetRow(int Row) {
  if (fLocation != swFile || !fStore.fMemMap) return GetScanline(Row);
  Storage& s = fStore;
  const int r = MapRow(Row);
  if (auto held = s.fHeldRows.find(r); held != s.fHeldRows.end()) {
    ++held->second.refs;
    // The returned pointer is writable and later writes through it cannot be noticed, so the row
    // counts as changed from the start.
    held->second.dirty = true;
    return held->second.buffer.get();
  }
  auto buffer = TryAllocate(s.fRowLen, -1);
  if (!buffer) return nullptr;
  // The working buffer may hold changes that are not yet in the file, so the copy comes from
  // there. It is then emptied without a write, because the dirty held row now carries those
  // changes.
  if (s.fWorkingRow == r) {
    std::memcpy(buffer.get(), s.fWorkingMap, static_cast<std::size_t>(s.fRowLen));
    s.fWorkingRow = -1;
    s.fWorkingDirty = false;
  } else if (fAccess & swdRead) {
    s.fMemMap->ReadAt(r * s.fRowLen, buffer.get(), s.fRowLen);
  }
  auto& entry = s.fHeldRows[r];
  entry.buffer = std::move(buffer);
  entry.refs = 1;
  entry.dirty = true;
  return entry.buffer.get();
}

void TSWBitmap::FreeRow(int Row) {
  if (fLocation != swFile || !fStore.fMemMap) return;
  const int r = MapRow(Row);
  auto held = fStore.fHeldRows.find(r);
  // A call without a matching GetRow is ignored, and the row is written back when the last holder
  // releases it.
  if (held == fStore.fHeldRows.end() || --held->second.refs > 0) return;
  if (held->second.dirty) WriteBackRow(r, held->second.buffer.get());
  fStore.fHeldRows.erase(held);
}

// --- geometry changes ----------------------------------------------------------------------

void TSWBitmap::CopyRowsFrom(const TSWBitmap& Source) {
  // Copies raw bytes without converting, so both bitmaps need the same pixel format. Rows and
  // bytes are limited to the smaller image, which is what keeps the top-left part when Reshape
  // changes the size.
  const int rows = std::min(Height(), Source.Height());
  const std::int64_t bytes = std::min(RowLen(), Source.RowLen());
  TWriteOnlyAccess writeOnly(*this);
  // Equal row lengths are required because the bytes are copied as one stream; with different
  // lengths the rows would shift against each other.
  if (fLocation == swFile && Source.fLocation == swFile && fStore.fMemMap &&
      Source.fStore.fMemMap && RowLen() == Source.RowLen()) {
    // File to file: stream the bytes without going through rows.
    Source.FlushAllRows();
    // Changed rows still waiting here would otherwise be written later, over the copied ones.
    FlushAllRows();
    // The chunk is at least 1 MiB and at most 16 MiB, and need not end on a row boundary: rows of
    // 3000 bytes are still copied 1 MiB at a time.
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(
        std::min<std::int64_t>(std::max<std::int64_t>(bytes, 1 << 20), 16 << 20)));
    const std::int64_t total = bytes * rows;
    for (std::int64_t done = 0; done < total;) {
      const std::int64_t n = std::min<std::int64_t>(total - done, chunk.size());
      if (!Source.fStore.fMemMap->ReadAt(done, chunk.data(), n)) break;
      fStore.fMemMap->WriteAt(done, chunk.data(), n);
      done += n;
    }
    fStore.fWorkingRow = -1;
    return;
  }
  for (int r = 0; r < rows; ++r)
    std::memcpy(RawRow(r, true), Source.RawRow(r, false), static_cast<std::size_t>(bytes));
  // Writes the last row while the write-only guard is active and empties the working buffer, so
  // later reads come from the file.
  FlushAllRows();
}

// New storage of another size at the same location; the overlapping top-left part is kept.
void TSWBitmap::Reshape(int w, int h) {
  if (w < 0 || h < 0) throw ESWException(msg::InvalidSize);
  if (w == Width() && h == Height()) return;
  if (fLocation == swTBitmap && fStore.fBitmap) {
    // Resizes the object in place, so whoever holds it can go on using it. The cached row pointers
    // are cleared below because they refer to the old pixels.
    fStore.fBitmap->SetSize(w, h);
    fStore.fWidth = w;
    fStore.fHeight = h;
    fStore.fRowLen = fStore.fBitmap->RowLen();
    fStore.fBitmapScanlines.clear();
  } else {
    auto scratch = NewScratch();
    scratch->fLocation = fLocation;
    // Work is done on a scratch bitmap up to the swap, so an exception here leaves this image
    // unchanged.
    if (!scratch->AllocateStorage(w, h, PixelFormat())) throw ESWException(msg::NotEnoughMemory);
    CopyPaletteTo(*scratch);
    scratch->CopyRowsFrom(*this);
    std::swap(fStore, scratch->fStore);
    // Allocation may have fallen back from memory to a file or the other way, so the location has
    // to travel with the storage.
    std::swap(fLocation, scratch->fLocation);
  }
  if (fAlphaChannel) fAlphaChannel->Reshape(w, h);
  fTempSWBitmap.reset();
  Changed();
}

void TSWBitmap::SetWidth(int Value) {
  Reshape(Value, Height());
}
void TSWBitmap::SetHeight(int Value) {
  Reshape(Width(), Value);
}

void TSWBitmap::Relocate(TSWLocation target, bool decideBySize) {
  // The scratch takes over fBitAlignment, which is how SetBitAlignment gets new row lengths: it
  // changes the field first and then moves the pixels to the same kind of location.
  auto scratch = NewScratch();
  scratch->fLocation = target;
  if (!scratch->AllocateStorage(Width(), Height(), PixelFormat(), decideBySize))
    throw ESWException(msg::NotEnoughMemory);
  CopyPaletteTo(*scratch);
  scratch->CopyRowsFrom(*this);
  std::swap(fStore, scratch->fStore);
  std::swap(fLocation, scratch->fLocation);
  // The flag belongs to the storage, so a wrapped TBitmap is let go together with the scratch.
  std::swap(fEncapsulatedFromTBitmap, scratch->fEncapsulatedFromTBitmap);
}

void TSWBitmap::SetLocation(TSWLocation Value) {
  if (Value == fLocation) return;
  if (Value == swTBitmap) {
    MoveToTBitmap();
    return;
  }
  if (IsEmpty()) {
    // Saved first because ReleaseStorage resets the format. The location is likewise assigned
    // after that call, which can change it.
    const TSWPixelFormat pf = PixelFormat();
    ReleaseStorage(false);
    fLocation = Value;
    SetGeometry(0, 0, pf);
    return;
  }
  Relocate(Value, /*decideBySize=*/false);
}

void TSWBitmap::SetBitAlignment(int Value) {
  if (Value < 8 || Value % 8 != 0 || Value == fBitAlignment) return;
  fBitAlignment = Value;
  if (IsEmpty()) return;
  // An image in a TBitmap moves to memory here, since a TBitmap accepts 32-bit alignment only.
  Relocate(fLocation == swFile ? swFile : swMemory, /*decideBySize=*/true);
}

// Exchanges the pixels, the alpha channel and the state that describes them. File name, parameters
// and callbacks stay with their objects, so Resize can take over a result without losing its own
// settings.
void TSWBitmap::SwapImage(TSWBitmap& other) noexcept {
  std::swap(fStore, other.fStore);
  std::swap(fAlphaChannel, other.fAlphaChannel);
  std::swap(fLocation, other.fLocation);
  std::swap(fFull, other.fFull);
  std::swap(fBitAlignment, other.fBitAlignment);
  std::swap(fEncapsulatedFromTBitmap, other.fEncapsulatedFromTBitmap);
  std::swap(fEncapsulatedFromMemory, other.fEncapsulatedFromMemory);
  std::swap(fAlphaLocation, other.fAlphaLocation);
  std::swap(fFullReallocate, other.fFullReallocate);
}

void TSWBitmap::Resize(int NewWidth, int NewHeight, int BackgroundValue, int FillAlpha,
                       TSWVertAlign VertAlign, TSWHorizAlign HorizAlign) {
  if (NewWidth < 0 || NewHeight < 0) throw ESWException(msg::InvalidSize);
  if (NewWidth == Width() && NewHeight == Height()) return;
  const auto offset = [](int oldSize, int newSize, int align) {
    // Alignment 0 keeps the start, 1 centers and other values keep the end. Going from 100 to 140
    // gives offsets of 0, 20 and 40; going from 100 to 60 gives 0, -20 and -40.
    return align == 0 ? 0 : align == 1 ? (newSize - oldSize) / 2 : newSize - oldSize;
  };
  const int dx = offset(Width(), NewWidth, HorizAlign);
  const int dy = offset(Height(), NewHeight, VertAlign);
  auto scratch = NewScratch();
  if (!scratch->Allocate(NewWidth, NewHeight, PixelFormat(), BackgroundValue))
    throw ESWException(msg::NotEnoughMemory);
  // Comes after Allocate, which resets the palette of the scratch to default entries.
  CopyPaletteTo(*scratch);
  CopyRectTo(*scratch, 0, 0, dx, dy, Width(), Height(), false);
  if (fAlphaChannel || FillAlpha < 255) {
    TSWBitmap* alpha = scratch->GetAlphaChannel();
    alpha->Fill(std::clamp(FillAlpha, 0, 255));
    if (fAlphaChannel) {
      fAlphaChannel->CopyRectTo(*alpha, 0, 0, dx, dy, Width(), Height(), false);
    } else {
      // An image without an alpha channel was opaque, so its old area gets 255 and just the new
      // border keeps FillAlpha. The corners are inclusive, hence the -1.
      alpha->FillRect(dx, dy, dx + Width() - 1, dy + Height() - 1, 255);
    }
    alpha->SyncFull();
  }
  if (fLocation == swTBitmap && fStore.fBitmap) {
    // Keep drawing on the same object (its canvas may be in use): copy the result back into it.
    fStore.fBitmap->SetSize(NewWidth, NewHeight);
    fStore.fWidth = NewWidth;
    fStore.fHeight = NewHeight;
    fStore.fRowLen = fStore.fBitmap->RowLen();
    fStore.fBitmapScanlines.clear();
    CopyRowsFrom(*scratch);
    // CopyRowsFrom moves pixels only, so the alpha channel is taken over separately.
    std::swap(fAlphaChannel, scratch->fAlphaChannel);
  } else {
    SwapImage(*scratch);
  }
  fTempSWBitmap.reset();
  Changed();
}

// --- assignment ----------------------------------------------------------------------------

void TSWBitmap::Assign(const TSWBaseBitmap* Source) {
  if (Source == nullptr) return;
  const auto* bitmap = dynamic_cast<const TSWBitmap*>(Source);
  if (bitmap == nullptr) throw ESWException(msg::InvalidSource);
  AssignEx(*bitmap, true);
}

void TSWBitmap::AssignImage(const TSWBaseBitmap* Source) {
  if (Source == nullptr) return;
  const auto* bitmap = dynamic_cast<const TSWBitmap*>(Source);
  if (bitmap == nullptr) throw ESWException(msg::InvalidSource);
  AssignEx(*bitmap, false);
}

void TSWBitmap::AssignEx(const TSWBitmap& Source, bool AssignParams) {
  if (&Source == this) return;
  if (&Source == fAlphaChannel.get()) {  // it is freed below
    // Works from a copy because resetting fAlphaChannel would destroy the source while it is being
    // read. The nested call cannot come back here, as the copy is not the alpha channel.
    const TSWBitmap copy(Source);
    AssignEx(copy, AssignParams);
    return;
  }
  if (AssignParams) {
    if (Source.fIOParams) {
      Params().Assign(*Source.fIOParams);
    } else {
      fIOParams.reset();
    }
  }
  const bool stayInTBitmap = fLocation == swTBitmap;
  if (stayInTBitmap && Source.IsEmpty()) return;
  fAlphaChannel.reset();
  ReleaseStorage(/*keepTBitmap=*/stayInTBitmap);
  // Just a starting point: AllocateStorage then chooses memory or a file by size, whatever the
  // location of the source.
  if (!stayInTBitmap) fLocation = swFile;
  fBitAlignment = stayInTBitmap ? 32 : Source.fBitAlignment;
  // Rows are copied in storage order, so the origin must come along or the picture would appear
  // upside down.
  fOrigin = Source.fOrigin;
  if (!AllocateStorage(Source.Width(), Source.Height(), Source.PixelFormat())) {
    FreeImage(true);
    throw ESWException(msg::NotEnoughMemory);
  }
  fFullReallocate = false;
  Source.CopyPaletteTo(*this);
  CopyRowsFrom(Source);
  fAlphaLocation = Source.fAlphaLocation;
  fFull = Source.fFull;
  if (Source.fAlphaChannel) {
    fAlphaChannel = NewScratch();
    fAlphaChannel->fIsAlpha = true;
    // Must not be swTBitmap, or the nested AssignEx would try to stay in one. In the other cases
    // that call picks the location by size.
    fAlphaChannel->fLocation = fLocation == swTBitmap ? swMemory : fLocation;
    fAlphaChannel->AssignEx(*Source.fAlphaChannel, false);
  }
  fTempSWBitmap.reset();
  Changed();
}

}  // namespace sw
