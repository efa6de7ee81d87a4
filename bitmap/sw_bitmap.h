#pragma once
// TSWBitmap: the image buffer every module passes around. Pixels live in one of three places:
// process memory (one 64-byte aligned bottom-up block, or top-down fragments), a temporary file
// (rows fetched into buffers on demand) or a platform TBitmap that offers a drawing canvas.
// A bitmap is used by one thread at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bitmap/sw_types.h"
#include "platform/graphics.h"
#include "platform/object.h"
#include "platform/types.h"

namespace sw {

class TIOParams;
class TSWMask;
class TTempFile;
struct SWResampleAccess;

// Fill value of Allocate that makes the image white and its alpha channel fully transparent.
inline constexpr int swFillWhiteTransparent = 536870911;

int BitsPerPixel(TSWPixelFormat pf);
int ChannelsOf(TSWPixelFormat pf);
// Bytes per stored row for the given width, bits per pixel and alignment (bits, a multiple of 8);
// -1 when the width or alignment is not usable.
std::int64_t ComputeRowLen(int width, int bitCount, int bitAlignment = 32);

class TSWBitmap;
// Copies a same-size Source into Dest, which is already allocated in another pixel format.
void CopyAndConvertFormat(const TSWBitmap& Source, TSWBitmap& Dest);
// A copy of Source in pixel format pf, with its dither method (null when it cannot be had).
std::unique_ptr<TSWBitmap> ConvertedCopy(const TSWBitmap& Source, TSWPixelFormat pf);

class TSWBaseBitmap : public TObject {
 public:
  ~TSWBaseBitmap() override = default;

  virtual std::uint8_t* GetScanline(int Row) = 0;
  virtual int GetBitCount() const = 0;
  virtual int GetHeight() const = 0;
  virtual int GetWidth() const = 0;
  virtual void SetWidth(int Value) = 0;
  virtual void SetHeight(int Value) = 0;
  virtual TSWPixelFormat GetPixelFormat() const = 0;
  virtual std::int64_t GetRowLen() const = 0;
  virtual TRGB* GetPaletteBuffer() = 0;
  virtual TRGB GetPalette(int index) const = 0;
  virtual void SetPalette(int index, TRGB Value) = 0;
  virtual int GetPaletteLen() const = 0;
  virtual int GetPaletteUsed() const = 0;
  virtual void SetPaletteUsed(int Value) = 0;
  virtual bool Allocate(int ImageWidth, int ImageHeight, TSWPixelFormat ImagePixelFormat,
                        int FillValue = -1, int Alpha = 255) = 0;
  virtual bool Allocate(int ImageWidth, int ImageHeight, TColor FillColor, int Alpha = 255) = 0;
  virtual void Assign(const TSWBaseBitmap* Source) = 0;
  virtual void AssignImage(const TSWBaseBitmap* Source) = 0;
  virtual void CopyPaletteTo(TSWBaseBitmap& Dest) const = 0;

  // How rows fetched from a file-located bitmap are treated (swdRead, swdWrite).
  TSWDataAccess Access() const { return fAccess; }
  void SetAccess(TSWDataAccess Value) { fAccess = Value; }

 protected:
  TSWDataAccess fAccess = swdRead | swdWrite;
};

class TSWBitmap : public TSWBaseBitmap {
 public:
  TSWBitmap();
  TSWBitmap(int ImageWidth, int ImageHeight, TSWPixelFormat ImagePixelFormat, int FillValue = -1,
            int Alpha = 255);
  TSWBitmap(int ImageWidth, int ImageHeight, TColor FillColor, int Alpha = 255);
  // A copy of image (Assign, parameters included).
  explicit TSWBitmap(const TSWBitmap& image);
  // Takes everything of other, which is left empty.
  TSWBitmap(TSWBitmap&& other) noexcept;
  // A copy of the inclusive rectangle Rect of image, same pixel format.
  TSWBitmap(const TSWBitmap& image, const TRect& Rect);
  static std::unique_ptr<TSWBitmap> CreateAsAlphaChannel(int ImageWidth, int ImageHeight,
                                                         TSWLocation ImageLocation);
  ~TSWBitmap() override;
  TSWBitmap& operator=(const TSWBitmap&) = delete;

