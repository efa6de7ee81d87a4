// The stretch blit of TCanvas: nearest neighbour from a packed DIB, as StretchDIBits does in
// COLORONCOLOR mode with SRCCOPY.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/canvas_pixels.h"
#include "platform/checked_size.h"
#include "platform/graphics.h"

namespace sw {

using canvas_detail::PixelEncoder;
using canvas_detail::PixelRows;

namespace {

// Everything the row loops need, computed once per blit by TCanvas::StretchDIBits. It refers to
// the DIB, the target and the encoder without owning them, so it must not outlive that call. The
// initialiser there is positional and relies on the order of these fields.
struct StretchJob {
  const TDibView& Dib;
  std::int64_t SourceRowLen;
  const PixelRows& Target;
  int X0;                         // first destination column drawn
  std::vector<int> SourceColumn;  // per destination column from X0; -1: outside the DIB
  std::vector<int> SourceRow;     // per destination row from Y0; -1: outside the DIB
  int Y0;
  std::array<std::uint32_t, 256> Lut{};  // stored values of the source palette entries
  // Not const, because encoding a colour may update the encoder's cache.
  PixelEncoder* Encode;
  bool Contiguous = false;  // SourceColumn is one run without gaps (a 1:1 copy across)
};

// Writes the same bytes as PixelRows::Put, but with the bit count fixed at compile time, so the
// inner loop has no switch on it.
template <int Bits>
void PutValue(std::uint8_t* row, int x, std::uint32_t v) {
  if constexpr (Bits == 1) {
    const auto mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
    row[x >> 3] = v ? row[x >> 3] | mask : row[x >> 3] & ~mask;
  } else if constexpr (Bits == 8) {
    row[x] = static_cast<std::uint8_t>(v);
  } else if constexpr (Bits == 24) {
    std::uint8_t* p = row + std::ptrdiff_t{x} * 3;
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
  } else {
    std::memcpy(row + std::ptrdiff_t{x} * 4, &v, 4);
  }
}

// Walks the precomputed row and column maps and writes one target pixel per valid pair. A map
// entry of -1 leaves the target pixel as it was. Source and target memory must not overlap;
// StretchDraw makes a copy when both are the same bitmap.
template <int SrcBits, int DstBits>
void StretchRows(const StretchJob& job) {
  const std::uint8_t* bottom = job.Dib.Bits;
  for (std::size_t j = 0; j < job.SourceRow.size(); ++j) {
    const int sy = job.SourceRow[j];
    if (sy < 0) continue;
    // DIB rows are stored bottom up: with Height 4, source row 0 starts three row lengths after
    // Bits.
    const std::uint8_t* src = bottom + std::int64_t(job.Dib.Height - 1 - sy) * job.SourceRowLen;
    std::uint8_t* dst = job.Target.Row(job.Y0 + int(j));
    if constexpr (SrcBits == 24 && DstBits == 24) {
      if (job.Contiguous) {
        std::memcpy(dst + std::ptrdiff_t{job.X0} * 3, src + std::ptrdiff_t{job.SourceColumn[0]} * 3,
                    3 * job.SourceColumn.size());
        continue;
      }
    }
    for (std::size_t i = 0; i < job.SourceColumn.size(); ++i) {
      const int sx = job.SourceColumn[i];
      if (sx < 0) continue;
      const int dx = job.X0 + int(i);
      if constexpr (SrcBits == 1) {
        PutValue<DstBits>(dst, dx, job.Lut[(src[sx >> 3] >> (7 - (sx & 7))) & 1]);
      } else if constexpr (SrcBits == 8) {
        PutValue<DstBits>(dst, dx, job.Lut[src[sx]]);
      } else {
        // The first three bytes of a 24-bit or 32-bit pixel have the same order in both formats,
        // so they can be copied without encoding. A fourth source byte is ignored, and a 32-bit
        // target gets 0xFF there.
        const std::uint8_t* p = src + std::ptrdiff_t{sx} * (SrcBits / 8);
        if constexpr (DstBits == 24) {
          std::memcpy(dst + std::ptrdiff_t{dx} * 3, p, 3);
        } else if constexpr (DstBits == 32) {
          std::uint8_t* q = dst + std::ptrdiff_t{dx} * 4;
          std::memcpy(q, p, 3);
          q[3] = 0xFF;
        } else {
          PutValue<DstBits>(dst, dx, (*job.Encode)(TRGB{p[0], p[1], p[2]}));
        }
      }
    }
  }
}

// Together with the switch in StretchDIBits this turns the two run-time bit counts into template
// arguments, once per blit.
template <int SrcBits>
void StretchFrom(const StretchJob& job, int dstBits) {
  switch (dstBits) {
    case 1:
      return StretchRows<SrcBits, 1>(job);
    case 8:
      return StretchRows<SrcBits, 8>(job);
    case 24:
      return StretchRows<SrcBits, 24>(job);
    default:
      return StretchRows<SrcBits, 32>(job);
  }
}

// Destination offset i of `count` maps to source offset Trunc(i * sourceCount / count). The
// counts may span the whole int range, hence the wide product.
std::vector<int> NearestMap(int destFirst, int destClippedFrom, int destClippedTo,
                            std::int64_t count, int sourceFirst, std::int64_t sourceCount,
                            int sourceLimit) {
  std::vector<int> map;
  map.reserve(std::size_t(destClippedTo - destClippedFrom));
  for (int d = destClippedFrom; d < destClippedTo; ++d) {
    // Measured from the unclipped edge, so clipping does not shift the picture: with destFirst -2,
    // count 4, sourceFirst 0 and sourceCount 8, column 0 has i = 2 and reads source column 4.
    const std::int64_t i = std::int64_t(d) - destFirst;
    const std::int64_t s = sourceFirst + MulDiv64(i, sourceCount, count);
    map.push_back(s >= 0 && s < sourceLimit ? int(s) : -1);
  }
  return map;
}

// Widened before subtracting, since the distance between two int coordinates may not fit an int.
std::int64_t Span(int from, int to) {
  return std::int64_t(to) - from;
}

// The switches on the bit count treat any other value as 32 bits, so unsupported depths have to be
// refused here.
bool UsableDib(const TDibView& dib) {
  const int b = dib.BitCount;
  return dib.Bits && dib.Width > 0 && dib.Height > 0 && (b == 1 || b == 8 || b == 24 || b == 32);
}

int SaturatedAdd(int a, int b) {
  return int(std::clamp<std::int64_t>(std::int64_t(a) + b, INT32_MIN, INT32_MAX));
}

}  // namespace

// Clips the destination, maps each remaining column and row to the source, then runs the loop for
// the two formats. The early returns also protect later steps: a non-empty dest keeps the divisor
// in NearestMap from being zero, and a non-empty clip means the maps have a first and a last
// entry.
void TCanvas::StretchDIBits(const TRect& dest, const TRect& source, const TDibView& dib) {
  if (dest.IsEmpty() || source.IsEmpty() || !UsableDib(dib)) return;
  const PixelRows target(fTarget);
  const TRect clip = canvas_detail::ClipToBitmap(dest, target.Width(), target.Height());
  if (clip.IsEmpty()) return;

  PixelEncoder encode(fTarget);
  StretchJob job{dib,
                 (std::int64_t(dib.Width) * dib.BitCount + 31) / 32 * 4,
                 target,
                 clip.Left,
                 NearestMap(dest.Left, clip.Left, clip.Right, Span(dest.Left, dest.Right),
                            source.Left, Span(source.Left, source.Right), dib.Width),
                 NearestMap(dest.Top, clip.Top, clip.Bottom, Span(dest.Top, dest.Bottom),
                            source.Top, Span(source.Top, source.Bottom), dib.Height),
                 clip.Top,
                 {},
                 &encode};
  // With equal spans the map advances by one per column, so checking both ends is enough: a column
  // outside the DIB would be -1 there. Only the copy from 24 to 24 bits uses the flag.
  const auto& columns = job.SourceColumn;
  job.Contiguous = columns.front() >= 0 &&
                   columns.back() == columns.front() + int(columns.size()) - 1 &&
                   Span(dest.Left, dest.Right) == Span(source.Left, source.Right);
  // Each palette entry is encoded once here, so an indexed pixel costs only a table lookup later.
  if (dib.BitCount <= 8) {
    const std::size_t entries = std::size_t(1) << dib.BitCount;
    for (std::size_t i = 0; i < entries; ++i)  // entries missing from the palette are black
      job.Lut[i] = encode(i < dib.Palette.size() ? dib.Palette[i] : TRGB{});
  }
  switch (dib.BitCount) {
    case 1:
      return StretchFrom<1>(job, target.Bits());
    case 8:
      return StretchFrom<8>(job, target.Bits());
    case 24:
      return StretchFrom<24>(job, target.Bits());
    default:
      return StretchFrom<32>(job, target.Bits());
  }
}

void TCanvas::StretchDraw(const TRect& dest, TBitmap& source) {
  const TRect whole{0, 0, source.Width(), source.Height()};
  if (&source != &fTarget) {
    StretchDIBits(dest, whole, source.Dib());
    return;
  }
  // Drawing a bitmap onto itself reads from a copy, so no pixel is read after it was written.
  TDibView dib = source.Dib();
  // Rows are padded to four bytes: 5 pixels of 24 bits take 120 bits, hence 16 bytes, and three
  // such rows take 48.
  const std::int64_t size = (std::int64_t(dib.Width) * dib.BitCount + 31) / 32 * 4 * dib.Height;
  std::vector<std::uint8_t> copy(dib.Bits, dib.Bits + size);
  // Only the pixel pointer changes; the view keeps the source's size and palette. The copy has to
  // live until the call below returns.
  dib.Bits = copy.data();
  StretchDIBits(dest, whole, dib);
}

// The far edges saturate, so a position near the int limit cannot wrap round to a negative edge.
void TCanvas::Draw(int x, int y, TBitmap& source) {
  StretchDraw(TRect{x, y, SaturatedAdd(x, source.Width()), SaturatedAdd(y, source.Height())},
              source);
}

}  // namespace sw
