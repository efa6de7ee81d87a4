#pragma once
// Message texts of the contact-sheet composer (see bitmap/sw_messages.h for the convention).

#include "imagelist/list_messages.h"  // BitmapIsUnavailable, raised by the composer too

namespace sw::msg {

inline constexpr const char* UnableToSaveTo = "Unable to save to %s";
inline constexpr const char* PageNumber = "Page %d";
// A grid without cells, where the page count would divide by zero.
inline constexpr const char* DivisionByZero = "Division by zero";

}  // namespace sw::msg
