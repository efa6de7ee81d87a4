#include "platform/decode_limits.h"

#include <cstdio>

#include "platform/checked_size.h"

namespace sw {

namespace {

// Megapixels with one decimal below 10 MP, whole above ("0.3 MP", "268 MP"); a count too
// small for that in pixels ("1000 pixels").
std::string Megapixels(double pixels) {
  char text[48];
  const double mp = pixels / 1e6;
  if (mp < 0.1) {
    std::snprintf(text, sizeof text, "%.0f pixels", pixels);
  } else {
    std::snprintf(text, sizeof text, mp < 10 ? "%.1f MP" : "%.0f MP", mp);
  }
  return text;
}

}  // namespace

bool ExceedsPixelLimit(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
  if (maxPixels <= 0 || width <= 0 || height <= 0) return false;
  const auto pixels = CheckedMul(width, height);
  return !pixels || *pixels > maxPixels;
}

std::string PixelLimitMessage(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
  return std::to_string(width) + " \u00d7 " + std::to_string(height) + " pixels (" +
         Megapixels(static_cast<double>(width) * static_cast<double>(height)) +
         ") is over the limit of " + Megapixels(static_cast<double>(maxPixels));
}

}  // namespace sw
