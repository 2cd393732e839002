// The X11 backend's pure parts: key and button translation, strut geometry,
// a parked strip's height where the window manager places docks, whether
// windows above cover one, the icon's property and the list of X errors
// that are not reported. No server needed.
#include <X11/Xproto.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "AppIcon.h"
#include "View.h"
#include "x11/X11Cover.h"
#include "x11/X11Docks.h"
#include "x11/X11Errors.h"
#include "x11/X11Keys.h"
#include "x11/X11Panels.h"
#include "x11/X11Properties.h"
#include "x11/X11Scale.h"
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
    std::vector<BRect> others = {};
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
      // Beside the band, another monitor keeps the strut as it is.
      {"a monitor beside the band", BRect(0, 719, 1279, 769), BRect(0, 0, 1279, 769), 1920, 1280, 0,
       1280 - 719, 0, 1279, {BRect(1280, 0, 1919, 1279)}},
      // Stacked: a strut from the root's edge would cover the other monitor.
      {"a monitor below", BRect(0, 1029, 1919, 1079), full_hd, 1920, 1800, 0, 0, 0, 0,
       {BRect(0, 1080, 1279, 1799)}},
      {"a monitor below, the strip at the top", BRect(0, 0, 1919, 50), full_hd, 1920, 1800, 51, 0, 0,
       1919, {BRect(0, 1080, 1279, 1799)}},
      {"a monitor above", BRect(0, 720, 1919, 770), BRect(0, 720, 1919, 1799), 1920, 1800, 0, 0, 0, 0,
       {BRect(0, 0, 1279, 719)}},
      {"a monitor above, the strip at the bottom", BRect(0, 1749, 1919, 1799),
       BRect(0, 720, 1919, 1799), 1920, 1800, 0, 51, 0, 1919, {BRect(0, 0, 1279, 719)}},
  };
  for (const Case& c : cases) {
    const auto s = StripStrut(c.window, c.monitor, c.root_w, c.root_h, c.others);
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

TEST(X11Docks, OnlyTheRowsWithinTheFrameAreShown) {
  // The frame: the monitor less a 30-row panel at the bottom.
  const BRect frame(0, 0, 1919, 1049);
  struct Case {
    const char* what;
    int y, height;
    RowSpan rows;
  };
  const Case cases[] = {
      {"docked above the panel", 999, 51, {0, 51}},
      {"parked: six rows above the panel", 1044, 51, {0, 6}},
      {"over the panel", 1029, 51, {0, 21}},
      {"wholly over it", 1050, 51, {0, 0}},
      {"above the frame's top", -10, 51, {10, 41}},
  };
  for (const Case& c : cases) EXPECT_EQ(RowsWithin(frame, c.y, c.height), c.rows) << c.what;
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
    EXPECT_EQ(KitDockHeight(shown, c.height, true), c.height) << c.what;
  }
  // A monitor further down the root: its own bottom edge counts.
  EXPECT_EQ(ShownDockHeight(BRect(0, 1080, 1919, 2159), 2150, 50), 10);
  // Under i3 a late answer to an earlier request (51 rows, sent as the
  // strip grew to 52 before it moved) leaves the kit's 52; elsewhere the
  // window manager's height is the strip's.
  EXPECT_EQ(KitDockHeight(51, 52, true), 52);
  EXPECT_EQ(KitDockHeight(51, 52, false), 51);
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

TEST(X11Panels, StrutsReserveTheMonitorRowsTheyCover) {
  const BRect full_hd(0, 0, 1919, 1079);
  auto partial = [](long top, long bottom, long start, long end) {
    AnnouncedStrut s;
    s.partial = true;
    s.values[2] = top;
    s.values[3] = bottom;
    if (top) { s.values[8] = start; s.values[9] = end; }
    if (bottom) { s.values[10] = start; s.values[11] = end; }
    return s;
  };
  auto plain = [](long top, long bottom) {
    AnnouncedStrut s;
    s.values[2] = top;
    s.values[3] = bottom;
    return s;
  };
  struct Case {
    const char* what;
    std::vector<AnnouncedStrut> struts;
    BRect monitor;
    int root_w, root_h;
    EdgeReserve expected;
  };
  const Case cases[] = {
      {"none", {}, full_hd, 1920, 1080, {0, 0}},
      {"tint2 at the bottom", {partial(0, 30, 0, 1919)}, full_hd, 1920, 1080, {0, 30}},
      {"IceWM's plain strut", {plain(0, 26)}, full_hd, 1920, 1080, {0, 26}},
      {"awesome's range 0..0 means all of it", {partial(21, 0, 0, 0)}, full_hd, 1920, 1080, {21, 0}},
      {"the largest per edge", {plain(0, 26), partial(10, 40, 0, 1919), plain(22, 0)}, full_hd, 1920,
       1080, {22, 40}},
      {"a panel on another monitor's part of the edge", {partial(0, 30, 1920, 3839)}, full_hd, 3840,
       1080, {0, 0}},
      // The primary monitor on the right, shorter: a bottom panel of the
      // taller left one does not reach it, one on its own part does.
      {"below a shorter monitor", {partial(0, 30, 0, 1919)}, BRect(1920, 0, 3199, 719), 3840, 1080,
       {0, 0}},
      {"a band reaching into the shorter one", {partial(0, 400, 1920, 3199)},
       BRect(1920, 0, 3199, 719), 3840, 1080, {0, 40}},
      // Stacked: a panel at the root's bottom belongs to the lower monitor.
      {"stacked, on the lower monitor", {partial(0, 30, 0, 1279)}, full_hd, 1920, 1800, {0, 0}},
      {"never more than the monitor", {plain(5000, 0)}, full_hd, 1920, 1080, {1080, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReservedByStruts(c.struts, c.monitor, c.root_w, c.root_h), c.expected) << c.what;
}

TEST(X11Panels, WorkareaReservesWhatItLeavesOutOfTheMonitor) {
  const BRect full_hd(0, 0, 1919, 1079);
  EXPECT_EQ(ReservedByWorkarea(BRect(0, 0, 1919, 1059), full_hd), (EdgeReserve{0, 20}));
  EXPECT_EQ(ReservedByWorkarea(BRect(0, 22, 1919, 1079), full_hd), (EdgeReserve{22, 0}));
  EXPECT_EQ(ReservedByWorkarea(BRect(0, 0, 3839, 1079), BRect(1920, 0, 3199, 719)), (EdgeReserve{0, 0}));
  EXPECT_EQ(ReservedByWorkarea(BRect(0, 0, 1919, 1079), BRect(1920, 0, 3199, 719)), (EdgeReserve{0, 0}))
      << "no overlap, no reservation";
}

TEST(X11Panels, WindowManagersOwnBarsAreToldApartFromOurStrut) {
  // fluxbox: a 20-row toolbar at the bottom with no strut, seen only in the
  // work area, which also counts our strut once the strip is there.
  PanelEdges edges;
  struct Step {
    const char* what;
    int at_ms;  // when the scan runs
    EdgeReserve foreign, ours;
    std::optional<EdgeReserve> workarea;
    EdgeReserve expected;
  };
  // Each step is one scan. For a while after any strut changes, the work
  // area may still count the struts as they were.
  const Step steps[] = {
      {"before the strip", 0, {}, {}, EdgeReserve{0, 20}, {0, 20}},
      {"the strip arrives, the work area not yet", 10, {}, {0, 71}, EdgeReserve{0, 20}, {0, 20}},
      {"the strip above the toolbar", 20, {}, {0, 71}, EdgeReserve{0, 71}, {0, 20}},
      {"settled", 600, {}, {0, 71}, EdgeReserve{0, 71}, {0, 20}},
      {"parked above it", 1000, {}, {0, 26}, EdgeReserve{0, 26}, {0, 20}},
      {"a taller toolbar shows through", 1600, {}, {0, 26}, EdgeReserve{0, 30}, {0, 30}},
      {"the strip goes to the top: a stale work area", 2000, {}, {51, 0}, EdgeReserve{0, 26}, {0, 30}},
      {"the bottom is exact again", 2600, {}, {51, 0}, EdgeReserve{51, 0}, {0, 0}},
      {"the strip back at the bottom, the toolbar gone", 3000, {}, {0, 51}, EdgeReserve{0, 51}, {0, 0}},
      {"a tint2 panel explains the work area", 4000, {0, 30}, {0, 81}, EdgeReserve{0, 81}, {0, 30}},
      {"tint2 ends", 5000, {}, {0, 81}, EdgeReserve{0, 81}, {0, 0}},
      // A panel taller than the strip came and went over it: the work area
      // counts the panel's 60 rows a moment after it is gone, and that
      // figure is no bar of the window manager's, though our strut (51)
      // covers the edge once the work area has caught up.
      {"a 60-row panel", 6000, {0, 60}, {0, 51}, EdgeReserve{0, 60}, {0, 60}},
      {"the panel gone, the work area not yet", 6700, {}, {0, 51}, EdgeReserve{0, 60}, {0, 0}},
      {"the work area catches up", 6710, {}, {0, 51}, EdgeReserve{0, 51}, {0, 0}},
      {"later", 7300, {}, {0, 51}, EdgeReserve{0, 51}, {0, 0}},
      {"a 20-row panel", 8000, {0, 20}, {0, 51}, EdgeReserve{0, 51}, {0, 20}},
      {"no work area: struts alone", 12000, {0, 30}, {0, 81}, std::nullopt, {0, 30}},
  };
  const auto start = PanelEdges::Clock::now();
  for (const Step& s : steps) {
    const auto at = start + std::chrono::milliseconds(s.at_ms);
    EXPECT_EQ(edges.Update(s.foreign, s.ours, s.workarea, at), s.expected) << s.what;
  }
  // A client that claims the whole screen hides the toolbar as our strut
  // does (IceWM's work area then says nothing of use, clipped to the
  // screen): the toolbar is still there when that client goes.
  PanelEdges hidden;
  const Step beside_a_giant[] = {
      {"before the strip", 0, {}, {}, EdgeReserve{0, 20}, {0, 20}},
      {"the strip beside the toolbar", 600, {}, {0, 71}, EdgeReserve{0, 71}, {0, 20}},
      {"a client claims it all", 1200, {0, 1080}, {0, 540}, EdgeReserve{0, 0}, {0, 1080}},
      {"settled under it", 1800, {0, 1080}, {0, 540}, EdgeReserve{0, 0}, {0, 1080}},
      {"that client gone, the work area not yet", 2400, {}, {0, 540}, EdgeReserve{0, 0}, {0, 20}},
      {"settled", 3000, {}, {0, 540}, EdgeReserve{0, 540}, {0, 20}},
      {"the strip back beside the toolbar", 3600, {}, {0, 71}, EdgeReserve{0, 71}, {0, 20}},
  };
  for (const Step& s : beside_a_giant) {
    const auto at = start + std::chrono::milliseconds(s.at_ms);
    EXPECT_EQ(hidden.Update(s.foreign, s.ours, s.workarea, at), s.expected) << s.what;
  }
  // Until the work area has had time to catch up, a look is due when it has.
  PanelEdges fresh;
  fresh.Update({}, {}, EdgeReserve{0, 20}, start);
  EXPECT_FALSE(fresh.SettlesAt(start)) << "nothing to wait for at the first scan";
  fresh.Update({0, 30}, {}, EdgeReserve{0, 20}, start + std::chrono::milliseconds(100));
  EXPECT_EQ(fresh.SettlesAt(start + std::chrono::milliseconds(100)),
            start + std::chrono::milliseconds(100) + PanelEdges::kSettle);
  EXPECT_FALSE(fresh.SettlesAt(start + std::chrono::milliseconds(100) + PanelEdges::kSettle));
}

TEST(X11Panels, UsableFrameLeavesTheStripItsEdgeWhateverThePanelsClaim) {
  const BRect full_hd(0, 0, 1919, 1079);
  struct Case {
    const char* what;
    BRect monitor;
    EdgeReserve reserved;
    int strip;
    BRect expected;
  };
  const Case cases[] = {
      {"a bottom panel", full_hd, {0, 30}, 51, BRect(0, 0, 1919, 1049)},
      {"a top bar", full_hd, {22, 0}, 51, BRect(0, 22, 1919, 1079)},
      {"another monitor's corner", BRect(1920, 100, 3199, 819), {10, 20}, 51,
       BRect(1920, 110, 3199, 799)},
      // Half the height less the strip's: 489 rows, so that a strip at the
      // bottom has its top at row 540, the lower half's first.
      {"a strut of 100000 at the bottom", full_hd, {0, 1080}, 51, BRect(0, 0, 1919, 590)},
      {"at the top", full_hd, {1080, 0}, 51, BRect(0, 489, 1919, 1079)},
      {"both", full_hd, {900, 900}, 51, BRect(0, 245, 1919, 835)},
      {"a top bar keeps its rows beside it", full_hd, {21, 1080}, 51, BRect(0, 21, 1919, 611)},
      {"a taller strip leaves fewer", full_hd, {0, 1080}, 77, BRect(0, 0, 1919, 616)},
      {"just within", full_hd, {0, 489}, 51, BRect(0, 0, 1919, 590)},
      {"no strip yet: half", full_hd, {0, 1080}, 0, BRect(0, 0, 1919, 539)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UsableFrame(c.monitor, c.reserved, c.strip), c.expected) << c.what;
}

TEST(X11Scale, XftDpiOverNinetySix) {
  struct Case {
    const char* resources;
    float scale;
  };
  const Case cases[] = {
      {nullptr, 1.0f},
      {"", 1.0f},
      {"Xcursor.size:\t24\n", 1.0f},
      {"Xft.dpi:\t96\n", 1.0f},
      {"Xft.dpi:\t192\n", 2.0f},
      {"Xcursor.theme:\tAdwaita\nXft.dpi:\t144\nXft.antialias:\t1\n", 1.5f},
      {"Xft.dpi: 120.0\n", 1.25f},
      {"Xft.dpi:\tlots\n", 1.0f},
      {"Xft.dpi:\t-96\n", 1.0f},
      {"Xft.dpi:\t9600\n", 4.0f},
      {"Xft.dpi:\t10\n", 0.5f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScaleFromResources(c.resources), c.scale) << (c.resources ? c.resources : "(none)");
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
