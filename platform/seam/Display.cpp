// Picks and opens the process's window-system backend. ZENTAVO_BACKEND
// ("x11", "wayland" or "headless") chooses; without it, Wayland when
// WAYLAND_DISPLAY names a compositor that can dock the strip (layer-shell),
// else X11 (Xwayland included).
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Backend.h"

namespace platform {

namespace {
std::mutex gDisplayLock;
std::unique_ptr<Display> gDisplay;

bool Set(const char* name) { return name && *name; }
}  // namespace

Display* OpenDisplay(std::string* error) {
  std::lock_guard<std::mutex> hold(gDisplayLock);
  if (gDisplay) return gDisplay.get();
  const char* backend = std::getenv("ZENTAVO_BACKEND");
  std::string why;
  if (backend && std::strcmp(backend, "headless") == 0) {
    gDisplay = CreateHeadlessDisplay(&why);
  } else if (backend && std::strcmp(backend, "wayland") == 0) {
    gDisplay = CreateWaylandDisplay(&why);
  } else if (backend && std::strcmp(backend, "x11") == 0) {
    gDisplay = CreateX11Display(&why);
  } else if (!Set(backend)) {
    std::string waylandWhy;
    if (Set(std::getenv("WAYLAND_DISPLAY"))) gDisplay = CreateWaylandDisplay(&waylandWhy);
    if (!gDisplay) gDisplay = CreateX11Display(&why);
    if (!gDisplay && !Set(std::getenv("WAYLAND_DISPLAY")) && !Set(std::getenv("DISPLAY")))
      why = "no display: neither WAYLAND_DISPLAY nor DISPLAY is set";
    else if (!gDisplay && !waylandWhy.empty())
      why = waylandWhy + "; " + why;
  } else {
    why = std::string("unknown ZENTAVO_BACKEND \"") + backend +
          "\" (use x11, wayland or headless)";
  }
  if (!gDisplay && error) *error = why;
  return gDisplay.get();
}

Display* CurrentDisplay() {
  std::lock_guard<std::mutex> hold(gDisplayLock);
  return gDisplay.get();
}

}  // namespace platform
