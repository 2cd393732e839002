// Window managers differ in how they treat the strip (a dock):
// - most place a dock where it asks to be (XMoveWindow);
// - i3 keeps docks in dock areas at the top or bottom of their output,
//   chosen by the strut, and ignores moves; it does honour a dock's
//   height. There a strip that runs off the monitor's bottom edge (parked)
//   is shown as a dock of just its rows that stay on the monitor, while the
//   kit still sees the whole strip.
// - i3 also gives the focus back to its own window after every change of
//   a dock's geometry (see X11Focus.h).
// Pure functions, so that each case can be checked without a server.
#pragma once
#include <string>

#include "Geometry.h"

namespace platform::x11 {

// Whether the window manager of this name (_NET_WM_NAME) places docks
// itself and ignores their moves.
bool PlacesDocksItself(const std::string& window_manager);

// The height the X window of a strip `height` rows high at root row `y`
// is given under such a window manager: its rows that stay on `monitor`,
// at least one.
int ShownDockHeight(BRect monitor, int y, int height);

// The kit's height of a strip whose X window was configured `configured`
// rows high: a strip shown as the sliver of itself that stays on the
// monitor is still the whole strip.
int KitDockHeight(int configured, int shown, int height);

}  // namespace platform::x11
