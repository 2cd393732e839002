// The screen edge a strip window reserves (_NET_WM_STRUT_PARTIAL): pure
// geometry, kept apart from the property code so that it can be checked
// without a server.
#pragma once
#include <array>
#include <vector>

#include "Geometry.h"

namespace platform::x11 {

enum class Edge { Top, Bottom };

// The edge a strip belongs to: the top when its middle lies in the upper
// half of the monitor, else the bottom.
Edge StripEdge(BRect window, BRect monitor);

// The twelve values of _NET_WM_STRUT_PARTIAL (left, right, top, bottom,
// left_start_y, left_end_y, right_start_y, right_end_y, top_start_x,
// top_end_x, bottom_start_x, bottom_end_x), in root coordinates, for a strip
// at `window` on `monitor` in a root of the given size. Only the rows of the
// strip that lie on the root are reserved, so a strip parked mostly off
// screen reserves its visible sliver and one wholly off screen nothing.
// A strut counts from the root's edge, so it cannot stop at the edge of a
// monitor in the middle of the root: where the band it would reserve
// overlaps another monitor (one stacked below or above the strip's), the
// strip reserves nothing on that edge rather than that whole monitor.
std::array<long, 12> StripStrut(BRect window, BRect monitor, int root_width, int root_height,
                                const std::vector<BRect>& other_monitors = {});

}  // namespace platform::x11
