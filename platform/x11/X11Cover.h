// Whether other windows cover all of ours: pure geometry, apart from the
// code that asks the server, so that it can be checked without one.
#pragma once
#include <vector>

namespace platform::x11 {

// A rectangle in root coordinates, right and bottom exclusive.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// True when every pixel of window that lies on screen is under one of the
// boxes above it. A window wholly off screen counts as covered: nothing of
// it can be seen.
bool Covered(Box window, Box screen, const std::vector<Box>& above);

}  // namespace platform::x11
