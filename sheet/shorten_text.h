#pragma once
// Shortening a text to a width in the canvas's current font by replacing one end with "...".

#include <string>

#include "imagelist/image_list_types.h"
#include "platform/graphics.h"

namespace sw {

// With swmtsLeft the end of the text gives way (the beginning is kept), with swmtsRight the
// beginning. Characters are grapheme clusters (a letter with its combining marks, an emoji
// sequence), so a cut never splits one. The result may still be wider than width when even one
// character with the dots does not fit.
std::string ShortenText(TCanvas& canvas, const std::string& text, TSWMTextTruncSide side,
                        int width);

}  // namespace sw
