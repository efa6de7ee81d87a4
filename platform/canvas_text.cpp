// Text output of TCanvas: UTF-8 decoded, glyphs from the font cache, coverage blended onto the
// target in the font colour.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/canvas_pixels.h"
#include "platform/font_cache.h"
#include "platform/graphics.h"

namespace sw {

using canvas_detail::PixelEncoder;
using canvas_detail::PixelRows;

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point at `pos`, advancing past it; a malformed sequence counts as one U+FFFD per
// byte, so a bad byte never swallows the text after it.
char32_t NextCodePoint(std::string_view s, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  if (pos + length > s.size()) {
    ++pos;
    return kReplacement;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    code = (code << 6) | (next & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += length;
  return code;
}

std::int64_t AdvanceSum(FontFace::Lock& lock, std::string_view text) {
  std::int64_t sum = 0;
  for (std::size_t pos = 0; pos < text.size();) sum += lock.Glyph(NextCodePoint(text, pos)).Advance;
  return sum;
}

int RoundedPixels(std::int64_t value26_6) {
  return int((value26_6 + 32) >> 6);
}

// Blends one glyph's coverage with its origin at (x, baseline); clipped to the bitmap.
class GlyphPainter {
 public:
  GlyphPainter(TBitmap& target, TColor color)
      : fRows(target), fEncode(target), fColor(TColor2TRGB(color)), fFull(fEncode(fColor)) {}

  void Draw(const FontGlyph& glyph, std::int64_t x, std::int64_t baseline) {
    const std::int64_t left = x + glyph.Left, top = baseline - glyph.Top;
    const std::int64_t c0 = std::max<std::int64_t>(0, -left);
    const std::int64_t c1 = std::min<std::int64_t>(glyph.Width, fRows.Width() - left);
    const std::int64_t r0 = std::max<std::int64_t>(0, -top);
    const std::int64_t r1 = std::min<std::int64_t>(glyph.Rows, fRows.Height() - top);
    for (std::int64_t r = r0; r < r1; ++r) {
      std::uint8_t* row = fRows.Row(int(top + r));
      const std::uint8_t* coverage = glyph.Coverage.data() + r * glyph.Width;
      for (std::int64_t c = c0; c < c1; ++c) {
        const int a = coverage[c];
        if (a == 0) continue;
        const int px = int(left + c);
        if (a == 255) {
          fRows.Put(row, px, fFull);
          continue;
        }
        const TRGB under = fRows.Get(row, px);
        fRows.Put(row, px, fEncode(Mix(under, a)));
      }
    }
  }

 private:
  TRGB Mix(TRGB under, int a) const {
    const auto mix = [a](int top, int bottom) {
      return static_cast<std::uint8_t>((top * a + bottom * (255 - a) + 127) / 255);
    };
    return TRGB{mix(fColor.b, under.b), mix(fColor.g, under.g), mix(fColor.r, under.r)};
  }

  PixelRows fRows;
  PixelEncoder fEncode;
  TRGB fColor;
  std::uint32_t fFull;
};

bool SameFace(const TFont& a, const TFont& b) {
  return a.Name == b.Name && a.Height == b.Height && a.Style == b.Style && a.FileName == b.FileName;
}

}  // namespace

FontFace& TCanvas::CurrentFace() {
  if (!fFace || !SameFace(fFaceFont, Font)) {
    fFace = AcquireFontFace(Font);
    fFaceFont = Font;
  }
  return *fFace;
}

int TCanvas::TextWidth(const std::string& text) {
  FontFace::Lock lock(CurrentFace());
  return RoundedPixels(AdvanceSum(lock, text));
}

int TCanvas::TextHeight(const std::string&) {
  return CurrentFace().CellHeight();
}

TSize TCanvas::TextExtent(const std::string& text) {
  return TSize{TextWidth(text), TextHeight(text)};
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  FontFace& face = CurrentFace();
  FontFace::Lock lock(face);
  if (Brush.Style != bsClear) {
    const std::int64_t width = RoundedPixels(AdvanceSum(lock, text));
    const auto edge = [](std::int64_t v) {
      return int(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    FillSolid(TRect{x, y, edge(x + width), edge(std::int64_t(y) + face.CellHeight())}, Brush.Color);
  }
  GlyphPainter paint(fTarget, Font.Color);
  const std::int64_t baseline = std::int64_t(y) + face.Ascent();
  std::int64_t pen = std::int64_t(x) * 64;  // like the toolkit, the pen ends after the text
  for (std::size_t pos = 0; pos < text.size();) {
    const FontGlyph& glyph = lock.Glyph(NextCodePoint(text, pos));
    paint.Draw(glyph, RoundedPixels(pen), baseline);
    pen += glyph.Advance;
  }
  fPenPos = TPoint{int(std::clamp<std::int64_t>(RoundedPixels(pen), INT32_MIN, INT32_MAX)), y};
}

}  // namespace sw
