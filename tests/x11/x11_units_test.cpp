// The X11 backend's pure parts: key and button translation, strut geometry,
// a parked strip's height where the window manager places docks, whether
// windows above cover one, the icon's property and the list of X errors
// that are not reported. No server needed.
#include <X11/Xproto.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <vector>

#include "AppIcon.h"
#include "View.h"
#include "x11/X11Cover.h"
#include "x11/X11Docks.h"
#include "x11/X11Errors.h"
#include "x11/X11Keys.h"
#include "x11/X11Properties.h"
#include "x11/X11Strut.h"

namespace platform::x11 {
namespace {

TEST(X11Keys, RawCharFollowsTheUnmodifiedKey) {
  struct Case {
    unsigned long keysym;
    int32_t raw_char;
  };
  const Case cases[] = {
      {XK_Left, 28},      {XK_Right, 29},       {XK_Up, 30},          {XK_Down, 31},
      {XK_KP_Left, 28},   {XK_KP_Right, 29},    {XK_KP_Up, 30},       {XK_KP_Down, 31},
      {XK_plus, '+'},     {XK_minus, '-'},      {XK_KP_Add, '+'},     {XK_KP_Subtract, '-'},
      {XK_equal, '='},    {XK_Return, 10},      {XK_KP_Enter, 10},    {XK_Escape, 27},
      {XK_BackSpace, 8},  {XK_Tab, 9},          {XK_a, 'a'},          {XK_A, 'A'},
      {XK_space, ' '},    {XK_KP_7, '7'},       {XK_eacute, 0xe9},    {XK_Delete, 127},
      {XK_F5, 16},        {XK_Shift_L, -1},     {XK_Control_R, -1},   {XK_Num_Lock, -1},
      {XK_Caps_Lock, -1}, {XK_ISO_Level3_Shift, -1}, {0x010020ac, 0x20ac}, {XK_VoidSymbol, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RawCharForKeysym(c.keysym), c.raw_char) << "keysym 0x" << std::hex << c.keysym;
}

TEST(X11Keys, ButtonsMapLeftRightMiddleToPrimarySecondaryTertiary) {
  EXPECT_EQ(ButtonBit(1), uint32_t{B_PRIMARY_MOUSE_BUTTON});
  EXPECT_EQ(ButtonBit(3), uint32_t{B_SECONDARY_MOUSE_BUTTON});
  EXPECT_EQ(ButtonBit(2), uint32_t{B_TERTIARY_MOUSE_BUTTON});
  for (unsigned wheel : {4u, 5u, 6u, 7u, 8u}) EXPECT_EQ(ButtonBit(wheel), 0u) << wheel;

  EXPECT_EQ(ButtonsInState(0), 0u);
  EXPECT_EQ(ButtonsInState(Button1Mask), uint32_t{B_PRIMARY_MOUSE_BUTTON});
  EXPECT_EQ(ButtonsInState(Button3Mask | ShiftMask), uint32_t{B_SECONDARY_MOUSE_BUTTON});
  EXPECT_EQ(ButtonsInState(Button1Mask | Button2Mask | Button3Mask | Mod2Mask),
            uint32_t{B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON | B_TERTIARY_MOUSE_BUTTON});
  EXPECT_EQ(ButtonsInState(Button4Mask | Button5Mask), 0u);
}

TEST(X11Strut, ReservesTheVisibleRowsOfTheEdgeTheStripIsOn) {
  const BRect full_hd(0, 0, 1919, 1079);
  struct Case {
    const char* what;
    BRect window, monitor;
    int root_w, root_h;
    long top, bottom, start_x, end_x;
  };
  const Case cases[] = {
      {"top", BRect(0, 0, 1919, 50), full_hd, 1920, 1080, 51, 0, 0, 1919},
      {"bottom", BRect(0, 1029, 1919, 1079), full_hd, 1920, 1080, 0, 51, 0, 1919},
      {"parked: only the sliver", BRect(0, 1074, 1919, 1124), full_hd, 1920, 1080, 0, 6, 0, 1919},
      {"above the root", BRect(0, -60, 1919, -10), full_hd, 1920, 1080, 0, 0, 0, 0},
      {"partly above", BRect(0, -20, 1919, 30), full_hd, 1920, 1080, 31, 0, 0, 1919},
      {"narrower", BRect(100, 0, 499, 50), full_hd, 1920, 1080, 51, 0, 100, 499},
      {"wider than the root", BRect(-10, 1029, 2999, 1079), full_hd, 1920, 1080, 0, 51, 0, 1919},
      // A primary monitor that is not at the root's bottom: the strut
      // counts from the root's edge, so the rows below the monitor too.
      {"upper monitor bottom", BRect(0, 719, 1279, 769), BRect(0, 0, 1279, 769), 1920, 1080 + 200,
       0, 1280 - 719, 0, 1279},
      {"lower monitor top", BRect(1280, 300, 3199, 350), BRect(1280, 300, 3199, 1379), 3200, 1380,
       351, 0, 1280, 3199},
  };
  for (const Case& c : cases) {
    const auto s = StripStrut(c.window, c.monitor, c.root_w, c.root_h);
    EXPECT_EQ(s[0], 0) << c.what;
    EXPECT_EQ(s[1], 0) << c.what;
    EXPECT_EQ(s[2], c.top) << c.what;
    EXPECT_EQ(s[3], c.bottom) << c.what;
    if (c.top) {
      EXPECT_EQ(s[8], c.start_x) << c.what;
      EXPECT_EQ(s[9], c.end_x) << c.what;
    }
    if (c.bottom) {
      EXPECT_EQ(s[10], c.start_x) << c.what;
      EXPECT_EQ(s[11], c.end_x) << c.what;
    }
    for (int unused : {4, 5, 6, 7}) EXPECT_EQ(s[unused], 0) << c.what;
  }
}

TEST(X11Strut, EdgeIsDecidedByTheMiddleOfTheStrip) {
  const BRect monitor(0, 0, 1023, 767);
  EXPECT_EQ(StripEdge(BRect(0, 0, 1023, 50), monitor), Edge::Top);
  EXPECT_EQ(StripEdge(BRect(0, 357, 1023, 407), monitor), Edge::Top);      // middle 382
  EXPECT_EQ(StripEdge(BRect(0, 359, 1023, 409), monitor), Edge::Bottom);   // middle 384
  EXPECT_EQ(StripEdge(BRect(0, 762, 1023, 812), monitor), Edge::Bottom);   // parked
}

TEST(X11Cover, CoveredOnlyWhenEveryPixelOnScreenIsUnderAWindowAbove) {
  const Box screen{0, 0, 1920, 1080};
  const Box strip{0, 1029, 1920, 1080};
  const Box full{0, 0, 1920, 1080};
  struct Case {
    const char* what;
    Box window;
    std::vector<Box> above;
    bool covered;
  };
  const Case cases[] = {
      {"nothing above", strip, {}, false},
      {"a full-screen window", strip, {full}, true},
      {"a window one row short", strip, {{0, 0, 1920, 1079}}, false},
      {"a window one column short", strip, {{1, 0, 1920, 1080}}, false},
      {"two halves side by side", strip, {{0, 900, 960, 1080}, {960, 1000, 1920, 1080}}, true},
      {"two halves with a gap", strip, {{0, 900, 959, 1080}, {960, 1000, 1920, 1080}}, false},
      {"overlapping windows over a hole", strip,
       {{0, 1029, 1920, 1050}, {0, 1050, 100, 1080}, {90, 1040, 1920, 1080}}, true},
      {"a small window in the middle", strip, {{500, 1030, 600, 1070}}, false},
      {"parked: only the on-screen rows count", {0, 1075, 1920, 1126}, {{0, 1070, 1920, 1080}}, true},
      {"parked, its sliver uncovered", {0, 1075, 1920, 1126}, {{0, 0, 1920, 1075}}, false},
      {"wholly off screen", {0, 1080, 1920, 1131}, {}, true},
      {"a window above elsewhere", strip, {{0, 0, 1920, 51}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Covered(c.window, screen, c.above), c.covered) << c.what;
}

TEST(X11Docks, OnlyI3PlacesDocksItself) {
  EXPECT_TRUE(PlacesDocksItself("i3"));
  for (const char* name : {"", "Openbox", "i3bar", "I3", "awesome"})
    EXPECT_FALSE(PlacesDocksItself(name)) << name;
}

TEST(X11Docks, AParkedStripShowsItsRowsOnTheMonitorAndStaysWholeToTheKit) {
  const BRect monitor(0, 0, 1919, 1079);
  struct Case {
    const char* what;
    int y, height, shown;
  };
  const Case cases[] = {
      {"on the monitor", 100, 50, 50},
      {"touching the bottom edge", 1030, 50, 50},
      {"parked half off", 1060, 50, 20},
      {"one row left", 1079, 50, 1},
      {"wholly off keeps one row", 1200, 50, 1},
  };
  for (const Case& c : cases) {
    const int shown = ShownDockHeight(monitor, c.y, c.height);
    EXPECT_EQ(shown, c.shown) << c.what;
    // The server's answer at the shown height is the whole strip to the kit.
    EXPECT_EQ(KitDockHeight(shown, shown, c.height), c.height) << c.what;
  }
  // A monitor further down the root: its own bottom edge counts.
  EXPECT_EQ(ShownDockHeight(BRect(0, 1080, 1919, 2159), 2150, 50), 10);
  // A height the kit asked for itself, while the strip is shown whole or
  // as a sliver of another height, is taken as it is.
  EXPECT_EQ(KitDockHeight(40, 50, 50), 40);
  EXPECT_EQ(KitDockHeight(30, 20, 50), 30);
}

TEST(X11Properties, WindowIconIsTheProgramsIconAt32And16) {
  const std::vector<long>& property = WindowIconProperty();
  ASSERT_EQ(property.size(), size_t{2 + 32 * 32 + 2 + 16 * 16});
  size_t at = 0;
  for (int size : {32, 16}) {
    EXPECT_EQ(property[at++], size);
    EXPECT_EQ(property[at++], size);
    for (unsigned long px : art::DrawIcon(size))
      ASSERT_EQ(static_cast<unsigned long>(property[at++]), px) << "pixel " << at << " at " << size;
  }
}

TEST(X11Errors, OnlyExpectedErrorsAreQuiet) {
  EXPECT_TRUE(IsHarmlessError(X_ChangeProperty, BadWindow));
  EXPECT_TRUE(IsHarmlessError(X_SetInputFocus, BadMatch));
  EXPECT_TRUE(IsHarmlessError(X_PutImage, BadDrawable));
  EXPECT_FALSE(IsHarmlessError(X_PutImage, BadMatch));
  EXPECT_FALSE(IsHarmlessError(X_CreateWindow, BadValue));
  EXPECT_FALSE(IsHarmlessError(X_SetInputFocus, BadValue));
  EXPECT_FALSE(IsHarmlessError(X_ChangeProperty, BadAlloc));
}

}  // namespace
}  // namespace platform::x11
