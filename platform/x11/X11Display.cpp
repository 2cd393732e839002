// The X11 backend's Display: where its windows come from, the primary
// monitor and the vertical retrace. Start reading here.
//
// Every window opens a connection of its own (X11Window.h); the primary
// monitor (X11Screen.h) has one more for its queries, the scale
// (X11Scale.h) one that watches the resources, and Retrace another (xcb)
// for Present. The kit's screen is the primary monitor: its
// coordinates start at the monitor's top-left corner wherever the monitor
// lies in the X screen, and the windows translate them to the root's.
#include "X11Seam.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <mutex>

#include "ReportOnce.h"
#include "X11Claim.h"
#include "X11Connection.h"
#include "X11Errors.h"
#include "X11Retrace.h"
#include "X11Scale.h"
#include "X11Screen.h"
#include "X11Window.h"

namespace platform {

namespace x11 {
namespace {

class X11Display final : public Display {
 public:
  X11Display(std::string name, ::Display* screen_dpy, ::Display* scale_dpy)
      : fName(std::move(name)),
        fScale(scale_dpy),
        fMonitor(std::make_shared<PrimaryMonitor>(screen_dpy)),
        fRetrace(fName) {}

  float Scale() override { return fScale.Scale(); }

  BRect ScreenFrame() override {
    const BRect frame = fMonitor->Frame();
    return BRect(0, 0, frame.right - frame.left, frame.bottom - frame.top);
  }

  status_t WaitForRetrace() override { return fRetrace.Wait(); }

  bool ClaimExclusive(const std::string& signature) override {
    std::lock_guard<std::mutex> hold(fClaimLock);
    return fClaim.Claim(fName, signature);
  }

  std::unique_ptr<NativeWindow> CreateWindow(const WindowSpec& params) override {
    std::string error;
    std::shared_ptr<Connection> connection = Connection::Open(fName, fMonitor, &error);
    std::unique_ptr<X11Window> window;
    if (connection) window = X11Window::Create(std::move(connection), params, &error);
    if (!window) fCreateFailure.Report(error);
    return window;
  }

 private:
  const std::string fName;
  ResourceScale fScale;
  std::shared_ptr<PrimaryMonitor> fMonitor;
  Retrace fRetrace;
  ReportOnce fCreateFailure;
  std::mutex fClaimLock;
  DisplayClaim fClaim;
};

}  // namespace
}  // namespace x11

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
  // The resource watch reads every change of the root's properties: a
  // connection of its own keeps that traffic off the others.
  ::Display* scale_dpy = XOpenDisplay(name);
  if (!scale_dpy) {
    XCloseDisplay(dpy);
    if (error) *error = std::string("cannot open X display \"") + name + "\"";
    return nullptr;
  }
  return std::make_unique<x11::X11Display>(name, dpy, scale_dpy);
}

}  // namespace platform
