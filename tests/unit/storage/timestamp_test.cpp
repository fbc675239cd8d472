/*
 * Pins down the text that format_rfc3339_utc produces: how many fraction digits it writes, how it
 * handles calendar edges and times before 1970, and that comparing two texts as strings gives the
 * same order as comparing their times.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "common/rfc3339.hpp"

namespace velmarind {
namespace {

using namespace std::chrono;

// The cast is needed because the clock's tick may differ from a nanosecond. On a clock with
// coarser ticks it would cut off the digits that the nanosecond cases expect.
system_clock::time_point at(nanoseconds since_epoch) {
  return system_clock::time_point{duration_cast<system_clock::duration>(since_epoch)};
}

TEST(Rfc3339, FractionHasNoneThreeSixOrNineDigits) {
  const nanoseconds base = sys_days{2026y / May / 1}.time_since_epoch() + 9h + 30min + 12s;
  // The fraction takes the shortest group of three digits that loses nothing: 100ms gives .100,
  // not .1, and 123456700ns needs all nine digits because 700 nanoseconds remain after the
  // microseconds.
  struct Case {
    nanoseconds offset;
    const char* text;
  } cases[] = {
      {0ns, "2026-05-01T09:30:12+00:00"},
      {123ms, "2026-05-01T09:30:12.123+00:00"},
      {100ms, "2026-05-01T09:30:12.100+00:00"},
      {1ms, "2026-05-01T09:30:12.001+00:00"},
      {123456us, "2026-05-01T09:30:12.123456+00:00"},
      {1us, "2026-05-01T09:30:12.000001+00:00"},
      {123456700ns, "2026-05-01T09:30:12.123456700+00:00"},
      {1ns, "2026-05-01T09:30:12.000000001+00:00"},
      {999999999ns, "2026-05-01T09:30:12.999999999+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339_utc(at(base + c.offset)), c.text);
}

TEST(Rfc3339, CalendarEdges) {
  EXPECT_EQ(format_rfc3339_utc(at(0ns)), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(format_rfc3339_utc(at(sys_days{2024y / February / 29}.time_since_epoch() + 23h + 59min + 59s)),
            "2024-02-29T23:59:59+00:00");
  EXPECT_EQ(format_rfc3339_utc(at(sys_days{2000y / January / 1}.time_since_epoch())), "2000-01-01T00:00:00+00:00");
  // Before the epoch the fraction still counts forward from the whole second.
  EXPECT_EQ(format_rfc3339_utc(at(-1ms)), "1969-12-31T23:59:59.999+00:00");
}

TEST(Rfc3339, TextOrderIsTimeOrder) {
  // Neighbours whose fraction lengths differ: the shorter form must still sort right.
  const nanoseconds base = sys_days{2026y / May / 1}.time_since_epoch() + 12h;
  // Must stay in ascending order, since each entry is compared with the one before. The order
  // holds because '+' sorts before '.' and both sort before digits: 12:00:00+00:00 comes before
  // 12:00:00.000000001+00:00, and .001+ before .001000001+.
  const nanoseconds steps[] = {0ns, 1ns, 1us, 1ms, 1ms + 1ns, 100ms, 100ms + 1us, 999999999ns, 1s, 1s + 1ns, 10s, 1min};
  for (std::size_t i = 1; i < std::size(steps); ++i) {
    auto earlier = format_rfc3339_utc(at(base + steps[i - 1]));
    auto later = format_rfc3339_utc(at(base + steps[i]));
    EXPECT_LT(earlier, later) << earlier << " vs " << later;
  }
}

}  // namespace
}  // namespace velmarind
