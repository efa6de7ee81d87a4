// TSWBitmap in the swTBitmap location: the platform bitmap that offers a canvas, created here or
// wrapped, and the copies to and from platform bitmaps.

#include <algorithm>
#include <cstring>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_exception.h"
#include "bitmap/sw_globals.h"
#include "bitmap/sw_messages.h"
#include "bitmap/temp_file.h"

namespace sw {

namespace {

// Several formats share a platform format: sw16g has to be cut to one byte per sample to fit
// pf8bit, and formats without a counterpart go to 24 bits.
TPixelFormat MappedFormat(TSWPixelFormat pf) {
  switch (pf) {
    case sw1g:
      return pf1bit;
    case sw8p:
    case sw8g:
    case sw16g:
      return pf8bit;
    case sw32RGB:
      return pf32bit;
    default:
      return pf24bit;
  }
}

// Not an exact inverse of MappedFormat: 8 bits are gray only with a gray palette or in an alpha
// channel, and a depth other than 1, 8 or 24 counts as sw32RGB.
TSWPixelFormat FormatOfObject(const TBitmap& b, bool isAlpha) {
  switch (b.BitCount()) {
    case 1:
      return sw1g;
    case 8:
      return (isAlpha || b.IsGrayPalette()) ? sw8g : sw8p;
    case 24:
      return sw24RGB;
    default:
      return sw32RGB;
  }
}

}  // namespace

// Reports failure, exceptions included, as false, so the caller chooses the error. An object
// already in fBitmap is reshaped in place and keeps its address.
bool TSWBitmap::AllocateTBitmap() {
  const Storage& s = fStore;
  const std::int64_t physical = TotalPhysicalMemory();
  // The estimate uses the row length set before the call. A memory size of 0 or less skips the
  // test.
  if (physical > 0 && s.fRowLen * s.fHeight > physical) return false;
  try {
    if (!fStore.fBitmap) {
      fStore.fOwnedBitmap = std::make_unique<TBitmap>();
      fStore.fBitmap = fStore.fOwnedBitmap.get();
    }
    TBitmap& b = *fStore.fBitmap;
    // Shrunk to one pixel first, so that the format changes have no full-size picture to convert.
    b.SetSize(1, 1);
    b.SetPixelFormat(pfDevice);
    b.SetPixelFormat(MappedFormat(s.fPixelFormat));
    b.SetSize(s.fWidth, s.fHeight);
    if (s.fPixelFormat == sw8g || s.fPixelFormat == sw1g) b.SetGrayPalette();
    // The object decides its own row length, and pointers cached for its former pixels no longer
    // hold.
    fStore.fRowLen = b.RowLen();
    fStore.fBitmapScanlines.clear();
    fBitAlignment = 32;
    return true;
  } catch (...) {
    return false;
  }
}

// The object's row pointers are cached and rebuilt whenever its first row moved.
void TSWBitmap::RefreshScanlines() const {
  TBitmap& b = *fStore.fBitmap;
  const int h = b.Height();
  auto& lines = fStore.fBitmapScanlines;
  // Row 0 stands for all rows. An empty object has no row 0 to ask for, so h == 0 is tested first.
  if (static_cast<int>(lines.size()) == h && (h == 0 || lines[0] == b.ScanLine(0))) return;
  lines.resize(static_cast<std::size_t>(h));
  for (int r = 0; r < h; ++r) lines[r] = b.ScanLine(r);
}

// A wrapped object may be changed behind our back; size and format follow it.
void TSWBitmap::SyncFromTBitmap() const {
  if (!fEncapsulatedFromTBitmap || !fStore.fBitmap) return;
  TBitmap& b = *fStore.fBitmap;
  // A device-dependent format is fixed at 24 bits before the bit count is read; this changes the
  // wrapped object itself.
  if (b.PixelFormat() == pfDevice) b.SetPixelFormat(pf24bit);
  Storage& s = fStore;
  if (s.fWidth == b.Width() && s.fHeight == b.Height() && s.fBitCount == b.BitCount() &&
      s.fRowLen == b.RowLen())
    return;
  s.fWidth = b.Width();
  s.fHeight = b.Height();
  s.fPixelFormat = FormatOfObject(b, fIsAlpha);
  s.fBitCount = BitsPerPixel(s.fPixelFormat);
  s.fChannelCount = ChannelsOf(s.fPixelFormat);
  s.fRowLen = b.RowLen();
  s.fBitmapScanlines.clear();
}

// Formats that cannot be held are refused before anything changes. sw16g is reduced to sw8g for
// good, and swNull becomes sw24RGB so that a bitmap without a format can still offer a canvas.
void TSWBitmap::MoveToTBitmap() {
  if (fLocation == swTBitmap && fStore.fBitmap) return;
  TSWPixelFormat pf = PixelFormat();
  switch (pf) {
    case sw32f:
      throw ESWException(msg::Sw32fNotAllowedInTBitmap);
    case swCMYK:
      throw ESWException(msg::SwCMYKNotAllowedInTBitmap);
    case sw48RGB:
      throw ESWException(msg::SwRGB48NotAllowedInTBitmap);
    case swCIELab:
      throw ESWException(msg::SwCIELabNotAllowedInTBitmap);
    case sw16g:
      SetPixelFormat(sw8g);
      pf = sw8g;
      break;
    case swNull:
      pf = sw24RGB;
      break;
    default:
      break;
  }
  fBitAlignment = 32;
  // With no pixels to carry over, the storage is allocated afresh at the size read before the
  // release.
  if (IsEmpty()) {
    const int w = Width(), h = Height();
    ReleaseStorage(false);
    fLocation = swTBitmap;
    if (!AllocateStorage(w, h, pf)) throw ESWException(msg::NotEnoughMemory);
    return;
  }
  // Success is judged by where the bitmap ends up, not by a result of the call.
  Relocate(swTBitmap, /*decideBySize=*/false);
  if (fLocation != swTBitmap) throw ESWException(msg::NotEnoughMemory);
}

// Asking for the canvas can change the bitmap or throw, as MoveToTBitmap does.
TCanvas& TSWBitmap::Canvas() {
  MoveToTBitmap();
  return fStore.fBitmap->Canvas();
}

TBitmap& TSWBitmap::VclBitmap() {
  MoveToTBitmap();
  return *fStore.fBitmap;
}

// Only a pointer to obj is kept, without copying pixels or taking ownership, so obj must outlive
// its use here. Wrapping the same object again just picks up its current size and format.
void TSWBitmap::EncapsulateTBitmap(TBitmap& obj, bool DoFreeImage) {
  if (fEncapsulatedFromTBitmap && fStore.fBitmap == &obj) {
    SyncFromTBitmap();
    if (fAlphaChannel) fAlphaChannel->Reshape(Width(), Height());
    return;
  }
  ReleaseStorage(false);
  // Otherwise the alpha channel survives and is reshaped below to the size of obj.
  if (DoFreeImage) fAlphaChannel.reset();
  // Pointer and wrapped flag must both be set before SyncFromTBitmap, which returns at once
  // without them.
  fStore.fBitmap = &obj;
  fLocation = swTBitmap;
  fEncapsulatedFromTBitmap = true;
  fBitAlignment = 32;
  fFull = false;
  fFullReallocate = false;
  fStore.fBitCount = -1;  // force the first refresh
  SyncFromTBitmap();
  if (fAlphaChannel) fAlphaChannel->Reshape(Width(), Height());
  fTempSWBitmap.reset();
  Changed();
}

// A platform bitmap is read as a 32-bit drawing: its colours become sw24RGB and a fourth byte
// that is not entirely 0 becomes the alpha channel.
void TSWBitmap::Assign(const TBitmap& Source) {
  // Assigning the bitmap's own object would release the pixels about to be read.
  if (&Source == fStore.fBitmap) return;
  const int w = Source.Width(), h = Source.Height();
  const int bits = Source.BitCount();
  fAlphaChannel.reset();
  const bool stayInTBitmap = fLocation == swTBitmap;
  ReleaseStorage(stayInTBitmap);
  if (!stayInTBitmap) fLocation = swFile;
  if (!AllocateStorage(w, h, sw24RGB)) {
    FreeImage(true);
    throw ESWException(msg::NotEnoughMemory);
  }
  fFullReallocate = false;
  auto alpha = NewScratch();
  alpha->fIsAlpha = true;
  alpha->fBitAlignment = 32;
  // The alpha plane follows the colours to their location, except that beside a platform bitmap it
  // goes to memory.
  alpha->fLocation = fLocation == swTBitmap ? swMemory : fLocation;
  bool anyAlpha = false;
  if (bits == 32 && !alpha->Allocate(w, h, sw8g)) throw ESWException(msg::NotEnoughMemory);
  const auto palette = Source.Palette();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = Source.ScanLine(y);
    auto* dst = reinterpret_cast<TRGB*>(RawRow(y, true));
    std::uint8_t* a = bits == 32 ? alpha->RawRow(y, true) : nullptr;
    for (int x = 0; x < w; ++x) {
      switch (bits) {
        case 1:
          // The leftmost pixel is the top bit: x = 10 reads byte 1 and shifts it by 7 - 2 = 5.
          dst[x] = palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
          break;
        case 8:
          dst[x] = palette[src[x]];
          break;
        case 24:
          std::memcpy(&dst[x], src + 3 * std::int64_t{x}, 3);
          break;
        default:
          std::memcpy(&dst[x], src + 4 * std::int64_t{x}, 3);
          a[x] = src[4 * std::int64_t{x} + 3];
          anyAlpha |= a[x] != 0;
          break;
      }
    }
  }
  FlushAllRows();
  // One non-zero byte anywhere keeps the whole plane; otherwise it is dropped with the scratch
  // bitmap.
  if (anyAlpha) {
    alpha->FlushAllRows();
    alpha->SyncFull();
    fAlphaChannel = std::move(alpha);
  }
  fFull = false;
  fTempSWBitmap.reset();
  Changed();
}

