// Fills, glyph blending and copies on BGRA32 surfaces (see Raster.h).
#include "Raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

PixelRect PixelRect::Intersect(const PixelRect& o) const {
  return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

PixelRect PixelRect::Union(const PixelRect& o) const {
  if (Empty()) return o;
  if (o.Empty()) return *this;
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

PixelRect Whole(const Surface& s) { return {0, 0, s.width, s.height}; }

namespace {
int Round(float v) { return RoundPixel(v); }
}  // namespace

PixelRect ToPixels(const BRect& r) {
  if (!r.IsValid()) return {};
  return {Round(r.left), Round(r.top), Round(r.right) + 1, Round(r.bottom) + 1};
}

BRect ToRect(const PixelRect& r) {
  return BRect(float(r.x0), float(r.y0), float(r.x1 - 1), float(r.y1 - 1));
}

void FillPixels(const Surface& dst, PixelRect r, const PixelRect& clip, uint32_t color) {
  r = r.Intersect(clip).Intersect(Whole(dst));
  if (r.Empty()) return;
  const int n = r.x1 - r.x0;
  uint32_t* row = dst.pixels + size_t(r.y0) * dst.stride + r.x0;
  if (color == 0) {
    for (int y = r.y0; y < r.y1; ++y, row += dst.stride) std::memset(row, 0, size_t(n) * 4);
    return;
  }
  for (int y = r.y0; y < r.y1; ++y, row += dst.stride) std::fill(row, row + n, color);
}

void StrokePixels(const Surface& dst, PixelRect r, const PixelRect& clip, uint32_t color) {
  if (r.Empty()) return;
  FillPixels(dst, {r.x0, r.y0, r.x1, r.y0 + 1}, clip, color);
  FillPixels(dst, {r.x0, r.y1 - 1, r.x1, r.y1}, clip, color);
  FillPixels(dst, {r.x0, r.y0, r.x0 + 1, r.y1}, clip, color);
  FillPixels(dst, {r.x1 - 1, r.y0, r.x1, r.y1}, clip, color);
}

void BlendMask(const Surface& dst, int x, int y, const Mask& mask, const PixelRect& clip,
               rgb_color color) {
  PixelRect r = PixelRect{x, y, x + mask.width, y + mask.height}.Intersect(clip).Intersect(Whole(dst));
  if (r.Empty() || color.alpha == 0) return;
  const uint32_t solid = PackColor(color);
  const uint32_t cr = color.red, cg = color.green, cb = color.blue, ca = color.alpha;
  for (int py = r.y0; py < r.y1; ++py) {
    const uint8_t* cov = mask.coverage + size_t(py - y) * mask.pitch + (r.x0 - x);
    uint32_t* out = dst.pixels + size_t(py) * dst.stride + r.x0;
    for (int px = r.x0; px < r.x1; ++px, ++cov, ++out) {
      const uint32_t c = *cov;
      if (c == 0) continue;
      const uint32_t a = (c * ca + 127) / 255;
      if (a == 255) {
        *out = solid;
        continue;
      }
      const uint32_t d = *out, na = 255 - a;
      const uint32_t db = d & 0xff, dg = (d >> 8) & 0xff, dr = (d >> 16) & 0xff, da = d >> 24;
      const uint32_t ob = (cb * a + db * na + 127) / 255;
      const uint32_t og = (cg * a + dg * na + 127) / 255;
      const uint32_t orr = (cr * a + dr * na + 127) / 255;
      const uint32_t oa = a + (da * na + 127) / 255;
      *out = ob | (og << 8) | (orr << 16) | (oa << 24);
    }
  }
}

void CopyPixels(const Surface& dst, int x, int y, const Surface& src, const PixelRect& clip) {
  PixelRect r = PixelRect{x, y, x + src.width, y + src.height}.Intersect(clip).Intersect(Whole(dst));
  if (r.Empty()) return;
  const size_t bytes = size_t(r.x1 - r.x0) * 4;
  for (int py = r.y0; py < r.y1; ++py) {
    std::memcpy(dst.pixels + size_t(py) * dst.stride + r.x0,
                src.pixels + size_t(py - y) * src.stride + (r.x0 - x), bytes);
  }
}

}  // namespace platform
