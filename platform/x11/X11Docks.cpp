/*
 * Works out in whole root rows how much of a strip shows and judges where a window manager put it;
 * a frame's bottom row is inclusive, hence the + 1 in the counts.
 */
#include "X11Docks.h"

#include <algorithm>
#include <cmath>

namespace platform::x11 {

bool PlacesDocksItself(const std::string& window_manager) { return window_manager == "i3"; }

int ShownDockHeight(BRect monitor, int y, int height) {
  // With bottom 1079, y 1070 and height 30, 10 rows remain; at y 1100 the result is -20 and
  // becomes 1, as X allows no window of height 0. The clamp needs height to be at least 1.
  const int visible = static_cast<int>(std::lround(monitor.bottom)) - y + 1;
  return std::clamp(visible, 1, height);
}

RowSpan RowsWithin(BRect frame, int y, int height) {
  const int top = std::max(y, static_cast<int>(std::lround(frame.top)));
  const int bottom = std::min(y + height - 1, static_cast<int>(std::lround(frame.bottom)));
  if (bottom < top) return {};
  return {top - y, bottom - top + 1};
}

int KitDockHeight(int configured, int height, bool placed_by_window_manager) {
  return placed_by_window_manager ? height : configured;
}

bool PlacedAsAsked(int x, int y, int asked_x, int asked_y, const long extents[4]) {
  if (x == asked_x && y == asked_y) return true;
  return extents && x == asked_x + extents[0] && y == asked_y + extents[2];
}

}  // namespace platform::x11
