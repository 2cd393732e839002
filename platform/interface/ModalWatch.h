// A menu or an alert that waits on a window's own thread keeps watching that
// window: a quit asked of it meanwhile (a posted B_QUIT_REQUESTED, the window
// manager's close) ends the wait choosing nothing, so that the window can go
// at once. The window's other input and messages wait, in order, for its
// loop, as they would have without the watch; its native events are kept
// coalesced and bounded, since a wait may last while the pointer moves a
// million times. Written in Window.cpp, beside the window state it reads.
// Not for use outside platform/.
#pragma once
#include <poll.h>

#include <cstddef>

#include "Window.h"

namespace platform::kit {

// Native events kept for a window beyond which the oldest motion is dropped
// (keys, clicks and the rest never are).
constexpr size_t kMaxDeferred = 256;
// The native events the window keeps for its loop now (for tests).
size_t DeferredEvents(BWindow* window);

class ModalWatch {
 public:
  static constexpr int kFds = 2;

  ModalWatch();   // watches the calling thread's window, if there is one
  ~ModalWatch();  // the window's loop looks at its queues again
  ModalWatch(const ModalWatch&) = delete;
  ModalWatch& operator=(const ModalWatch&) = delete;

  // Fills fds[0 .. kFds) with what to poll beside the modal window's own.
  void PollFds(pollfd* fds) const;
  // After a poll: takes the window's native events for later; true once a
  // quit has been asked.
  bool QuitAsked();

 private:
  BWindow* fWindow;
  bool fQuit = false;
};

}  // namespace platform::kit
