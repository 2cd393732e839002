// The strip's menu: which clicks open it, and what a chosen item posts.
#include <mutex>
#include <vector>

#include "headless/HeadlessControl.h"
#include "ViewFixture.h"

namespace hl = platform::headless;

namespace {

// Records the commands the menu posts to the window.
class RecordingWindow : public BWindow {
 public:
  explicit RecordingWindow(BRect frame)
      : BWindow(frame, "Menu test", B_BORDERED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0, B_ALL_WORKSPACES) {}
  void MessageReceived(BMessage* message) override {
    {
      std::lock_guard<std::mutex> hold(lock);
      received.push_back(message->what);
    }
    BWindow::MessageReceived(message);
  }
  bool QuitRequested() override {
    std::lock_guard<std::mutex> hold(lock);
    quit_requests++;
    return false;  // the test closes the window itself
  }
  std::vector<uint32> Received() {
    std::lock_guard<std::mutex> hold(lock);
    return received;
  }
  std::mutex lock;
  std::vector<uint32> received;
  int quit_requests = 0;
};

class MenuTest : public ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    BRect strip(0, 0, swi, 50);
    recorder_ = new RecordingWindow(strip);
    view_ = new MyView(strip, "A view");
    recorder_->AddChild(view_);
    recorder_->Show();
    auto info = hl::WaitForWindow("Menu test", 3000);
    ASSERT_TRUE(info.has_value());
    id_ = info->id;
  }
  void TearDown() override {
    if (recorder_->Lock()) recorder_->Quit();
    ViewFixture::TearDown();
  }
  // Go returns a moment after its window is hidden.
  void WaitMenuClosed() {
    for (int i = 0; i < 300 && hl::WaitForMenu(0).has_value(); ++i) snooze(10000);
  }
  RecordingWindow* recorder_ = nullptr;
  MyView* view_ = nullptr;
  int id_ = 0;
};

TEST_F(MenuTest, OnlyThePrimaryOrSecondaryButtonAloneOpensIt) {
  struct Case {
    uint32 buttons;
    bool opens;
  };
  for (const Case& c : {Case{B_PRIMARY_MOUSE_BUTTON, true}, Case{B_SECONDARY_MOUSE_BUTTON, true},
                        Case{B_TERTIARY_MOUSE_BUTTON, false},
                        Case{B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON, false}}) {
    // A click: the press, then the release.
    ASSERT_TRUE(hl::Click(id_, BPoint(100, 20), c.buttons));
    auto menu = hl::WaitForMenu(c.opens ? 3000 : 300);
    EXPECT_EQ(menu.has_value(), c.opens) << c.buttons;
    if (!menu) continue;
    EXPECT_EQ(menu->items, (std::vector<std::string>{"Config", "About", "", "Quit"}));
    ASSERT_TRUE(hl::SendKey(menu->window, 27));  // Escape: nothing chosen
    EXPECT_TRUE(hl::WaitForWindowGone(menu->window, 3000));
    WaitMenuClosed();
  }
  snooze(100000);
  for (uint32 what : recorder_->Received()) EXPECT_NE(what, B_KEY_DOWN);
  EXPECT_TRUE(recorder_->Received().empty());
}

TEST_F(MenuTest, ChosenItemsPostTheirCommands) {
  struct Case {
    int index;
    uint32 what;
  };
  for (const Case& c : {Case{0, MSG_CONFIG}, Case{1, MSG_ABOUT}, Case{3, B_QUIT_REQUESTED}}) {
    ASSERT_TRUE(hl::Click(id_, BPoint(50, 10), B_PRIMARY_MOUSE_BUTTON));
    auto menu = hl::WaitForMenu(3000);
    ASSERT_TRUE(menu.has_value());
    ASSERT_TRUE(hl::ClickMenuItem(*menu, c.index));
    ASSERT_TRUE(hl::WaitForWindowGone(menu->window, 3000));
    WaitMenuClosed();
    bool seen = false;
    for (int i = 0; i < 200 && !seen; ++i) {
      if (c.what == B_QUIT_REQUESTED) {
        std::lock_guard<std::mutex> hold(recorder_->lock);
        seen = recorder_->quit_requests == 1;
      } else {
        auto got = recorder_->Received();
        seen = !got.empty() && got.back() == c.what;
      }
      if (!seen) snooze(10000);
    }
    EXPECT_TRUE(seen) << c.index;
  }
}

}  // namespace
