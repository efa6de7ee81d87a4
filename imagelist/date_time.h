#pragma once
// Date-times of entries: days since 1899-12-30 00:00 local time with the time of day as the
// fraction, so that 0 means "unknown" as the list expects.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace sw {

using TDateTime = double;

// Local date-time of a POSIX time (seconds and nanoseconds since the epoch).
TDateTime UnixToDateTime(std::time_t seconds, long nanoseconds = 0);
// The local broken-down time of a date-time (seconds rounded to the nearest).
std::tm DateTimeToTm(TDateTime value);
// An EXIF date "YYYY:MM:DD HH:MM:SS" (a "-" also accepted in the date) as a local date-time;
// none when the text is not such a date.
std::optional<TDateTime> ParseExifDateTime(const std::string& text);

}  // namespace sw
