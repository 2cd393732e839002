// The program's window icon, drawn in code: an amber line rising across a
// black square, the ticker's own colours.
#pragma once
#include <vector>

namespace platform::x11 {

// The value of _NET_WM_ICON: a 32 x 32 and a 16 x 16 image, each as width,
// height and rows of 0xAARRGGBB pixels (one long each, as Xlib wants format
// 32 properties).
const std::vector<long>& WindowIconProperty();

// One square icon of the given size as 0xAARRGGBB pixels, row by row.
std::vector<unsigned long> DrawIcon(int size);

// The drawing itself, for the icon files an installation carries: the
// line's corners in unit coordinates (0, 0 top left) and its half width in
// pixels at a size. The ticker's amber (255, 200, 0) on black.
struct IconPoint {
  double x, y;
};
const std::vector<IconPoint>& IconLine();
double IconHalfWidth(int size);

}  // namespace platform::x11
