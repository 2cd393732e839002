// The X11 backend against a real server (Xvfb, with or without openbox):
// what window managers and tools see of our windows, and what our windows
// get from the keyboard, the mouse and RandR. Each test skips without
// DISPLAY; ctest runs each one in a private X session.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "Backend.h"
#include "Kernel.h"
#include "View.h"
#include "XTools.h"
#include "x11/X11Image.h"
#include "x11/X11Retrace.h"
#include "x11/X11Window.h"

namespace {

using platform::Event;
using platform::EventType;
using platform::NativeWindow;
using platform::WindowRole;
using platform::WindowSpec;

class X11WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xtools::HaveDisplay()) GTEST_SKIP() << "DISPLAY is not set; run under scripts/xsession.sh";
    std::string error;
    display_ = platform::CreateX11Display(&error);
    ASSERT_TRUE(display_) << error;
    wm_ = xtools::WindowManagerRunning();
  }

  // A strip like the ticker's: full width, 51 rows, at (0, y).
  std::unique_ptr<NativeWindow> MakeStrip(const std::string& title, int y) {
    return display_->CreateWindow(xtools::StripSpec(title, y));
  }

  // Clicks the window at a screen point and waits for the press.
  bool ClickAt(NativeWindow& window, int x, int y, std::vector<Event>* seen = nullptr) {
    xtools::Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    return xtools::WaitForEvent(
        window, [](const Event& e) { return e.type == EventType::MouseDown; }, 3000, seen);
  }

  // Waits (bounded) until the window `id` has the input focus.
  bool WaitForFocus(NativeWindow& window, unsigned long id) {
    for (int i = 0; i < 40; ++i) {
      xtools::PumpFor(window, 50);
      if (xtools::FocusedWindow() == id) return true;
    }
    return false;
  }

  std::unique_ptr<platform::Display> display_;
  bool wm_ = false;
};

