// The kit over the X11 backend, as the ticker uses it: a strip window that
// draws and takes keys after a click, a pop-up menu opened by a click, and
// alerts that return on a click, on Enter and on the window manager's
// close. Each test skips without DISPLAY; ctest runs each one in a private
// X session.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Alert.h"
#include "Backend.h"
#include "Bitmap.h"
#include "Screen.h"
#include "KitRegistry.h"
#include "PopUpMenu.h"
#include "View.h"
#include "Window.h"
#include "XTools.h"
#include "x11/X11Claim.h"
#include "x11/X11Image.h"
#include "x11/X11Window.h"

namespace {

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
const bool gEnvironment = [] {
  setenv("ZENTAVO_BACKEND", "x11", 1);
  setenv("ZENTAVO_FONT_FILE", kFontFile, 0);
  return true;
}();

bool WaitUntil(const std::function<bool()>& pred, int timeout_ms = 5000) {
  for (int waited = 0; !pred(); waited += 5) {
    if (waited >= timeout_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string Point(float x, float y) {
  return std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y));
}

// What the strip's view and window saw, read by the test thread.
struct Record {
  std::mutex lock;
  std::vector<int32> raw_chars;
  std::vector<std::string> chosen;  // "" when the menu closed with nothing
  int clicks = 0;
};

// The ticker's view in small: fills itself amber; a click opens a menu at
// the pointer, as the ticker's does.
class StripView : public BView {
 public:
  StripView(BRect frame, Record* record)
      : BView(frame, "strip view", B_FOLLOW_ALL_SIDES, B_WILL_DRAW), fRecord(record) {
    fMenu.AddItem(new BMenuItem("Config", new BMessage('conf')));
    fMenu.AddItem(new BMenuItem("About", new BMessage('abou')));
    fMenu.AddItem(new BSeparatorItem());
    fMenu.AddItem(new BMenuItem("Quit", new BMessage(B_QUIT_REQUESTED)));
  }
  void Draw(BRect) override {
    SetHighColor(255, 200, 0);
    FillRect(Bounds());
  }
  void MouseDown(BPoint) override {
    BPoint where;
    uint32 buttons = 0;
    GetMouse(&where, &buttons, true);
    ConvertToScreen(&where);
    {
      std::lock_guard<std::mutex> hold(fRecord->lock);
      ++fRecord->clicks;
    }
    if (buttons != B_PRIMARY_MOUSE_BUTTON && buttons != B_SECONDARY_MOUSE_BUTTON) return;
    BMenuItem* item = fMenu.Go(where, false, false, false);
    std::lock_guard<std::mutex> hold(fRecord->lock);
    fRecord->chosen.push_back(item ? item->Label() : "");
  }

 private:
  Record* fRecord;
  BPopUpMenu fMenu{"fPopUp"};
};

class StripWindow : public BWindow {
 public:
  StripWindow(BRect frame, Record* record)
      : BWindow(frame, "Zentavo", B_BORDERED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
                B_NOT_ZOOMABLE | B_NOT_RESIZABLE, B_ALL_WORKSPACES),
        fRecord(record) {
    AddChild(new StripView(Bounds(), record));
  }
  void MessageReceived(BMessage* message) override {
    int32 raw = 0;
    if (message->what == B_KEY_DOWN && message->FindInt32("raw_char", &raw) == B_OK) {
      std::lock_guard<std::mutex> hold(fRecord->lock);
      fRecord->raw_chars.push_back(raw);
    }
    BWindow::MessageReceived(message);
  }

 private:
  Record* fRecord;
};

class KitOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xtools::HaveDisplay()) GTEST_SKIP() << "DISPLAY is not set; run under scripts/xsession.sh";
    std::string error;
    ASSERT_TRUE(platform::OpenDisplay(&error)) << error;
  }
  void TearDown() override {
    if (window_ && window_->Lock()) window_->Quit();
  }

  // The strip at the bottom edge, shown and mapped.
  unsigned long ShowStrip() {
    window_ = new StripWindow(BRect(0, 0, 1919, 50), &record_);
    window_->MoveTo(0, 1029);
    window_->Show();
    return xtools::FindWindow("Zentavo");
  }

  Record record_;
  StripWindow* window_ = nullptr;
};

