#include "DrawnArea.h"

#include <algorithm>

namespace platform {

DrawnArea::DrawnArea(int width)
    : fTop(static_cast<size_t>(std::max(0, (width + kTile - 1) / kTile)), 0),
      fBottom(fTop.size(), 0) {}

void DrawnArea::Add(const PixelRect& r) {
  if (r.Empty()) return;
  fBounds = fBounds.Union(r);
  if (fTop.empty()) return;
  const int last = static_cast<int>(fTop.size()) - 1;
  const int t0 = std::clamp(r.x0 / kTile, 0, last), t1 = std::clamp((r.x1 - 1) / kTile, 0, last);
  for (int t = t0; t <= t1; ++t) {
    if (fTop[t] >= fBottom[t]) {
      fTop[t] = r.y0;
      fBottom[t] = r.y1;
    } else {
      fTop[t] = std::min(fTop[t], r.y0);
      fBottom[t] = std::max(fBottom[t], r.y1);
    }
  }
}

void DrawnArea::Merge(const DrawnArea& other) {
  if (other.Empty()) return;
  if (fTop.size() != other.fTop.size()) {
    // Kept for other widths: only the bounds can be trusted.
    const PixelRect bounds = fBounds.Union(other.fBounds);
    fTop.clear();
    fBottom.clear();
    fBounds = bounds;
    return;
  }
  fBounds = fBounds.Union(other.fBounds);
  for (size_t t = 0; t < fTop.size(); ++t) {
    if (other.fTop[t] >= other.fBottom[t]) continue;
    if (fTop[t] >= fBottom[t]) {
      fTop[t] = other.fTop[t];
      fBottom[t] = other.fBottom[t];
    } else {
      fTop[t] = std::min(fTop[t], other.fTop[t]);
      fBottom[t] = std::max(fBottom[t], other.fBottom[t]);
    }
  }
}

void DrawnArea::Clear() {
  std::fill(fTop.begin(), fTop.end(), 0);
  std::fill(fBottom.begin(), fBottom.end(), 0);
  fBounds = {};
}

}  // namespace platform
