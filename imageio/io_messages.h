#pragma once
// Message texts of the reader/writer front end (see bitmap/sw_messages.h for the convention).

namespace sw::msg {

inline constexpr const char* BitmapIsNotValid = "Bitmap is not valid";

}  // namespace sw::msg
