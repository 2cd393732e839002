// Turns SIGINT and SIGTERM into the window's quit request, so that a signal
// quits the same way as the menu's Quit. Construct it before any other
// thread exists: it blocks both signals for every thread made afterwards.
#pragma once
#include <mutex>
#include <thread>

class BLooper;

class SignalWatcher {
 public:
  SignalWatcher();
  ~SignalWatcher();
  // Where quit requests go. Before a target is set, a signal ends the
  // process at once, as it would without this watcher.
  void SetTarget(BLooper* looper);
  void Stop();

  // Called by a target that is about to go away, before it is deleted:
  // later signals are then ignored (the program is quitting anyway).
  static void Forget(BLooper* looper);

 private:
  void Watch();

  int fSignalFd = -1;
  int fStopFd = -1;
  std::mutex fLock;
  BLooper* fTarget = nullptr;  // guarded by fLock
  bool fForgotten = false;     // guarded by fLock
  std::thread fThread;
};
