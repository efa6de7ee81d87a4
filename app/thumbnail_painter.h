#pragma once
// Draws what the thumbnail grid shows into a bitmap of its viewport: the background, and for
// each cell its background, the selection frame, the entry's display image (or the waiting
// picture while it has none) and the bottom text shortened to the cell width.

#include "app/view_geometry.h"
#include "imagelist/image_mview.h"
#include "platform/graphics.h"

namespace sw {

// The grid's colours and cell furniture.
struct TGridLook {
  TColor Background = clBtnFace;
  TColor ThumbnailsBackground = clBtnFace;
  TColor ThumbnailsBackgroundSelected = clBtnFace;
  TColor SelectionColor = clHighlight;
  int SelectionWidth = 2;  // drawn in the gap around a selected cell
  TColor ThumbnailsBorderColor = clGray;
  int ThumbnailsBorderWidth = 0;
  int TextMargin = 0;
  // Character height of the cell text in pixels, that of the window's own font, so that the
  // grid's names are no larger than the window's captions; 0 keeps the view's text font size.
  int TextPixels = 0;
};

// The font of the cells' bottom text: the view's, at the look's size.
TFont CellTextFont(const TSWCustomMView& view, const TGridLook& look);

// The parts of one cell, in the coordinates of the cell rectangle given.
struct TCellParts {
  TRect Image;
  TRect Text;
};
TCellParts SplitCell(const TRect& cell, int textHeight, const TGridLook& look);

// Height of one line of text in font.
int TextLineHeight(const TFont& font);

// The picture of a cell whose image is still being loaded: an hourglass centred in area.
void DrawWaitingPicture(TCanvas& canvas, const TRect& area, TColor background);

// Paints the cells first .. last of view laid out by layout into target, whose top row is the
// row top of the scrollable area. target keeps its size; the caller sizes it to the viewport.
void PaintThumbnails(TSWCustomMView& view, const TGridLayout& layout, int top, int first, int last,
                     int textHeight, const TGridLook& look, TBitmap& target);

}  // namespace sw
