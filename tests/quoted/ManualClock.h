// A clock that moves only when a test says so. Workers on it wait to be
// woken (SourceChain::Kick) instead of sleeping.
#pragma once
#include <atomic>

#include "Clock.h"

namespace quoted_test {

class ManualClock : public quoted::Clock {
 public:
  static constexpr std::time_t kStartWall = 20000LL * 86400 + 15 * 3600;  // a fixed afternoon

  // start_wall: the wall clock's time a second before it starts (the
  // moment a test's fixtures are of).
  explicit ManualClock(std::time_t start_wall = kStartWall) : fStartWall(start_wall) {}

  time_point Now() const override { return time_point(std::chrono::nanoseconds(fOffset.load())); }
  std::time_t Wall() const override {
    return fStartWall + static_cast<std::time_t>(fOffset.load() / 1000000000LL);
  }
  duration RealWait(time_point) const override { return std::chrono::hours(1); }

  void Advance(std::chrono::nanoseconds d) { fOffset += d.count(); }

 private:
  const std::time_t fStartWall;
  std::atomic<long long> fOffset{1000000000LL};  // one second in, so that "never" (0) lies before it
};

}  // namespace quoted_test
