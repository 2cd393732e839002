// What has been drawn into a surface since it was last cleared, kept per
// column tile as the rows drawn there: a line of text leaves the runs of
// blanks between its words out, so that clearing, copying and presenting
// what was drawn skip them.
#pragma once
#include <vector>

#include "Raster.h"

namespace platform {

class DrawnArea {
 public:
  static constexpr int kTile = 16;  // pixels per column tile

  DrawnArea() = default;  // no tiles: only the bounds are kept
  explicit DrawnArea(int width);

  // Adds r, which lies within the surface.
  void Add(const PixelRect& r);
  // Adds what other holds (kept for a surface of the same width).
  void Merge(const DrawnArea& other);
  void Clear();

  bool Empty() const { return fBounds.Empty(); }
  const PixelRect& Bounds() const { return fBounds; }

  // Calls f with rectangles that do not overlap and together hold all that
  // was added: one per run of neighbouring tiles drawn in the same rows.
  template <class F>
  void ForEachRect(F&& f) const {
    if (Empty()) return;
    if (fTop.empty()) {
      f(fBounds);
      return;
    }
    const int tiles = static_cast<int>(fTop.size());
    for (int t = 0; t < tiles;) {
      if (fTop[t] >= fBottom[t]) {
        ++t;
        continue;
      }
      int end = t + 1;
      while (end < tiles && fTop[end] == fTop[t] && fBottom[end] == fBottom[t]) ++end;
      const PixelRect r{t * kTile, fTop[t], end * kTile, fBottom[t]};
      f(r.Intersect(fBounds));
      t = end;
    }
  }

 private:
  std::vector<int> fTop, fBottom;  // per tile; empty where top >= bottom
  PixelRect fBounds;
};

}  // namespace platform
