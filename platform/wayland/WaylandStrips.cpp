// Strips live on many threads (one each); the list is read from any of
// them, hence the lock.
#include "WaylandStrips.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "WaylandWindow.h"

namespace platform::wayland {

namespace {

std::mutex gStripsLock;
std::vector<WaylandWindow*> gStrips;

}  // namespace

void AddStrip(WaylandWindow* strip) {
  std::lock_guard<std::mutex> hold(gStripsLock);
  gStrips.push_back(strip);
}

void RemoveStrip(WaylandWindow* strip) {
  std::lock_guard<std::mutex> hold(gStripsLock);
  gStrips.erase(std::remove(gStrips.begin(), gStrips.end(), strip), gStrips.end());
}

bool StripStillThere(const WaylandWindow* strip) {
  std::lock_guard<std::mutex> hold(gStripsLock);
  return std::find(gStrips.begin(), gStrips.end(), strip) != gStrips.end();
}

WaylandWindow* StripDrivenByThisThread() {
  const pid_t self = ThisThread();
  std::lock_guard<std::mutex> hold(gStripsLock);
  for (WaylandWindow* w : gStrips)
    if (w->driver() == self) return w;
  return nullptr;
}

}  // namespace platform::wayland
