#pragma once
// Fonts of the canvas: fontconfig finds a file for a family name, FreeType renders its glyphs
// anti-aliased. Name lookups, font files, sized faces and rendered glyphs are cached for the
// whole process; every function here may be called from any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/graphics.h"

struct FT_FaceRec_;

namespace sw {

struct FontGlyph {
  std::int64_t Advance = 0;  // 26.6 fixed point pixels
  int Left = 0;              // from the pen position to the first coverage column
  int Top = 0;               // from the baseline up to the first coverage row
  int Width = 0;
  int Rows = 0;
  std::vector<std::uint8_t> Coverage;  // Width x Rows, 0 = none .. 255 = full
};

// The file and face index that a family name and style resolve to.
struct FontLocation {
  std::string File;
  int Index = 0;
  friend bool operator==(const FontLocation&, const FontLocation&) = default;
};

class FreeTypeLibrary;

// One face of one font file at one size. Glyphs are reached through a Lock, which serialises the
// FreeType calls on this face; the glyph references stay valid while the lock is held, until the
// next Glyph call.
class FontFace {
 public:
  FontFace(std::shared_ptr<FreeTypeLibrary> library,
           std::shared_ptr<const std::vector<std::uint8_t>> data, int index, int height,
           bool embolden);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  int Ascent() const { return fAscent; }
  int CellHeight() const { return fCellHeight; }
  int EmPixels() const { return fEm; }

  class Lock {
   public:
    explicit Lock(FontFace& face) : fFace(face), fGuard(face.fMutex) {}
    const FontGlyph& Glyph(char32_t code) { return fFace.GlyphLocked(code); }

   private:
    FontFace& fFace;
    std::lock_guard<std::mutex> fGuard;
  };

 private:
  const FontGlyph& GlyphLocked(char32_t code);
  FontGlyph Render(char32_t code);

  std::shared_ptr<FreeTypeLibrary> fLibrary;
  std::shared_ptr<const std::vector<std::uint8_t>> fData;  // FreeType reads the file from here
  FT_FaceRec_* fFace = nullptr;
  bool fEmbolden = false;
  int fEm = 0;
  int fAscent = 0;
  int fCellHeight = 0;

  std::mutex fMutex;
  std::unordered_map<char32_t, FontGlyph> fGlyphs;
  std::size_t fGlyphBytes = 0;
};

// The face for a font's Name, Style, Height and FileName (the colour plays no part). Raises
// std::runtime_error when no usable font file is found or the pinned file cannot be loaded.
std::shared_ptr<FontFace> AcquireFontFace(const TFont& font);

// What fontconfig makes of a family name and a TFontStyle bit set (cached).
FontLocation ResolveFontName(const std::string& name, int style);

}  // namespace sw
