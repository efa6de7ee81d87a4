/*
 * Converts between calendar fields and a day count held in a double. UnixToDateTime and
 * ParseExifDateTime both end in FromCivil, and DateTimeToTm goes the other way. The day arithmetic
 * is done in integers counted from 1970-01-01, and kDateTimeEpoch shifts between the two starting
 * days.
 */
#include "imagelist/date_time.h"

#include <cmath>
#include <cstdio>

namespace sw {

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years start in March here, so January and February belong to the year before and the leap day
  // falls at the year's end, where it shifts no later month.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

// 1899-12-30, day 0 of a date-time, counted from 1970-01-01.
constexpr long long kDateTimeEpoch = -25569;

// 2024-03-05 is day 19787 from 1970, so it becomes 19787 + 25569 = 45356; 14:07:09 adds 50829 /
// 86400, about 0.588.
TDateTime FromCivil(int y, int mo, int d, int h, int mi, int s, double fraction) {
  const long long days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  return static_cast<double>(days - kDateTimeEpoch) +
         (h * 3600.0 + mi * 60.0 + s + fraction) / 86400.0;
}

}  // namespace

TDateTime UnixToDateTime(std::time_t seconds, long nanoseconds) {
  std::tm t{};
  if (localtime_r(&seconds, &t) == nullptr) return 0;
  return FromCivil(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                   nanoseconds / 1e9);
}

std::tm DateTimeToTm(TDateTime value) {
  // Rounding the whole value before splitting it lets the carry run through: 23:59:59.7 becomes
  // 00:00:00 of the next day, not second 60.
  long long totalSeconds = std::llround(value * 86400.0);
  // Rounds down for negative values too, so secs stays within 0 to 86399: -0.25 is -21600 s, which
  // gives day -1 and 64800 s, or 18:00.
  long long days = totalSeconds >= 0 ? totalSeconds / 86400 : -((-totalSeconds + 86399) / 86400);
  long long secs = totalSeconds - days * 86400;
  std::tm t{};
  int y = 0, m = 0, d = 0;
  CivilFromDays(days + kDateTimeEpoch, y, m, d);
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  t.tm_hour = static_cast<int>(secs / 3600);
  t.tm_min = static_cast<int>(secs / 60 % 60);
  t.tm_sec = static_cast<int>(secs % 60);
  t.tm_isdst = -1;
  return t;
}

std::optional<TDateTime> ParseExifDateTime(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char sep1 = 0, sep2 = 0;
  // All eight fields have to convert; text after the seconds is not looked at.
  if (std::sscanf(text.c_str(), "%4d%c%2d%c%2d %2d:%2d:%2d", &y, &sep1, &mo, &sep2, &d, &h, &mi,
                  &s) != 8) {
    return std::nullopt;
  }
  const bool sepsOk = (sep1 == ':' || sep1 == '-') && sep2 == sep1;
  if (!sepsOk || y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 ||
      h < 0 || mi < 0 || s < 0) {
    return std::nullopt;
  }
  return FromCivil(y, mo, d, h, mi, s, 0);
}

}  // namespace sw
