// Pop-up menus opened from a view's MouseDown on its window's thread: picks
// by click, by drag and by keys; dismissal by a click outside or Escape.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "PopUpMenu.h"
#include "View.h"
#include "Window.h"
#include "kit_support.h"

namespace {

namespace hl = platform::headless;
using kit_test::WaitUntil;

constexpr uint32 kConfig = 0x7777, kAbout = 0x8888;

// Opens its menu on every press; records what Go returned.
class MenuView : public BView {
 public:
  explicit MenuView(BRect frame) : BView(frame, "menu view", B_FOLLOW_ALL_SIDES, B_WILL_DRAW) {
    fMenu.AddItem(new BMenuItem("Config", new BMessage(kConfig)));
    fMenu.AddItem(new BMenuItem("About", new BMessage(kAbout)));
    fMenu.AddItem(new BSeparatorItem());
    fMenu.AddItem(new BMenuItem("Quit", new BMessage(B_QUIT_REQUESTED)));
  }
  void Draw(BRect) override {
    SetHighColor(0, 0, 0);
    FillRect(Bounds());
  }
  void MouseDown(BPoint where) override {
    BMenuItem* item = fMenu.Go(ConvertToScreen(where), false, false, false);
    std::lock_guard<std::mutex> hold(lock);
    results.push_back(item ? item->Label() : "none");
    onWindowThread = find_thread(nullptr) == Window()->Thread();
  }

  std::mutex lock;
  std::vector<std::string> results;
  bool onWindowThread = false;

 private:
  BPopUpMenu fMenu{"fPopUp"};
};

struct MenuTest : ::testing::Test {
  void SetUp() override {
    if (!hl::Active()) GTEST_SKIP() << "needs the headless backend's control API";
    // At the bottom of the screen, so the menu has to open upwards.
    const BRect screen = hl::ScreenFrame();
    window = new BWindow(BRect(0, screen.bottom - 49, 399, screen.bottom), "menus",
                         B_BORDERED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
    view = new MenuView(BRect(0, 0, 399, 49));
    window->AddChild(view);
    window->Show();
    auto info = hl::WaitForWindow("menus", kit_test::kTimeoutMs);
    ASSERT_TRUE(info);
    id = info->id;
  }
  void TearDown() override {
    if (window && window->Lock()) window->Quit();
  }

  // Presses in the strip and waits for the menu that opens.
  hl::MenuInfo Open(BPoint where = BPoint(100, 25), bool release = true) {
    EXPECT_TRUE(release ? hl::Click(id, where) : hl::MouseDown(id, where));
    auto menu = hl::WaitForMenu(kit_test::kTimeoutMs);
    EXPECT_TRUE(menu);
    return menu ? *menu : hl::MenuInfo{};
  }
  std::string Result() {
    EXPECT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> hold(view->lock);
      return !view->results.empty();
    }));
    std::lock_guard<std::mutex> hold(view->lock);
    std::string r = view->results.empty() ? "" : view->results.front();
    if (!view->results.empty()) view->results.erase(view->results.begin());
    EXPECT_TRUE(view->onWindowThread);
    return r;
  }

  BWindow* window = nullptr;
  MenuView* view = nullptr;
  int id = 0;
};

TEST_F(MenuTest, ShowsItsItemsAtThePointerAndPicksTheOneClicked) {
  struct Case {
    int index;
    const char* label;
  };
  for (const Case& c : {Case{0, "Config"}, Case{1, "About"}, Case{3, "Quit"}}) {
    hl::MenuInfo menu = Open();
    EXPECT_EQ(menu.items, (std::vector<std::string>{"Config", "About", "", "Quit"}));
    auto popup = hl::Window(menu.window);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->role, platform::WindowRole::PopupMenu);
    // Opened at the pointer's column, upwards from the screen's bottom.
    EXPECT_EQ(popup->frame.left, 100);
    EXPECT_LE(popup->frame.bottom, hl::ScreenFrame().bottom);
    EXPECT_TRUE(popup->frame.Contains(BPoint(100, window->Frame().top + 25)));
    ASSERT_TRUE(hl::ClickMenuItem(menu, c.index));
    EXPECT_EQ(Result(), c.label);
    EXPECT_TRUE(WaitUntil([&] { return !hl::Window(menu.window); }));
  }
}