  // --- size, format, rows -------------------------------------------------------------------
  std::uint8_t* GetScanline(int Row) override;
  int GetBitCount() const override;
  int GetHeight() const override;
  int GetWidth() const override;
  void SetWidth(int Value) override;
  void SetHeight(int Value) override;
  TSWPixelFormat GetPixelFormat() const override;
  std::int64_t GetRowLen() const override;
  TRGB* GetPaletteBuffer() override;
  TRGB GetPalette(int index) const override;
  void SetPalette(int index, TRGB Value) override;
  int GetPaletteLen() const override;
  int GetPaletteUsed() const override;
  void SetPaletteUsed(int Value) override;
  bool Allocate(int ImageWidth, int ImageHeight, TSWPixelFormat ImagePixelFormat,
                int FillValue = -1, int Alpha = 255) override;
  bool Allocate(int ImageWidth, int ImageHeight, TColor FillColor, int Alpha = 255) override;
  // Raises ESWException "Invalid Source" for a source that is not a TSWBitmap; null is ignored.
  void Assign(const TSWBaseBitmap* Source) override;
  void AssignImage(const TSWBaseBitmap* Source) override;
  void CopyPaletteTo(TSWBaseBitmap& Dest) const override;

  void Assign(const TSWBitmap& Source) { AssignEx(Source, true); }
  void AssignEx(const TSWBitmap& Source, bool AssignParams = true);
  // Draws a platform bitmap into this one (sw24RGB; a 32-bit object's fourth byte becomes the
  // alpha channel unless it is all 0).
  void Assign(const TBitmap& Source);

  int Width() const { return GetWidth(); }
  int Height() const { return GetHeight(); }
  TSWPixelFormat PixelFormat() const { return GetPixelFormat(); }
  // Converts the pixels in place.
  void SetPixelFormat(TSWPixelFormat Value);
  int BitCount() const { return GetBitCount(); }
  int ChannelCount() const;
  std::int64_t RowLen() const { return GetRowLen(); }
  bool IsEmpty() const;

  TSWLocation Location() const { return fLocation; }
  // Moves the pixels; raises ESWException for the formats that cannot live in swTBitmap.
  void SetLocation(TSWLocation Value);
  int BitAlignment() const { return fBitAlignment; }
  void SetBitAlignment(int Value);
  TSWBitmapOrigin Origin() const { return fOrigin; }
  void SetOrigin(TSWBitmapOrigin Value) { fOrigin = Value; }
  // Reading it outside sw32RGB moves it back to iaAlphaChannel.
  TSWAlphaLocation AlphaLocation();
  void SetAlphaLocation(TSWAlphaLocation Value);
  std::int64_t MinFileSize() const { return fMinFileSize; }
  void SetMinFileSize(std::int64_t Value) { fMinFileSize = Value; }
  TSWDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TSWDitherMethod Value) { fDefaultDitherMethod = Value; }
  TSWMemoryAllocator MemoryAllocator() const { return fMemoryAllocator; }
  void SetMemoryAllocator(TSWMemoryAllocator Value) { fMemoryAllocator = Value; }
  bool FullReallocate() const { return fFullReallocate; }
  void SetFullReallocate(bool Value) { fFullReallocate = Value; }
  // Number of memory fragments (0 when contiguous or not in memory) and rows in each.
  int FragmentsCount() const { return static_cast<int>(fStore.fFragments.size()); }
  int RowsPerFragment() const { return fStore.fRowsPerFragment; }
  // The pixels as one block, bottom row first and rows RowLen apart, when they are held so (in
  // memory, not in fragments); null otherwise. Lets a copy of the whole image be one transfer.
  const std::uint8_t* PixelBlock() const {
    return fLocation == swMemory && fStore.fFragments.empty() ? fStore.fMemory : nullptr;
  }
  // Test hook: blocks of the memory location larger than this many bytes fail to allocate, as if
  // the heap had no room for them (-1: no limit).
  void SetMaxMemoryBlock(std::int64_t bytes) { fMaxMemoryBlock = bytes; }

  // Changes the canvas size without scaling; raises ESWException "Invalid size" for negative sizes.
  void Resize(int NewWidth, int NewHeight, int BackgroundValue = 0, int FillAlpha = 255,
              TSWVertAlign VertAlign = swvaTop, TSWHorizAlign HorizAlign = swhaLeft);
  // Converts, when AutoConvert, to the preferred allowed format; an empty set allows all.
  bool CheckFormat(TSWPixelFormatSet AllowedFormats, bool AutoConvert = true);

