// Finding the primary monitor through RandR, and keeping track of it.
#pragma once
#include "X11Seam.h"
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Geometry.h"
#include "X11Panels.h"

namespace platform::x11 {

// The primary monitor's rectangle in root coordinates (inclusive right and
// bottom): the monitor RandR marks primary, else the CRTC of the primary
// output, else the first monitor, else the whole root. Several round trips:
// callers cache it and ask again after a RandR change.
BRect QueryPrimaryMonitor(::Display* dpy);

// The monitors that do not overlap the primary one, root coordinates.
std::vector<BRect> QueryOtherMonitors(::Display* dpy, BRect primary);

// Asks for the RandR change events that can move the primary monitor on
// dpy's root window; returns the extension's event base, or -1 without
// RandR.
int SelectScreenChanges(::Display* dpy);

// True for the RandR events SelectScreenChanges asked for; also brings
// Xlib's idea of the screen size up to date.
bool IsScreenChange(int randr_event_base, XEvent* event);

// The primary monitor that the kit's screen coordinates are relative to,
// shared by the display and all its windows. The kit's frame is the
// monitor less the rows that other clients reserve on its top and bottom
// edges (X11Panels.h): its origin is the top-left corner of what is left,
// so that the strip docks beside a panel rather than over it. The frame,
// in root coordinates, is cached: windows and the view ask for it often and
// a query costs several round trips. It is looked up again after RandR
// change events and changes of the panels' struts or the work area, read
// without blocking from its own connection or reported by the windows'
// connections (Changed), once the work area may have caught up with the
// struts (SettlesAt), and once it is a second old, for monitors set with
// xrandr --setmonitor, which change without any event. Any thread.
class PrimaryMonitor {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes the connection over; it is used for nothing else.
  explicit PrimaryMonitor(::Display* dpy);
  ~PrimaryMonitor();
  PrimaryMonitor(const PrimaryMonitor&) = delete;
  PrimaryMonitor& operator=(const PrimaryMonitor&) = delete;

  // Root coordinates, inclusive right and bottom: the kit's frame.
  BRect Frame();
  // The same, reading what the server has sent at once rather than a few
  // times a second: for a window woken by Fd.
  BRect FrameNow();
  // The other monitors, root coordinates, as of the last Frame.
  std::vector<BRect> OtherMonitors();
  // A RandR change was seen elsewhere: look again at the next Frame.
  void Changed() { fChanges.fetch_add(1); }

  // The strips of this process and their heights: their struts are never
  // another client's, and the others' reservations leave room for the
  // tallest of them (UsableFrame).
  void SetStrip(Window window, int height);
  void ForgetStrip(Window window);

  // Readable when the server has told this connection something: a
  // window that must follow panels at once (a strip) polls it.
  int Fd() const { return ConnectionNumber(fDisplay); }
  // When the frame should next be looked up although nothing was heard.
  std::optional<Clock::time_point> NextLookDue();

 private:
  bool SocketReadable();
  // Whether the event tells of a change in what the panels reserve.
  bool IsPanelChange(const XEvent& event) const;
  BRect FrameLocked(bool read_now);
  void Query();

  ::Display* const fDisplay;
  const int fRandrBase;
  std::mutex fLock;
  const Atom fWorkarea, fClientList, fCurrentDesktop, fStrut, fStrutPartial;
  BRect fFrame;
  std::vector<BRect> fOthers;
  PanelEdges fPanels;
  std::vector<std::pair<Window, int>> fStrips;
  Clock::time_point fQueried;
  Clock::time_point fLooked;  // at the socket, last
  std::atomic<unsigned> fChanges{0};
  unsigned fSeenChanges = 0;
};

}  // namespace platform::x11
