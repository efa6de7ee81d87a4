#pragma once
// The EXIF orientation: how the stored pixels must be mirrored or turned to show the image
// upright. Shared by the readers that honour it (JPEG, TIFF, PNG).

namespace sw {

class TSWBitmap;

// Size of the upright image of a stored w x h image.
inline bool OrientationSwapsAxes(int orientation) {
  return orientation >= 5 && orientation <= 8;
}

// Turns bitmap (and its alpha channel) from the stored layout into the upright one for
// orientation 2..8: 2 mirrored left-right, 3 turned 180 degrees, 4 mirrored top-bottom,
// 5 transposed, 6 turned 90 degrees clockwise, 7 transversed, 8 turned 90 degrees
// anticlockwise. Orientation 1 and unknown values leave it as it is. Answers whether the
// bitmap changed; false also when there is no memory for the turned copy.
bool ApplyEXIFOrientation(TSWBitmap& bitmap, int orientation);

}  // namespace sw
