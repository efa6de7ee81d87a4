// The stored form of one image, the copies between it and a TSWBitmap, and the image buffer.

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "bitmap/sw_bitmap.h"
#include "imagelist/image_store_internal.h"
#include "imagelist/striped_file.h"
#include "platform/checked_size.h"

namespace sw::image_store {

namespace {

// Both the limit of the writer's staging buffer and the largest single write ZeroAt makes to the
// file, so neither needs more than 1,048,576 bytes of scratch memory however large the image.
constexpr std::int64_t kStageBytes = 1 << 20;

// Row y of the stored image counted from its top, whatever origin the bitmap shows its callers.
int StoredRowIndex(const TSWBitmap& b, int y) {
  // WriteRows and ReadRows both pass through this mapping, so a change here alters both directions
  // of the copy.
  return b.Origin() == swboTOPLEFT ? b.Height() - 1 - y : y;
}

}  // namespace

// The sections lie back to back: pixel rows, the palette for sw8p, one flag byte, the alpha rows.
// With rowLen 16, alphaRowLen 8, height 10 and no palette, length is 160 + 1 + 80 = 241.
// WriteImage and ReadImage walk this same order, so all three must change together. Sizes that do
// not fit in 64 bits give nullopt.
std::optional<Layout> ComputeLayout(int width, int height, int bitCount, TSWPixelFormat pf,
                                    bool hasAlpha) {
  if (width <= 0 || height <= 0 || pf == swNull || BitsPerPixel(pf) != bitCount)
    return std::nullopt;
  Layout layout;
  layout.width = width;
  layout.height = height;
  layout.bitCount = bitCount;
  layout.pixelFormat = pf;
  layout.hasAlpha = hasAlpha;
  layout.rowLen = ComputeRowLen(width, bitCount, 32);
  const std::optional<std::int64_t> pixels = CheckedMul(layout.rowLen, height);
  if (layout.rowLen <= 0 || !pixels) return std::nullopt;
  std::optional<std::int64_t> length = pixels;
  if (pf == sw8p) {
    layout.paletteBytes = kPaletteBytes;
    length = CheckedAdd(*length, kPaletteBytes);
  }
  if (hasAlpha && length) {
    layout.alphaRowLen = ComputeRowLen(width, 8, 32);
    const std::optional<std::int64_t> alpha = CheckedMul(layout.alphaRowLen, height);
    if (layout.alphaRowLen <= 0 || !alpha) return std::nullopt;
    // The extra byte holds the alpha channel's Full flag. It stands before the alpha rows, which
    // may therefore begin at an odd offset.
    length = CheckedAdd(*length, *alpha + 1);
  }
  if (!length) return std::nullopt;
  layout.length = *length;
  return layout;
}

std::optional<Layout> LayoutOf(const TSWBitmap& bitmap) {
  if (bitmap.IsEmpty()) return std::nullopt;
  return ComputeLayout(bitmap.Width(), bitmap.Height(), bitmap.BitCount(), bitmap.PixelFormat(),
                       bitmap.GetAlphaChannelOpt() != nullptr);
}

// --- the buffer ------------------------------------------------------------------------------

ImageBuffer::ImageBuffer(const std::string& descriptor, bool useDisk, std::int64_t size) {
  if (useDisk) fFile = StripedFile::Create(descriptor, size);
  if (fFile) {
    // The size the file reports is taken over, not the size that was asked for.
    fFileEnd = fCapacity = fFile->Size();
    fSize.store(fCapacity);
    return;
  }
  // Without a file the store still works, from memory, as a bitmap does when its file fails.
  if (Reserve(size)) fSize.store(size);
}

ImageBuffer::~ImageBuffer() = default;

// Growing beyond fCapacity reserves room and getting smaller gives room back, both under the
// exclusive lock because the chunk list and file end may change. Growing within fCapacity only
// moves fSize; the memory bytes that come back into range are zero because Shrink cleared them. A
// failed call leaves fSize as it was.
bool ImageBuffer::SetSize(std::int64_t size) {
  if (size < 0) return false;
  if (size > fCapacity) {
    std::unique_lock lock(fGrowLock);
    if (!Reserve(size)) return false;
  } else if (size < fSize.load()) {
    std::unique_lock lock(fGrowLock);
    if (!Shrink(size)) return false;
  }
  fSize.store(size);
  return true;
}

bool ImageBuffer::Reserve(std::int64_t size) {
  if (size <= fCapacity) return true;
  // Half as much again (file) or twice (memory) as there is, so that growth costs little.
  const bool inFile = fFile && fChunks.empty();
  // In memory the step is the size of the memory part alone, so with 100 bytes in the file and 40
  // in chunks the next chunk aims for 40 more, a capacity of 180. Once a chunk exists the file is
  // not extended, as the chunks begin where the file ends.
  const std::int64_t step = inFile ? fCapacity / 2 : fCapacity - fFileEnd;
  std::int64_t wanted = size;
  if (fCapacity <= std::numeric_limits<std::int64_t>::max() - step)
    wanted = std::max(size, fCapacity + step);
  // The limit curbs only the spare room, never the request: with capacity 100, wanted 150 and a
  // limit of 120, a request for 110 reserves 120, while a request for 130 reserves 130.
  if (fGrowthLimit > 0) wanted = std::max(size, std::min(wanted, fGrowthLimit));
  // The file system refusing more bytes is no reason to refuse the picture.
  if (inFile && ReserveInFile(size, wanted)) return true;
  return ReserveInMemory(size, wanted);
}

// Tries the generous size first and then the bare need; the second attempt is skipped when the two
// are equal.
bool ImageBuffer::ReserveInFile(std::int64_t size, std::int64_t wanted) {
  if (!fFile->SetSize(wanted) && (wanted == size || !fFile->SetSize(size))) return false;
  fFileEnd = fCapacity = fFile->Size();
  return true;
}

// Adds a chunk that starts exactly at fCapacity, which keeps the chunks sorted and without gaps,
// as ForEachPiece needs. Existing chunks are not copied, so growth costs no transfer of old bytes.
bool ImageBuffer::ReserveInMemory(std::int64_t size, std::int64_t wanted) {
  for (const std::int64_t want : {wanted, size}) {
    std::optional<Pages> pages = Pages::Map(want - fCapacity);
    if (!pages) continue;
    try {
      // If the vector cannot grow, the Pages destructor unmaps the new block, and fCapacity has
      // not yet been touched.
      fChunks.push_back({fCapacity, want - fCapacity, std::move(*pages)});
    } catch (const std::bad_alloc&) {
      return false;
    }
    fCapacity = want;
    return true;
  }
  return false;
}

// Fresh anonymous pages read as zeros, so a new chunk needs no clearing. The comparison with
// size_t matters where that type is narrower than 64 bits.
std::optional<ImageBuffer::Pages> ImageBuffer::Pages::Map(std::int64_t size) {
  if (size <= 0 || static_cast<std::uint64_t>(size) > std::numeric_limits<std::size_t>::max())
    return std::nullopt;
  const auto bytes = static_cast<std::size_t>(size);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return std::nullopt;
  // Large pages cut the page faults of filling the buffer 512-fold; a hint only.
  madvise(p, bytes, MADV_HUGEPAGE);
  return Pages(static_cast<std::uint8_t*>(p), bytes);
}

ImageBuffer::Pages::Pages(Pages&& other) noexcept : fBytes(other.fBytes), fSize(other.fSize) {
  // The source must forget the block, or its destructor would unmap memory that the new owner
  // still uses.
  other.fBytes = nullptr;
  other.fSize = 0;
}

ImageBuffer::Pages::~Pages() {
  if (fBytes != nullptr) munmap(fBytes, fSize);
}

// Frees whole chunks from the end, then truncates the file or clears the leftover bytes. Without a
// file the chunk at 0 is kept for reuse. With chunks at 0 and 100 of 100 bytes each and fSize 150,
// shrinking to 40 frees the second chunk and clears bytes 40 to 99.
bool ImageBuffer::Shrink(std::int64_t size) {
  while (!fChunks.empty() && fChunks.back().start >= size && (fChunks.back().start > 0 || fFile)) {
    fCapacity -= fChunks.back().size;
    fChunks.pop_back();
  }
  if (fFile && size < fFileEnd) {
    if (!fFile->SetSize(size)) return false;
    fFileEnd = fCapacity = size;
    return true;
  }
  // Bytes past fSize in the kept chunks must be zero, since SetSize can later bring them back into
  // range without touching them.
  const std::int64_t zeroFrom = std::max(size, fFileEnd);
  const std::int64_t zeroTo = std::min(fSize.load(), fCapacity);
  if (zeroTo > zeroFrom) {
    ForEachPiece(zeroFrom, zeroTo - zeroFrom, [](std::uint8_t* p, std::int64_t, std::int64_t n) {
      std::memset(p, 0, static_cast<std::size_t>(n));
    });
  }
  return true;
}

// Splits a range at the file end and calls f at most once for each side, stopping at the first
// failure. With fFileEnd 100, position 90 and count 30, f gets (90, 10, true) and then (100, 20,
// false). The caller holds fGrowLock and has checked the range.
template <typename F>
bool ImageBuffer::ForEachPart(std::int64_t position, std::int64_t count, F&& f) const {
  if (position < fFileEnd) {
    const std::int64_t n = std::min(count, fFileEnd - position);
    if (!f(position, n, true)) return false;
    position += n;
    count -= n;
  }
  return count <= 0 || f(position, count, false);
}

// Hands f a pointer into the chunk, the bytes done so far and the length of the piece. With chunks
// of 100 bytes at 0 and 100, position 90 and count 20 give two pieces of 10, with done 0 and 10.
template <typename F>
void ImageBuffer::ForEachPiece(std::int64_t position, std::int64_t count, F&& f) const {
  if (count <= 0) return;
  // Finds the first chunk that starts after position; the one before it holds the position.
  auto it = std::upper_bound(fChunks.begin(), fChunks.end(), position,
                             [](std::int64_t pos, const Chunk& c) { return pos < c.start; });
  --it;  // the chunk holding position: chunks start at 0 and the range was checked
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t offset = position + done - it->start;
    const std::int64_t n = std::min(count - done, it->size - offset);
    f(it->bytes.get() + offset, done, n);
    done += n;
    ++it;
  }
}

