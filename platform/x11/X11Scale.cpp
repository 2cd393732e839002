// Xft.dpi through Xlib's resource manager.
#include "X11Scale.h"

#include "X11Seam.h"
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace platform::x11 {

float ScaleFromResources(const char* resources) {
  if (!resources || !*resources) return 1.0f;
  static std::once_flag once;
  std::call_once(once, XrmInitialize);
  XrmDatabase db = XrmGetStringDatabase(resources);
  if (!db) return 1.0f;
  float scale = 1.0f;
  char* type = nullptr;
  XrmValue value{};
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
    const std::string text(value.addr, value.size ? strnlen(value.addr, value.size) : 0);
    char* end = nullptr;
    const double dpi = std::strtod(text.c_str(), &end);
    if (end != text.c_str() && dpi > 0) scale = std::clamp(static_cast<float>(dpi / 96.0), 0.5f, 4.0f);
  }
  XrmDestroyDatabase(db);
  return scale;
}

}  // namespace platform::x11
