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

// The rows of a strip window at root row `y`, `height` rows high, that
// lie within `frame` (the monitor less the other clients' panels), as the
// first such row of the window and their count (0 when none). Only these
// are shown: a parked strip's rows below its frame would lie over a
// bottom panel, or on a monitor below.
struct RowSpan {
  int first = 0, count = 0;
  bool operator==(const RowSpan&) const = default;
};
RowSpan RowsWithin(BRect frame, int y, int height);

// Whether the window manager of this name (_NET_WM_NAME) places docks
// itself and ignores their moves.
bool PlacesDocksItself(const std::string& window_manager);

// The height the X window of a strip `height` rows high at root row `y`
// is given under such a window manager: its rows that stay on `monitor`,
// at least one.
int ShownDockHeight(BRect monitor, int y, int height);

// Some window managers place a new window by rules of their own even where
// it asks to be put (awesome a new dock below its bar, herbstluftwm a
// dialog at the top left), but honour a move asked once it is managed. A
// window placed as asked sits where it asked, or there plus the frame's
// left and top extents (_NET_FRAME_EXTENTS: left, right, top, bottom) when
// the window manager took the position for its frame's.
bool PlacedAsAsked(int x, int y, int asked_x, int asked_y, const long extents[4]);

// The kit's height of a strip of `height` rows whose X window was
// configured `configured` rows high. Where the window manager places docks
// itself it only ever gives a dock the height the strip asked for, the
// sliver of a parked strip among them; the kit's height is what it last
// asked for, and a configure event that answers an earlier request (they
// come late, after the next request) changes nothing. Elsewhere the
// window manager's height is the strip's.
int KitDockHeight(int configured, int height, bool placed_by_window_manager);

}  // namespace platform::x11
