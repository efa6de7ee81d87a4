#pragma once
// Pieces of the image store that do not need its lock: the byte layout of one stored image, the
// copies between that layout and a TSWBitmap, and the growing buffer that holds every image.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "bitmap/sw_types.h"

namespace sw {

class TSWBitmap;

namespace image_store {

class StripedFile;

// One image in the buffer: its rows from the bottom row upwards, each padded to 4 bytes; the
// 768-byte palette for sw8p; with alpha, one byte holding the channel's fully-opaque flag and the
// 8-bit alpha rows, bottom row first, each padded to 4 bytes.
struct Layout {
  int width = 0;
  int height = 0;
  int bitCount = 0;
  TSWPixelFormat pixelFormat = swNull;
  bool hasAlpha = false;
  std::int64_t rowLen = 0;
  std::int64_t paletteBytes = 0;
  std::int64_t alphaRowLen = 0;
  std::int64_t length = 0;
};

inline constexpr std::int64_t kPaletteBytes = std::int64_t{256} * 3;

// The layout of an image of that shape; none when the shape is empty, the bit count does not
// belong to the format, or the length does not fit in 64 bits.
std::optional<Layout> ComputeLayout(int width, int height, int bitCount, TSWPixelFormat pf,
                                    bool hasAlpha);
// The layout that stores bitmap (its alpha channel counts when it has one).
std::optional<Layout> LayoutOf(const TSWBitmap& bitmap);

// The growing buffer: a temporary file (striped over several, see StripedFile), or memory when
// the disk is not used or the file cannot be made. When the file cannot grow (a full or small
// file system) the buffer goes on in memory past the file's end, so a full $TMPDIR costs memory
// rather than pictures. Bytes past Size() are always zero, so growing shows zeros.
//
// Transfers of distinct ranges may run from several threads at once and alongside SetSize: they
// hold fGrowLock shared, and only a change of the physical room (rare: it grows geometrically)
// holds it exclusively. Memory is kept in chunks that never move, so growing copies nothing.
class ImageBuffer {
 public:
  ImageBuffer(const std::string& descriptor, bool useDisk, std::int64_t size);
  ~ImageBuffer();
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;

  bool UseDisk() const { return fFile != nullptr; }
  // Where the bytes held in memory begin: the file's end (0 without a file).
  std::int64_t FileEnd() const { return fFileEnd; }
  std::int64_t Size() const { return fSize.load(); }
  // False (size unchanged) when the bytes cannot be had. Not to be called from two threads at
  // once, nor shrinking below a range that a transfer in flight uses.
  bool SetSize(std::int64_t size);
  bool ReadAt(std::int64_t position, void* data, std::int64_t count) const;
  bool WriteAt(std::int64_t position, const void* data, std::int64_t count);
  // Writes count zero bytes from position.
  bool ZeroAt(std::int64_t position, std::int64_t count);
  // The disk under a range no longer used is given back (it then reads as zeros); Commit takes it
  // again before the range is used anew, false when the file system has no room for it. Both
  // leave memory as it is.
  void Discard(std::int64_t position, std::int64_t count);
  bool Commit(std::int64_t position, std::int64_t count);
  // Growth in advance stops at this size (0: no limit); what is asked for is still had.
  void SetGrowthLimit(std::int64_t size) { fGrowthLimit = size; }
  // The name the temporary file was created under (already unlinked); empty in memory.
  std::string FileName() const;

 private:
  // Fresh anonymous pages: zero until written, and touched first by whichever thread writes them.
  class Pages {
   public:
    static std::optional<Pages> Map(std::int64_t size);
    Pages(Pages&& other) noexcept;
    Pages& operator=(Pages&&) = delete;
    ~Pages();
    std::uint8_t* get() const { return fBytes; }

   private:
    Pages(std::uint8_t* bytes, std::size_t size) : fBytes(bytes), fSize(size) {}
    std::uint8_t* fBytes;
    std::size_t fSize;
  };
  struct Chunk {
    std::int64_t start;
    std::int64_t size;
    Pages bytes;
  };

  bool InRange(std::int64_t position, std::int64_t count) const;
  bool ReserveInFile(std::int64_t size, std::int64_t wanted);
  bool ReserveInMemory(std::int64_t size, std::int64_t wanted);
  // Splits a range at the file's end: f(position, count, inFile) for each part; false as soon
  // as f answers false.
  template <typename F>
  bool ForEachPart(std::int64_t position, std::int64_t count, F&& f) const;
  // Physical room for at least size bytes (under fGrowLock held exclusively).
  bool Reserve(std::int64_t size);
  // Gives back the room past size and zeroes what stays of it (under fGrowLock exclusively).
  bool Shrink(std::int64_t size);
  // Calls f(chunk pointer, offset in the range, bytes) for each piece of a memory range.
  template <typename F>
  void ForEachPiece(std::int64_t position, std::int64_t count, F&& f) const;

  std::unique_ptr<StripedFile> fFile;
  std::vector<Chunk> fChunks;  // by start, contiguous from fFileEnd
  std::int64_t fFileEnd = 0;
  std::int64_t fCapacity = 0;
  std::int64_t fGrowthLimit = 0;
  std::atomic<std::int64_t> fSize{0};
  mutable std::shared_mutex fGrowLock;
};

// Sequential writer of one image's bytes, either into a memory block or straight into the buffer
// through a staging chunk (so that a large image costs few writes and little memory).
class LayoutWriter {
 public:
  explicit LayoutWriter(std::uint8_t* block) : fBlock(block) {}
  // length: the bytes that will be written, so that the staging chunk is no larger than needed.
  LayoutWriter(ImageBuffer& buffer, std::int64_t position, std::int64_t length);
  void Put(const void* data, std::int64_t count);
  void Zero(std::int64_t count);
  // Writes what is staged; false when a write to the buffer failed.
  bool Finish();

 private:
  void Flush();
  std::uint8_t* fBlock = nullptr;
  ImageBuffer* fBuffer = nullptr;
  std::int64_t fPosition = 0;
  std::vector<std::uint8_t> fStage;
  bool fFailed = false;
};

// Writes bitmap (which must have layout) in the stored form.
void WriteImage(const TSWBitmap& bitmap, const Layout& layout, LayoutWriter& out);
// Makes target an image of layout filled from block (rows, palette, alpha channel with its Full
// flag, or no alpha channel); false when the bitmap cannot be allocated.
bool ReadImage(const std::uint8_t* block, const Layout& layout, TSWBitmap& target);

}  // namespace image_store
}  // namespace sw
