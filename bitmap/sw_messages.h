#pragma once
// The library's message texts. Each module keeps its texts in one header of constants like this
// one (namespace sw::msg), so that every text is written once; patterns with %s and %d are
// filled by FormatMessage.

#include <initializer_list>
#include <string>
#include <string_view>

namespace sw {

namespace msg {

// The bitmap.
inline constexpr const char* InvalidSize = "Invalid size";
inline constexpr const char* InvalidSource = "Invalid Source";
inline constexpr const char* Sw32fNotAllowedInTBitmap =
    "sw32f pixel format not allowed when SWBitmap.Location=swTBitmap";
inline constexpr const char* SwCMYKNotAllowedInTBitmap =
    "swCMYK pixel format not allowed when SWBitmap.Location=swTBitmap";
inline constexpr const char* SwRGB48NotAllowedInTBitmap =
    "swRGB48 pixel format not allowed when SWBitmap.Location=swTBitmap";
inline constexpr const char* SwCIELabNotAllowedInTBitmap =
    "swCIELab pixel format not allowed when SWBitmap.Location=swTBitmap";
inline constexpr const char* DestMustBe24RGB = "Dest bitmap must be sw24RGB";
inline constexpr const char* NotEnoughMemory = "Not enough memory for the image";

}  // namespace msg

// Replaces each %s or %d of pattern, in order, by the next argument ("%%" gives "%"); missing
// arguments leave the directive as it is.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args);
std::string FormatMessage(std::string_view pattern, long long number);

}  // namespace sw
