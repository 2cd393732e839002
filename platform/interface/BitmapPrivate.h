// A bitmap's inner state, shared by the kit's own classes: its views draw
// into its pixels, and a window copies them into its frame, only as much
// as was drawn. Not for use outside platform/.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "Backend.h"
#include "Bitmap.h"
#include "DrawnArea.h"
#include "KitAccess.h"
#include "Raster.h"

namespace platform::kit {

struct BitmapState {
  int width = 0, height = 0;
  // A bitmap that views draw into covers the same 96-dpi area at any scale:
  // made madeWidth by madeHeight at madeScale, it has those lengths times
  // scale / madeScale (each rounded) at another, and is cleared when that
  // changes (its views draw it anew).
  bool acceptsViews = false;
  int madeWidth = 0, madeHeight = 0;
  float madeScale = 1, scale = 1;
  std::vector<uint32_t> pixels;
  std::vector<BView*> children;
  std::recursive_mutex lock;
  // Which bitmap this is, for windows that remember what they copied from
  // it (an address may be reused by a later bitmap; this never is).
  uint64_t serial = 0;
  // What has been written since the bitmap was last cleared to 0 as a
  // whole. While clean holds, every pixel outside drawn is 0, so that a
  // clear need only clear drawn and a copy need only copy what was drawn;
  // writes the kit cannot see (through Bits) drop it.
  DrawnArea drawn;
  bool clean = true;
  Surface surface() { return {pixels.data(), width, height, width}; }
  void Wrote(const PixelRect& r) { drawn.Add(r.Intersect(Whole(surface()))); }
};

}  // namespace platform::kit

struct BBitmap::Impl : platform::kit::BitmapState {};

inline platform::kit::BitmapState& platform::kit::Access::Of(const BBitmap* bitmap) {
  return *bitmap->fImpl;
}
