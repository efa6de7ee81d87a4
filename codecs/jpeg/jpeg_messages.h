#pragma once
// Texts of the JPEG codec's failures (the library's message code plus one is appended).

namespace sw::msg {

inline constexpr const char* JpegCorrupted = "JPEG Corrupted (#%d)";
inline constexpr const char* JpegMessageWithCode = "%s (#%d)";
inline constexpr const char* JpegUnsupportedProcess = "Unsupported JPEG process";

}  // namespace sw::msg