TEST_F(X11WindowTest, StripAppearsAsADockWithItsTitleGeometryAndHints) {
  auto strip = MakeStrip("Zentavo", 1029);
  ASSERT_TRUE(strip);
  const unsigned long id = xtools::ShowAndFind(*strip, "Zentavo");
  ASSERT_NE(id, 0u) << "no window named Zentavo";

  const xtools::Geometry g = xtools::WindowGeometry(id);
  EXPECT_EQ(g.x, 0);
  EXPECT_EQ(g.y, 1029);
  EXPECT_EQ(g.width, 1920);
  EXPECT_EQ(g.height, 51);
  EXPECT_EQ(strip->Frame(), BRect(0, 1029, 1919, 1079));

  EXPECT_NE(xtools::Property(id, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DOCK"),
            std::string::npos);
  EXPECT_EQ(xtools::Cardinals(id, "_NET_WM_STRUT_PARTIAL"),
            (std::vector<long>{0, 0, 0, 51, 0, 0, 0, 0, 0, 0, 0, 1919}));
  EXPECT_EQ(xtools::Cardinals(id, "_NET_WM_STRUT"), (std::vector<long>{0, 0, 0, 51}));
  EXPECT_NE(xtools::Property(id, "WM_CLASS").find("\"zentavo\", \"Zentavo\""), std::string::npos);
  EXPECT_NE(xtools::Property(id, "_NET_WM_NAME").find("\"Zentavo\""), std::string::npos);
  EXPECT_EQ(xtools::Cardinals(id, "_NET_WM_PID"), (std::vector<long>{getpid()}));
  EXPECT_EQ(xtools::Cardinals(id, "_NET_WM_DESKTOP"), (std::vector<long>{0xFFFFFFFFL}));
  const std::string icon = xtools::Property(id, "_NET_WM_ICON");
  EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon.substr(0, 200);
  EXPECT_NE(icon.find("Icon (16 x 16)"), std::string::npos);
  // A window manager takes _NET_WM_STATE over once it manages the window
  // (openbox shows "sticky" through the desktop number instead).
  const std::string state = xtools::Property(id, "_NET_WM_STATE");
  std::vector<const char*> states = {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                                     "_NET_WM_STATE_SKIP_PAGER"};
  if (!wm_) states.push_back("_NET_WM_STATE_STICKY");
  for (const char* s : states)
    EXPECT_NE(state.find(s), std::string::npos) << s << " in " << state;
  const std::string hints = xtools::Property(id, "WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("user specified location: 0, 1029"), std::string::npos) << hints;
  EXPECT_NE(hints.find("program specified minimum size: 1920 by 51"), std::string::npos) << hints;
  EXPECT_NE(hints.find("program specified maximum size: 1920 by 51"), std::string::npos) << hints;
  EXPECT_NE(xtools::Property(id, "WM_HINTS").find("Client accepts input or input focus: True"),
            std::string::npos);
  EXPECT_NE(xtools::Property(id, "_MOTIF_WM_HINTS").find("0x2, 0x0, 0x0, 0x0, 0x0"),
            std::string::npos);
}

TEST_F(X11WindowTest, StripMovesBetweenEdgesAndPartlyOffScreenWithItsStrut) {
  auto strip = MakeStrip("Zentavo", 1029);
  ASSERT_TRUE(strip);
  const unsigned long id = xtools::ShowAndFind(*strip, "Zentavo");
  ASSERT_NE(id, 0u);
  struct Step {
    int y;
    std::vector<long> strut;  // _NET_WM_STRUT after the move
  };
  const Step steps[] = {
      {0, {0, 0, 51, 0}},        // docked at the top
      {1074, {0, 0, 0, 6}},      // parked: five rows and one more stay on screen
      {1029, {0, 0, 0, 51}},     // back at the bottom
      {-40, {0, 0, 11, 0}},      // mostly above the top edge
  };
  for (const Step& step : steps) {
    strip->MoveTo(0, step.y);
    EXPECT_EQ(strip->Frame().top, step.y);
    bool placed = false;
    for (int i = 0; i < 40 && !placed; ++i) {
      xtools::PumpFor(*strip, 50);
      placed = xtools::WindowGeometry(id).y == step.y;
    }
    EXPECT_TRUE(placed) << "y " << step.y << " became " << xtools::WindowGeometry(id).y;
    EXPECT_EQ(xtools::WindowGeometry(id).x, 0) << step.y;
    EXPECT_EQ(strip->Frame(), BRect(0, step.y, 1919, step.y + 50));
    EXPECT_EQ(xtools::Cardinals(id, "_NET_WM_STRUT"), step.strut) << "y " << step.y;
  }
}

TEST_F(X11WindowTest, ResizeKeepsTheSizeFixedForTheWindowManager) {
  auto strip = MakeStrip("Zentavo", 1029);
  ASSERT_TRUE(strip);
  const unsigned long id = xtools::ShowAndFind(*strip, "Zentavo");
  ASSERT_NE(id, 0u);
  strip->ResizeTo(1920, 40);
  strip->MoveTo(0, 1040);
  bool sized = false;
  for (int i = 0; i < 40 && !sized; ++i) {
    xtools::PumpFor(*strip, 50);
    const xtools::Geometry g = xtools::WindowGeometry(id);
    sized = g.height == 40 && g.y == 1040;
  }
  EXPECT_TRUE(sized);
  EXPECT_EQ(strip->Frame(), BRect(0, 1040, 1919, 1079));
  EXPECT_NE(xtools::Property(id, "WM_NORMAL_HINTS").find("maximum size: 1920 by 40"),
            std::string::npos);
  EXPECT_EQ(xtools::Cardinals(id, "_NET_WM_STRUT"), (std::vector<long>{0, 0, 0, 40}));
}

TEST_F(X11WindowTest, KeysArriveAsRawCharsAfterAClickFocusesTheStrip) {
  auto strip = MakeStrip("Zentavo", 1029);
  ASSERT_TRUE(strip);
  const unsigned long id = xtools::ShowAndFind(*strip, "Zentavo");
  ASSERT_NE(id, 0u);
  std::vector<Event> seen;
  ASSERT_TRUE(ClickAt(*strip, 400, 1050, &seen));
  const Event& press = seen.back();
  EXPECT_EQ(press.buttons, uint32{B_PRIMARY_MOUSE_BUTTON});
  EXPECT_EQ(press.where, BPoint(400, 21));
  EXPECT_EQ(press.screen_where, BPoint(400, 1050));
  ASSERT_TRUE(WaitForFocus(*strip, id)) << "the click did not focus the strip";

  // raw_char is the key's character without modifiers. On the US layout
  // xdotool types "plus" as Shift + the "=" key, whose character is "=";
  // on the German one "+" has a key of its own.
  struct Layout {
    const char* setup;
    const char* keys;
    std::vector<int32> raw_chars;
  };
  const Layout layouts[] = {
      {"setxkbmap us", "Left Right Up Down plus minus KP_Add KP_Subtract KP_Left Return Escape a",
       {28, 29, 30, 31, '=', '-', '+', '-', 28, 10, 27, 'a'}},
      {"setxkbmap de", "plus minus KP_Add KP_Subtract Down", {'+', '-', '+', '-', 31}},
  };
  for (const Layout& layout : layouts) {
    int status = -1;
    xtools::Run(layout.setup, 10, &status);
    ASSERT_EQ(status, 0) << layout.setup;
    xtools::PumpFor(*strip, 100);
    xtools::Run(std::string("xdotool key --delay 5 ") + layout.keys);
    std::vector<int32> got;
    xtools::WaitForEvent(
        *strip,
        [&](const Event& e) {
          if (e.type == EventType::KeyDown) got.push_back(e.raw_char);
          return got.size() == layout.raw_chars.size();
        },
        5000);
    EXPECT_EQ(got, layout.raw_chars) << layout.setup << ": " << layout.keys;
  }
}

TEST_F(X11WindowTest, MouseButtonsAndReleasesCarryTheKitsButtonBits) {
  auto strip = MakeStrip("Zentavo", 0);
  ASSERT_TRUE(strip);
  ASSERT_NE(xtools::ShowAndFind(*strip, "Zentavo"), 0u);
  struct Case {
    int x_button;
    uint32 bit;
  };
  for (const Case c : {Case{1, B_PRIMARY_MOUSE_BUTTON}, Case{3, B_SECONDARY_MOUSE_BUTTON},
                       Case{2, B_TERTIARY_MOUSE_BUTTON}}) {
    xtools::Run("xdotool mousemove 100 10 click " + std::to_string(c.x_button));
    std::vector<Event> seen;
    ASSERT_TRUE(xtools::WaitForEvent(
        *strip, [](const Event& e) { return e.type == EventType::MouseUp; }, 3000, &seen))
        << "button " << c.x_button;
    auto down = std::find_if(seen.begin(), seen.end(),
                             [](const Event& e) { return e.type == EventType::MouseDown; });
    ASSERT_NE(down, seen.end());
    EXPECT_EQ(down->buttons, c.bit) << "button " << c.x_button;
    EXPECT_EQ(seen.back().buttons, 0u) << "nothing held after the release";
    EXPECT_EQ(seen.back().where, BPoint(100, 10));
  }
  BPoint where;
  uint32 buttons = 99;
  xtools::Run("xdotool mousemove 321 17");
  strip->QueryPointer(&where, &buttons);
  EXPECT_EQ(where, BPoint(321, 17));
  EXPECT_EQ(buttons, 0u);
  xtools::Run("xdotool mousedown 3");
  strip->QueryPointer(&where, &buttons);
  EXPECT_EQ(buttons, uint32{B_SECONDARY_MOUSE_BUTTON});
  xtools::Run("xdotool mouseup 3");
}

// The ticker's way to a menu: a click on the strip opens a pop-up at the
// pointer on the strip's connection, which then gets every input event.
TEST_F(X11WindowTest, ClickOpensAPopUpThatGrabsAndPicksAnItem) {
  auto strip = MakeStrip("Zentavo", 1029);
  ASSERT_TRUE(strip);
  const unsigned long strip_id = xtools::ShowAndFind(*strip, "Zentavo");
  ASSERT_NE(strip_id, 0u);
  std::vector<Event> seen;
  ASSERT_TRUE(ClickAt(*strip, 600, 1050, &seen));
  const BPoint at = seen.back().screen_where;

  WindowSpec params;
  params.title = "menu";
  params.frame = BRect(at.x, at.y - 90, at.x + 119, at.y - 1);  // 120 x 90, above the click
  auto menu = strip->CreatePopup(params);
  ASSERT_TRUE(menu);
  menu->Show();
  EXPECT_EQ(menu->Frame(), params.frame);

  // While the menu is open another client moves the strip; that news must
  // wait for the strip, not be eaten by the menu.
  xtools::Run("xdotool windowmove " + std::to_string(strip_id) + " 0 1000");

  // Pointer over the second of three 30-row items, then a click there.
  xtools::Run("xdotool mousemove 610 1005 click 1");
  std::vector<Event> got;
  ASSERT_TRUE(xtools::WaitForEvent(
      *menu, [](const Event& e) { return e.type == EventType::MouseUp; }, 3000, &got));
  auto down = std::find_if(got.begin(), got.end(),
                           [](const Event& e) { return e.type == EventType::MouseDown; });
  ASSERT_NE(down, got.end());
  EXPECT_EQ(down->where, BPoint(10, 45)) << "in the menu's own coordinates";
  EXPECT_EQ(got.back().where, BPoint(10, 45));
  EXPECT_TRUE(BRect(0, 30, 119, 59).Contains(got.back().where)) << "the second item";

  // Outside the menu (over the strip, under the grab): reported to the
  // menu with coordinates outside it, so that it can close.
  got.clear();
  xtools::Run("xdotool mousemove 1500 1060 click 1");
  ASSERT_TRUE(xtools::WaitForEvent(
      *menu, [](const Event& e) { return e.type == EventType::MouseDown; }, 3000, &got));
  EXPECT_EQ(got.back().screen_where, BPoint(1500, 1060));
  EXPECT_FALSE(BRect(0, 0, 119, 89).Contains(got.back().where));

  // The keyboard is grabbed too.
  xtools::Run("xdotool key Down Escape");
  std::vector<int32> keys;
  xtools::WaitForEvent(
      *menu,
      [&](const Event& e) {
        if (e.type == EventType::KeyDown) keys.push_back(e.raw_char);
        return keys.size() == 2;
      },
      3000);
  EXPECT_EQ(keys, (std::vector<int32>{31, 27}));

  menu.reset();
  bool strip_got_input = false;
  ASSERT_TRUE(xtools::WaitForEvent(
      *strip,
      [&](const Event& e) {
        if (e.type == EventType::MouseDown || e.type == EventType::KeyDown) strip_got_input = true;
        return e.type == EventType::Configure;
      },
      3000));
  EXPECT_FALSE(strip_got_input) << "input under the grab belongs to the menu";
  EXPECT_EQ(strip->Frame(), BRect(0, 1000, 1919, 1050));
}

TEST_F(X11WindowTest, DialogIsCentredNamedFixedAndFocused) {
  WindowSpec params;
  params.frame = BRect(0, 0, 399, 149);
  params.title = "ERROR";
  params.look = B_MODAL_WINDOW_LOOK;
  params.role = WindowRole::Dialog;
  auto dialog = display_->CreateWindow(params);
  ASSERT_TRUE(dialog);
  const unsigned long id = xtools::ShowAndFind(*dialog, "ERROR");
  ASSERT_NE(id, 0u);
  const xtools::Geometry g = xtools::WindowGeometry(id);
  EXPECT_EQ(g.width, 400);
  EXPECT_EQ(g.height, 150);
  EXPECT_EQ(g.x, (1920 - 400) / 2);
  EXPECT_EQ(g.y, (1080 - 150) / 2);
  EXPECT_NE(xtools::Property(id, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"),
            std::string::npos);
  EXPECT_NE(xtools::Property(id, "WM_PROTOCOLS").find("WM_DELETE_WINDOW"), std::string::npos);
  EXPECT_NE(xtools::Property(id, "WM_NORMAL_HINTS").find("minimum size: 400 by 150"),
            std::string::npos);
  EXPECT_TRUE(WaitForFocus(*dialog, id)) << "a new dialog has the keyboard";
}

TEST_F(X11WindowTest, DialogClosesOnTheWindowManagersRequest) {
  if (!wm_) GTEST_SKIP() << "closing through a window manager needs one";
  WindowSpec params;
  params.frame = BRect(0, 0, 299, 99);
  params.title = "HI";
  params.role = WindowRole::Dialog;
  auto dialog = display_->CreateWindow(params);
  ASSERT_TRUE(dialog);
  ASSERT_NE(xtools::ShowAndFind(*dialog, "HI"), 0u);
  int status = -1;
  xtools::Run("wmctrl -c HI", 10, &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(xtools::WaitForEvent(
      *dialog, [](const Event& e) { return e.type == EventType::CloseRequest; }, 3000));
}

TEST_F(X11WindowTest, StripClosesOnTheWindowManagersRequest) {
  if (!wm_) GTEST_SKIP() << "closing through a window manager needs one";
  auto strip = MakeStrip("Zentavo", 1029);
  ASSERT_TRUE(strip);
  ASSERT_NE(xtools::ShowAndFind(*strip, "Zentavo"), 0u);
  int status = -1;
  xtools::Run("wmctrl -c Zentavo", 10, &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(xtools::WaitForEvent(
      *strip, [](const Event& e) { return e.type == EventType::CloseRequest; }, 3000));
}

TEST_F(X11WindowTest, PresentedFramesReachTheScreenWithAndWithoutSharedMemory) {
  for (const char* shm_off : {"0", "1"}) {
    setenv("ZENTAVO_X11_NO_SHM", shm_off, 1);
    const std::string title = std::string("frame") + shm_off;
    WindowSpec params;
    params.frame = BRect(100, 100, 100 + 63, 100 + 31);  // 64 x 32
    params.title = title;
    params.role = WindowRole::Normal;
    params.look = B_NO_BORDER_WINDOW_LOOK;
    auto window = display_->CreateWindow(params);
    ASSERT_TRUE(window);
    const unsigned long id = xtools::ShowAndFind(*window, title);
    ASSERT_NE(id, 0u);

    // Left half amber, right half green, in the kit's B, G, R, A bytes;
    // then a second frame that repaints only a dirty square blue.
    std::vector<uint32_t> pixels(64 * 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) pixels[y * 64 + x] = x < 32 ? 0xffffc800 : 0xff00ff00;
    platform::Surface frame{pixels.data(), 64, 32, 64};
    window->Present(frame, BRect(0, 0, 63, 31));
    std::fill(pixels.begin(), pixels.end(), 0xff0000ff);
    window->Present(frame, BRect(8, 8, 15, 15));
    xtools::PumpFor(*window, 100);

    const std::vector<unsigned> shown = xtools::WindowPixels(id, 64, 32);
    ASSERT_EQ(shown.size(), size_t{64 * 32}) << "read-back failed";
    EXPECT_EQ(shown[0], 0xffc800u) << shm_off;
    EXPECT_EQ(shown[31 * 64 + 31], 0xffc800u) << shm_off;
    EXPECT_EQ(shown[40], 0x00ff00u) << shm_off;
    EXPECT_EQ(shown[31 * 64 + 63], 0x00ff00u) << shm_off;
    EXPECT_EQ(shown[8 * 64 + 8], 0x0000ffu) << "dirty square " << shm_off;
    EXPECT_EQ(shown[15 * 64 + 15], 0x0000ffu) << shm_off;
    EXPECT_EQ(shown[16 * 64 + 16], 0xffc800u) << "outside the dirty square " << shm_off;
  }
  unsetenv("ZENTAVO_X11_NO_SHM");
}

TEST_F(X11WindowTest, PrimaryMonitorFollowsRandrChanges) {
  EXPECT_EQ(display_->ScreenFrame(), BRect(0, 0, 1919, 1079));
  auto strip = MakeStrip("Zentavo", 1029);
  ASSERT_TRUE(strip);
  ASSERT_NE(xtools::ShowAndFind(*strip, "Zentavo"), 0u);

  auto wait_frame = [&](BRect want) {
    for (int i = 0; i < 100; ++i) {
      if (display_->ScreenFrame() == want) return true;
      usleep(20'000);
    }
    return false;
  };
  struct Step {
    const char* command;
    BRect frame;
  };
  // The primary monitor if one is marked, else the primary output's CRTC,
  // else the first monitor, else the root. The kit's screen starts at the
  // monitor's corner, so only the size tells them apart.
  const BRect whole(0, 0, 1919, 1079), side(0, 0, 799, 599);
  const Step steps[] = {
      {"xrandr --setmonitor side 800/200x600/150+100+50 none", side},  // listed first
      {"xrandr --output screen --primary", whole},
      {"xrandr --setmonitor side2 640/100x480/100+1280+600 screen", whole},  // not marked
      {"xrandr --noprimary", side},
      {"xrandr --delmonitor side2; xrandr --delmonitor side", whole},
      {"xrandr --newmode t1024 63.50 1024 1072 1176 1328 768 771 775 798 && "
       "xrandr --addmode screen t1024 && xrandr --output screen --mode t1024",
       BRect(0, 0, 1023, 767)},
  };
  for (const Step& s : steps) {
    xtools::Run("sh -c '" + std::string(s.command) + "' >/dev/null 2>&1");
    EXPECT_TRUE(wait_frame(s.frame)) << s.command << ": frame stays at ("
                                     << display_->ScreenFrame().left << ", "
                                     << display_->ScreenFrame().top << ", "
                                     << display_->ScreenFrame().right << ", "
                                     << display_->ScreenFrame().bottom << ")";
  }
  EXPECT_TRUE(xtools::WaitForEvent(
      *strip, [](const Event& e) { return e.type == EventType::ScreenChanged; }, 3000))
      << "windows hear of screen changes too";
}

// Each wait ends at a refresh the server reports: a new refresh count
// (MSC) each time, not merely a wait of about the right length. A wait that
// times out on a busy machine (or the clock's pacing after three) is no
// report and is not counted; every other one must bring a new count.
TEST_F(X11WindowTest, RetraceComesFromTheServer) {
  platform::x11::Retrace retrace(std::getenv("DISPLAY"));
  ASSERT_TRUE(retrace.HasPresent()) << "the test's X server has Present";
  EXPECT_EQ(retrace.LastMsc(), 0u);
  uint64_t last = 0;
  int reports = 0;
  const bigtime_t give_up = system_time() + 20'000'000;
  while (reports < 5 && system_time() < give_up) {
    const bool pacing = retrace.Pacing();
    if (retrace.Wait() != B_OK || pacing) continue;
    const uint64_t msc = retrace.LastMsc();
    EXPECT_GT(msc, last) << "report " << reports << " brought no new refresh";
    last = msc;
    ++reports;
  }
  EXPECT_EQ(reports, 5);
}

// About 20,000 real pointer moves over the strip, with clicks and keys
// between them: the strip asks for no motion, so none of the moves reaches
// it (nothing to keep while an alert waits on its thread), and the clicks
// and keys come in order.
TEST_F(X11WindowTest, TheStripIsToldOfClicksAndKeysButNotOfPointerMotion) {
  auto strip = MakeStrip("NoMotion", 0);
  ASSERT_TRUE(strip);
  const unsigned long id = xtools::ShowAndFind(*strip, "NoMotion");
  ASSERT_NE(id, 0u);
  ::Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  const ::Window root = DefaultRootWindow(dpy);
  const auto moves = [&](int count) {
    for (int i = 0; i < count; ++i) {
      XWarpPointer(dpy, 0L, root, 0, 0, 0, 0, 5 + i % 1900, 5 + i % 40);
      if (i % 500 == 0) XFlush(dpy);
    }
    XSync(dpy, False);
  };
  std::vector<Event> seen;
  const auto click_at = [&](int x) {
    xtools::Run("xdotool mousemove " + std::to_string(x) + " 20 click 1");
    return xtools::WaitForEvent(
        *strip, [&](const Event& e) { return e.type == EventType::MouseUp && e.where.x == x; }, 5000, &seen);
  };
  const auto key = [&](const char* name, int32 raw) {
    xtools::Run(std::string("xdotool key ") + name);
    return xtools::WaitForEvent(
        *strip, [&](const Event& e) { return e.type == EventType::KeyDown && e.raw_char == raw; }, 5000, &seen);
  };
  moves(10'000);
  EXPECT_TRUE(click_at(300));
  ASSERT_TRUE(WaitForFocus(*strip, id)) << "the click did not focus the strip";
  EXPECT_TRUE(key("a", 'a'));
  moves(10'000);
  EXPECT_TRUE(click_at(900));
  EXPECT_TRUE(key("b", 'b'));
  XCloseDisplay(dpy);

  std::vector<std::string> input;
  size_t motions = 0;
  for (const Event& e : seen) {
    if (e.type == EventType::MouseMoved) ++motions;
    if (e.type == EventType::MouseDown || e.type == EventType::MouseUp)
      input.push_back(std::string(e.type == EventType::MouseDown ? "down " : "up ") +
                      std::to_string(int(e.where.x)));
    if (e.type == EventType::KeyDown) input.push_back("key " + std::string(1, char(e.raw_char)));
  }
  EXPECT_EQ(motions, 0u);
  EXPECT_EQ(input, (std::vector<std::string>{"down 300", "up 300", "key a", "down 900", "up 900", "key b"}));
}

// A thread that does nothing but wait for retraces can still be stopped:
// only a wait that watches the stop fd lets kill_thread return.
TEST_F(X11WindowTest, RetraceWaitEndsWhenItsThreadIsKilled) {
  struct Shared {
    platform::Display* display;
    std::atomic<int> waits{0};
  } shared{display_.get()};
  auto waiter = [](void* data) -> int32 {
    auto* s = static_cast<Shared*>(data);
    for (;;) {
      s->display->WaitForRetrace();
      s->waits.fetch_add(1);
    }
    return 0;
  };
  const thread_id thread = spawn_thread(waiter, "retrace waiter", B_NORMAL_PRIORITY, &shared);
  ASSERT_GE(thread, 0);
  ASSERT_EQ(resume_thread(thread), B_OK);
  while (shared.waits.load() < 3) snooze(5'000);
  EXPECT_EQ(kill_thread(thread), B_OK);
  const int after_kill = shared.waits.load();
  EXPECT_EQ(display_->WaitForRetrace(), B_OK) << "the retrace still works for others";
  EXPECT_EQ(shared.waits.load(), after_kill) << "the killed thread waits no more";
}

// A server that stops answering (here: stopped with SIGSTOP) must not stall
// the view: after three waits time out the clock paces it, and once the
// server answers again the retrace comes from the server once more.
TEST_F(X11WindowTest, RetraceFallsBackToTheClockWhileTheServerIsSilent) {
  const char* pid_text = std::getenv("ZENTAVO_XVFB_PID");
  if (!pid_text) GTEST_SKIP() << "needs the X server's pid (scripts/xsession.sh exports it)";
  const pid_t server = static_cast<pid_t>(std::atol(pid_text));
  platform::x11::Retrace retrace(std::getenv("DISPLAY"));
  ASSERT_TRUE(retrace.HasPresent());
  ASSERT_EQ(retrace.Wait(), B_OK);
  EXPECT_FALSE(retrace.Pacing());

  ASSERT_EQ(kill(server, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{server};
  std::vector<status_t> results;
  for (int i = 0; i < 6; ++i) results.push_back(retrace.Wait());
  EXPECT_EQ(results, (std::vector<status_t>{B_TIMED_OUT, B_TIMED_OUT, B_TIMED_OUT, B_OK, B_OK,
                                            B_OK}));
  EXPECT_TRUE(retrace.Pacing());
  EXPECT_GT(retrace.PeriodNs(), 1'000'000);
  EXPECT_LT(retrace.PeriodNs(), 100'000'000);

  kill(server, SIGCONT);
  bool back = false;
  for (int i = 0; i < 600 && !back; ++i) {  // the server is asked again within seconds
    retrace.Wait();
    back = !retrace.Pacing();
  }
  EXPECT_TRUE(back) << "still pacing by the clock after the server came back";
}

// Frames presented at the vertical blank while the server stops answering
// (stopped with SIGSTOP): after three frames that never come free the
// window presents at once, and a few seconds after the server is back it
// presents at the blank again.
TEST_F(X11WindowTest, TimedPresentsComeBackAfterTheServerWasSilent) {
  const char* pid_text = std::getenv("ZENTAVO_XVFB_PID");
  if (!pid_text) GTEST_SKIP() << "needs the X server's pid (scripts/xsession.sh exports it)";
  const pid_t server = static_cast<pid_t>(std::atol(pid_text));
  unsetenv("ZENTAVO_X11_NO_TIMED_PRESENT");
  auto strip = MakeStrip("TimedComesBack", 0);
  ASSERT_TRUE(strip);
  ASSERT_NE(xtools::ShowAndFind(*strip, "TimedComesBack"), 0u);
  auto* x11 = dynamic_cast<platform::x11::X11Window*>(strip.get());
  ASSERT_NE(x11, nullptr);
  const platform::x11::ImagePresenter& presenter = *x11->presenter();
  platform::Surface frame = strip->FrameBuffer(1920, 51);
  ASSERT_NE(frame.pixels, nullptr) << "the test's X server shares memory";
  const BRect all(0, 0, 1919, 50);
  auto present = [&](uint32_t colour) {
    const bool timed = strip->PresentAtNextRetrace();
    std::fill(frame.pixels, frame.pixels + size_t(frame.stride) * 51, colour);
    strip->Present(frame, all);
    return timed;
  };
  ASSERT_TRUE(present(0xff102030u)) << "the test's X server has Present and shared pixmaps";
  ASSERT_TRUE(present(0xff203040u));
  EXPECT_EQ(presenter.TimedPresents(), 2u);

  ASSERT_EQ(kill(server, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{server};
  // Frames the server never frees, until the window gives up timing them;
  // then no more until the server is back (an untimed present waits for
  // the server).
  int timed_while_silent = 0;
  while (timed_while_silent < 10 && strip->PresentAtNextRetrace()) {
    std::fill(frame.pixels, frame.pixels + size_t(frame.stride) * 51, 0xff304050u);
    strip->Present(frame, all);
    ++timed_while_silent;
  }
  EXPECT_GE(timed_while_silent, 3);
  EXPECT_LE(timed_while_silent, 4) << "three frames that never came free make it give up";
  kill(server, SIGCONT);

  const uint64_t before = presenter.TimedPresents();
  bool back = false;
  for (int i = 0; i < 400 && !back; ++i) {  // asked again within seconds
    back = present(0xff405060u + uint32_t(i));
    if (!back) snooze(25'000);
  }
  EXPECT_TRUE(back) << "still presenting at once after the server came back";
  EXPECT_GT(presenter.TimedPresents(), before);
}

TEST(X11DisplayOpen, WithoutAReachableServerSaysWhyInOneLine) {
  const char* saved = std::getenv("DISPLAY");
  const std::string keep = saved ? saved : "";
  struct Case {
    const char* display;  // null: unset
    const char* says;
  };
  for (const Case c : {Case{nullptr, "DISPLAY is not set"}, Case{"", "DISPLAY is not set"},
                       Case{":4711", "cannot open X display \":4711\""}}) {
    if (c.display) setenv("DISPLAY", c.display, 1);
    else unsetenv("DISPLAY");
    std::string error;
    EXPECT_EQ(platform::CreateX11Display(&error), nullptr);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
  if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

}  // namespace
