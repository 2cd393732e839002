// Access to the calling thread's stop signal for the backend's own waits.
// Weak, as in the X11 backend: programs built without the thread core still
// link, and their waits simply cannot be interrupted.
#pragma once
#include "Kernel.h"

__attribute__((weak)) int thread_stop_fd();
__attribute__((weak)) void check_thread_stop();

namespace platform::wayland {

inline int StopFd() { return thread_stop_fd ? thread_stop_fd() : -1; }

inline void CheckStop() {
  if (check_thread_stop) check_thread_stop();
}

// Monotonic time in nanoseconds.
int64_t NowNs();

}  // namespace platform::wayland
