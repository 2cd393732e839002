// Access to the calling thread's stop signal for the backend's own waits.
// The references are weak so that the backend links (and its waits simply
// cannot be interrupted) in programs built without the thread core.
#pragma once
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

}  // namespace platform::x11
