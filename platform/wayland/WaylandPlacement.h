// Where the kit's strip frame lands under layer-shell, which knows edges and
// margins but no coordinates. A frame touching the bottom edge docks there,
// one touching the top docks at the top; each reserves the rows it shows. A
// frame reaching past an edge shows only its rows on screen: the surface
// shrinks to them and its buffer starts at the first of them (a parked strip
// keeps its top rows at the bottom edge). A frame between the edges keeps its
// place by a margin from the nearer edge and, as an X11 strut would, reserves
// the rows from that edge to its far side.
#pragma once
#include <cstdint>

namespace platform::wayland {

struct StripPlacement {
  bool bottom = true;   // anchored to the bottom edge (else the top)
  int width = 1;        // the frame's width (anchored left and right too)
  int rows = 1;         // rows on screen: the surface's height
  int firstRow = 0;     // the frame's first row on screen
  int margin = 0;       // from the anchored edge, for a floating strip
  int exclusive = 0;    // rows reserved beyond the margin
  bool onScreen = true;  // false when no row of the frame is on screen

  bool operator==(const StripPlacement&) const = default;
};

// The frame (x, y, width, height in pixels) on a screen of screen_width by
// screen_height, both from 0, 0.
StripPlacement PlaceStrip(int x, int y, int width, int height, int screen_width,
                          int screen_height);

}  // namespace platform::wayland