TEST_F(KitOnX11, StripShowsItsDrawingInsideTheOnePixelBorder) {
  const unsigned long id = ShowStrip();
  ASSERT_NE(id, 0u);
  const xtools::Geometry g = xtools::WindowGeometry(id);
  EXPECT_EQ(g.x, 0);
  EXPECT_EQ(g.y, 1029);
  EXPECT_EQ(g.width, 1920);
  EXPECT_EQ(g.height, 51);
  EXPECT_NE(xtools::Property(id, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DOCK"),
            std::string::npos);
  std::vector<unsigned> pixels;
  EXPECT_TRUE(WaitUntil([&] {
    pixels = xtools::WindowPixels(id, 1920, 51);
    return pixels.size() == 1920u * 51 && pixels[25 * 1920 + 960] == 0xffc800;
  })) << "the view's amber never reached the screen";
  ASSERT_EQ(pixels.size(), 1920u * 51);
  EXPECT_EQ(pixels[1 * 1920 + 1], 0xffc800u);
  const unsigned border = pixels[0];
  EXPECT_NE(border, 0xffc800u);
  for (int x : {0, 700, 1919}) {
    EXPECT_EQ(pixels[x], border) << "top row at " << x;
    EXPECT_EQ(pixels[50 * 1920 + x], border) << "bottom row at " << x;
  }
  EXPECT_EQ(pixels[20 * 1920 + 1919], border) << "right column";
}

// The ticker's way of drawing: compose in a bitmap, wait for the retrace on
// the window's thread (where the server times the present), copy the
// bitmap in. What reaches the screen must be the bitmap inside the border,
// also when a frame draws less than the one before it.
class ComposingView : public BView {
 public:
  explicit ComposingView(BRect frame)
      : BView(frame, "composing view", B_FOLLOW_ALL_SIDES, B_WILL_DRAW),
        fBitmap(frame, B_RGBA32, true, true),
        fInner(new BView(frame, "inner", B_FOLLOW_ALL_SIDES, B_WILL_DRAW)) {
    SetViewColor(B_TRANSPARENT_COLOR);
    fBitmap.Lock();
    fBitmap.AddChild(fInner);
    fBitmap.Unlock();
  }
  void Draw(BRect) override {
    fBitmap.Lock();
    fInner->SetHighColor(0, 0, 0, 0);
    fInner->FillRect(fInner->Bounds());
    fInner->SetHighColor(255, 200, 0);
    BFont font(be_bold_font);
    font.SetSize(24);
    fInner->SetFont(&font);
    fInner->DrawString(text.load()->c_str(), BPoint(x.load(), 35));
    expected.assign(static_cast<const uint32*>(static_cast<const BBitmap&>(fBitmap).Bits()),
                    static_cast<const uint32*>(static_cast<const BBitmap&>(fBitmap).Bits()) +
                        fBitmap.BitsLength() / 4);
    fBitmap.Unlock();
    if (Window()->Lock()) {
      BScreen().WaitForRetrace();
      DrawBitmap(&fBitmap, BPoint(0, 0));
      Window()->Unlock();
    }
    ++draws;
  }
  std::atomic<float> x{0};
  std::atomic<const std::string*> text{nullptr};
  std::vector<uint32> expected;  // the frame's bitmap, read after draws moves
  std::atomic<int> draws{0};

 private:
  BBitmap fBitmap;
  BView* fInner;
};

// Once with the server timing the presents, once with the retrace waited
// for on the window's thread (servers without shared pixmaps).
class FramesOnX11 : public KitOnX11, public ::testing::WithParamInterface<bool> {};

TEST_P(FramesOnX11, FramesPresentedAtTheRetraceShowTheComposedBitmap) {
  const bool timed = GetParam();
  if (timed) unsetenv("ZENTAVO_X11_NO_TIMED_PRESENT");
  else setenv("ZENTAVO_X11_NO_TIMED_PRESENT", "1", 1);
  const std::string longer = "IBM 41 1/4 +5/8 1,234,500   AAPL 7.25 -0.50";
  const std::string shorter = "Z 1";
  auto* window = new BWindow(BRect(0, 0, 639, 50), "Frames", B_BORDERED_WINDOW_LOOK,
                             B_NORMAL_WINDOW_FEEL, B_NOT_ZOOMABLE | B_NOT_RESIZABLE, B_ALL_WORKSPACES);
  auto* view = new ComposingView(window->Bounds());
  view->text = &longer;
  window->AddChild(view);
  window->Show();
  const unsigned long id = xtools::FindWindow("Frames");
  ASSERT_NE(id, 0u);
  struct Step {
    float x;
    const std::string* text;
  };
  const auto timed_presents = [&] {
    auto* native = dynamic_cast<platform::x11::X11Window*>(window->Native());
    return native ? native->presenter()->TimedPresents() : 0;
  };
  for (const Step& step : {Step{0, &longer}, Step{-3, &longer}, Step{-7.5f, &longer},
                           Step{-100, &longer}, Step{20, &shorter}, Step{-40, &longer}}) {
    ASSERT_TRUE(window->Lock());
    view->x = step.x;
    view->text = step.text;
    const int before = view->draws;
    view->Invalidate();
    window->Unlock();
    ASSERT_TRUE(WaitUntil([&] { return view->draws > before; }));
    ASSERT_TRUE(window->Lock());
    std::vector<unsigned> want(view->expected.size());
    for (size_t i = 0; i < want.size(); ++i) want[i] = view->expected[i] & 0xffffff;
    window->Unlock();
    ASSERT_EQ(want.size(), 640u * 51);
    for (int x = 0; x < 640; ++x) want[x] = want[50 * 640 + x] = 0x606060;
    for (int y = 0; y < 51; ++y) want[y * 640] = want[y * 640 + 639] = 0x606060;
    std::vector<unsigned> got;
    EXPECT_TRUE(WaitUntil([&] { return (got = xtools::WindowPixels(id, 640, 51)) == want; }))
        << "x " << step.x << ": " << [&] {
             size_t differing = 0;
             for (size_t i = 0; i < got.size() && i < want.size(); ++i) differing += got[i] != want[i];
             return std::to_string(differing) + " pixels differ of " + std::to_string(got.size());
           }();
  }
  // The path named was the one taken: every frame timed by the server, or
  // none.
  ASSERT_TRUE(window->Lock());
  const uint64_t timed_frames = timed_presents();
  window->Unlock();
  if (timed) {
    EXPECT_GE(timed_frames, 6u) << "the frames were not presented at the retrace";
  } else {
    EXPECT_EQ(timed_frames, 0u);
  }
  if (window->Lock()) window->Quit();
  unsetenv("ZENTAVO_X11_NO_TIMED_PRESENT");
}

INSTANTIATE_TEST_SUITE_P(Kit, FramesOnX11, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Timed" : "Waited"; });

TEST_F(KitOnX11, KeysReachMessageReceivedAfterAClickOnTheStrip) {
  const unsigned long id = ShowStrip();
  ASSERT_NE(id, 0u);
  // The click opens the menu; Escape closes it and leaves the strip focused.
  xtools::Run("xdotool mousemove 300 1050 mousedown 1");
  ASSERT_TRUE(WaitUntil([] { return !platform::kit::OpenMenus().empty(); }));
  xtools::Run("xdotool mouseup 1 key Escape");
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> hold(record_.lock);
    return record_.chosen.size() == 1;
  }));
  ASSERT_TRUE(WaitUntil([&] { return xtools::FocusedWindow() == id; }))
      << "the strip did not take the keyboard";
  xtools::Run("xdotool key --delay 5 Left Right Up Down KP_Add KP_Subtract minus");
  const std::vector<int32> want = {28, 29, 30, 31, '+', '-', '-'};
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> hold(record_.lock);
    return record_.raw_chars.size() >= want.size();
  }));
  std::lock_guard<std::mutex> hold(record_.lock);
  EXPECT_EQ(record_.raw_chars, want);
  EXPECT_EQ(record_.chosen, (std::vector<std::string>{""})) << "Escape chose nothing";
}

