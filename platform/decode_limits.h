#pragma once
// The limits that keep a small hostile file from taking the machine: their defaults, and the
// checks every reader makes before it allocates. The values in force are library settings
// (TSWGlobalSettings); 0 turns a limit off.

#include <cstdint>
#include <string>

namespace sw {

// 2^28 pixels (about 268 MP: a 16384 × 16384 picture, or a 24 MP photo eleven times over).
inline constexpr std::int64_t kDefaultMaxPixels = std::int64_t{1} << 28;
// Scans of a progressive JPEG; real files have about ten.
inline constexpr int kDefaultMaxProgressiveScans = 1000;
// Frames of an animation and pages of a multi-page file walked to reach one image.
inline constexpr int kDefaultMaxFrames = 10000;
// Decompressed metadata (text, profiles, EXIF) of one image.
inline constexpr std::int64_t kDefaultMaxMetadataBytes = std::int64_t{64} << 20;
// The most disk the image store takes by default (less when the file system is smaller).
inline constexpr std::int64_t kDefaultMaxStoreBudget = std::int64_t{16} << 30;

// Whether a picture of width × height pixels is over maxPixels (0: no limit). Sizes that are not
// positive are not this check's business.
bool ExceedsPixelLimit(std::int64_t width, std::int64_t height, std::int64_t maxPixels);
// "20000 × 20000 pixels (400 MP) is over the limit of 268 MP"
std::string PixelLimitMessage(std::int64_t width, std::int64_t height, std::int64_t maxPixels);

}  // namespace sw
