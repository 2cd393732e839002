// Draws the icon: a rising zig-zag in the ticker's amber on black,
// anti-aliased by the distance of each pixel centre to the line.
#include "AppIcon.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace art {

namespace {

using Pt = IconPoint;

// The line in unit coordinates (0, 0 top left), rising to the right.
constexpr Pt kLine[] = {{0.10, 0.80}, {0.34, 0.56}, {0.54, 0.70}, {0.90, 0.22}};

double DistanceToSegment(Pt p, Pt a, Pt b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

const std::vector<IconPoint>& IconLine() {
  static const std::vector<IconPoint> line(std::begin(kLine), std::end(kLine));
  return line;
}

double IconHalfWidth(int size) { return std::max(1.0, size / 14.0); }

std::vector<unsigned long> DrawIcon(int size) {
  std::vector<unsigned long> pixels(static_cast<size_t>(size) * size);
  const double half_width = IconHalfWidth(size);  // in pixels
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const Pt p{x + 0.5, y + 0.5};
      double d = 1e9;
      for (size_t i = 0; i + 1 < std::size(kLine); ++i) {
        const Pt a{kLine[i].x * size, kLine[i].y * size};
        const Pt b{kLine[i + 1].x * size, kLine[i + 1].y * size};
        d = std::min(d, DistanceToSegment(p, a, b));
      }
      const double cover = std::clamp(half_width + 0.5 - d, 0.0, 1.0);
      const auto r = static_cast<unsigned long>(std::lround(255 * cover));
      const auto g = static_cast<unsigned long>(std::lround(200 * cover));
      pixels[static_cast<size_t>(y) * size + x] = 0xff000000UL | (r << 16) | (g << 8);
    }
  }
  return pixels;
}

}  // namespace art
