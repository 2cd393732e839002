// Strut geometry for strip windows.
#include "X11Strut.h"

#include <algorithm>
#include <cmath>

namespace platform::x11 {

Edge StripEdge(BRect window, BRect monitor) {
  const double middle = (window.top + window.bottom) / 2.0;
  const double monitor_middle = (monitor.top + monitor.bottom) / 2.0;
  return middle < monitor_middle ? Edge::Top : Edge::Bottom;
}

namespace {

// Whether the root's rows [top, bottom] over columns [left, right] overlap
// one of the monitors.
bool Overlaps(long left, long right, long top, long bottom, const std::vector<BRect>& monitors) {
  for (const BRect& m : monitors)
    if (left <= std::lround(m.right) && right >= std::lround(m.left) && top <= std::lround(m.bottom) &&
        bottom >= std::lround(m.top))
      return true;
  return false;
}

}  // namespace

std::array<long, 12> StripStrut(BRect window, BRect monitor, int root_width, int root_height,
                                const std::vector<BRect>& other_monitors) {
  std::array<long, 12> s{};
  const long left = std::lround(window.left), right = std::lround(window.right);
  const long top = std::lround(window.top), bottom = std::lround(window.bottom);
  const long start_x = std::max(0L, left);
  const long end_x = std::min<long>(root_width - 1, right);
  if (start_x > end_x) return s;  // wholly beside the root
  if (StripEdge(window, monitor) == Edge::Top) {
    s[2] = std::clamp<long>(bottom + 1, 0, root_height);
    if (s[2] > 0 && Overlaps(start_x, end_x, 0, s[2] - 1, other_monitors)) s[2] = 0;
    if (s[2] > 0) { s[8] = start_x; s[9] = end_x; }
  } else {
    s[3] = std::clamp<long>(root_height - top, 0, root_height);
    if (s[3] > 0 && Overlaps(start_x, end_x, root_height - s[3], root_height - 1, other_monitors))
      s[3] = 0;
    if (s[3] > 0) { s[10] = start_x; s[11] = end_x; }
  }
  return s;
}

}  // namespace platform::x11
