// The X11 backend's scale: Xft.dpi / 96 from the resource manager (the
// RESOURCE_MANAGER property that xrdb and desktops set), the one setting
// that X toolkits share for HiDPI screens. Read once, when the display
// opens.
#pragma once

namespace platform::x11 {

// The scale that a resource-manager string gives (its Xft.dpi over 96),
// 1 when it sets none or one that makes no sense; kept within 0.5 to 4.
float ScaleFromResources(const char* resources);

}  // namespace platform::x11
