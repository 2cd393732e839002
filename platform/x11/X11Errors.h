// The process-wide X error handler. Xlib delivers protocol errors
// asynchronously to one handler for all connections; this one ignores the
// errors that are expected in normal operation (requests on windows that
// have just gone, focus on a window not yet viewable), prints each other
// kind once, and lets a thread catch the errors of a few requests of its own
// (ErrorTrap) to probe whether they work.
#pragma once
#include "X11Seam.h"
#include <X11/Xlib.h>

namespace platform::x11 {

// Installs the handler (once per process).
void InstallErrorHandler();

// Catches every error that the calling thread's requests on dpy cause while
// the trap is alive, instead of reporting them.
class ErrorTrap {
 public:
  explicit ErrorTrap(::Display* dpy);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Waits for the server to process everything sent so far; true when any
  // of it failed.
  bool Failed();
  int error_code() const { return fErrorCode; }

 private:
  friend int HandleError(::Display*, XErrorEvent*);
  ::Display* fDisplay;
  ErrorTrap* fOuter;
  int fErrorCode = 0;
};

// Whether an error is expected in normal operation and not worth a report.
bool IsHarmlessError(int request_code, int error_code);

}  // namespace platform::x11
