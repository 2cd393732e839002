// Access to the calling thread's stop signal for the backend's own waits.
// The references are weak so that the backend links (and its waits simply
// cannot be interrupted) in programs built without the thread core.
#pragma once
#include <poll.h>

#include <cstdint>
#include <ctime>

#include "Kernel.h"

__attribute__((weak)) int thread_stop_fd();
__attribute__((weak)) void check_thread_stop();

namespace platform::x11 {

// The calling thread's stop fd, or -1 when it has none.
inline int StopFd() { return thread_stop_fd ? thread_stop_fd() : -1; }

// Throws thread_stopped when the calling thread has been killed.
inline void CheckStop() {
  if (check_thread_stop) check_thread_stop();
}

// The monotonic clock in nanoseconds.
inline int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

// Waits until fd (ignored when negative) is readable (true), the deadline
// passes (false) or the calling thread is stopped (throws thread_stopped).
inline bool PollUntil(int fd, int64_t deadline_ns) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {StopFd(), POLLIN, 0}};
  const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
  for (;;) {
    const int64_t left = deadline_ns - NowNs();
    if (left <= 0) return false;
    timespec ts{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    if (ppoll(fds, count, &ts, nullptr) < 0) continue;  // EINTR
    if (count == 2 && fds[1].revents) CheckStop();
    if (fds[0].revents) return true;
  }
}

}  // namespace platform::x11