bool ImageBuffer::InRange(std::int64_t position, std::int64_t count) const {
  const std::int64_t size = fSize.load();
  // Comparing count with size - position avoids the overflow that position + count could have. An
  // empty range at the very end is accepted.
  return position >= 0 && count >= 0 && position <= size && count <= size - position;
}

bool ImageBuffer::ReadAt(std::int64_t position, void* data, std::int64_t count) const {
  // The shared lock lets transfers run side by side while keeping SetSize from changing the chunks
  // beneath them. It does not order transfers that overlap; that is up to the callers.
  std::shared_lock lock(fGrowLock);
  if (!InRange(position, count)) return false;
  auto* out = static_cast<std::uint8_t*>(data);
  return ForEachPart(position, count, [&](std::int64_t at, std::int64_t n, bool inFile) {
    if (inFile) return fFile->ReadAt(at, out + (at - position), n);
    ForEachPiece(
        at, n, [p = out + (at - position)](std::uint8_t* chunk, std::int64_t done, std::int64_t k) {
          std::memcpy(p + done, chunk, static_cast<std::size_t>(k));
        });
    return true;
  });
}

bool ImageBuffer::WriteAt(std::int64_t position, const void* data, std::int64_t count) {
  std::shared_lock lock(fGrowLock);
  if (!InRange(position, count)) return false;
  const auto* in = static_cast<const std::uint8_t*>(data);
  return ForEachPart(position, count, [&](std::int64_t at, std::int64_t n, bool inFile) {
    if (inFile) return fFile->WriteAt(at, in + (at - position), n);
    ForEachPiece(
        at, n, [p = in + (at - position)](std::uint8_t* chunk, std::int64_t done, std::int64_t k) {
          std::memcpy(chunk, p + done, static_cast<std::size_t>(k));
        });
    return true;
  });
}

