// A strip that shows nothing new presents nothing: at speed 0 none of its
// frames go to the screen. And a strip nobody can see draws nothing:
// covered by a full-screen window of the test's own, or with the screen
// saver on, it presents no frame (its
// frame trace stays as it was) while its scroll driver keeps moving the
// line and its updater keeps fetching quotes; once it can be seen again
// its next frame comes at once and follows the rule for a strip shown
// again (the first frame starts where the driver left the line, which has
// scrolled out meanwhile, and the next starts the line again at the left).
//
// Run under openbox and under xfwm4 with its compositor, where the windows
// above the strip are what tells (the compositor keeps telling a covered
// window that nothing covers it).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Harness.h"
#include "ShownAgain.h"
#include "StripTest.h"
// Last: Xlib's macros (None, Status) would rewrite names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2e {
namespace {

// A window of the test's own over the whole screen: a managed one in the
// full-screen state (a video player's), or one the window manager does not
// manage at all (a game's, a locker's).
class Cover {
 public:
  explicit Cover(bool managed) : fDpy(XOpenDisplay(nullptr)) {
    if (!fDpy) return;
    const int screen = DefaultScreen(fDpy);
    const Window root = RootWindow(fDpy, screen);
    XSetWindowAttributes a{};
    a.background_pixel = 0x204060;
    a.override_redirect = managed ? False : True;
    a.event_mask = StructureNotifyMask;
    fWindow = XCreateWindow(fDpy, root, 0, 0, DisplayWidth(fDpy, screen), DisplayHeight(fDpy, screen),
                            0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    XStoreName(fDpy, fWindow, "cover");
    if (managed) {
      const Atom state = XInternAtom(fDpy, "_NET_WM_STATE", False);
      const Atom fullscreen = XInternAtom(fDpy, "_NET_WM_STATE_FULLSCREEN", False);
      XChangeProperty(fDpy, fWindow, state, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&fullscreen), 1);
    }
    XMapRaised(fDpy, fWindow);
    XSync(fDpy, False);
  }
  ~Cover() { Remove(); }
  Cover(const Cover&) = delete;
  Cover& operator=(const Cover&) = delete;

  // Waits until the server shows it (the window manager has had its say).
  bool WaitShown(int timeout_ms) {
    for (int waited = 0; fDpy && waited <= timeout_ms; waited += 25) {
      XWindowAttributes a;
      if (XGetWindowAttributes(fDpy, fWindow, &a) && a.map_state == IsViewable) {
        sleep_ms(300);  // the window manager's own restacking after the map
        return true;
      }
      sleep_ms(25);
    }
    return false;
  }

  // Whether the server stacks it above the strip (the root's children are
  // bottom first; a managed window is inside its frame).
  bool IsAbove(Window strip) {
    const Window mine = TopLevel(fWindow), theirs = TopLevel(strip);
    Window r, p, *children = nullptr;
    unsigned count = 0;
    int mine_at = -1, theirs_at = -1;
    if (XQueryTree(fDpy, DefaultRootWindow(fDpy), &r, &p, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        if (children[i] == mine) mine_at = int(i);
        if (children[i] == theirs) theirs_at = int(i);
      }
    }
    if (children) XFree(children);
    return mine_at >= 0 && theirs_at >= 0 && mine_at > theirs_at;
  }

  void Remove() {
    if (!fDpy) return;
    XDestroyWindow(fDpy, fWindow);
    XCloseDisplay(fDpy);
    fDpy = nullptr;
  }

  // Whether a compositing manager has the screen.
  static bool Composited() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
    const bool owned = XGetSelectionOwner(dpy, XInternAtom(dpy, name.c_str(), False)) != None;
    XCloseDisplay(dpy);
    return owned;
  }

 private:
  Window TopLevel(Window w) {
    const Window root = DefaultRootWindow(fDpy);
    for (;;) {
      Window r, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(fDpy, w, &r, &parent, &children, &count)) return w;
      if (children) XFree(children);
      if (parent == root || parent == 0) return w;
      w = parent;
    }
  }

  Display* fDpy;
  Window fWindow = 0;
};

class UnseenE2E : public StripTest {
 protected:
  void SetUp() override {
    StripTest::SetUp();
    if (IsSkipped()) return;
#ifdef ZENTAVO_E2E_COMPOSITED
    ASSERT_TRUE(Cover::Composited()) << "the session's compositing manager is not running";
#endif
  }

