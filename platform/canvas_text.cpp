// Text output of TCanvas: the line cell and baseline from the font's own face, the line itself
// laid out and drawn by Pango (text_layout.h).

#include <cstdint>

#include "platform/checked_size.h"
#include "platform/font_cache.h"
#include "platform/graphics.h"
#include "platform/text_layout.h"

namespace sw {

namespace {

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
  return TextLineWidth(Font, CurrentFace(), text);
}

int TCanvas::TextHeight(const std::string&) {
  return CurrentFace().CellHeight();
}

TSize TCanvas::TextExtent(const std::string& text) {
  return TSize{TextWidth(text), TextHeight(text)};
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  FontFace& face = CurrentFace();
  const int width = TextLineWidth(Font, face, text);
  if (Brush.Style != bsClear) {
    FillSolid(TRect{x, y, ClampToInt(std::int64_t(x) + width),
                    ClampToInt(std::int64_t(y) + face.CellHeight())},
              Brush.Color);
  }
  DrawTextLine(fTarget, Font, face, x, ClampToInt(std::int64_t(y) + face.Ascent()), text);
  fPenPos = TPoint{ClampToInt(std::int64_t(x) + width), y};
}

}  // namespace sw
