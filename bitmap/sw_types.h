#pragma once
// Enumerations of the image buffer shared by the bitmap, resampling and the codecs.

#include <cstdint>
#include <functional>

#include "platform/object.h"
#include "platform/types.h"

namespace sw {

// The ordinal is the bit number in sets of allowed formats (TSWPixelFormatSet).
enum TSWPixelFormat {
  swNull,
  sw1g,
  sw8p,
  sw8g,
  sw16g,
  sw24RGB,
  sw32f,
  swCMYK,
  sw48RGB,
  swCIELab,
  sw32RGB,
};

using TSWPixelFormatSet = std::uint32_t;
constexpr TSWPixelFormatSet PixelFormatBit(TSWPixelFormat f) {
  return 1u << f;
}
template <typename... F>
constexpr TSWPixelFormatSet PixelFormats(F... formats) {
  return (PixelFormatBit(formats) | ... | 0u);
}

enum TSWLocation { swMemory, swFile, swTBitmap };
enum TSWBitmapOrigin { swboBOTTOMLEFT, swboTOPLEFT };
enum TSWAlphaLocation { iaAlphaChannel, iaRGBA };
enum TSWMemoryAllocator { swmaVCL, swmaSystem, swmaAuto };
enum TSWDitherMethod { swOrdered, swThreshold, swDithering };

// Placement of the old image by Resize.
enum TSWVertAlign { swvaTop, swvaCenter, swvaBottom };
enum TSWHorizAlign { swhaLeft, swhaCenter, swhaRight };

enum TSWDataAccessItem { swdRead = 1, swdWrite = 2 };
using TSWDataAccess = unsigned;  // bit set of TSWDataAccessItem

enum TResampleFilter {
  rfNone,
  rfTriangle,
  rfHermite,
  rfBell,
  rfBSpline,
  rfLanczos3,
  rfMitchell,
  rfNearest,
  rfLinear,
  rfFastLinear,
  rfBilinear,
  rfBicubic,
  rfProjectBW,
  rfProjectWB,
  rfWICNearestNeighbor,
  rfWICLinear,
  rfWICCubic,
  rfWICFant,
  rfWICCubicHQ,
};

#pragma pack(push, 1)
// An swCMYK pixel: each ink stored inverted (255 - value), so four 255 bytes are white.
struct TCMYK {
  std::uint8_t c = 0;
  std::uint8_t m = 0;
  std::uint8_t y = 0;
  std::uint8_t k = 0;
  friend bool operator==(const TCMYK&, const TCMYK&) = default;
};
// An swCIELab pixel: L scaled to 0..255, a and b as signed bytes.
struct TCIELab {
  std::uint8_t l = 0;
  std::int8_t a = 0;
  std::int8_t b = 0;
  friend bool operator==(const TCIELab&, const TCIELab&) = default;
};
#pragma pack(pop)
static_assert(sizeof(TCMYK) == 4 && sizeof(TCIELab) == 3);

// The 32-bit id of a registered file format (0 = unknown); the ids are the registry's.
using TIOFileType = std::int32_t;

// Progress of a long operation: the sender and a percentage 0..100.
using TSWProgressEvent = std::function<void(TObject* Sender, int per)>;

}  // namespace sw
