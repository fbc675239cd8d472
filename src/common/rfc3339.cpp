/*
 * Writes a time point as UTC text by splitting it into a calendar day, whole seconds within that
 * day and leftover nanoseconds. The fraction appears only when it is not zero, in the shortest of
 * three widths that loses nothing.
 */
#include "common/rfc3339.hpp"

#include <cstdio>

namespace velmarind {

std::string format_rfc3339_utc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
  // floor, not truncation: times before 1970 still get a fraction in [0, 1 s).
  const auto day = floor<days>(since_epoch);
  const year_month_day date{sys_days{day}};
  const auto in_day = since_epoch - day;
  const auto second = floor<seconds>(in_day);
  const hh_mm_ss<seconds> clock_time{second};
  const long long nanos = (in_day - second).count();

  char text[64];
  int n = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                        static_cast<int>(clock_time.hours().count()), static_cast<int>(clock_time.minutes().count()),
                        static_cast<int>(clock_time.seconds().count()));
  std::string out(text, static_cast<std::size_t>(n));
  if (nanos != 0) {
    // Tests the coarsest unit first: 500000000 ns gives ".500", 250000 ns gives ".000250", and 1
    // ns needs all nine digits.
    if (nanos % 1000000 == 0) {
      n = std::snprintf(text, sizeof text, ".%03lld", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
      n = std::snprintf(text, sizeof text, ".%06lld", nanos / 1000);
    } else {
      n = std::snprintf(text, sizeof text, ".%09lld", nanos);
    }
    out.append(text, static_cast<std::size_t>(n));
  }
  out += "+00:00";
  return out;
}

}  // namespace velmarind
