#pragma once
// One line of canvas text laid out by Pango: the string is split into runs by script and by the
// faces that cover it (the font's own face first, then the fallback faces, then whatever
// fontconfig offers), shaped with HarfBuzz and ordered right to left where the bidirectional
// algorithm says so; PangoCairo rasterises it (colour emoji included) into a scratch ARGB
// surface that is blended onto the bitmap. Layouts are cached for the whole process; every
// function may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics.h"

namespace sw {

class FontFace;

// Byte offsets at which the user-perceived characters (grapheme clusters) of UTF-8 text begin,
// followed by text.size(); {0} for empty text. Malformed UTF-8 counts code point by code point.
std::vector<std::size_t> GraphemeStarts(std::string_view text);

// The advance width of each grapheme cluster of the laid-out line (GraphemeStarts), in pixels;
// empty for malformed UTF-8. Their sum is the line's width; the width of a part of the line
// laid out on its own differs by what shaping does at its ends (kerning, joining forms).
std::vector<int> GraphemeAdvances(const TFont& font, std::string_view text);

// The advance width in whole pixels of the laid-out line.
int TextLineWidth(const TFont& font, const FontFace& face, std::string_view text);

// Draws the line with the left end of its logical extent at x and its baseline at baseline,
// clipped to the bitmap. Returns the advance width.
int DrawTextLine(TBitmap& target, const TFont& font, const FontFace& face, int x, int baseline,
                 std::string_view text);

// Finds and loads what laying out text in font needs (the font configuration, the face, the
// layout engine's fonts), so that the first line measured later does not wait for it. A font
// that cannot be found is left for that first line to report.
void PrepareTextLayout(const TFont& font);

// How many glyphs that no installed face has (drawn as boxes) the process has drawn so far.
std::uint64_t UnknownGlyphsDrawn();

// A laid-out line taken apart, for callers that need more than its width.
struct TextLineFacts {
  int Width = 0;
  int UnknownGlyphs = 0;     // characters no installed face has: drawn as boxes
  bool RightToLeft = false;  // the paragraph direction, from its first strong character
  struct Run {
    std::string FontFile;  // the face the run is drawn with
    bool RightToLeft = false;
    std::size_t Begin = 0;  // byte range of the run in the text
    std::size_t End = 0;
  };
  std::vector<Run> Runs;  // in visual order, left to right
  struct Cluster {
    std::size_t Begin = 0;  // byte offset of the grapheme cluster
    int Left = 0;           // its horizontal extent from the start of the line, in pixels
    int Right = 0;
  };
  std::vector<Cluster> Clusters;  // in logical order
};
TextLineFacts InspectTextLine(const TFont& font, std::string_view text);

}  // namespace sw
