#pragma once
// The library-wide settings: one process-wide TSWGlobalSettings, built on first use and read far
// more often than written. Scalar settings are atomics (relaxed), so reading one costs a plain
// load and a change made on one thread is seen by the others without a data race; TempPath is
// guarded by a mutex because it is only read when a temporary file is made. Settings are meant to
// be set once at start; a change is not coordinated with work already running.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "bitmap/sw_types.h"
#include "platform/decode_limits.h"
#include "platform/system_info.h"

namespace sw {

class TPrinter;

// What a JPEG's EXIF interoperability index "R03" (Adobe RGB) does when the file carries no
// profile: nothing, assign the Adobe RGB profile, or assign it and clear the index once the
// profile was applied.
enum TSWInteropIndexUsage { swiiIgnore, swiiApplyOnly, swiiApplyAndReset };

class TSWGlobalSettings {
 public:
  TSWGlobalSettings() = default;
  TSWGlobalSettings(const TSWGlobalSettings&) = delete;
  TSWGlobalSettings& operator=(const TSWGlobalSettings&) = delete;

  // Resolution used when an image carries none.
  int DefaultDpiX() const { return fDefaultDpiX.load(std::memory_order_relaxed); }
  void SetDefaultDpiX(int v) { fDefaultDpiX.store(v, std::memory_order_relaxed); }
  int DefaultDpiY() const { return fDefaultDpiY.load(std::memory_order_relaxed); }
  void SetDefaultDpiY(int v) { fDefaultDpiY.store(v, std::memory_order_relaxed); }

  TResampleFilter DefaultResampleFilter() const {
    return fDefaultResampleFilter.load(std::memory_order_relaxed);
  }
  void SetDefaultResampleFilter(TResampleFilter v) {
    fDefaultResampleFilter.store(v, std::memory_order_relaxed);
  }

  // Default MinFileSize of new bitmaps: a size in bytes, or negative for "from physical memory".
  std::int64_t DefMinFileSize() const { return fDefMinFileSize.load(std::memory_order_relaxed); }
  void SetDefMinFileSize(std::int64_t v) { fDefMinFileSize.store(v, std::memory_order_relaxed); }

  // Folder of temporary files; empty means $TMPDIR, else /tmp.
  std::string TempPath() const {
    std::lock_guard lock(fTempPathMutex);
    return fTempPath;
  }
  void SetTempPath(const std::string& v) {
    std::lock_guard lock(fTempPathMutex);
    fTempPath = v;
  }

  bool AutoFragmentBitmap() const { return fAutoFragmentBitmap.load(std::memory_order_relaxed); }
  void SetAutoFragmentBitmap(bool v) { fAutoFragmentBitmap.store(v, std::memory_order_relaxed); }
  bool AutoLocateOnDisk() const { return fAutoLocateOnDisk.load(std::memory_order_relaxed); }
  void SetAutoLocateOnDisk(bool v) { fAutoLocateOnDisk.store(v, std::memory_order_relaxed); }

  // Weights (percent) of the 8-bit gray level: (R*r + G*g + B*b) div 100.
  int RedToGrayCoef() const { return fRedToGrayCoef.load(std::memory_order_relaxed); }
  void SetRedToGrayCoef(int v) { fRedToGrayCoef.store(v, std::memory_order_relaxed); }
  int GreenToGrayCoef() const { return fGreenToGrayCoef.load(std::memory_order_relaxed); }
  void SetGreenToGrayCoef(int v) { fGreenToGrayCoef.store(v, std::memory_order_relaxed); }
  int BlueToGrayCoef() const { return fBlueToGrayCoef.load(std::memory_order_relaxed); }
  void SetBlueToGrayCoef(int v) { fBlueToGrayCoef.store(v, std::memory_order_relaxed); }

  // Colour quantizer: method (-1 automatic, 0 neural network, 1 histogram boxes) and quality
  // (-1 automatic, else 0..100).
  int ColorReductionAlgorithm() const {
    return fColorReductionAlgorithm.load(std::memory_order_relaxed);
  }
  void SetColorReductionAlgorithm(int v) {
    fColorReductionAlgorithm.store(v, std::memory_order_relaxed);
  }
  int ColorReductionQuality() const {
    return fColorReductionQuality.load(std::memory_order_relaxed);
  }
  void SetColorReductionQuality(int v) {
    fColorReductionQuality.store(v, std::memory_order_relaxed);
  }

  // Use a CMYK colour profile for CMYK conversions when one is available (none is, here).
  bool UseCMYKProfile() const { return fUseCMYKProfile.load(std::memory_order_relaxed); }
  void SetUseCMYKProfile(bool v) { fUseCMYKProfile.store(v, std::memory_order_relaxed); }

  // Writers take BitsPerSample/SamplesPerPixel from the bitmap's pixel format before saving.
  bool AutoSetBitDepth() const { return fAutoSetBitDepth.load(std::memory_order_relaxed); }
  void SetAutoSetBitDepth(bool v) { fAutoSetBitDepth.store(v, std::memory_order_relaxed); }

