// Key and button translation tables. Keysym values are X11's, so the table
// is the X11 backend's (tests hold the two to the same answers).
#include "WaylandKeys.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "View.h"

namespace platform::wayland {

namespace {

struct KeyRawChar {
  uint32_t keysym;
  int32_t raw_char;
};

// Keys whose code is not their character. Keypad keys count as the keysym
// at level 0 (KP_Left, not KP_4, whatever the NumLock state).
constexpr KeyRawChar kSpecialKeys[] = {
    {XKB_KEY_Left, 28},        {XKB_KEY_KP_Left, 28},      {XKB_KEY_Right, 29},
    {XKB_KEY_KP_Right, 29},    {XKB_KEY_Up, 30},           {XKB_KEY_KP_Up, 30},
    {XKB_KEY_Down, 31},        {XKB_KEY_KP_Down, 31},      {XKB_KEY_Return, 10},
    {XKB_KEY_KP_Enter, 10},    {XKB_KEY_Linefeed, 10},     {XKB_KEY_Escape, 27},
    {XKB_KEY_BackSpace, 8},    {XKB_KEY_Tab, 9},           {XKB_KEY_KP_Tab, 9},
    {XKB_KEY_ISO_Left_Tab, 9}, {XKB_KEY_Home, 1},          {XKB_KEY_KP_Home, 1},
    {XKB_KEY_End, 4},          {XKB_KEY_KP_End, 4},        {XKB_KEY_Insert, 5},
    {XKB_KEY_KP_Insert, 5},    {XKB_KEY_Delete, 127},      {XKB_KEY_KP_Delete, 127},
    {XKB_KEY_Page_Up, 11},     {XKB_KEY_KP_Page_Up, 11},   {XKB_KEY_Page_Down, 12},
    {XKB_KEY_KP_Page_Down, 12}, {XKB_KEY_KP_Space, ' '},   {XKB_KEY_KP_Add, '+'},
    {XKB_KEY_KP_Subtract, '-'}, {XKB_KEY_KP_Multiply, '*'}, {XKB_KEY_KP_Divide, '/'},
    {XKB_KEY_KP_Decimal, '.'}, {XKB_KEY_KP_Separator, ','}, {XKB_KEY_KP_Equal, '='},
    {XKB_KEY_KP_Begin, 0},
};

bool IsModifier(uint32_t keysym) {
  return (keysym >= XKB_KEY_Shift_L && keysym <= XKB_KEY_Hyper_R) ||
         (keysym >= XKB_KEY_ISO_Lock && keysym <= XKB_KEY_ISO_Level5_Lock) ||
         keysym == XKB_KEY_Mode_switch || keysym == XKB_KEY_Num_Lock;
}

}  // namespace

int32_t RawCharForKeysym(uint32_t keysym) {
  if (keysym == XKB_KEY_NoSymbol) return 0;
  if (IsModifier(keysym)) return -1;
  for (const KeyRawChar& k : kSpecialKeys)
    if (k.keysym == keysym) return k.raw_char;
  if (keysym >= XKB_KEY_KP_0 && keysym <= XKB_KEY_KP_9)
    return static_cast<int32_t>('0' + (keysym - XKB_KEY_KP_0));
  if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35) return 16;  // the function-key code
  // Latin-1 keysyms are their own code points; Unicode keysyms carry theirs.
  if (keysym >= 0x20 && keysym <= 0xff) return static_cast<int32_t>(keysym);
  if ((keysym & 0xff000000U) == 0x01000000U) return static_cast<int32_t>(keysym & 0x00ffffffU);
  return 0;
}

uint32_t ButtonBit(uint32_t evdev_button) {
  switch (evdev_button) {
    case BTN_LEFT: return B_PRIMARY_MOUSE_BUTTON;
    case BTN_RIGHT: return B_SECONDARY_MOUSE_BUTTON;
    case BTN_MIDDLE: return B_TERTIARY_MOUSE_BUTTON;
    default: return 0;
  }
}

}  // namespace platform::wayland