  // One short line (so that it scrolls out of the strip within a second or
  // two at full speed), a refresh every second, our quote server with its
  // request log; then the keys (full speed, 50 pixels a step, unless told).
  void Start(const std::string& keys = "") {
    char tmpl[] = "/tmp/zentavo-unseen-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ + "/quotes.csv") << kFixedQuotes;
    quoted_ = std::make_unique<Child>(
        std::vector<std::string>{binary("zentavo-quoted"), "--listen", "127.0.0.1:0", "--source",
                                 "file:" + dir_ + "/quotes.csv"},
        std::map<std::string, std::string>{}, true);
    std::string address;
    for (int i = 0; i < 5 && address.empty(); ++i) {
      auto line = quoted_->ReadLine(10000);
      ASSERT_TRUE(line) << "the quote server did not start";
      if (line->rfind("listening on ", 0) == 0) address = line->substr(13);
    }
    ASSERT_FALSE(address.empty());
    install_ = std::make_unique<TickerInstall>(GetParam(), "IBM\n");
    trace_ = dir_ + "/frames";
    ticker_ = std::make_unique<Child>(
        std::vector<std::string>{install_->Program(), "1"},
        std::map<std::string, std::string>{
            {"ZENTAVO_QUOTE_HOST", address},
            {"ZENTAVO_FRAME_TRACE", trace_},
            {"ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"}},
        true);
    id_ = find_window("^Zentavo$", 10000).value_or("");
    ASSERT_FALSE(id_.empty()) << "the strip did not appear: " << ticker_->Drain();
    // Until the line of quotes shows.
    bool line = false;
    for (int i = 0; i < 200 && !line; ++i) {
      const auto frames = read_frame_trace(trace_);
      line = !frames.empty() && frames.back().width > 0;
      if (!line) sleep_ms(50);
    }
    ASSERT_TRUE(line) << "no line of quotes drawn";
    auto strip = window_geometry(id_);
    ASSERT_TRUE(strip);
    FocusStrip(*strip);
    std::string fullSpeed;
    for (int i = 0; i < 50; ++i) fullSpeed += " KP_Add";
    Key(keys.empty() ? fullSpeed : keys);
  }

  void TearDown() override {
    ticker_.reset();
    quoted_.reset();
    if (!dir_.empty()) sh("rm -rf '" + dir_ + "'");
  }

  int Requests() {
    log_ += quoted_->Drain();
    int n = 0;
    for (size_t at = log_.find("\"GET "); at != std::string::npos; at = log_.find("\"GET ", at + 1)) ++n;
    return n;
  }

  // hide() makes the strip unseen, show() seen again: no frame between,
  // quotes fetched meanwhile, then a frame within a second that follows the
  // rule for a strip shown again.
  void ExpectNothingDrawnWhileUnseen(const std::function<void()>& hide,
                                     const std::function<void()>& show) {
    hide();
    sleep_ms(300);  // what was on its way when it went
    const std::vector<TracedFrame> before = read_frame_trace(trace_);
    ASSERT_FALSE(before.empty());
    const int requests = Requests();
    sleep_ms(3000);
    const std::vector<TracedFrame> during = read_frame_trace(trace_);
    EXPECT_EQ(during.size(), before.size()) << "frames presented while the strip could not be seen";
    EXPECT_GT(Requests(), requests) << "no quotes fetched while the strip could not be seen";

    const long long shown = realtime_us();
    show();
    std::vector<TracedFrame> after;
    for (int i = 0; i < 200 && after.size() < during.size() + 2; ++i) {
      after = read_frame_trace(trace_);
      if (after.size() < during.size() + 2) sleep_ms(25);
    }
    ASSERT_GE(after.size(), during.size() + 2) << "no frames once the strip could be seen again";
    expect_shown_again(after, during.size(), shown, before.back().x);
  }

  std::string dir_, trace_, log_;
  std::unique_ptr<Child> quoted_;
};

