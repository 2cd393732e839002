/*
 * Starts with the visible part of the window and cuts each covering box out of what remains; the
 * window is covered once nothing is left.
 */
#include "X11Cover.h"

#include <algorithm>

namespace platform::x11 {

namespace {

Box Intersect(Box a, Box b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// What of r lies outside cut: at most four boxes (above, below, left, right).
void Subtract(Box r, Box cut, std::vector<Box>* out) {
  const Box c = Intersect(r, cut);
  if (c.Empty()) {
    out->push_back(r);
    return;
  }
  // Above and below take r's full width, left and right only the cut's rows, so no pieces overlap.
  // Cutting {2,3,5,6} from {0,0,10,10} leaves {0,0,10,3}, {0,6,10,10}, {0,3,2,6} and {5,3,10,6}.
  const Box pieces[] = {{r.x0, r.y0, r.x1, c.y0},
                        {r.x0, c.y1, r.x1, r.y1},
                        {r.x0, c.y0, c.x0, c.y1},
                        {c.x1, c.y0, r.x1, c.y1}};
  for (const Box& p : pieces)
    if (!p.Empty()) out->push_back(p);
}

}  // namespace

bool Covered(Box window, Box screen, const std::vector<Box>& above) {
  std::vector<Box> open{Intersect(window, screen)}, next;
  if (open.front().Empty()) return true;
  for (const Box& cover : above) {
    next.clear();
    for (const Box& r : open) Subtract(r, cover, &next);
    open.swap(next);
    if (open.empty()) return true;
  }
  return false;
}

}  // namespace platform::x11
