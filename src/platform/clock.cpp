/*
 * Thin wrappers over the system clocks: monotonic milliseconds, an absolute sleep on the monotonic
 * clock, and the split of a wall-clock instant into local calendar fields. The functions share no
 * state and can be called in any order.
 */
#include "platform/clock.h"

#include <time.h>

namespace murivel::platform {

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool sleep_until(std::chrono::steady_clock::time_point when) {
  // The steady clock is CLOCK_MONOTONIC here; an absolute sleep does not drift.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
  timespec ts{};
  // The nanosecond count is split into whole seconds and the rest, e.g. 5,250,000,000 ns gives
  // tv_sec 5 and tv_nsec 250,000,000.
  ts.tv_sec = static_cast<time_t>(ns.count() / 1000000000);
  ts.tv_nsec = static_cast<long>(ns.count() % 1000000000);
  return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == 0;
}

LocalTime local_time(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() %
      1000);
  // For instants before the epoch the remainder is negative, e.g. -1500 ms gives -500, which
  // becomes 500.
  if (ms < 0) ms += 1000;
  // struct tm counts years from 1900 and months from 0, so both are shifted to the calendar values
  // LocalTime promises.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
}

}  // namespace murivel::platform
