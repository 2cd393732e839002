// Points, rectangles and colours. Coordinates are floats; a rectangle's
// right and bottom are its last pixel column and row, so (0, 0, w, h)
// covers (w + 1) x (h + 1) pixels.
#pragma once
#include "SupportDefs.h"

struct BPoint {
  float x = 0, y = 0;
  constexpr BPoint() = default;
  constexpr BPoint(float x, float y) : x(x), y(y) {}
  bool operator==(const BPoint&) const = default;
};

struct BRect {
  float left = 0, top = 0, right = -1, bottom = -1;
  constexpr BRect() = default;
  constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
  constexpr float Width() const { return right - left; }
  constexpr float Height() const { return bottom - top; }
  int32 IntegerWidth() const;   // right - left, rounded
  int32 IntegerHeight() const;  // bottom - top, rounded
  constexpr BPoint LeftTop() const { return {left, top}; }
  constexpr bool IsValid() const { return left <= right && top <= bottom; }
  bool Contains(BPoint p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
  void OffsetTo(float x, float y) {
    right += x - left; bottom += y - top; left = x; top = y;
  }
  bool operator==(const BRect&) const = default;
};

struct rgb_color {
  uint8 red = 0, green = 0, blue = 0, alpha = 255;
  bool operator==(const rgb_color&) const = default;
};

// The view colour that tells the window system not to erase before Draw.
constexpr rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x77, 0x00};

struct pattern {
  uint8 data[8];
};
constexpr pattern B_SOLID_HIGH = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
constexpr pattern B_SOLID_LOW = {{0, 0, 0, 0, 0, 0, 0, 0}};

enum color_space { B_RGBA32 = 0x2008, B_RGB32 = 0x0008 };