TEST_F(MenuTest, HighlightsTheItemUnderThePointer) {
  hl::MenuInfo menu = Open();
  ASSERT_EQ(menu.frames.size(), 4u);
  auto center = [&](int i) {
    const BRect& r = menu.frames[size_t(i)];
    return BPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  auto shade = [&](int i) {
    hl::Pixels p = hl::WindowPixels(menu.window);
    return p.Rgb(int(menu.frames[size_t(i)].left) + 2, int(menu.frames[size_t(i)].top) + 2);
  };
  auto presents = [&] { return hl::Window(menu.window)->presents; };
  uint64_t before = presents();
  ASSERT_TRUE(hl::MouseMove(menu.window, center(1)));
  ASSERT_TRUE(hl::WaitForPresent(menu.window, before, kit_test::kTimeoutMs));
  EXPECT_NE(shade(1), shade(0));
  before = presents();
  ASSERT_TRUE(hl::MouseMove(menu.window, center(0)));
  ASSERT_TRUE(hl::WaitForPresent(menu.window, before, kit_test::kTimeoutMs));
  EXPECT_NE(shade(0), shade(1));
  ASSERT_TRUE(hl::SendKey(menu.window, 27));
  EXPECT_EQ(Result(), "none");
}

TEST_F(MenuTest, ClickOutsideOrEscapeChoosesNothing) {
  hl::MenuInfo menu = Open();
  auto popup = hl::Window(menu.window);
  ASSERT_TRUE(popup);
  // A point of the strip right of the menu, given to the strip: the grab
  // makes it a click outside the menu.
  ASSERT_TRUE(hl::Click(id, BPoint(popup->frame.right + 50, 25)));
  EXPECT_EQ(Result(), "none");

  Open();
  ASSERT_TRUE(hl::SendKey(id, 27));
  EXPECT_EQ(Result(), "none");
}

TEST_F(MenuTest, KeysMoveTheHighlightAndEnterPicks) {
  struct Case {
    std::vector<int32> keys;
    const char* label;
  };
  const Case cases[] = {
      {{31, 10}, "Config"},
      {{31, 31, 10}, "About"},
      {{31, 31, 31, 10}, "Quit"},  // past the separator
      {{30, 10}, "Quit"},          // up from nothing: the last item
      {{31, 30, 10}, "Quit"},      // up from the first wraps round
      {{31, 30, 30, 10}, "About"},
      {{10, 27}, "none"},          // Enter with nothing highlighted does nothing
  };
  for (const Case& c : cases) {
    // The menu opens with its edge under the pointer: nothing is highlighted.
    hl::MenuInfo menu = Open();
    for (int32 k : c.keys) ASSERT_TRUE(hl::SendKey(menu.window, k));
    EXPECT_EQ(Result(), c.label);
  }
}

TEST_F(MenuTest, ReleaseOfTheOpeningPressChoosesNothing) {
  // The menu opens under the pointer; releasing there leaves it open.
  hl::MenuInfo menu = Open(BPoint(100, 25), false);
  ASSERT_TRUE(hl::MouseUp(id, BPoint(100, 25)));
  // Dragging to an item and releasing there picks it.
  hl::MenuInfo same = *hl::WaitForMenu(kit_test::kTimeoutMs);
  EXPECT_EQ(same.window, menu.window);
  const BRect about = menu.frames[1];
  const BPoint on((about.left + about.right) / 2, (about.top + about.bottom) / 2);
  ASSERT_TRUE(hl::MouseMove(menu.window, on, 1));
  ASSERT_TRUE(hl::MouseUp(menu.window, on));
  EXPECT_EQ(Result(), "About");
}

TEST_F(MenuTest, ASeparatorCannotBeChosen) {
  hl::MenuInfo menu = Open();
  ASSERT_TRUE(hl::ClickMenuItem(menu, 2));
  ASSERT_TRUE(hl::ClickMenuItem(menu, 1));
  EXPECT_EQ(Result(), "About");
}

}  // namespace
