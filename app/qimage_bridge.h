#pragma once
// The one way our pixels reach the screen: a finished TBitmap copied into a QImage that a
// widget paints at its own size. Nothing is decoded, scaled or drawn through Qt.

#include <QImage>

#include "platform/graphics.h"

namespace sw {

// An opaque Format_RGB32 copy of bitmap (1, 8, 24 or 32 bits; 1 and 8 bits through the
// palette, the fourth byte of 32-bit pixels ignored). A null image for an empty bitmap.
QImage ToQImage(const TBitmap& bitmap);

}  // namespace sw
