// BBitmap: one contiguous block of B_RGBA32 pixels and the views drawing
// into it, at the display's scale (BitmapPrivate.h).
#include "Bitmap.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "BitmapPrivate.h"
#include "Screen.h"
#include "ViewPrivate.h"

namespace {

uint64_t NextSerial() {
  static std::atomic<uint64_t> serials{0};
  return ++serials;
}

// Cleared at width by height: a new bitmap as far as any window's memory
// of its copies goes.
void Make(platform::kit::BitmapState& b, int width, int height) {
  b.width = width;
  b.height = height;
  b.pixels.assign(size_t(width) * height, 0u);
  b.drawn = platform::DrawnArea(width);
  b.clean = true;
  b.serial = NextSerial();
}

int ScaledFrom(int made, float madeScale, float scale) {
  return std::max(0, int(std::lround(double(made) * scale / madeScale)));
}

}  // namespace

BBitmap::BBitmap(BRect bounds, color_space, bool acceptsViews, bool) : fImpl(std::make_unique<Impl>()) {
  fImpl->acceptsViews = acceptsViews;
  fImpl->madeWidth = std::max(0, bounds.IntegerWidth() + 1);
  fImpl->madeHeight = std::max(0, bounds.IntegerHeight() + 1);
  fImpl->madeScale = fImpl->scale = BScreen().Scale();
  Make(*fImpl, fImpl->madeWidth, fImpl->madeHeight);
}

// The bitmap owns its child views.
BBitmap::~BBitmap() {
  for (BView* view : fImpl->children) {
    platform::kit::Access::Of(view).bitmap = nullptr;
    delete view;
  }
}

bool BBitmap::Lock() {
  fImpl->lock.lock();
  FollowScale();
  return true;
}

// Views draw into a bitmap only while it is locked: the lock is where it
// takes the scale its drawing is done at.
void BBitmap::FollowScale() {
  platform::kit::BitmapState& b = *fImpl;
  const float scale = b.acceptsViews ? BScreen().Scale() : b.scale;
  if (scale == b.scale) return;
  b.scale = scale;
  const int width = ScaledFrom(b.madeWidth, b.madeScale, scale);
  const int height = ScaledFrom(b.madeHeight, b.madeScale, scale);
  const float dw = float(width - b.width), dh = float(height - b.height);
  Make(b, width, height);
  for (BView* view : b.children) {
    platform::kit::ViewState& v = platform::kit::Access::Of(view);
    if (v.resizingMode != B_FOLLOW_ALL_SIDES) continue;
    v.frame.right += dw;
    v.frame.bottom += dh;
    view->FrameResized(v.frame.Width(), v.frame.Height());
  }
}

void BBitmap::Unlock() { fImpl->lock.unlock(); }

void BBitmap::AddChild(BView* view) {
  if (!view || platform::kit::Access::Of(view).bitmap || platform::kit::Access::Of(view).window) return;
  platform::kit::Access::Of(view).bitmap = this;
  fImpl->children.push_back(view);
}

bool BBitmap::RemoveChild(BView* view) {
  auto& c = fImpl->children;
  auto it = std::find(c.begin(), c.end(), view);
  if (it == c.end()) return false;
  c.erase(it);
  platform::kit::Access::Of(view).bitmap = nullptr;
  return true;
}

BRect BBitmap::Bounds() const {
  return BRect(0, 0, float(fImpl->width - 1), float(fImpl->height - 1));
}

// Whoever takes the pixels may write any of them.
void* BBitmap::Bits() {
  fImpl->clean = false;
  return fImpl->pixels.data();
}
const void* BBitmap::Bits() const { return fImpl->pixels.data(); }
int32 BBitmap::BytesPerRow() const { return fImpl->width * 4; }
int32 BBitmap::BitsLength() const { return int32(fImpl->pixels.size() * 4); }
