// The X11 backend's entry point: opens the display for screen queries and
// makes windows.
#include "../Backend.h"

namespace platform {

std::unique_ptr<Display> CreateX11Display(std::string* error) {
  if (error) *error = "the X11 backend is not finished yet";
  return nullptr;
}

}  // namespace platform