  // Row Row (0 = top unless Origin is swboTOPLEFT). For swFile the pointer is valid until the next
  // ScanLine call on this bitmap; elsewhere until the bitmap is reallocated.
  std::uint8_t* ScanLine(int Row) { return GetScanline(Row); }
  const std::uint8_t* ScanLine(int Row) const;
  // Pointer to pixel Col of row Row (byte-addressed formats).
  std::uint8_t* GetSegment(int Row, int Col, int Width);
  // A row that stays valid until FreeRow (several may be held at once for swFile).
  std::uint8_t* GetRow(int Row);
  void FreeRow(int Row);

  // Typed pixel access (x = column, y = row). No bounds checks beyond the debug asserts.
  bool Pixels_ie1g(int x, int y) const;
  void SetPixels_ie1g(int x, int y, bool Value);
  std::uint8_t Pixels_ie8(int x, int y) const;
  void SetPixels_ie8(int x, int y, std::uint8_t Value);
  std::uint16_t Pixels_ie16g(int x, int y) const;
  void SetPixels_ie16g(int x, int y, std::uint16_t Value);
  TRGB Pixels_ie24RGB(int x, int y) const;
  void SetPixels_ie24RGB(int x, int y, TRGB Value);
  TRGBA Pixels_ie32RGB(int x, int y) const;
  void SetPixels_ie32RGB(int x, int y, TRGBA Value);
  float Pixels_ie32f(int x, int y) const;
  void SetPixels_ie32f(int x, int y, float Value);
  TCMYK Pixels_ieCMYK(int x, int y) const;
  void SetPixels_ieCMYK(int x, int y, TCMYK Value);
  TCIELab Pixels_ieCIELab(int x, int y) const;
  void SetPixels_ieCIELab(int x, int y, TCIELab Value);
  TRGB48 Pixels_ie48RGB(int x, int y) const;
  void SetPixels_ie48RGB(int x, int y, TRGB48 Value);
  TRGB* PPixels_ie24RGB(int x, int y);
  TRGBA* PPixels_ie32RGB(int x, int y);
  TRGB48* PPixels_ie48RGB(int x, int y);
  // Any format as a colour; setting converts the colour to the format (sw8p: nearest entry).
  TRGB Pixels(int x, int y) const;
  void SetPixels(int x, int y, TRGB Value);
  // 255 when there is no alpha channel.
  std::uint8_t Alpha(int x, int y) const;
  void SetAlpha(int x, int y, std::uint8_t Value);

  TRGB Palette(int index) const { return GetPalette(index); }
  void SetPalette(int index, const TColor& Value) { SetPalette(index, TColor2TRGB(Value)); }
  int PaletteUsed() const { return GetPaletteUsed(); }
  std::span<TRGB> PaletteSpan();

  // sw1g: ones when Value != 0; sw8p/sw8g/sw16g: the value; colour formats: Value as a TColor;
  // sw32f: Value as a float.
  void Fill(double Value);
  void FillRect(int x1, int y1, int x2, int y2, double Value);  // inclusive corners
  // sw32f only: stretches the samples linearly to 0.0 .. 1.0.
  void Normalize();

  // Full: known to be all white / 255 / opaque. Writes through row pointers do not update it; a
  // caller that may have broken it clears it or calls SyncFull.
  bool Full() const { return fFull; }
  void SetFull(bool Value) { fFull = Value; }
  bool SyncFull();
  bool IsAlpha() const { return fIsAlpha; }

  // --- alpha ---------------------------------------------------------------------------------
  // Creates an opaque channel on first request (at the owner's location, memory for swTBitmap).
  TSWBitmap* AlphaChannel() { return GetAlphaChannel(); }
  TSWBitmap* GetAlphaChannel();
  TSWBitmap* GetAlphaChannelOpt() const { return fAlphaChannel.get(); }
  bool HasAlphaChannel(bool Validate = false);
  void RemoveAlphaChannel(bool Merge = false, TColor BackgroundColor = clWhite);
  // Takes ownership of NewAlpha (converted to sw8g, resized to this size); null removes the
  // channel.
  void ReplaceAlphaChannel(std::unique_ptr<TSWBitmap> NewAlpha);
  std::unique_ptr<TSWBitmap> DetachAlphaChannel();
  // Brings the channel to this bitmap's size and refreshes its Full flag.
  void SyncAlphaChannel();

