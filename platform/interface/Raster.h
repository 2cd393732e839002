// The kit's software rasteriser: solid fills, glyph coverage blended in a
// colour, and pixel copies, all on a BGRA32 Surface and clipped to a
// rectangle of it. Every view, alert and menu draws through these.
#pragma once
#include <cstdint>

#include "Backend.h"

namespace platform {

// A pixel rectangle: x0, y0 inclusive, x1, y1 exclusive.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
  PixelRect Intersect(const PixelRect& o) const {
    return {x0 > o.x0 ? x0 : o.x0, y0 > o.y0 ? y0 : o.y0, x1 < o.x1 ? x1 : o.x1,
            y1 < o.y1 ? y1 : o.y1};
  }
  PixelRect Union(const PixelRect& o) const;
  bool operator==(const PixelRect&) const = default;
};

// Rounds to the nearest pixel, halves up (floor(v + 0.5) without libm).
inline int RoundPixel(float v) {
  const float h = v + 0.5f;
  const int i = static_cast<int>(h);
  return i - (h < static_cast<float>(i));
}

// The whole surface.
inline PixelRect Whole(const Surface& s) { return {0, 0, s.width, s.height}; }
// The pixels a float rectangle covers (right and bottom inclusive).
inline PixelRect ToPixels(const BRect& r) {
  if (!r.IsValid()) return {};
  return {RoundPixel(r.left), RoundPixel(r.top), RoundPixel(r.right) + 1, RoundPixel(r.bottom) + 1};
}
BRect ToRect(const PixelRect& r);

// Bytes blue, green, red, alpha in memory order.
constexpr uint32_t PackColor(rgb_color c) {
  return uint32_t(c.blue) | (uint32_t(c.green) << 8) | (uint32_t(c.red) << 16) |
         (uint32_t(c.alpha) << 24);
}

// Writes the colour into every pixel of r within clip (a copy, not a blend).
void FillPixels(const Surface& dst, PixelRect r, const PixelRect& clip, uint32_t color);
// A one-pixel outline of r.
void StrokePixels(const Surface& dst, PixelRect r, const PixelRect& clip, uint32_t color);

// An 8-bit coverage mask.
struct Mask {
  const uint8_t* coverage = nullptr;
  int width = 0, height = 0, pitch = 0;
};
// Blends the colour over dst by coverage, the mask's top-left at (x, y).
void BlendMask(const Surface& dst, int x, int y, const Mask& mask, const PixelRect& clip,
               rgb_color color);

// Copies src's pixels (alpha included) with src's top-left at (x, y).
void CopyPixels(const Surface& dst, int x, int y, const Surface& src, const PixelRect& clip);
// The same, writing only where dst differs: returns the bounds of the
// pixels that changed (empty where dst held src's pixels already).
PixelRect CopyChangedPixels(const Surface& dst, int x, int y, const Surface& src,
                            const PixelRect& clip);
// The bounds of the pixels within clip where a differs from src placed
// with its top-left at (x, y).
PixelRect DifferingPixels(const Surface& a, int x, int y, const Surface& src,
                          const PixelRect& clip);

}  // namespace platform
