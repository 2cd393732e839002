// Turns SIGINT and SIGTERM into the window's quit request, so that a signal
// quits the same way as the menu's Quit. Construct it before any other
// thread exists: it blocks both signals for every thread made afterwards.
#pragma once
#include <atomic>
#include <thread>

class BLooper;

class SignalWatcher {
 public:
  SignalWatcher();
  ~SignalWatcher();
  // Where quit requests go; before a target is set a signal ends the
  // process at once, as it would without this watcher.
  void SetTarget(BLooper* looper);
  void Stop();

 private:
  void Watch();

  int fSignalFd = -1;
  int fStopFd = -1;
  std::atomic<BLooper*> fTarget{nullptr};
  std::thread fThread;
};
