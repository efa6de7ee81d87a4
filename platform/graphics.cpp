/*
 * Turns sizes and formats into pixel buffers and moves pixels between their layouts. SetSize and
 * SetPixelFormat build a complete new buffer with WhiteBuffer, fill it from the old rows found by
 * ScanLine, and replace the members last, so an exception on the way leaves the bitmap unchanged.
 * Buffer, size, format and palette must agree whenever a method returns, because ScanLine and Dib
 * derive addresses and views from them.
 */
#include "platform/graphics.h"

#include "platform/system_info.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/canvas_pixels.h"

namespace sw {

namespace {

using canvas_detail::GrayOf;
using canvas_detail::NearestEntry;

// pfDevice and pf32bit both take the default, which lets SetPixelFormat switch between them
// without touching a pixel.
constexpr int BitsOf(TPixelFormat pf) {
  switch (pf) {
    case pf1bit:
      return 1;
    case pf8bit:
      return 8;
    case pf24bit:
      return 24;
    default:
      return 32;
  }
}

// Rounds a row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 gives 3
// words, so 12 bytes. The product is taken in 64 bits, as a very wide row would overflow an int.
constexpr std::int64_t RowLenOf(int width, int bits) {
  return (std::int64_t(width) * bits + 31) / 32 * 4;
}

// A total of zero or less sets no limit: the memory check in WhiteBuffer then passes for any size.
std::uint64_t PhysicalMemory() {
  const std::int64_t total = TotalPhysicalMemory();
  return total > 0 ? std::uint64_t(total) : std::numeric_limits<std::uint64_t>::max();
}

std::string SizeText(int w, int h, int bits) {
  return std::to_string(w) + " x " + std::to_string(h) + " pixels of " + std::to_string(bits) +
         " bits";
}

// The stored value of white: a whole buffer of it is one memset.
std::uint8_t WhiteByte(int bits, std::span<const TRGB> palette) {
  const TRGB white{255, 255, 255};
  // Callers can change the palette, so white may be either index; one byte holds eight pixels, all
  // ones for index 1 and all zeros for index 0.
  if (bits == 1) return NearestEntry(palette.first(2), white) ? 0xFF : 0x00;
  if (bits == 8) return static_cast<std::uint8_t>(NearestEntry(palette, white));
  return 0xFF;
}

// Copies the first `count` pixels of a row; the rest of the destination row is kept.
void CopyPixels(const std::uint8_t* src, std::uint8_t* dst, int count, int bits) {
  if (bits != 1) {
    std::memcpy(dst, src, std::size_t(count) * std::size_t(bits / 8));
    return;
  }
  std::memcpy(dst, src, std::size_t(count / 8));
  if (const int rest = count % 8) {
    // The leftmost pixel is the top bit. With 3 pixels left, 0xFF00 >> 3 is 0x1FE0, cut to 0xE0:
    // the top three bits come from the source and the low five keep the destination's white.
    const auto mask = static_cast<std::uint8_t>(0xFF00u >> rest);
    dst[count / 8] = static_cast<std::uint8_t>((src[count / 8] & mask) | (dst[count / 8] & ~mask));
  }
}

TRGB ReadPixel(const std::uint8_t* row, int x, int bits, std::span<const TRGB> palette) {
  switch (bits) {
    case 1:
      // Pixel 10 lies in byte 1 and is shifted down by 7 - 2 = 5.
      return palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
    case 8:
      return palette[row[x]];
    case 24: {
      const std::uint8_t* p = row + std::ptrdiff_t{x} * 3;
      return TRGB{p[0], p[1], p[2]};
    }
    default: {
      const std::uint8_t* p = row + std::ptrdiff_t{x} * 4;
      return TRGB{p[0], p[1], p[2]};
    }
  }
}

// Writes one pixel converted by the format rules: threshold for 1 bit, gray for 8 bits.
void WriteConverted(std::uint8_t* row, int x, int bits, TRGB c) {
  switch (bits) {
    case 1:
      // The target buffer starts out white, so a dark pixel has to clear its bit; leaving it alone
      // would keep it white.
      if (GrayOf(c) >= 128)
        row[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
      else
        row[x >> 3] &= static_cast<std::uint8_t>(~(0x80u >> (x & 7)));
      break;
    case 8:
      row[x] = static_cast<std::uint8_t>(GrayOf(c));
      break;
    case 24:
      std::memcpy(row + std::ptrdiff_t{x} * 3, &c, 3);
      break;
    default: {
      std::uint8_t* p = row + std::ptrdiff_t{x} * 4;
      std::memcpy(p, &c, 3);
      p[3] = 0xFF;
      break;
    }
  }
}

}  // namespace

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

int TBitmap::BitCount() const {
  return BitsOf(fPixelFormat);
}

std::int64_t TBitmap::RowLen() const {
  return RowLenOf(fWidth, BitCount());
}

std::vector<std::uint8_t> TBitmap::WhiteBuffer(int w, int h, TPixelFormat pf,
                                               std::span<const TRGB> palette) {
  const int bits = BitsOf(pf);
  if (w < 0 || h < 0) throw std::runtime_error("Invalid bitmap size " + SizeText(w, h, bits));
  const std::int64_t rowLen = RowLenOf(w, bits);
  // Dividing the limit by h keeps the test itself from overflowing, and h > 0 guards the division.
  if (h > 0 && rowLen > std::numeric_limits<std::int64_t>::max() / h)
    throw std::runtime_error("Bitmap too large: " + SizeText(w, h, bits));
  const auto size = std::uint64_t(rowLen) * std::uint64_t(h);
  // Linux hands out more than it has and kills the process on first touch, so ask first.
  if (size > PhysicalMemory() || size > std::vector<std::uint8_t>().max_size())
    throw std::runtime_error("Not enough memory for a bitmap of " + SizeText(w, h, bits));
  return std::vector<std::uint8_t>(size, WhiteByte(bits, palette));
}

void TBitmap::SetSize(int w, int h) {
  if (w == fWidth && h == fHeight) return;
  auto bits = WhiteBuffer(w, h, fPixelFormat, fPalette);
  const int bitCount = BitCount();
  const std::int64_t newRowLen = RowLenOf(w, bitCount);
  const int rows = std::min(h, fHeight);
  const int columns = std::min(w, fWidth);
  // Image row y is stored at h - 1 - y: growing from 2 to 5 rows moves row 0 from stored row 1 to
  // stored row 4. ScanLine still works with the old size here, so fWidth and fHeight must not
  // change before the loop ends.
  for (int y = 0; y < rows && columns > 0; ++y)
    CopyPixels(ScanLine(y), bits.data() + std::int64_t(h - 1 - y) * newRowLen, columns, bitCount);
  fBits = std::move(bits);
  fWidth = w;
  fHeight = h;
}

void TBitmap::SetPixelFormat(TPixelFormat pf) {
  if (pf == fPixelFormat) return;
  const int oldBits = BitCount();
  const int newBits = BitsOf(pf);
  if (oldBits == newBits) {  // pfDevice and pf32bit share the layout
    fPixelFormat = pf;
    return;
  }
  // Built aside because ReadPixel still needs the old palette. In 8 bits entry i is gray i, so the
  // gray level that WriteConverted stores is also the right index.
  std::array<TRGB, 256> newPalette{};
  if (newBits == 1) newPalette[1] = TRGB{255, 255, 255};
  if (newBits == 8)
    for (int i = 0; i < 256; ++i)
      newPalette[i] = TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
  auto bits = WhiteBuffer(fWidth, fHeight, pf, newPalette);
  const std::int64_t newRowLen = RowLenOf(fWidth, newBits);
  for (int y = 0; y < fHeight; ++y) {
    const std::uint8_t* src = ScanLine(y);
    std::uint8_t* dst = bits.data() + std::int64_t(fHeight - 1 - y) * newRowLen;
    for (int x = 0; x < fWidth; ++x)
      WriteConverted(dst, x, newBits, ReadPixel(src, x, oldBits, fPalette));
  }
  fBits = std::move(bits);
  fPalette = newPalette;
  fPixelFormat = pf;
}

std::uint8_t* TBitmap::ScanLine(int row) {
  return const_cast<std::uint8_t*>(std::as_const(*this).ScanLine(row));
}

const std::uint8_t* TBitmap::ScanLine(int row) const {
  // An empty bitmap has no valid row, so even row 0 raises.
  if (row < 0 || row >= fHeight)
    throw std::out_of_range("Scan line " + std::to_string(row) + " out of range");
  return fBits.data() + std::int64_t(fHeight - 1 - row) * RowLen();
}

void TBitmap::SetGrayPalette() {
  // Changes colours only: the stored indices stay, so an image made for another palette will look
  // different.
  if (BitCount() == 1) {
    fPalette[0] = TRGB{0, 0, 0};
    fPalette[1] = TRGB{255, 255, 255};
    return;
  }
  for (int i = 0; i < 256; ++i)
    fPalette[i] = TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
}

bool TBitmap::IsGrayPalette() const {
  switch (BitCount()) {
    case 1:
      return fPalette[0] == TRGB{0, 0, 0} && fPalette[1] == TRGB{255, 255, 255};
    case 8:
      for (int i = 0; i < 256; ++i)
        if (fPalette[i] != TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)}) return false;
      return true;
    default:
      return false;
  }
}

TCanvas& TBitmap::Canvas() {
  // The canvas keeps a reference to this bitmap and is owned by it, so the returned reference must
  // not outlive the bitmap.
  if (!fCanvas) fCanvas = std::make_unique<TCanvas>(*this);
  return *fCanvas;
}

TDibView TBitmap::Dib() const {
  TDibView view;
  view.Width = fWidth;
  view.Height = fHeight;
  view.BitCount = BitCount();
  // The view borrows the pixels and palette. A resize or a converting format change replaces the
  // buffer, after which a fresh view is needed.
  view.Bits = fBits.data();
  if (view.BitCount == 1) view.Palette = std::span<const TRGB>(fPalette).first(2);
  if (view.BitCount == 8) view.Palette = fPalette;
  return view;
}

}  // namespace sw