// Unlike MoveToTBitmap, this leaves the bitmap's own format alone and converts formats the
// platform lacks.
void TSWBitmap::CopyToTBitmap(TBitmap& Dest) const {
  if (&Dest == fStore.fBitmap) return;
  const TSWPixelFormat pf = PixelFormat();
  const int w = Width(), h = Height();
  // Emptied first, so that the format change has no old pixels to convert.
  Dest.SetSize(0, 0);
  Dest.SetPixelFormat(MappedFormat(pf));
  Dest.SetSize(w, h);
  if (pf == sw8p) {
    for (int i = 0; i < 256; ++i) Dest.Palette()[i] = GetPalette(i);
  } else {
    Dest.SetGrayPalette();
  }
  const bool sameLayout = pf == sw1g || pf == sw8p || pf == sw8g || pf == sw24RGB || pf == sw32RGB;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = ScanLine(y);
    std::uint8_t* dst = Dest.ScanLine(y);
    if (sameLayout) {
      // Row padding may differ, so the shorter length is copied: ten 24-bit pixels need 30 bytes,
      // but 32 when rows are aligned to 32 bits.
      std::memcpy(dst, src, static_cast<std::size_t>(std::min(RowLen(), Dest.RowLen())));
    } else if (pf == sw16g) {
      for (int x = 0; x < w; ++x) dst[x] = src[2 * std::int64_t{x} + 1];  // the high byte
    } else {
      // Pixels turns each remaining format into RGB, matching the 24 bits chosen by MappedFormat.
      for (int x = 0; x < w; ++x) {
        const TRGB c = Pixels(x, y);
        std::memcpy(dst + 3 * std::int64_t{x}, &c, 3);
      }
    }
  }
}

}  // namespace sw
