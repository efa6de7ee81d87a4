#pragma once
// Message texts of the image list and the thumbnail view.

namespace sw::msg {

inline constexpr const char* IndexOutOfBounds = "Index out of bounds (%d)";
inline constexpr const char* BitmapIsUnavailable = "Bitmap is unavailable";
inline constexpr const char* InvalidPath = "Invalid Path: ";
// The type name of a file that the desktop has no name for (%s: the extension in capitals).
inline constexpr const char* FileTypeOfExt = "%s File";
inline constexpr const char* NoSheetComposer = "No contact-sheet composer is attached";
inline constexpr const char* NoPrinter = "No printer is available";

}  // namespace sw::msg
