#pragma once
#include <chrono>
#include <string>

namespace velmarind {

// UTC in RFC 3339 form with the offset written "+00:00" (never "Z") and the
// shortest exact fraction: none, 3, 6 or 9 digits. Every stamp has the same
// shape after the seconds, and "+" sorts before "." and the digits, so the
// text order of two stamps is their time order.
std::string format_rfc3339_utc(std::chrono::system_clock::time_point time);

}  // namespace velmarind
