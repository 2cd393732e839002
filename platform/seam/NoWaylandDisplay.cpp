// Stands in for the Wayland backend in builds without it (the fuzz build):
// asking for it fails with a reason, as a missing compositor would.
#include "Backend.h"

namespace platform {

std::unique_ptr<Display> CreateWaylandDisplay(std::string* error) {
  if (error) *error = "this build has no Wayland backend (use ZENTAVO_BACKEND=headless)";
  return nullptr;
}

}  // namespace platform