  // Readers turn pictures with an input colour profile into sRGB (imageio/color_manage.h).
  bool EnableCMS() const { return fEnableCMS.load(std::memory_order_relaxed); }
  void SetEnableCMS(bool v) { fEnableCMS.store(v, std::memory_order_relaxed); }
  TSWInteropIndexUsage EXIFInteroperabilityIndexUsage() const {
    return fEXIFInteroperabilityIndexUsage.load(std::memory_order_relaxed);
  }
  void SetEXIFInteroperabilityIndexUsage(TSWInteropIndexUsage v) {
    fEXIFInteroperabilityIndexUsage.store(v, std::memory_order_relaxed);
  }

  // The image list takes an entry's creation date from the EXIF original date when present.
  bool UseEXIFDateTime() const { return fUseEXIFDateTime.load(std::memory_order_relaxed); }
  void SetUseEXIFDateTime(bool v) { fUseEXIFDateTime.store(v, std::memory_order_relaxed); }

  // Decode limits (platform/decode_limits.h), checked by every reader; 0 turns one off.
  // The most pixels (width × height) a reader allocates for one picture.
  std::int64_t MaxPixels() const { return fMaxPixels.load(std::memory_order_relaxed); }
  void SetMaxPixels(std::int64_t v) { fMaxPixels.store(v, std::memory_order_relaxed); }
  // The most scans of a progressive JPEG.
  int MaxProgressiveScans() const { return fMaxProgressiveScans.load(std::memory_order_relaxed); }
  void SetMaxProgressiveScans(int v) { fMaxProgressiveScans.store(v, std::memory_order_relaxed); }
  // The most frames (GIF) or pages (TIFF) walked to reach one image.
  int MaxFrames() const { return fMaxFrames.load(std::memory_order_relaxed); }
  void SetMaxFrames(int v) { fMaxFrames.store(v, std::memory_order_relaxed); }
  // The most bytes of decompressed metadata kept for one image.
  std::int64_t MaxMetadataBytes() const {
    return fMaxMetadataBytes.load(std::memory_order_relaxed);
  }
  void SetMaxMetadataBytes(std::int64_t v) {
    fMaxMetadataBytes.store(v, std::memory_order_relaxed);
  }
  // The disk an image store may fill with pixels that can be read again from their files;
  // negative: the smaller of a quarter of the free space when the store starts and
  // kDefaultMaxStoreBudget. 0: no budget.
  std::int64_t StoreDiskBudget() const { return fStoreDiskBudget.load(std::memory_order_relaxed); }
  void SetStoreDiskBudget(std::int64_t v) { fStoreDiskBudget.store(v, std::memory_order_relaxed); }

  // The printer that printing and print previews use when none is given: the system's default
  // printer, set at start by a program that binds a printing system (null: there is none).
  // The program keeps it alive while the library may use it.
  TPrinter* DefaultPrinter() const { return fDefaultPrinter.load(); }
  void SetDefaultPrinter(TPrinter* v) { fDefaultPrinter.store(v); }

  // Extensions whose thumbnails only a desktop shell could render (video files).
  std::string MViewExplorerThumbnailExts() const {
    std::lock_guard lock(fTempPathMutex);
    return fMViewExplorerThumbnailExts;
  }
  void SetMViewExplorerThumbnailExts(const std::string& v) {
    std::lock_guard lock(fTempPathMutex);
    fMViewExplorerThumbnailExts = v;
  }

 private:
  std::atomic<int> fDefaultDpiX{300};
  std::atomic<int> fDefaultDpiY{300};
  std::atomic<TResampleFilter> fDefaultResampleFilter{rfFastLinear};
  std::atomic<std::int64_t> fDefMinFileSize{-1};
  mutable std::mutex fTempPathMutex;  // guards the two strings
  std::string fTempPath;
  std::atomic<bool> fAutoFragmentBitmap{true};
  std::atomic<bool> fAutoLocateOnDisk{true};
  std::atomic<int> fRedToGrayCoef{21};
  std::atomic<int> fGreenToGrayCoef{71};
  std::atomic<int> fBlueToGrayCoef{8};
  std::atomic<int> fColorReductionAlgorithm{-1};
  std::atomic<int> fColorReductionQuality{-1};
  std::atomic<bool> fUseCMYKProfile{false};
  std::atomic<bool> fAutoSetBitDepth{true};
  std::atomic<bool> fUseEXIFDateTime{false};
  std::atomic<bool> fEnableCMS{false};
  std::atomic<TSWInteropIndexUsage> fEXIFInteroperabilityIndexUsage{swiiApplyOnly};
  std::atomic<std::int64_t> fMaxPixels{kDefaultMaxPixels};
  std::atomic<int> fMaxProgressiveScans{kDefaultMaxProgressiveScans};
  std::atomic<int> fMaxFrames{kDefaultMaxFrames};
  std::atomic<std::int64_t> fMaxMetadataBytes{kDefaultMaxMetadataBytes};
  std::atomic<std::int64_t> fStoreDiskBudget{-1};
  std::atomic<TPrinter*> fDefaultPrinter{nullptr};
  std::string fMViewExplorerThumbnailExts =
      "*.AVI;*.MPG;*.MPEG;*.WMV;*.ASF;*.IVF;*.WM;*.MP4;*.MOV;*.QT;*.RM;*.M2TS;*.MTS;*.MOD;*.MKV;";
};

// The process-wide settings, built on first use (thread-safe).
TSWGlobalSettings& SWGlobalSettings();

}  // namespace sw