  // --- copying -------------------------------------------------------------------------------
  // Copies a rectangle into Dest at (DestX, DestY), clipped to both; converts between formats.
  void CopyRectTo(TSWBitmap& Dest, int SrcX, int SrcY, int DstX, int DstY, int RectWidth,
                  int RectHeight, bool CopyAlpha = false) const;
  // Blends a rectangle over Dest with this bitmap's alpha (the RemoveAlphaChannel merge rule).
  void MergeRectTo(TSWBitmap& Dest, int SrcX, int SrcY, int DstX, int DstY, int RectWidth,
                   int RectHeight) const;
  void CopyToTBitmap(TBitmap& Dest) const;
  void CopyFromTBitmap(const TBitmap& Source) { Assign(Source); }
  // An 8-bit mask becomes sw8g, a 1-bit one sw1g (an alpha channel stays sw8g).
  void CopyFromTSWMask(const TSWMask& Mask);
  void CopyToTSWMask(TSWMask& Mask) const;
  // Exchanges the pixels (storage, size, format, palette, alpha channel, Full) with other; the
  // parameters, events, settings and caches of both stay where they are. Raises nothing.
  void SwapImage(TSWBitmap& other) noexcept;

  // --- drawing -------------------------------------------------------------------------------
  TCanvas& Canvas();
  TBitmap& VclBitmap();
  // Wraps obj without copying; obj must outlive the wrapping and is never freed here.
  void EncapsulateTBitmap(TBitmap& obj, bool DoFreeImage = true);
  bool EncapsulatedFromTBitmap() const { return fEncapsulatedFromTBitmap; }

  // Implemented with the resampling and rendering code.
  void Resample(int NewWidth, int NewHeight, TResampleFilter FilterType = rfFastLinear,
                bool ShrinkOnly = false, bool MaintainAspectRatio = false);
  void Resample(TResampleFilter FilterType, double ScaleBy);
  TSWBitmap* GetAtSize(int aWidth, int aHeight, bool ApplyFilter = true, bool Recreate = false,
                       TSWPixelFormat aPixelFormat = sw24RGB);
  void RenderToCanvas(TCanvas& DestCanvas, const TRect& DestRect, bool MaintainAR = false,
                      TColor BackgroundColor = clWhite, double Gamma = 0.0,
                      TResampleFilter Filter = rfFastLinear);
  void RenderToCanvas(TCanvas& DestCanvas, int x, int y, int width, int height,
                      bool MaintainAR = false, TColor BackgroundColor = clWhite, double Gamma = 0.0,
                      TResampleFilter Filter = rfFastLinear);
  void DrawToCanvas(TCanvas& DestCanvas, int x, int y);
  void RenderToTBitmap(TBitmap& Dest, const TRect& DestRect, TResampleFilter Filter = rfFastLinear);
  void RenderToTSWBitmap(TSWBitmap& Dest, const TRect& DestRect,
                         TResampleFilter Filter = rfFastLinear);
  void StretchRectTo(TSWBitmap& Dest, const TRect& SourceRect, const TRect& DestRect,
                     TResampleFilter Filter = rfFastLinear);

  // --- parameters, state, lifetime -----------------------------------------------------------
  bool ParamsEnabled() const { return fIOParams != nullptr; }
  void SetParamsEnabled(bool Value);
  TIOParams& Params();  // enables them
  const TIOParams* ParamsOpt() const { return fIOParams.get(); }

  const std::string& Filename() const { return fFilename; }
  void SetFilename(const std::string& Value) { fFilename = Value; }
  TIOFileType FileType() const { return fFileType; }
  void SetFileType(TIOFileType Value) { fFileType = Value; }

  void Changed();
  bool Modified() const { return fModified; }
  void SetModified(bool Value) { fModified = Value; }
  void FreeImage(bool freeAlpha = true);
  void Clear() { FreeImage(true); }

  TNotifyEvent OnChanged;
  TSWProgressEvent OnProgress;

 private:
  friend struct SWResampleAccess;

