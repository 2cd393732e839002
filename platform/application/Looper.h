// BLooper: a thread with its own message queue, and the lock that its
// handlers run under.
//
// The loop takes each queued message and calls DispatchMessage with the
// looper locked. B_QUIT_REQUESTED is dispatched as: if QuitRequested()
// returns true, Quit().
//
// Quitting and deletion:
// - Quit() on the looper's own thread (from a handler) only marks the quit
//   (SetQuitPending); the loop returns once the handler is done. A looper
//   started by Run() is then deleted by its own thread, which first takes
//   the lock, so that nobody else is inside it when it goes.
// - Quit() from another thread marks the quit, gives up the caller's hold
//   on the lock (however deeply nested) and waits, interruptibly, until the
//   looper's thread has ended and deleted it.
// - Quit() on a looper that never ran deletes it at once.
// - BApplication overrides Quit(): it only ends Run() and is never deleted.
// A subclass that overrides Loop() must return from it once QuitPending()
// holds; the deletion above happens after Loop() returns. Once a quit is
// pending, PostMessage fails.
//
// Lock() nests for its holder, waits interruptibly (a killed thread leaves it
// by thread_stopped), and fails once the looper is gone, also when called
// through a dangling pointer to a looper that has been deleted (a registry
// of live loopers is consulted before the object is touched). Threads
// waiting in Lock() when the looper is deleted get false. PostMessage
// through a dangling pointer gives B_ERROR the same way.
#pragma once
#include <memory>

#include "Kernel.h"
#include "Message.h"

class BLooper {
 public:
  explicit BLooper(const char* name = nullptr);
  virtual ~BLooper();

  BLooper(const BLooper&) = delete;
  BLooper& operator=(const BLooper&) = delete;

  // Queues a copy of the message; B_ERROR once the looper has quit.
  status_t PostMessage(uint32 what);
  status_t PostMessage(BMessage* message);

  bool Lock();
  void Unlock();
  bool IsLocked() const;  // by the calling thread

  // Starts the loop on a new thread; returns its id.
  virtual thread_id Run();
  virtual void Quit();

  virtual bool QuitRequested();
  virtual void MessageReceived(BMessage* message);
  virtual void DispatchMessage(BMessage* message);

  thread_id Thread() const;
  const char* Name() const;

 protected:
  // The loop itself, run on the looper's thread. The default waits for
  // messages and dispatches them. Loopers with other event sources
  // (windows) override it and use the helpers below.
  virtual void Loop();

  // Readable while messages are queued or a quit is pending (for poll).
  int WakeFd() const;
  // Takes the next queued message without blocking; null when none.
  std::unique_ptr<BMessage> NextMessage();
  // Consumes the wake-up so the fd stops being readable; call before
  // draining with NextMessage.
  void ClearWake();
  // True once Quit has been asked for; the loop should return.
  bool QuitPending() const;
  // True while a message with this code waits in the queue.
  bool IsQueued(uint32 what) const;
  // Makes WakeFd readable again, for a wait elsewhere that consumed it.
  void Wake();
  // Marks the looper as ending its loop without deleting it.
  void SetQuitPending();
  // Writes 1 to the eventfd fd, at once if the calling thread does not hold
  // this looper's lock, else when it lets go of it: a thread woken by it
  // then finds the lock free instead of waiting for it.
  void WakeAfterUnlock(int fd);

 private:
  struct Impl;
  std::unique_ptr<Impl> fImpl;
  friend class BApplication;
  friend class BWindow;
};
