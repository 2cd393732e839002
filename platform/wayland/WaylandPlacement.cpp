#include "WaylandPlacement.h"

#include <algorithm>

namespace platform::wayland {

StripPlacement PlaceStrip(int /*x*/, int y, int width, int height, int screen_width,
                          int screen_height) {
  StripPlacement p;
  p.width = std::max(1, width);
  height = std::max(1, height);
  if (screen_height <= 0 || screen_width <= 0) {
    // No output yet: dock at the bottom whole, until one comes.
    p.rows = height;
    p.exclusive = height;
    return p;
  }
  const int top = std::max(y, 0);
  const int bottom = std::min(y + height - 1, screen_height - 1);
  if (bottom < top) {
    p.onScreen = false;
    p.bottom = y >= screen_height;
    p.rows = 1;
    p.firstRow = p.bottom ? 0 : height - 1;
    return p;
  }
  p.rows = bottom - top + 1;
  p.firstRow = top - y;
  if (bottom == screen_height - 1 && !(top == 0 && y < 0)) {
    p.bottom = true;
    p.exclusive = p.rows;
  } else if (top == 0) {
    p.bottom = false;
    p.exclusive = p.rows;
  } else {
    p.bottom = top + bottom >= screen_height - 1;  // its middle in the lower half
    p.margin = p.bottom ? screen_height - 1 - bottom : top;
    p.exclusive = p.rows;
  }
  return p;
}

}  // namespace platform::wayland