TEST_F(KitOnX11, ClickOpensThePopUpMenuAndAClickPicksAnItem) {
  ASSERT_NE(ShowStrip(), 0u);
  // A press held as a person holds it (xdotool's own "click" lets go
  // before the window has asked which buttons are down). The menu stays
  // open after the opening press is released in place, and takes a click
  // on an item; or the press drags to an item and is released there.
  struct Case {
    int button;
    int x, y;   // where the press opens the menu
    bool drag;  // released on the item instead of clicked
    const char* item;
  };
  const Case cases[] = {
      {1, 500, 1050, false, "About"},
      {3, 900, 1040, false, "Config"},
      {1, 100, 1060, true, "Quit"},
  };
  for (const Case& c : cases) {
    const std::string button = std::to_string(c.button);
    SCOPED_TRACE("button " + button + " at " + Point(c.x, c.y));
    xtools::Run("xdotool mousemove " + Point(c.x, c.y) + " mousedown " + button);
    std::vector<platform::kit::OpenMenu> menus;
    ASSERT_TRUE(WaitUntil([&] { return !(menus = platform::kit::OpenMenus()).empty(); }))
        << "no menu opened";
    const platform::kit::OpenMenu& menu = menus.front();
    // Where the menu is, from the server: the native window belongs to the
    // window's thread.
    const xtools::Geometry at = xtools::WindowGeometry(xtools::FindWindow("fPopUp"));
    size_t index = 0;
    while (index < menu.labels.size() && menu.labels[index] != c.item) ++index;
    ASSERT_LT(index, menu.labels.size());
    const BRect item = menu.itemFrames[index];
    const std::string target =
        Point(at.x + (item.left + item.right) / 2, at.y + (item.top + item.bottom) / 2);
    if (c.drag) {
      xtools::Run("xdotool mousemove " + target + " mouseup " + button);
    } else {
      xtools::Run("xdotool mouseup " + button);
      xtools::Run("xdotool mousemove " + target + " click 1");
    }
    EXPECT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> hold(record_.lock);
      return !record_.chosen.empty() && record_.chosen.back() == c.item;
    })) << "the click on " << c.item << " did not pick it";
    ASSERT_TRUE(WaitUntil([] { return platform::kit::OpenMenus().empty(); }));
  }
  // A click beside the menu closes it with nothing chosen.
  xtools::Run("xdotool mousemove 1500 1050 mousedown 1");
  ASSERT_TRUE(WaitUntil([] { return !platform::kit::OpenMenus().empty(); }));
  xtools::Run("xdotool mouseup 1 mousemove 1700 300 click 1");
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> hold(record_.lock);
    return record_.chosen.size() == 4 && record_.chosen.back().empty();
  }));
}

