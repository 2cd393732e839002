// Key and button codes: how xkbcommon keysyms and evdev buttons become the
// kit's raw_char values and mouse button bits, by the X11 backend's rule.
#pragma once
#include <cstdint>

namespace platform::wayland {

// The raw_char of a key from its keysym at level 0 of the active layout
// (the key without modifiers): arrows and keypad arrows 28-31, Enter 10,
// Escape 27, other editing keys their usual control codes, otherwise the
// key's character. -1 for keys that send no key-down at all (modifiers), 0
// for keys with no character.
int32_t RawCharForKeysym(uint32_t keysym);

// The kit's button bit for an evdev button code (BTN_LEFT, BTN_RIGHT,
// BTN_MIDDLE); 0 for others.
uint32_t ButtonBit(uint32_t evdev_button);

}  // namespace platform::wayland
