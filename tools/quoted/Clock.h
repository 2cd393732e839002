// The time seen by the upstream sources: a steady clock for the cache and
// the pacing of requests, the wall clock for the times shown on pages.
// Tests put a clock of their own in its place, so that nothing they check
// depends on how fast the machine is or on the hour.
#pragma once
#include <chrono>
#include <ctime>

namespace quoted {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual time_point Now() const = 0;
  virtual std::time_t Wall() const = 0;
  // How long a worker may sleep in real time waiting for `until` to come.
  // A test clock that only moves when told answers with a long time: its
  // workers wait to be woken instead.
  virtual duration RealWait(time_point until) const = 0;
};

class SystemClock : public Clock {
 public:
  time_point Now() const override { return std::chrono::steady_clock::now(); }
  std::time_t Wall() const override { return std::time(nullptr); }
  duration RealWait(time_point until) const override {
    const auto left = until - Now();
    return left > duration::zero() ? left : duration::zero();
  }
};

}  // namespace quoted
