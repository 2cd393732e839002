// The process-wide X error handler and the per-thread error trap.
#include "X11Errors.h"

#include <X11/Xproto.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace platform::x11 {

namespace {

thread_local ErrorTrap* tTrap = nullptr;

std::mutex gReportedLock;
std::set<std::pair<int, int>> gReported;  // (request, error) already printed

// Errors that arrive in normal operation. Windows vanish under us (a menu
// destroyed while the server still has requests for it queued, a window
// manager frame gone), and input focus cannot go to a window that is not
// viewable yet.
struct Harmless {
  int request;  // -1: any request
  int error;
};
constexpr Harmless kHarmless[] = {
    {-1, BadWindow},
    {X_SetInputFocus, BadMatch},
    {X_ConfigureWindow, BadMatch},  // a sibling restack against a window gone
    {X_PutImage, BadDrawable},
    {X_GetGeometry, BadDrawable},
    {X_GrabPointer, BadWindow},
};

}  // namespace

bool IsHarmlessError(int request_code, int error_code) {
  for (const Harmless& h : kHarmless)
    if ((h.request < 0 || h.request == request_code) && h.error == error_code) return true;
  return false;
}

int HandleError(::Display* dpy, XErrorEvent* event) {
  for (ErrorTrap* trap = tTrap; trap; trap = trap->fOuter) {
    if (trap->fDisplay == dpy) {
      if (!trap->fErrorCode) trap->fErrorCode = event->error_code;
      return 0;
    }
  }
  if (IsHarmlessError(event->request_code, event->error_code)) return 0;
  {
    std::lock_guard<std::mutex> hold(gReportedLock);
    if (!gReported.insert({event->request_code, event->error_code}).second) return 0;
  }
  char text[160] = "";
  XGetErrorText(dpy, event->error_code, text, sizeof text);
  std::fprintf(stderr, "zentavo: X error: %s (request %d.%d); later ones like it are not shown\n",
               text, event->request_code, event->minor_code);
  return 0;
}

void InstallErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(HandleError); });
}

ErrorTrap::ErrorTrap(::Display* dpy) : fDisplay(dpy), fOuter(tTrap) {
  InstallErrorHandler();
  // Errors of earlier requests belong to whoever made them.
  XSync(dpy, False);
  tTrap = this;
}

ErrorTrap::~ErrorTrap() {
  XSync(fDisplay, False);
  tTrap = fOuter;
}

bool ErrorTrap::Failed() {
  XSync(fDisplay, False);
  return fErrorCode != 0;
}

}  // namespace platform::x11