TEST_P(UnseenE2E, AFullScreenWindowOverTheStripStopsItsFrames) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const Window strip = std::stoul(id_);
  struct Case {
    const char* what;
    bool managed;
  };
  for (const Case& c : {Case{"override-redirect window", false}, Case{"full-screen window", true}}) {
    SCOPED_TRACE(c.what);
    auto cover = std::make_unique<Cover>(c.managed);
    ASSERT_TRUE(cover->WaitShown(5000));
    // The window manager may take a moment to stack it.
    bool above = false;
    for (int i = 0; i < 40 && !above; ++i, sleep_ms(50)) above = cover->IsAbove(strip);
    ASSERT_TRUE(above) << "the strip stays above it";
    ExpectNothingDrawnWhileUnseen([] {}, [&] { cover.reset(); });
  }
}

// A full-screen xterm that has the focus, as a user starts a video or a
// presentation: it covers the strip under every window manager (xfwm4
// keeps a dock that asks to be above over it, so the strip asks no more
// while it is active), the strip presents nothing, and the xterm's rows
// where the strip is show the xterm's own pixels. Once it goes, the strip
// asks to be above again and draws.
TEST_P(UnseenE2E, AFocusedFullScreenXtermCoversTheStrip) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const Geometry strip = window_geometry(id_).value_or(Geometry{});
  ASSERT_GT(strip.width, 0);
  constexpr uint32_t kBackground = 0x284038;
  const std::string state_before = sh("xprop -id " + id_ + " _NET_WM_STATE 2>/dev/null");
  auto xterm = std::make_unique<Child>(
      std::vector<std::string>{"xterm", "-fullscreen", "-bg", "#284038", "-title", "full-screen xterm",
                               "-e", "sleep", "300"},
      std::map<std::string, std::string>{}, true);
  const auto term = find_window("^full-screen xterm$", 10000);
  ASSERT_TRUE(term) << "no xterm: " << xterm->Drain();
  // A new window gets the focus, here as on a desktop.
  bool active = false;
  for (int i = 0; i < 100 && !active; ++i) {
    active = sh("xdotool getactivewindow 2>/dev/null").rfind(*term, 0) == 0;
    if (!active) sleep_ms(50);
  }
  ASSERT_TRUE(active) << "the xterm did not get the focus";
  ExpectNothingDrawnWhileUnseen([] {}, [&] {
    const Image shot = screenshot();
    EXPECT_EQ(count_colour(shot, strip, kBackground, 8), strip.width * strip.height)
        << "the strip's rows are not the xterm's";
    xterm.reset();
  });
  // The strip's state as the window manager keeps it (openbox shows no
  // "above" for a dock; xfwm4 and awesome do) is what it was before.
  std::string state;
  for (int i = 0; i < 60 && state != state_before; ++i) {
    state = sh("xprop -id " + id_ + " _NET_WM_STATE 2>/dev/null");
    if (state != state_before) sleep_ms(50);
  }
  EXPECT_EQ(state, state_before) << "not asking to be above again";
}

TEST_P(UnseenE2E, TheScreenSaverStopsItsFrames) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ExpectNothingDrawnWhileUnseen([] { sh("xset s activate"); }, [] { sh("xset s reset"); });
}

// At speed 0 each step draws the frame on the screen again: the kit
// presents none of them. The next step that moves the line shows again.
TEST_P(UnseenE2E, AStripStandingStillPresentsNoFrame) {
  ASSERT_NO_FATAL_FAILURE(Start("KP_Subtract KP_Subtract KP_Subtract"));  // 3 to 0
  const int step_ms = std::string(GetParam()) == "zentavo" ? 35 : 100;
  sleep_ms(500);  // the keys' last step has been drawn
  const std::vector<TracedFrame> still = read_frame_trace(trace_);
  ASSERT_FALSE(still.empty());
  sleep_ms(20 * step_ms + 300);
  EXPECT_EQ(read_frame_trace(trace_).size(), still.size()) << "frames presented over 20 steps at speed 0";

  Key("KP_Add");
  std::vector<TracedFrame> moving;
  for (int i = 0; i < 100 && moving.size() < still.size() + 3; ++i, sleep_ms(25))
    moving = read_frame_trace(trace_);
  ASSERT_GE(moving.size(), still.size() + 3) << "no frames once the line moves again";
  EXPECT_NE(moving.back().x, still.back().x);
}

INSTANTIATE_TEST_SUITE_P(Programs, UnseenE2E, ::testing::Values("zentavo", "zentavo-pulse"),
                         ProgramName);

}  // namespace
}  // namespace e2e
