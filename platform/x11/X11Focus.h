// The keyboard focus of one X window. A click on a strip (a dock, which
// window managers do not focus by themselves) asks the window manager for
// the focus and takes it directly when none is given soon; an alert asks
// for it when it is mapped. A strip that had the keyboard takes it back
// after its own move or resize when the window manager's own window took it
// (i3 does after every change of a dock's geometry).
#pragma once
#include "X11Seam.h"
#include <X11/Xlib.h>

#include <chrono>
#include <deque>

namespace platform::x11 {

class Connection;

// _NET_ACTIVE_WINDOW sources: a program's own wish, or the user's explicit
// act (a click on the strip).
enum FocusSource : long { kApplicationRequest = 1, kUserRequest = 2 };

class FocusPolicy {
 public:
  explicit FocusPolicy(Connection& connection) : fConnection(connection) {}
  ~FocusPolicy();
  FocusPolicy(const FocusPolicy&) = delete;
  FocusPolicy& operator=(const FocusPolicy&) = delete;

  // Makes the fallback's timer; false when it cannot be made.
  bool Init(Window window);
  // Readable when the fallback may be due: belongs in the window's poll set.
  int TimerFd() const { return fTimer; }

  void Request(Time time, FocusSource source);
  // Before our own move or resize of a strip.
  void KeepAfterOwnChange();
  void Gained(const XFocusChangeEvent& event);
  void Lost(const XFocusChangeEvent& event, bool mapped);
  // Takes the focus when the window manager let the fallback's time pass;
  // `queue` holds the window's events not yet handled.
  void CheckTimer(const std::deque<XEvent>& queue, bool mapped);

 private:
  void RetakeIfLostToTheWindowManager(bool mapped);

  Connection& fConnection;
  Window fWindow = 0;
  int fTimer = -1;
  bool fHasFocus = false;
  Time fTime = CurrentTime;
  bool fTimerArmed = false;  // fTimer may expire: worth reading
  std::chrono::steady_clock::time_point fKeepUntil;
};

}  // namespace platform::x11
