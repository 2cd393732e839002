// Input for tests under a headless wlroots compositor, which has no input
// device of its own: a virtual pointer and a virtual keyboard (with the
// default XKB layout, US unless XKB_DEFAULT_LAYOUT says otherwise), both
// kept for the tool's life and driven by commands read one a line from
// standard input, each answered "ok" once the compositor has handled it.
//   move X Y          pointer to X, Y of the first output
//   press|release|click left|right|middle
//   key KEYSYM        the key whose keysym without modifiers that is, or
//                     the one with Shift, held down for it
//   hold KEYSYM MS    that key held for MS milliseconds
//   quit
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

wl_seat* gSeat = nullptr;
zwlr_virtual_pointer_manager_v1* gPointers = nullptr;
zwp_virtual_keyboard_manager_v1* gKeyboards = nullptr;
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
        gPointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
      } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        gKeyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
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

// The key giving keysym at level 0 (or, failing that, at level 1 with
// Shift) of the first layout; 0 when none does.
xkb_keycode_t FindKey(xkb_keymap* keymap, xkb_keysym_t keysym, bool* shifted) {
  for (int level = 0; level < 2; ++level) {
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap);
         ++code) {
      const xkb_keysym_t* syms = nullptr;
      const int n = xkb_keymap_key_get_syms_by_level(keymap, code, 0, xkb_level_index_t(level), &syms);
      for (int i = 0; i < n; ++i)
        if (syms[i] == keysym) {
          *shifted = level == 1;
          return code;
        }
    }
  }
  return 0;
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "input_tool: no Wayland compositor\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  wl_display_roundtrip(display);
  if (!gPointers || !gKeyboards || !gSeat || !gWidth || !gHeight) {
    std::fprintf(stderr, "input_tool: the compositor offers no virtual pointer, keyboard or output\n");
    return 1;
  }
  xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap = xkb_keymap_new_from_names(xkb, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) {
    std::fprintf(stderr, "input_tool: cannot compile the default keymap\n");
    return 1;
  }
  const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  const size_t size = std::strlen(text) + 1;
  const int fd = memfd_create("input-tool-keymap", MFD_CLOEXEC);
  if (fd < 0 || write(fd, text, size) != ssize_t(size)) return 1;
  std::free(text);

  zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(gPointers, gSeat);
  zwp_virtual_keyboard_v1* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(gKeyboards, gSeat);
  zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
  wl_display_roundtrip(display);
  close(fd);
  std::cout << "ready" << std::endl;

  uint32_t time = 1;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string verb, arg;
    in >> verb;
    if (verb == "quit") break;
    if (verb == "move") {
      int x = 0, y = 0;
      in >> x >> y;
      zwlr_virtual_pointer_v1_motion_absolute(pointer, time++, uint32_t(x), uint32_t(y),
                                              uint32_t(gWidth), uint32_t(gHeight));
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (verb == "press" || verb == "release" || verb == "click") {
      in >> arg;
      const uint32_t button = Button(arg);
      if (verb != "release") {
        zwlr_virtual_pointer_v1_button(pointer, time++, button, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer);
      }
      if (verb == "click") wl_display_roundtrip(display);
      if (verb != "press") {
        zwlr_virtual_pointer_v1_button(pointer, time++, button, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
      }
    } else if (verb == "key" || verb == "hold") {
      int ms = 0;
      in >> arg >> ms;
      bool shifted = false;
      const xkb_keysym_t keysym = xkb_keysym_from_name(arg.c_str(), XKB_KEYSYM_NO_FLAGS);
      const xkb_keycode_t code = keysym ? FindKey(keymap, keysym, &shifted) : 0;
      if (!code) {
        std::cout << "no key for " << arg << std::endl;
        continue;
      }
      if (shifted) zwp_virtual_keyboard_v1_modifiers(keyboard, 1u << shift, 0, 0, 0);
      zwp_virtual_keyboard_v1_key(keyboard, time++, code - 8, WL_KEYBOARD_KEY_STATE_PRESSED);
      wl_display_roundtrip(display);
      if (verb == "hold") usleep(useconds_t(ms) * 1000);
      zwp_virtual_keyboard_v1_key(keyboard, time++, code - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
      if (shifted) zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
    } else {
      std::cout << "unknown command: " << line << std::endl;
      continue;
    }
    if (wl_display_roundtrip(display) < 0) return 1;
    std::cout << "ok" << std::endl;
  }
  zwp_virtual_keyboard_v1_destroy(keyboard);
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  xkb_keymap_unref(keymap);
  xkb_context_unref(xkb);
  wl_display_disconnect(display);
  return 0;
}