TEST_F(KitOnX11, AlertShowsItsTitleAndReturnsOnItsButton) {
  const bool wm = xtools::WindowManagerRunning();
  struct Case {
    const char* how;
    int32 want;  // button index Go returns
  };
  const Case cases[] = {{"click the first button", 0}, {"Enter", 1}, {"wmctrl -c", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    if (std::string(c.how) == "wmctrl -c" && !wm) continue;  // needs a window manager
    std::atomic<int32> result{-2};
    std::thread shower([&] {
      result = (new BAlert("HI", "Note: you must restart the application\n", "Roger!",
                           "Werd, IRC!"))
                   ->Go();
    });
    const unsigned long id = xtools::FindWindow("HI");
    EXPECT_NE(id, 0u) << "no alert titled HI";
    std::vector<platform::kit::OpenAlert> alerts;
    EXPECT_TRUE(WaitUntil([&] { return !(alerts = platform::kit::OpenAlerts()).empty(); }));
    if (id && !alerts.empty()) {
      if (c.want == 0 && std::string(c.how).find("click") == 0) {
        const xtools::Geometry at = xtools::WindowGeometry(id);
        const BRect b = alerts.front().buttonFrames[0];
        xtools::Run("xdotool mousemove " +
                    Point(at.x + (b.left + b.right) / 2, at.y + (b.top + b.bottom) / 2) +
                    " click 1");
      } else if (std::string(c.how) == "Enter") {
        EXPECT_TRUE(WaitUntil([&] { return xtools::FocusedWindow() == id; }));
        xtools::Run("xdotool key Return");
      } else {
        xtools::Run("wmctrl -c HI");
      }
    }
    EXPECT_TRUE(WaitUntil([&] { return result.load() != -2; }));
    if (result.load() == -2) xtools::Run("wmctrl -c HI");  // let the thread end
    shower.join();
    EXPECT_EQ(result.load(), c.want);
    EXPECT_TRUE(WaitUntil([] { return platform::kit::OpenAlerts().empty(); }));
    EXPECT_EQ(xtools::Run("xdotool search --onlyvisible --name '^HI$'"), "") << "still shown";
  }
}

// One copy per display and user: the second claim of a signature fails
// while the first holds it, another signature is free, and a claim let go
// (its connection closed, as when the process ends) can be taken again.
TEST(X11Claim, OneHolderPerSignatureUntilItsConnectionCloses) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs an X display";
  auto first = std::make_unique<platform::x11::DisplayClaim>();
  ASSERT_TRUE(first->Claim(display, "application/x-vnd.test-claim"));
  platform::x11::DisplayClaim second, other;
  EXPECT_FALSE(second.Claim(display, "application/x-vnd.test-claim"));
  EXPECT_TRUE(other.Claim(display, "application/x-vnd.test-other"));
  first.reset();
  EXPECT_TRUE(second.Claim(display, "application/x-vnd.test-claim"));
  EXPECT_EQ(platform::x11::ClaimSelectionName("application/x-vnd.Be-Zentavo", 1000),
            "_ZENTAVO_CLAIM_application_x_vnd_Be_Zentavo_U1000");
}

}  // namespace