bool ImageBuffer::ZeroAt(std::int64_t position, std::int64_t count) {
  std::shared_lock lock(fGrowLock);
  if (!InRange(position, count)) return false;
  return ForEachPart(position, count, [&](std::int64_t at, std::int64_t n, bool inFile) {
    if (!inFile) {
      ForEachPiece(at, n, [](std::uint8_t* chunk, std::int64_t, std::int64_t k) {
        std::memset(chunk, 0, static_cast<std::size_t>(k));
      });
      return true;
    }
    // One block of zeros is written repeatedly: 2.5 MiB takes two full writes and one of half a
    // MiB.
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(std::min(n, kStageBytes)));
    for (std::int64_t done = 0; done < n;) {
      const std::int64_t k = std::min(n - done, kStageBytes);
      if (!fFile->WriteAt(at + done, zeros.data(), k)) return false;
      done += k;
    }
    return true;
  });
}

// Only the part of the range inside the file is released; bytes held in memory keep their
// contents.
void ImageBuffer::Discard(std::int64_t position, std::int64_t count) {
  std::shared_lock lock(fGrowLock);
  if (!fFile || !InRange(position, count) || position >= fFileEnd) return;
  fFile->PunchHole(position, std::min(count, fFileEnd - position));
}

// Only the file part needs its space allocated. Chunks are already mapped, so a range wholly in
// memory succeeds at once.
bool ImageBuffer::Commit(std::int64_t position, std::int64_t count) {
  std::shared_lock lock(fGrowLock);
  if (!InRange(position, count)) return false;
  if (!fFile || position >= fFileEnd) return true;
  return fFile->Allocate(position, std::min(count, fFileEnd - position));
}