  // Everything that holds pixels; SwapImage exchanges it whole.
  struct Storage {
    // swFile
    std::unique_ptr<TTempFile> fMemMap;
    std::unique_ptr<std::uint8_t[]> fWorkingBuffer;
    std::uint8_t* fWorkingMap = nullptr;  // the one row fetched by ScanLine
    int fWorkingRow = -1;
    bool fWorkingDirty = false;
    struct HeldRow {
      std::unique_ptr<std::uint8_t[]> buffer;
      int refs = 0;
      bool dirty = false;
    };
    std::map<int, HeldRow> fHeldRows;  // rows fetched by GetRow
    // palette
    std::vector<TRGB> fRGBPalette;
    int fPaletteUsed = 256;
    // swMemory
    std::unique_ptr<std::uint8_t[]> fRealMemory;
    std::uint8_t* fMemory = nullptr;                          // 64-byte aligned, rows bottom-up
    std::vector<std::unique_ptr<std::uint8_t[]>> fFragments;  // rows top-down
    int fRowsPerFragment = 0;
    // swTBitmap
    std::unique_ptr<TBitmap> fOwnedBitmap;
    TBitmap* fBitmap = nullptr;
    std::vector<std::uint8_t*> fBitmapScanlines;
    // geometry
    int fWidth = 0;
    int fHeight = 0;
    int fBitCount = 0;
    int fChannelCount = 0;
    std::int64_t fRowLen = 0;
    TSWPixelFormat fPixelFormat = swNull;
  };

  friend void CopyAndConvertFormat(const TSWBitmap& Source, TSWBitmap& Dest);

  void InitDefaults();
  void AttachParams();
  bool AllocateStorage(int w, int h, TSWPixelFormat pf, bool decideBySize = true);
  bool AllocateMemory(std::int64_t size);
  bool AllocateFragments();
  bool AllocateFile(std::int64_t size);
  bool AllocateTBitmap();
  void ReleaseStorage(bool keepTBitmap);
  bool SetGeometry(int w, int h, TSWPixelFormat pf);
  // Row r counted from the top of the stored image, without the Origin mapping.
  std::uint8_t* RawRow(int r, bool forWrite) const;
  std::uint8_t* FetchFileRow(int r, bool forWrite) const;
  void FlushWorkingRow() const;
  void FlushAllRows() const;
  void WriteBackRow(int r, const std::uint8_t* buffer) const;
  void RefreshScanlines() const;
  void SyncFromTBitmap() const;
  int MapRow(int Row) const { return fOrigin == swboTOPLEFT ? Height() - 1 - Row : Row; }
  std::uint8_t* RowPointer(int Row, bool forWrite) const { return RawRow(MapRow(Row), forWrite); }
  void CopyRowsFrom(const TSWBitmap& Source);
  std::unique_ptr<TSWBitmap> NewScratch() const;
  void Reshape(int w, int h);
  void Relocate(TSWLocation target, bool decideBySize);
  void MoveToTBitmap();
  void ConvertTo(TSWPixelFormat target);
  void MergeRGBAIntoChannel();
  void CopyFromTBitmapObject(const TBitmap& Source);

  mutable Storage fStore;
  std::unique_ptr<TSWBitmap> fAlphaChannel;
  TSWBitmapOrigin fOrigin = swboBOTTOMLEFT;
  std::string fFilename;
  TIOFileType fFileType = 0;
  bool fIsAlpha = false;
  TSWLocation fLocation = swFile;
  bool fFull = false;
  bool fEncapsulatedFromTBitmap = false;
  bool fEncapsulatedFromMemory = false;
  std::int64_t fMinFileSize = 0;
  TSWDitherMethod fDefaultDitherMethod = swThreshold;
  int fBitAlignment = 32;
  TSWMemoryAllocator fMemoryAllocator = swmaAuto;
  bool fFullReallocate = true;
  int fCanvasCurrentAlpha = -1;
  bool fModified = false;
  std::unique_ptr<TSWBitmap> fTempSWBitmap;  // cache of the last GetAtSize result
  std::unique_ptr<TIOParams> fIOParams;
  TSWAlphaLocation fAlphaLocation = iaAlphaChannel;
  std::int64_t fMaxMemoryBlock = -1;
};

}  // namespace sw
