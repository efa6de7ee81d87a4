#pragma once
// The drawing surface of the platform stand-in: a DIB-like bitmap (TBitmap) of 1, 8, 24 or 32
// bits per pixel and a canvas (TCanvas) with font, pen and brush that draws into it.
// Text is laid out and drawn by Pango (text_layout.h), with faces found by fontconfig.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/types.h"

namespace sw {

class TBitmap;
class FontFace;

enum TFontStyle { fsBold = 1, fsItalic = 2 };
enum TBrushStyle { bsSolid, bsClear };
enum TPenStyle { psSolid, psDot, psClear };
// Stretch modes of StretchBlt/StretchDIBits; only COLORONCOLOR (nearest neighbour) is used.
enum TStretchMode { smColorOnColor = 3 };

class TFont {
 public:
  // Family name as the toolkit names it ("Tahoma", "Arial", ...); resolved through fontconfig.
  std::string Name = "Tahoma";
  // Height with the toolkit's sign rule: negative = character height in pixels (em size),
  // positive = cell height including internal leading. 0 asks for the default size (that of
  // -11); magnitudes above 2048 are clamped.
  int Height = -11;
  int Style = 0;  // bit set of TFontStyle
  TColor Color = clBlack;
  // When set, the face is loaded from this file instead of asking fontconfig (tests pin fonts).
  std::string FileName;

  friend bool operator==(const TFont&, const TFont&) = default;
};

class TBrush {
 public:
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

// A dotted pen draws every other pixel; its gaps take the brush colour while the brush is solid
// and are left alone while it is clear. A dotted pen wider than 1 draws solid.
class TPen {
 public:
  TColor Color = clBlack;
  int Width = 1;
  TPenStyle Style = psSolid;
};

// A packed DIB handed to StretchDIBits: pixels bottom-up, rows 4-byte aligned.
struct TDibView {
  int Width = 0;
  int Height = 0;     // rows are stored bottom-up (first stored row = bottom image row)
  int BitCount = 24;  // 1, 8, 24 or 32
  const std::uint8_t* Bits = nullptr;
  std::span<const TRGB> Palette;  // 2 entries for 1 bit, 256 for 8 bits
};

class TCanvas {
 public:
  explicit TCanvas(TBitmap& target);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont Font;
  TBrush Brush;
  TPen Pen;

  void FillRect(const TRect& r);  // with the brush; right and bottom exclusive
  // Outline with the pen, interior with the brush (unless clear); right and bottom exclusive.
  // Corners are put in order first. The outline is Pen.Width pixels wide, inside the rectangle.
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void MoveTo(int x, int y);
  void LineTo(int x, int y);  // the end point itself is not drawn
  TPoint PenPos() const { return fPenPos; }

  // Draws UTF-8 text with its top-left cell corner at (x, y); a solid brush fills the text cell
  // (TextWidth x TextHeight) first. TextHeight is the line cell of the font's own face, whatever
  // the text; characters that face lacks come from fallback faces on the same baseline, and
  // right-to-left runs are ordered as the bidirectional algorithm says. PenPos moves to the end
  // of the text.
  void TextOut(int x, int y, const std::string& text);
  int TextWidth(const std::string& text);
  int TextHeight(const std::string& text);
  TSize TextExtent(const std::string& text);

  void SetStretchBltMode(TStretchMode mode) { fStretchMode = mode; }
  // Nearest-neighbour stretch of the source rectangle of a DIB into the destination rectangle,
  // clipped to the target bitmap (COLORONCOLOR, SRCCOPY). Source coordinates are top-down.
  void StretchDIBits(const TRect& dest, const TRect& source, const TDibView& dib);
  // The same from another bitmap.
  void StretchDraw(const TRect& dest, TBitmap& source);
  void Draw(int x, int y, TBitmap& source);

  TBitmap& Target() { return fTarget; }
  void SetPixel(int x, int y, TColor c);
  TColor GetPixel(int x, int y) const;  // clNone outside the bitmap

 private:
  FontFace& CurrentFace();
  void FillSolid(const TRect& r, TColor color);
  void DottedFrame(int x1, int y1, int x2, int y2);

  TBitmap& fTarget;
  TPoint fPenPos;
  TStretchMode fStretchMode = smColorOnColor;
  // The face of the font last used, with the font fields it was made for.
  std::shared_ptr<FontFace> fFace;
  TFont fFaceFont;
};

enum TPixelFormat { pfDevice, pf1bit, pf8bit, pf24bit, pf32bit };

// A device-independent bitmap: rows bottom-up in one block, each 4-byte aligned, like a Windows
// DIB section. Row 0 (ScanLine(0)) is the top row. 1 and 8 bits have a 256-entry palette: 1 bit
// starts with entry 0 black and entry 1 white, 8 bits with a gray ramp. The fourth byte of a
// 32-bit pixel is written as 255. A size whose buffer cannot be had raises std::runtime_error
// (or std::bad_alloc) and leaves the bitmap as it was.
class TBitmap {
 public:
  TBitmap();
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  // Size changes keep the overlapping top-left pixels; new pixels are white.
  void SetWidth(int w) { SetSize(w, fHeight); }
  void SetHeight(int h) { SetSize(fWidth, h); }
  void SetSize(int w, int h);
  // pfDevice means the screen's format, which is 32 bits here. Format changes convert pixels:
  // to 1 bit by a threshold of 128 on the gray level (21 R + 71 G + 8 B) / 100, to 8 bits as
  // that gray level with a gray palette, otherwise by colour.
  TPixelFormat PixelFormat() const { return fPixelFormat; }
  void SetPixelFormat(TPixelFormat pf);
  int BitCount() const;
  std::int64_t RowLen() const;

  std::uint8_t* ScanLine(int row);  // row 0 = top; std::out_of_range outside 0..Height-1
  const std::uint8_t* ScanLine(int row) const;
  std::uint8_t* Bits() { return fBits.data(); }  // first stored row = bottom image row

  std::span<TRGB> Palette() { return fPalette; }
  std::span<const TRGB> Palette() const { return fPalette; }
  void SetGrayPalette();       // 8 bits: the ramp 0..255; 1 bit: black and white
  bool IsGrayPalette() const;  // the same test; false for 24 and 32 bits

  TCanvas& Canvas();
  TDibView Dib() const;

 private:
  // A white buffer of that size and format, all sizes checked first.
  static std::vector<std::uint8_t> WhiteBuffer(int w, int h, TPixelFormat pf,
                                               std::span<const TRGB> palette);

  int fWidth = 0;
  int fHeight = 0;
  TPixelFormat fPixelFormat = pfDevice;
  std::vector<std::uint8_t> fBits;
  std::array<TRGB, 256> fPalette{};
  std::unique_ptr<TCanvas> fCanvas;
};

}  // namespace sw
