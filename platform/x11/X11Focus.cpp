#include "X11Focus.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include "X11Connection.h"

namespace platform::x11 {

namespace {

// How long the window manager gets to focus a clicked strip before we do.
constexpr long kFallbackNs = 100'000'000;
// How long after its own move or resize a strip takes the keyboard back
// from the window manager's own window.
constexpr std::chrono::milliseconds kKeepFor{1000};

// Grabs and the pointer's passing through do not move the keyboard.
bool MovesTheKeyboard(const XFocusChangeEvent& event) {
  return event.mode != NotifyGrab && event.mode != NotifyUngrab && event.detail != NotifyPointer;
}

}  // namespace

FocusPolicy::~FocusPolicy() {
  if (fTimer >= 0) close(fTimer);
}

bool FocusPolicy::Init(Window window) {
  fWindow = window;
  fTimer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  return fTimer >= 0;
}

void FocusPolicy::KeepAfterOwnChange() {
  if (fHasFocus) fKeepUntil = std::chrono::steady_clock::now() + kKeepFor;
}

void FocusPolicy::Gained(const XFocusChangeEvent& event) {
  if (!MovesTheKeyboard(event)) return;
  fHasFocus = true;
  itimerspec off{};
  timerfd_settime(fTimer, 0, &off, nullptr);
  fTimerArmed = false;
}

void FocusPolicy::Lost(const XFocusChangeEvent& event, bool mapped) {
  if (!MovesTheKeyboard(event) || event.detail == NotifyInferior) return;
  fHasFocus = false;
  RetakeIfLostToTheWindowManager(mapped);
}

void FocusPolicy::RetakeIfLostToTheWindowManager(bool mapped) {
  if (std::chrono::steady_clock::now() >= fKeepUntil || !mapped) return;
  Connection& c = fConnection;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(c.dpy(), &focus, &revert);
  c.Pump();
  // Only from the window manager's own window or from nobody: a window of
  // another program got the keyboard for a reason of its own.
  const bool nobody = focus == None || focus == PointerRoot || focus == c.root();
  if (!nobody && focus != c.WindowManagerCheck()) return;
  XSetInputFocus(c.dpy(), fWindow, RevertToParent, CurrentTime);
  XFlush(c.dpy());
}

void FocusPolicy::Request(Time time, FocusSource source) {
  if (fHasFocus) return;
  Connection& c = fConnection;
  fTime = time;
  if (!c.WindowManagerRunning()) {
    XSetInputFocus(c.dpy(), fWindow, RevertToParent, time);
    XFlush(c.dpy());
    return;
  }
  // Ask the window manager first, and take focus ourselves if it does not
  // give it soon.
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = fWindow;
  message.xclient.message_type = c.atoms().net_active_window;
  message.xclient.format = 32;
  message.xclient.data.l[0] = source;
  message.xclient.data.l[1] = static_cast<long>(time);
  message.xclient.data.l[2] = 0;
  XSendEvent(c.dpy(), c.root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &message);
  XFlush(c.dpy());
  itimerspec once{};
  once.it_value.tv_nsec = kFallbackNs;
  timerfd_settime(fTimer, 0, &once, nullptr);
  fTimerArmed = true;
}

void FocusPolicy::CheckTimer(const std::deque<XEvent>& queue, bool mapped) {
  if (!fTimerArmed) return;
  uint64_t expirations = 0;
  if (read(fTimer, &expirations, sizeof expirations) != sizeof expirations || !expirations) return;
  fTimerArmed = false;  // it fires once
  // A FocusIn may be on its way to us already.
  fConnection.Pump();
  for (const XEvent& queued : queue)
    if (queued.type == FocusIn && MovesTheKeyboard(queued.xfocus)) return;
  if (fHasFocus || !mapped) return;
  XSetInputFocus(fConnection.dpy(), fWindow, RevertToParent, fTime);
  XFlush(fConnection.dpy());
}

}  // namespace platform::x11
