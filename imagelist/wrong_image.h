#pragma once
// The pictures an entry shows when its file cannot be shown: our own drawings of a missing file
// and of a file of unknown content, and the plain "?" picture. They are drawn in code, so they
// scale to any cell without blurring.

#include "platform/types.h"

namespace sw {

class TSWBitmap;

// Makes bitmap a white 24-bit picture of the given size showing a sheet of paper with its corner
// folded; the missing-file picture crosses it out in red, the default-file picture shows lines of
// text on it. Sizes below 1 count as 1.
void DrawMissingFilePicture(TSWBitmap& bitmap, int width, int height);
void DrawDefaultFilePicture(TSWBitmap& bitmap, int width, int height);
// A white 24-bit picture with a bold "?" in Arial, 75 % of the height, colour 0x4E4E4E, centred.
void DrawQuestionMarkPicture(TSWBitmap& bitmap, int width, int height);

}  // namespace sw
