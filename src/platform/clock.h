#pragma once
// Clocks and sleeping.
#include <chrono>
#include <cstdint>

namespace murivel::platform {

// Milliseconds of the monotonic clock.
std::int64_t steady_ms();

// Sleeps until `when` on the monotonic clock; false when a signal cut it short.
bool sleep_until(std::chrono::steady_clock::time_point when);

struct LocalTime {
  int year = 0;   // e.g. 2024
  int month = 1;  // 1..12
  int day = 1, hour = 0, minute = 0, second = 0, ms = 0;
};
// The local calendar time of `when`.
LocalTime local_time(std::chrono::system_clock::time_point when);

}  // namespace murivel::platform
