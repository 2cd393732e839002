// The monotonic clock and the interruptible sleeps.
#include <chrono>

#include "Kernel.h"
#include "KernelPrivate.h"

bigtime_t system_time() {
  // steady_clock is CLOCK_MONOTONIC, the clock the condition-variable waits
  // use, so deadlines made from this value mean the same to both.
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

status_t snooze(bigtime_t microseconds) {
  if (thread_stop_requested() && kernel_private::unwinding()) return B_INTERRUPTED;
  // A poll of nothing but the thread's stop fd: one system call a sleep,
  // where a condition variable's wait takes two.
  if (interruptible_poll(nullptr, 0, microseconds > 0 ? microseconds : 0) < 0 &&
      !thread_stop_requested())
    return B_ERROR;
  return thread_stop_requested() ? B_INTERRUPTED : B_OK;
}

status_t sleep(int32 seconds) { return snooze(static_cast<bigtime_t>(seconds) * 1000000); }
