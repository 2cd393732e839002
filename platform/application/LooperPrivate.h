// BLooper's inner state, for the kit's own subclasses (BApplication runs the
// loop on the calling thread and sets its thread id here).
#pragma once
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "Looper.h"

// Kept apart from the looper, shared with the registry of live loopers, so
// that Lock through a pointer to a deleted looper finds no entry, and
// threads waiting for the lock wake up and fail when the looper goes.
struct LooperLock {
  std::mutex m;
  std::condition_variable cv;
  thread_id owner = -1;
  int32 count = 0;
  bool gone = false;
  // An eventfd to write once the holder lets go (see WakeAfterUnlock).
  int wakeAtUnlock = -1;
};

using LockPtr = std::shared_ptr<LooperLock>;

struct BLooper::Impl {
  std::string name;
  bool named = false;
  LockPtr lock = std::make_shared<LooperLock>();
  int wakeFd = -1;
  std::mutex queueM;  // guards queue, and quitPending's changes
  std::deque<std::unique_ptr<BMessage>> queue;
  std::atomic<bool> quitPending{false};
  std::atomic<thread_id> thread{-1};

  void Wake() const;
  static int32 ThreadMain(void* data);
};
