// Stands in for the X11 backend in builds without it (the fuzz build):
// asking for it fails with a reason, as a missing display would.
#include "Backend.h"

namespace platform {

std::unique_ptr<Display> CreateX11Display(std::string* error) {
  if (error) *error = "this build has no X11 backend (use ZENTAVO_BACKEND=headless)";
  return nullptr;
}

}  // namespace platform
