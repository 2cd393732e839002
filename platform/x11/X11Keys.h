// Key and button codes: how X keysyms and buttons become the kit's
// "raw_char" values and mouse button bits.
#pragma once
#include <cstdint>

namespace platform::x11 {

// The raw_char of a key from its keysym without modifiers (the keysym at
// index 0 of the key's list): arrows and keypad arrows 28-31, Enter 10,
// Escape 27, other editing keys their usual control codes, and otherwise
// the key's character. -1 for keys that send no key-down at all
// (modifiers), 0 for keys with no character.
int32_t RawCharForKeysym(unsigned long keysym);

// The kit's button bit for an X button number (1 left, 2 middle, 3 right);
// 0 for the wheel and other buttons.
uint32_t ButtonBit(unsigned int x_button);

// The kit's button bits held in an X modifier-and-button state mask.
uint32_t ButtonsInState(unsigned int state);

}  // namespace platform::x11
