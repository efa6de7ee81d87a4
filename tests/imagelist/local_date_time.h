#pragma once
// The local date-time of a file time as the list shows it, computed with <chrono>'s civil
// calendar apart from the list's own conversion: days since 1899-12-30 plus the fraction of the
// day.

#include <chrono>
#include <ctime>

namespace sw::test {

inline double LocalDateTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  using namespace std::chrono;
  const year_month_day ymd{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                           day{static_cast<unsigned>(tm.tm_mday)}};
  const auto days = (sys_days{ymd} - sys_days{year{1899} / December / 30}).count();
  return days + (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) / 86400.0;
}

}  // namespace sw::test
