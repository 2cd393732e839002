// The X11 backend's scale: Xft.dpi / 96 from the resource manager (the
// RESOURCE_MANAGER property of the root window that xrdb and desktops'
// settings tools set), the one setting that X toolkits share for HiDPI
// screens. Followed while the program runs, as GTK and Qt programs do.
#pragma once
#include "X11Seam.h"
#include <X11/Xlib.h>

#include <chrono>
#include <mutex>

namespace platform::x11 {

// The scale that a resource-manager string gives (its Xft.dpi over 96),
// 1 when it sets none or one that makes no sense; kept within 0.5 to 4.
float ScaleFromResources(const char* resources);

// The scale now: read when made, and again whenever the root's
// RESOURCE_MANAGER changes. A connection of its own hears of that; it is
// looked at without blocking when the scale is asked for, at most once per
// kLookEvery (the strip asks at every frame). Any thread.
class ResourceScale {
 public:
  static constexpr std::chrono::milliseconds kLookEvery{100};

  // Takes the connection over; it is used for nothing else.
  explicit ResourceScale(::Display* dpy);
  ~ResourceScale();
  ResourceScale(const ResourceScale&) = delete;
  ResourceScale& operator=(const ResourceScale&) = delete;

  float Scale();

 private:
  // The property as the server has it now (Xlib's XResourceManagerString
  // is the value when the connection opened).
  float Read();

  ::Display* const fDisplay;
  const Atom fResourceManager;
  std::mutex fLock;
  float fScale = 1;
  std::chrono::steady_clock::time_point fLooked;
};

}  // namespace platform::x11
