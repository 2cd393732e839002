// Reads from the server what the panels of the desktop reserve: the struts
// of every viewable top-level window (the root's children, the windows
// inside their frames, and the window manager's client list) and the
// current desktop's work area. The requests go out together (xcb), so a
// scan costs a few round trips however many windows there are.
#pragma once
#include "X11Seam.h"
#include <X11/Xlib.h>

#include <optional>
#include <vector>

#include "Geometry.h"
#include "X11Panels.h"

namespace platform::x11 {

struct PanelScan {
  std::vector<AnnouncedStrut> foreign;  // other clients' struts
  std::vector<AnnouncedStrut> ours;     // those of the windows named ours
  std::optional<BRect> workarea;        // root coordinates, inclusive
  // The windows with a strut and the docks, whose changes a caller may
  // want to hear of: a new size, hiding, going, or a strut that comes.
  std::vector<Window> watched;
};

// `own` names this process's strips: their struts are ours, whatever their
// size and whether or not they are viewable yet; every other window's are
// another client's, while it is viewable.
PanelScan ScanPanels(::Display* dpy, const std::vector<Window>& own);

}  // namespace platform::x11
