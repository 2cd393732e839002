// Key and button translation tables.
#include "X11Keys.h"

#include <X11/X.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "View.h"

namespace platform::x11 {

namespace {

struct KeyRawChar {
  unsigned long keysym;
  int32_t raw_char;
};

// Keys whose code is not their character. Keypad keys come first as the
// keysym at index 0 (KP_Left, not KP_4, whatever the NumLock state).
constexpr KeyRawChar kSpecialKeys[] = {
    {XK_Left, 28},        {XK_KP_Left, 28},      {XK_Right, 29},        {XK_KP_Right, 29},
    {XK_Up, 30},          {XK_KP_Up, 30},        {XK_Down, 31},         {XK_KP_Down, 31},
    {XK_Return, 10},      {XK_KP_Enter, 10},     {XK_Linefeed, 10},     {XK_Escape, 27},
    {XK_BackSpace, 8},    {XK_Tab, 9},           {XK_KP_Tab, 9},        {XK_ISO_Left_Tab, 9},
    {XK_Home, 1},         {XK_KP_Home, 1},       {XK_End, 4},           {XK_KP_End, 4},
    {XK_Insert, 5},       {XK_KP_Insert, 5},     {XK_Delete, 127},      {XK_KP_Delete, 127},
    {XK_Page_Up, 11},     {XK_KP_Page_Up, 11},   {XK_Page_Down, 12},    {XK_KP_Page_Down, 12},
    {XK_KP_Space, ' '},   {XK_KP_Add, '+'},      {XK_KP_Subtract, '-'}, {XK_KP_Multiply, '*'},
    {XK_KP_Divide, '/'},  {XK_KP_Decimal, '.'},  {XK_KP_Separator, ','}, {XK_KP_Equal, '='},
    {XK_KP_Begin, 0},
};

}  // namespace

int32_t RawCharForKeysym(unsigned long keysym) {
  if (IsModifierKey(keysym) || keysym == XK_Mode_switch || keysym == XK_ISO_Level3_Shift)
    return -1;
  for (const KeyRawChar& k : kSpecialKeys)
    if (k.keysym == keysym) return k.raw_char;
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<int32_t>('0' + (keysym - XK_KP_0));
  if (keysym >= XK_F1 && keysym <= XK_F35) return 16;  // the function-key code
  // Latin-1 keysyms are their own code points; Unicode keysyms carry theirs.
  if (keysym >= 0x20 && keysym <= 0xff) return static_cast<int32_t>(keysym);
  if ((keysym & 0xff000000UL) == 0x01000000UL) return static_cast<int32_t>(keysym & 0x00ffffffUL);
  return 0;
}

uint32_t ButtonBit(unsigned int x_button) {
  switch (x_button) {
    case Button1: return B_PRIMARY_MOUSE_BUTTON;
    case Button2: return B_TERTIARY_MOUSE_BUTTON;
    case Button3: return B_SECONDARY_MOUSE_BUTTON;
    default: return 0;
  }
}

uint32_t ButtonsInState(unsigned int state) {
  uint32_t buttons = 0;
  if (state & Button1Mask) buttons |= B_PRIMARY_MOUSE_BUTTON;
  if (state & Button2Mask) buttons |= B_TERTIARY_MOUSE_BUTTON;
  if (state & Button3Mask) buttons |= B_SECONDARY_MOUSE_BUTTON;
  return buttons;
}

}  // namespace platform::x11
