#pragma once
// Colour management over Little CMS: the pixels of a picture described by its input ICC profile
// are turned into sRGB with the perceptual intent, once, by the front end after a load (whatever
// reader found the profile). Every call builds its own Little CMS context, so loads on several
// threads do not share state.

#include <string>

#include "bitmap/io_metadata.h"

namespace sw {

class TSWBitmap;
class TIOParams;

// A load is colour-managed when the library setting EnableCMS is on and the reader assigned an
// input profile that no transform has used yet.
bool ColorManagementWanted(const TIOParams& params);

struct TSWColorManageResult {
  bool Applied = false;
  std::string Warning;  // why a profile was not applied; the pixels are then untouched
};

// Converts the pixels of bitmap (24- and 32-bit colour, 48-bit colour, 8- and 16-bit gray, CMYK,
// which becomes 24-bit colour) from params.InputICCProfile to sRGB and marks the profile applied.
// A profile Little CMS cannot read, or one whose colour space does not fit the pixels, leaves
// them as they are and answers why.
TSWColorManageResult ApplyInputProfile(TSWBitmap& bitmap, TIOParams& params);

// Adobe RGB (1998) built by Little CMS from its primaries, white point and gamma, for files that
// name that colour space without carrying a profile.
const TIOByteBlock& AdobeRGBProfile();

}  // namespace sw
