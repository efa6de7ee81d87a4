#pragma once
// Message texts of the PNG codec (see bitmap/sw_messages.h for the convention).

namespace sw::msg {

inline constexpr const char* CannotLoadPNGIntoAlphaChannel = "Cannot load PNG into alpha channel";
inline constexpr const char* InvalidBitmap = "Invalid bitmap";
inline constexpr const char* ErrorOnCreatingPNG = "Error on creating PNG";

}  // namespace sw::msg
