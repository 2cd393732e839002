#include "X11MonitorWatch.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "X11Screen.h"

namespace platform::x11 {

MonitorWatch::~MonitorWatch() {
  if (fTimer >= 0) close(fTimer);
}

bool MonitorWatch::Init() {
  fTimer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  return fTimer >= 0;
}

int MonitorWatch::MonitorFd() const { return fMonitor.Fd(); }

bool MonitorWatch::Due() {
  bool due = false;
  if (fArmed) {
    uint64_t expirations = 0;
    if (read(fTimer, &expirations, sizeof expirations) == sizeof expirations && expirations) {
      fArmed = false;
      due = true;
    }
  }
  pollfd fd{fMonitor.Fd(), POLLIN, 0};
  return due || poll(&fd, 1, 0) > 0;
}

void MonitorWatch::Looked() {
  const auto due = fMonitor.NextLookDue();
  itimerspec when{};
  if (due) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        *due - PrimaryMonitor::Clock::now());
    // A moment past it, so that the look finds it due.
    const long long ns = std::max<long long>(left.count(), 0) + 1'000'000;
    when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  }
  timerfd_settime(fTimer, 0, &when, nullptr);
  fArmed = due.has_value();
}

void MonitorWatch::Hint() {
  fHinted = true;
  fMonitor.Changed();
}

bool MonitorWatch::TakeHint() {
  const bool hinted = fHinted;
  fHinted = false;
  return hinted;
}

}  // namespace platform::x11
