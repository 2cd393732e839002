// BBitmap: one contiguous block of B_RGBA32 pixels and the views drawing
// into it.
#include "Bitmap.h"

#include <algorithm>
#include <atomic>

#include "BitmapPrivate.h"
#include "ViewPrivate.h"

BBitmap::BBitmap(BRect bounds, color_space, bool, bool) : fImpl(std::make_unique<Impl>()) {
  fImpl->width = std::max(0, bounds.IntegerWidth() + 1);
  fImpl->height = std::max(0, bounds.IntegerHeight() + 1);
  fImpl->pixels.assign(size_t(fImpl->width) * fImpl->height, 0u);
  fImpl->drawn = platform::DrawnArea(fImpl->width);
  static std::atomic<uint64_t> serials{0};
  fImpl->serial = ++serials;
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
  return true;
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
