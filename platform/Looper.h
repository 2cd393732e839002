// BLooper: a thread with its own message queue, and the lock that its
// handlers run under.
//
// The loop takes each queued message and calls DispatchMessage with the
// looper locked. B_QUIT_REQUESTED is dispatched as: if QuitRequested()
// returns true, Quit(). Quit() on the looper's own thread ends the loop; the
// looper object is then deleted by its thread (windows) or left to its owner
// (BApplication, whose Run returns).
//
// Lock() nests for its holder, waits interruptibly (a killed thread leaves it
// by thread_stopped), and fails once the looper is gone, also when called
// through a dangling pointer to a looper that has been deleted.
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
  // Marks the looper as ending its loop without deleting it.
  void SetQuitPending();

 private:
  struct Impl;
  std::unique_ptr<Impl> fImpl;
  friend class BApplication;
  friend class BWindow;
};
