// Picks and opens the process's window-system backend (ZENTAVO_BACKEND:
// "x11", the default, or "headless").
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Backend.h"

namespace platform {

namespace {
std::mutex gDisplayLock;
std::unique_ptr<Display> gDisplay;
}  // namespace

Display* OpenDisplay(std::string* error) {
  std::lock_guard<std::mutex> hold(gDisplayLock);
  if (gDisplay) return gDisplay.get();
  const char* backend = std::getenv("ZENTAVO_BACKEND");
  std::string why;
  if (backend && std::strcmp(backend, "headless") == 0) {
    gDisplay = CreateHeadlessDisplay(&why);
  } else if (!backend || !*backend || std::strcmp(backend, "x11") == 0) {
    gDisplay = CreateX11Display(&why);
  } else {
    why = std::string("unknown ZENTAVO_BACKEND \"") + backend + "\" (use x11 or headless)";
  }
  if (!gDisplay && error) *error = why;
  return gDisplay.get();
}

Display* CurrentDisplay() {
  std::lock_guard<std::mutex> hold(gDisplayLock);
  return gDisplay.get();
}

}  // namespace platform
