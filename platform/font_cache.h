#pragma once
// Fonts of the canvas: fontconfig finds a file for a family name, FreeType gives its metrics at
// a size (the line cell and the baseline of the canvas's text); the text itself is laid out and
// drawn by Pango (text_layout.h). Name lookups, font files and sized faces are cached for the
// whole process; every function here may be called from any thread.

#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics.h"

namespace sw {

// The file and face index that a family name and style resolve to.
struct FontLocation {
  std::string File;
  int Index = 0;
  friend bool operator==(const FontLocation&, const FontLocation&) = default;
};

// One face of one font file at one size: the metrics the canvas places text by. The file's bytes
// stay in memory while the face lives, so drawing never depends on the file again.
class FontFace {
 public:
  struct Metrics {
    int Em = 0;
    int Ascent = 0;
    int CellHeight = 0;
  };
  FontFace(std::shared_ptr<const std::vector<std::uint8_t>> data, FontLocation location,
           Metrics metrics)
      : fData(std::move(data)), fLocation(std::move(location)), fMetrics(metrics) {}

  int Ascent() const { return fMetrics.Ascent; }
  int CellHeight() const { return fMetrics.CellHeight; }
  int EmPixels() const { return fMetrics.Em; }
  const FontLocation& Location() const { return fLocation; }
  const std::shared_ptr<const std::vector<std::uint8_t>>& Data() const { return fData; }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> fData;
  FontLocation fLocation;
  Metrics fMetrics;
};

// The face for a font's Name, Style, Height and FileName (the colour plays no part). Raises
// std::runtime_error when no usable font file is found or the pinned file cannot be loaded.
std::shared_ptr<FontFace> AcquireFontFace(const TFont& font);

// The fontconfig configuration the canvas's fonts are found in (our own, not the toolkit's).
FcConfig* CanvasFontConfig();

// What fontconfig makes of a family name and a TFontStyle bit set (cached).
FontLocation ResolveFontName(const std::string& name, int style);

}  // namespace sw
