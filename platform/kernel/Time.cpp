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
  // A condition variable of our own that nobody but kill_thread notifies.
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> hold(m);
  const bigtime_t deadline = system_time() + (microseconds > 0 ? microseconds : 0);
  interruptible_wait(hold, cv, deadline, [] { return false; });
  return thread_stop_requested() ? B_INTERRUPTED : B_OK;
}

status_t sleep(int32 seconds) { return snooze(static_cast<bigtime_t>(seconds) * 1000000); }
