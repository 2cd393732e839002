// The X11 backend's Display: where its windows come from, the primary
// monitor and the vertical retrace. Start reading here.
//
// Every window opens a connection of its own (X11Window.h); this object has
// one more for screen queries, and Retrace another (xcb) for Present. The
// monitor frame is cached: the view asks for it at every draw, and a query
// costs several round trips. RandR change events, read without blocking at
// each ask and counted by the windows' connections, refresh it, and so does
// age (a second), for the monitor changes that send no event.
#include "X11Seam.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "X11Connection.h"
#include "X11Errors.h"
#include "X11Retrace.h"
#include "X11Screen.h"
#include "X11Window.h"

namespace platform {

namespace x11 {
namespace {

class X11Display final : public Display {
 public:
  X11Display(std::string name, ::Display* screen_dpy)
      : fName(std::move(name)),
        fScreenDisplay(screen_dpy),
        fRandrBase(SelectScreenChanges(screen_dpy)),
        fGeneration(std::make_shared<std::atomic<unsigned>>(0)),
        fRetrace(fName) {
    fFrame = QueryPrimaryMonitor(fScreenDisplay);
    fQueried = std::chrono::steady_clock::now();
    fSeenGeneration = fGeneration->load();
  }

  ~X11Display() override { XCloseDisplay(fScreenDisplay); }

  BRect ScreenFrame() override {
    std::lock_guard<std::mutex> hold(fLock);
    bool changed = false;
    // Reads what the server has sent without waiting: no round trip, and
    // no read at all while the socket is quiet (the usual case).
    while (XEventsQueued(fScreenDisplay, QueuedAlready) > 0 || SocketReadable()) {
      if (XEventsQueued(fScreenDisplay, QueuedAfterReading) == 0) break;
      XEvent event;
      XNextEvent(fScreenDisplay, &event);
      if (IsScreenChange(fRandrBase, &event)) changed = true;
    }
    const unsigned generation = fGeneration->load();
    if (generation != fSeenGeneration) changed = true;
    // Monitors defined with xrandr --setmonitor change without any event:
    // look again now and then.
    const auto now = std::chrono::steady_clock::now();
    if (now - fQueried > kMaxFrameAge) changed = true;
    if (changed) {
      fSeenGeneration = generation;
      fFrame = QueryPrimaryMonitor(fScreenDisplay);
      fQueried = now;
    }
    return fFrame;
  }

  bool SocketReadable() {
    pollfd fd{ConnectionNumber(fScreenDisplay), POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
  }

  status_t WaitForRetrace() override { return fRetrace.Wait(); }

  std::unique_ptr<NativeWindow> CreateWindow(const WindowSpec& params) override {
    std::string error;
    std::shared_ptr<Connection> connection = Connection::Open(fName, fGeneration, &error);
    std::unique_ptr<X11Window> window;
    if (connection) window = X11Window::Create(std::move(connection), params, &error);
    if (!window) {
      std::lock_guard<std::mutex> hold(fLock);
      if (!fReportedCreateFailure) std::fprintf(stderr, "zentavo: %s\n", error.c_str());
      fReportedCreateFailure = true;
    }
    return window;
  }

 private:
  const std::string fName;
  ::Display* const fScreenDisplay;
  const int fRandrBase;
  std::shared_ptr<std::atomic<unsigned>> fGeneration;
  Retrace fRetrace;
  std::mutex fLock;
  static constexpr std::chrono::milliseconds kMaxFrameAge{1000};
  BRect fFrame;
  std::chrono::steady_clock::time_point fQueried;
  unsigned fSeenGeneration = 0;
  bool fReportedCreateFailure = false;
};

}  // namespace
}  // namespace x11

}  // namespace platform

// Programs find the backend only through a weak reference, which does not
// pull an archive member in; the link option in CMakeLists.txt names this
// symbol so that the linker takes this file, and with it the backend.
extern "C" {
extern const int zentavo_x11_backend;
const int zentavo_x11_backend = 1;
}

namespace platform {

std::unique_ptr<Display> CreateX11Display(std::string* error) {
  XInitThreads();
  x11::InstallErrorHandler();
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    if (error) *error = "no X display: DISPLAY is not set";
    return nullptr;
  }
  ::Display* dpy = XOpenDisplay(name);
  if (!dpy) {
    if (error) *error = std::string("cannot open X display \"") + name + "\"";
    return nullptr;
  }
  return std::make_unique<x11::X11Display>(name, dpy);
}

}  // namespace platform
