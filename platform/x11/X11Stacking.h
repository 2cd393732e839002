// Whether the strip asks to be above other windows (_NET_WM_STATE_ABOVE):
// always, except while the active window is full screen over the strip's
// monitor. Most window managers put a focused full-screen window over
// docks by themselves; xfwm4 keeps a dock that asks to be above over it,
// so that a video or a presentation would lose its bottom rows to the
// strip (and the strip would go on drawing).
//
// Driven by the strip's thread: the window hands it the root's property
// changes and the events of the active window, which it watches.
#pragma once
#include "X11Seam.h"
#include <X11/Xlib.h>

#include "Geometry.h"

namespace platform::x11 {

class Connection;

class StripStacking {
 public:
  StripStacking(Connection& connection, Window strip);
  // Asks for the root's property changes.
  void Start();
  // True for the events it looks at (the root's active window, and the
  // active window's state, unmap or end); it asks to be above or not as
  // they say.
  bool Event(const XEvent& event, BRect monitor, bool mapped);
  // Looks again: the strip was mapped, or its monitor changed.
  void Check(BRect monitor, bool mapped);

 private:
  Window ActiveWindow();
  bool FullScreenOver(Window window, BRect monitor);
  void Ask(bool above, bool mapped);

  Connection& fConnection;
  const Window fStrip;
  Atom fFullScreen = 0;
  Window fActive = 0;       // the active window whose properties are watched
  bool fAbove = true;       // what the strip asks for now
};

}  // namespace platform::x11
