// The rows other clients keep for themselves on the primary monitor's top
// and bottom edges (panels, task bars, the window manager's own bars), so
// that the kit's screen frame can leave them out and the strip docks
// beside them instead of over them. Pure arithmetic: the server queries
// are in X11PanelScan.h.
#pragma once
#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "Geometry.h"

namespace platform::x11 {

struct EdgeReserve {
  int top = 0, bottom = 0;  // rows of the monitor, from its edges
  bool operator==(const EdgeReserve&) const = default;
};

// One window's strut as it announces it: the twelve values of
// _NET_WM_STRUT_PARTIAL, or those of _NET_WM_STRUT (four, the rest zero)
// with partial false.
struct AnnouncedStrut {
  std::array<long, 12> values{};
  bool partial = false;
};

// The top and bottom rows of `monitor` that these struts reserve. A strut
// counts from the root's edge over its x range (the whole width for
// _NET_WM_STRUT, and for a partial strut whose range is 0 to 0, as some
// window managers write it for "all of it"); it reserves the monitor's
// rows where that band overlaps the monitor. Left and right struts are
// not the strip's business.
EdgeReserve ReservedByStruts(const std::vector<AnnouncedStrut>& struts, BRect monitor, int root_width,
                             int root_height);

// The top and bottom rows of `monitor` outside the work area (root
// coordinates, inclusive), or nothing where the two do not overlap.
EdgeReserve ReservedByWorkarea(BRect workarea, BRect monitor);

// What others reserve on each edge, from the struts of other clients and
// the window manager's work area (give none where it cannot speak for the
// monitor: one rectangle for the whole root says nothing reliable about one
// of several monitors). The work area also counts our own strut and what
// the window manager keeps for bars of its own that announce no strut
// (fluxbox's toolbar); the latter can be told apart only while the work
// area reserves more on an edge than our strut and the others' struts do.
// While struts cover it, ours among them, the last such figure stands: the
// bar cannot be seen under them, and guessing it gone would put the strip
// on top of it. The work area follows the struts only once the window manager has
// caught up with them, some time after any strut (ours or another
// client's) came, changed or went: until the struts have stayed as they
// are for kSettle, the work area changes nothing, and SettlesAt says when
// a scan should look again.
class PanelEdges {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kSettle{500};

  EdgeReserve Update(EdgeReserve foreign, EdgeReserve ours, std::optional<EdgeReserve> workarea,
                     Clock::time_point now);
  // When the work area may next say something new: the end of the settling
  // time after the last change of the struts, while that lies ahead.
  std::optional<Clock::time_point> SettlesAt(Clock::time_point now) const;

 private:
  EdgeReserve fWindowManagerOwn;
  EdgeReserve fForeign, fOurs;
  bool fScanned = false;
  Clock::time_point fStrutsChanged;
};

// The monitor less the reserved rows, inclusive coordinates. Whatever the
// panels claim, their rows together stay within half of the monitor's
// height less a strip of `strip_height` rows (the larger edge giving way
// first), so that a strip docked beside them keeps its top in the
// monitor's lower half at the bottom edge and its middle in the upper half
// at the top, and stays at its edge when they go.
BRect UsableFrame(BRect monitor, EdgeReserve reserved, int strip_height = 0);

}  // namespace platform::x11
