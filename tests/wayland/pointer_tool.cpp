// A pointer for tests under a headless wlroots compositor, which has no
// input device of its own: a virtual pointer, driven by commands read one a
// line from standard input, each answered "ok" once the compositor has
// handled it.
//   move X Y          pointer to X, Y of the first output
//   press|release|click left|right|middle
//   quit
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

wl_seat* gSeat = nullptr;
zwlr_virtual_pointer_manager_v1* gManager = nullptr;
wl_output* gOutput = nullptr;
int gWidth = 0, gHeight = 0;

const wl_output_listener kOutput = {
    .geometry = [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                   const char*, int32_t) {},
    .mode = [](void*, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
      if (flags & WL_OUTPUT_MODE_CURRENT) gWidth = w, gHeight = h;
    },
    .done = [](void*, wl_output*) {},
    .scale = [](void*, wl_output*, int32_t) {},
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

const wl_registry_listener kRegistry = {
    .global = [](void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
      if (std::strcmp(interface, wl_seat_interface.name) == 0 && !gSeat) {
        gSeat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
      } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        gManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
      } else if (std::strcmp(interface, wl_output_interface.name) == 0 && !gOutput) {
        gOutput = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        wl_output_add_listener(gOutput, &kOutput, nullptr);
      }
    },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

uint32_t Button(const std::string& name) {
  if (name == "left") return BTN_LEFT;
  if (name == "right") return BTN_RIGHT;
  if (name == "middle") return BTN_MIDDLE;
  return 0;
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "pointer_tool: no Wayland compositor\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  wl_display_roundtrip(display);
  if (!gManager || !gWidth || !gHeight) {
    std::fprintf(stderr, "pointer_tool: the compositor offers no virtual pointer or output\n");
    return 1;
  }
  zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(gManager, gSeat);
  wl_display_roundtrip(display);
  std::cout << "ready" << std::endl;
  uint32_t time = 1;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "quit") break;
    if (verb == "move") {
      int x = 0, y = 0;
      in >> x >> y;
      zwlr_virtual_pointer_v1_motion_absolute(pointer, time++, uint32_t(x), uint32_t(y),
                                              uint32_t(gWidth), uint32_t(gHeight));
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (verb == "press" || verb == "release" || verb == "click") {
      std::string name;
      in >> name;
      const uint32_t button = Button(name);
      if (verb != "release") {
        zwlr_virtual_pointer_v1_button(pointer, time++, button, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer);
      }
      if (verb == "click") wl_display_roundtrip(display);
      if (verb != "press") {
        zwlr_virtual_pointer_v1_button(pointer, time++, button, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
      }
    } else {
      std::cout << "unknown command: " << line << std::endl;
      continue;
    }
    if (wl_display_roundtrip(display) < 0) return 1;
    std::cout << "ok" << std::endl;
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
