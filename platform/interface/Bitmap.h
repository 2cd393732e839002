// BBitmap: an off-screen image in B_RGBA32 (bytes blue, green, red, alpha per
// pixel; rows contiguous) that can hold a child view drawing into it. One
// that accepts views keeps the area it was made for when the display's
// scale changes: Lock gives it that area's pixels at the new scale, cleared,
// and its views that follow all sides follow it.
#pragma once
#include <memory>
#include <vector>

#include "Geometry.h"

namespace platform::kit { struct Access; }

class BView;

class BBitmap {
 public:
  BBitmap(BRect bounds, color_space space, bool acceptsViews = false, bool needsContiguous = false);
  ~BBitmap();

  BBitmap(const BBitmap&) = delete;
  BBitmap& operator=(const BBitmap&) = delete;

  bool Lock();
  void Unlock();
  void AddChild(BView* view);
  bool RemoveChild(BView* view);

  BRect Bounds() const;  // (0, 0, width - 1, height - 1)
  void* Bits();
  const void* Bits() const;
  int32 BytesPerRow() const;
  int32 BitsLength() const;
  color_space ColorSpace() const { return B_RGBA32; }

 private:
  void FollowScale();
  struct Impl;
  std::unique_ptr<Impl> fImpl;
  friend struct platform::kit::Access;
  friend class BView;
};