std::string ImageBuffer::FileName() const {
  return fFile ? fFile->Name() : std::string();
}

// --- the writer ------------------------------------------------------------------------------

LayoutWriter::LayoutWriter(ImageBuffer& buffer, std::int64_t position, std::int64_t length)
    : fBuffer(&buffer), fPosition(position) {
  // The stage is used only for a disk buffer, so in memory nothing is reserved.
  if (buffer.UseDisk())
    fStage.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(length, 0, kStageBytes)));
}

// Appends bytes at the current end of the output. When fBlock is set they go straight to memory
// with no bounds check, so the block must have room for the whole layout.
void LayoutWriter::Put(const void* data, std::int64_t count) {
  if (count <= 0) return;
  if (fBlock) {
    std::memcpy(fBlock, data, static_cast<std::size_t>(count));
    fBlock += count;
    return;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  // Staging saves system calls on a file; in memory it would only be one more copy.
  if (count >= kStageBytes || !fBuffer->UseDisk()) {
    // Staged bytes come earlier in the output, and fPosition is right for this write only after
    // they have gone out.
    Flush();
    if (!fFailed && !fBuffer->WriteAt(fPosition, p, count)) fFailed = true;
    // The position advances even after a failure; fFailed stays set and stops further writes.
    fPosition += count;
    return;
  }
  if (static_cast<std::int64_t>(fStage.size()) + count > kStageBytes) Flush();
  fStage.insert(fStage.end(), p, p + count);
}

void LayoutWriter::Zero(std::int64_t count) {
  if (count <= 0) return;
  if (fBlock) {
    std::memset(fBlock, 0, static_cast<std::size_t>(count));
    fBlock += count;
    return;
  }
  if (!fBuffer->UseDisk()) {
    Flush();
    if (!fFailed && !fBuffer->ZeroAt(fPosition, count)) fFailed = true;
    fPosition += count;
    return;
  }
  while (count > 0) {
    // Put can leave the stage exactly full, which makes room 0. That pass adds nothing but still
    // reaches the Flush below, so the loop goes on.
    const std::int64_t room = kStageBytes - static_cast<std::int64_t>(fStage.size());
    const std::int64_t n = std::min(count, room);
    fStage.resize(fStage.size() + static_cast<std::size_t>(n), 0);
    count -= n;
    if (static_cast<std::int64_t>(fStage.size()) == kStageBytes) Flush();
  }
}

// fPosition is the place of the first staged byte, so it moves on only here or with a direct
// write.
void LayoutWriter::Flush() {
  if (fStage.empty()) return;
  const auto n = static_cast<std::int64_t>(fStage.size());
  if (!fFailed && !fBuffer->WriteAt(fPosition, fStage.data(), n)) fFailed = true;
  fPosition += n;
  fStage.clear();
}

// Must follow the last Put or Zero, since the tail of the image may still be staged. Those calls
// return nothing, so their write failures are reported here.
bool LayoutWriter::Finish() {
  if (fBuffer) Flush();
  return !fFailed;
}

// --- copies between a bitmap and the stored form ---------------------------------------------

namespace {

// Rows bottom first; only the bytes that carry pixels are taken, padding is stored as zeros.
// Rows without padding held as one block (a decoded photo, mostly) go in one transfer.
void WriteRows(const TSWBitmap& b, std::int64_t rowLen, int bitCount, LayoutWriter& out) {
  const int h = b.Height();
  // Rounds up to whole bytes: 9 pixels of 1 bit take (9 + 7) / 8 = 2.
  const std::int64_t dataBytes = (std::int64_t{b.Width()} * bitCount + 7) / 8;
  if (b.PixelBlock() != nullptr && dataBytes == rowLen && b.RowLen() == rowLen) {
    out.Put(b.PixelBlock(), rowLen * h);
    return;
  }
  // The smallest of the three keeps the copy inside both the source row and the stored row; the
  // zeros that follow bring each row to exactly rowLen.
  const std::int64_t n = std::min({dataBytes, b.RowLen(), rowLen});
  for (int i = 0; i < h; ++i) {
    out.Put(b.ScanLine(StoredRowIndex(b, h - 1 - i)), n);
    out.Zero(rowLen - n);
  }
}

void ReadRows(const std::uint8_t* src, std::int64_t rowLen, TSWBitmap& b) {
  const int h = b.Height();
  const auto n = static_cast<std::size_t>(std::min(rowLen, b.RowLen()));
  for (int i = 0; i < h; ++i) {
    std::memcpy(b.ScanLine(StoredRowIndex(b, h - 1 - i)), src + i * rowLen, n);
  }
}

}  // namespace

// The layout must describe this very bitmap, as LayoutOf gives it: with hasAlpha set, the alpha
// channel is used without a null check.
void WriteImage(const TSWBitmap& bitmap, const Layout& layout, LayoutWriter& out) {
  WriteRows(bitmap, layout.rowLen, layout.bitCount, out);
  if (layout.paletteBytes > 0) {
    std::uint8_t palette[kPaletteBytes];
    std::uint8_t* q = palette;
    for (int i = 0; i < 256; ++i, q += 3) {
      const TRGB c = bitmap.GetPalette(i);
      q[0] = c.b;
      q[1] = c.g;
      q[2] = c.r;
    }
    out.Put(palette, kPaletteBytes);
  }
  if (layout.hasAlpha) {
    const TSWBitmap* alpha = bitmap.GetAlphaChannelOpt();
    const std::uint8_t full = alpha->Full() ? 1 : 0;
    out.Put(&full, 1);
    WriteRows(*alpha, layout.alphaRowLen, 8, out);
  }
}

// Expects layout.length readable bytes at block and moves p through the sections in WriteImage's
// order. A false return can leave the target already reallocated or partly filled.
bool ReadImage(const std::uint8_t* block, const Layout& layout, TSWBitmap& target) {
  if (!target.Allocate(layout.width, layout.height, layout.pixelFormat)) return false;
  const std::uint8_t* p = block;
  ReadRows(p, layout.rowLen, target);
  p += layout.rowLen * layout.height;
  if (layout.paletteBytes > 0) {
    const std::uint8_t* q = p;
    for (int i = 0; i < 256; ++i, q += 3) target.SetPalette(i, TRGB{q[0], q[1], q[2]});
    target.SetPaletteUsed(256);
    p += layout.paletteBytes;
  }
  if (layout.hasAlpha) {
    TSWBitmap* alpha = target.AlphaChannel();
    if (alpha == nullptr || alpha->IsEmpty()) return false;
    // Stepping over the flag byte here is what puts p on the first alpha row.
    const bool full = *p++ != 0;
    ReadRows(p, layout.alphaRowLen, *alpha);
    alpha->SetFull(full);
  } else if (target.GetAlphaChannelOpt() != nullptr) {
    // A reused target may still carry the alpha channel of an earlier image, which does not belong
    // to this one.
    target.ReplaceAlphaChannel(nullptr);
  }
  return true;
}

}  // namespace sw::image_store
