// The program's icon, drawn in code: an amber line rising across a black
// square, the ticker's own colours. Needs nothing else: the X11 backend
// sets it on every window (_NET_WM_ICON), and the build writes it as the
// icon files an installation carries (tools/icons).
#pragma once
#include <vector>

namespace art {

// One square icon of the given size as 0xAARRGGBB pixels, row by row.
std::vector<unsigned long> DrawIcon(int size);

// The drawing itself, for the vector icon: the line's corners in unit
// coordinates (0, 0 top left) and its half width in pixels at a size. The
// ticker's amber (255, 200, 0) on black.
struct IconPoint {
  double x, y;
};
const std::vector<IconPoint>& IconLine();
double IconHalfWidth(int size);

}  // namespace art
