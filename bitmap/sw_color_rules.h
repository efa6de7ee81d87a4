#pragma once
// Per-pixel colour rules of the pixel-format conversions, shared by the conversion code, the
// pixel accessors and the codecs.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "bitmap/sw_globals.h"
#include "bitmap/sw_types.h"
#include "platform/types.h"

namespace sw {

// Gray levels of the library settings' weights (percent).
struct TGrayCoefs {
  int r = 21;
  int g = 71;
  int b = 8;
  static TGrayCoefs FromSettings() {
    const TSWGlobalSettings& s = SWGlobalSettings();
    return {s.RedToGrayCoef(), s.GreenToGrayCoef(), s.BlueToGrayCoef()};
  }
};

inline std::uint8_t Gray8(TRGB c, const TGrayCoefs& k) {
  const int v = (k.r * c.r + k.g * c.g + k.b * c.b) / 100;
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// 257 × (0.2126 R + 0.7152 G + 0.0722 B), truncated; in integers so that white is exactly 65535.
inline std::uint16_t Gray16(TRGB c) {
  return static_cast<std::uint16_t>((2126 * c.r + 7152 * c.g + 722 * c.b) * 257 / 10000);
}
inline std::uint16_t Gray16(TRGB48 c) {
  return static_cast<std::uint16_t>(
      (std::int64_t{2126} * c.r + std::int64_t{7152} * c.g + std::int64_t{722} * c.b) / 10000);
}
inline float GrayFloat(TRGB c) {
  return static_cast<float>((2126 * c.r + 7152 * c.g + 722 * c.b) / (10000.0 * 255.0));
}
inline float GrayFloat(TRGB48 c) {
  return static_cast<float>((2126.0 * c.r + 7152.0 * c.g + 722.0 * c.b) / (10000.0 * 65535.0));
}

inline std::uint8_t FloatTo8(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}
inline std::uint16_t FloatTo16(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 65535;
  return static_cast<std::uint16_t>(std::lround(v * 65535.0f));
}

// Stored CMYK bytes are inverted inks: four 255 bytes are white.
inline TCMYK RGBToCMYK(TRGB c) {
  const int k = std::max({c.r, c.g, c.b});
  if (k == 0) return {255, 255, 255, 0};
  return {static_cast<std::uint8_t>(c.r * 255 / k), static_cast<std::uint8_t>(c.g * 255 / k),
          static_cast<std::uint8_t>(c.b * 255 / k), static_cast<std::uint8_t>(k)};
}
inline TRGB CMYKToRGB(TCMYK c) {
  TRGB out;
  out.r = static_cast<std::uint8_t>(c.k * c.c / 255);
  out.g = static_cast<std::uint8_t>(c.k * c.m / 255);
  out.b = static_cast<std::uint8_t>(c.k * c.y / 255);
  return out;
}

inline TRGB48 RGBTo48(TRGB c) {
  return {static_cast<std::uint16_t>(c.r * 257), static_cast<std::uint16_t>(c.g * 257),
          static_cast<std::uint16_t>(c.b * 257)};
}
inline TRGB RGB48ToRGB(TRGB48 c) {
  TRGB out;
  out.r = static_cast<std::uint8_t>(c.r >> 8);
  out.g = static_cast<std::uint8_t>(c.g >> 8);
  out.b = static_cast<std::uint8_t>(c.b >> 8);
  return out;
}

// CIE L*a*b* (D65) of an sRGB colour; L stored as L × 255 / 100, a and b as signed bytes.
TCIELab RGBToLab(TRGB c);
TRGB LabToRGB(TCIELab c);

}  // namespace sw
