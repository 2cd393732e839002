// The time seen by the upstream sources: a steady clock for the cache and
// the pacing of requests, the wall clock for the times shown on pages.
// Tests put a clock of their own in its place, so that nothing they check
// depends on how fast the machine is or on the hour.
#pragma once
#include <time.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace quoted {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  // Steady, and counting the time the machine was suspended: no rest and
  // no cache period outlives a pause of the machine.
  virtual time_point Now() const = 0;
  virtual std::time_t Wall() const = 0;
  // How long a worker may sleep in real time waiting for `until` to come.
  // A test clock that only moves when told answers with a long time: its
  // workers wait to be woken instead.
  virtual duration RealWait(time_point until) const = 0;
};

// CLOCK_BOOTTIME, which goes on while the machine sleeps (the steady
// clock, CLOCK_MONOTONIC, stands still then).
class SystemClock : public Clock {
 public:
  time_point Now() const override {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return time_point(std::chrono::duration_cast<duration>(std::chrono::seconds(ts.tv_sec) +
                                                           std::chrono::nanoseconds(ts.tv_nsec)));
  }
  std::time_t Wall() const override { return std::time(nullptr); }
  // A worker's wait runs on the steady clock, which a pause does not
  // advance: so it looks at the time again every few seconds.
  duration RealWait(time_point until) const override {
    const auto left = until - Now();
    return std::clamp<duration>(left, duration::zero(), std::chrono::seconds(5));
  }
};

}  // namespace quoted
