// A menu or an alert open on a window's own thread does not hold up a quit:
// a posted quit request (what SIGINT and SIGTERM send) or the window
// manager's close ends the wait, choosing nothing, and the window goes.
// Input that comes for the window meanwhile reaches it afterwards, in
// order, and a flood of it is kept coalesced and bounded.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

#include "Alert.h"
#include "PopUpMenu.h"
#include "View.h"
#include "Window.h"
#include "interface/ModalWatch.h"
#include "kit_support.h"

namespace {

namespace hl = platform::headless;
using kit_test::WaitUntil;

constexpr uint32 kShowAlert = 'alrt';

// What the modal waits returned; outlives the window, which deletes its view.
struct Outcome {
  std::mutex lock;
  std::vector<std::string> results;
  void Add(std::string r) {
    std::lock_guard<std::mutex> hold(lock);
    results.push_back(std::move(r));
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> hold(lock);
    return results;
  }
};

class MenuView : public BView {
 public:
  MenuView(BRect frame, std::shared_ptr<Outcome> outcome)
      : BView(frame, "menu view", B_FOLLOW_ALL_SIDES, B_WILL_DRAW), fOutcome(std::move(outcome)) {
    fMenu.AddItem(new BMenuItem("About", new BMessage(kShowAlert)));
    fMenu.AddItem(new BMenuItem("Quit", new BMessage(B_QUIT_REQUESTED)));
  }
  void Draw(BRect) override {}
  void MouseDown(BPoint where) override {
    if (fLogClicks) {
      fOutcome->Add("click " + std::to_string(int(where.x)));
      return;
    }
    BMenuItem* item = fMenu.Go(ConvertToScreen(where));
    fOutcome->Add(item ? item->Label() : "no item");
  }
  bool fLogClicks = false;  // clicks are told instead of opening the menu

 private:
  std::shared_ptr<Outcome> fOutcome;
  BPopUpMenu fMenu{"fPopUp"};
};

class AlertWindow : public BWindow {
 public:
  AlertWindow(BRect frame, std::shared_ptr<Outcome> outcome)
      : BWindow(frame, "modal quit", B_BORDERED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0),
        fOutcome(std::move(outcome)) {}
  void MessageReceived(BMessage* message) override {
    if (message->what == kShowAlert) {
      fOutcome->Add("button " + std::to_string((new BAlert("HI", "Waiting", "Roger!"))->Go()));
      // Before the loop takes what waited: how much did.
      if (fLogInput) fOutcome->Add("kept " + std::to_string(platform::kit::DeferredEvents(this)));
    }
    int32 raw = 0;
    if (fLogInput && message->what == B_KEY_DOWN && message->FindInt32("raw_char", &raw) == B_OK)
      fOutcome->Add("key " + std::string(1, char(raw)));
    BWindow::MessageReceived(message);
  }

 private:
  std::shared_ptr<Outcome> fOutcome;

 public:
  bool fLogInput = false;  // keys and how much input waited are told
};

enum class Route { PostedQuit, CloseButton };
enum class Modal { Menu, Alert };

struct ModalQuit : ::testing::TestWithParam<std::tuple<Modal, Route>> {};

TEST_P(ModalQuit, EndsTheWaitChoosingNothingAndTheWindowGoes) {
  REQUIRE_HEADLESS();
  const auto [modal, route] = GetParam();
  auto outcome = std::make_shared<Outcome>();
  const BRect screen = hl::ScreenFrame();
  auto* window = new AlertWindow(BRect(0, screen.bottom - 49, 399, screen.bottom), outcome);
  window->AddChild(new MenuView(BRect(0, 0, 399, 49), outcome));
  window->Show();
  auto info = hl::WaitForWindow("modal quit", kit_test::kTimeoutMs);
  ASSERT_TRUE(info);

  int modalWindow = 0;
  if (modal == Modal::Menu) {
    ASSERT_TRUE(hl::Click(info->id, BPoint(100, 25)));
    auto menu = hl::WaitForMenu(kit_test::kTimeoutMs);
    ASSERT_TRUE(menu);
    modalWindow = menu->window;
  } else {
    window->PostMessage(kShowAlert);
    auto alert = hl::WaitForAlert(kit_test::kTimeoutMs);
    ASSERT_TRUE(alert);
    modalWindow = alert->window;
  }
  // Input waiting for the window does not hold up the quit either.
  ASSERT_TRUE(hl::SendKey(info->id, 'x'));

  if (route == Route::PostedQuit)
    ASSERT_EQ(window->PostMessage(B_QUIT_REQUESTED), B_OK);
  else
    ASSERT_TRUE(hl::RequestClose(info->id));

  EXPECT_TRUE(hl::WaitForWindowGone(modalWindow, kit_test::kTimeoutMs));
  // The window's loop ends (and hides its native window) once it has quit.
  const bool gone = hl::WaitForWindowGone(info->id, kit_test::kTimeoutMs);
  EXPECT_TRUE(gone) << "the window is still there";
  EXPECT_EQ(outcome->Get(), std::vector<std::string>{modal == Modal::Menu ? "no item" : "button -1"});
  if (!gone && window->Lock()) window->Quit();
}

INSTANTIATE_TEST_SUITE_P(Kit, ModalQuit,
                         ::testing::Combine(::testing::Values(Modal::Menu, Modal::Alert),
                                            ::testing::Values(Route::PostedQuit, Route::CloseButton)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == Modal::Menu ? "Menu" : "Alert") +
                                  (std::get<1>(info.param) == Route::PostedQuit ? "PostedQuit" : "CloseButton");
                         });

// The window with an alert open on its thread, which logs the keys and the
// clicks that reach it.
struct AlertUp {
  std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
  AlertWindow* window = nullptr;
  int strip = 0, alert = 0;

  void Open() {
    const BRect screen = hl::ScreenFrame();
    window = new AlertWindow(BRect(0, screen.bottom - 49, 399, screen.bottom), outcome);
    window->fLogInput = true;
    auto* view = new MenuView(BRect(0, 0, 399, 49), outcome);
    view->fLogClicks = true;
    window->AddChild(view);
    window->Show();
    auto info = hl::WaitForWindow("modal quit", kit_test::kTimeoutMs);
    ASSERT_TRUE(info);
    strip = info->id;
    window->PostMessage(kShowAlert);
    auto up = hl::WaitForAlert(kit_test::kTimeoutMs);
    ASSERT_TRUE(up);
    alert = up->window;
  }
  // The log once it holds `count` lines (bounded wait).
  std::vector<std::string> LogOf(size_t count) {
    kit_test::WaitUntil([&] { return outcome->Get().size() >= count; }, 60000);
    return outcome->Get();
  }
  void Close() {
    if (window && window->Lock()) window->Quit();
  }
};

// A key and a click given while the alert is up reach the window after the
// alert is dismissed by its button, in the order given, before a key given
// afterwards.
TEST(ModalInput, InputGivenWhileAnAlertWaitsArrivesAfterItInOrder) {
  REQUIRE_HEADLESS();
  AlertUp up;
  up.Open();
  ASSERT_TRUE(up.strip && up.alert);
  ASSERT_TRUE(hl::SendKey(up.strip, 'x'));
  ASSERT_TRUE(hl::Click(up.strip, BPoint(7, 20)));
  ASSERT_TRUE(hl::SendKey(up.strip, 'y'));
  ASSERT_TRUE(hl::WaitForInputTaken(up.strip, 60000));
  ASSERT_TRUE(hl::PressAlertButton(up.alert, 0));
  ASSERT_TRUE(hl::WaitForWindowGone(up.alert, kit_test::kTimeoutMs));
  ASSERT_TRUE(hl::SendKey(up.strip, 'z'));
  const std::vector<std::string> expected = {"button 0", "kept 4", "key x", "click 7", "key y", "key z"};
  EXPECT_EQ(up.LogOf(expected.size()), expected);
  up.Close();
}

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string word;
  long kb = 0;
  while (status >> word)
    if (word == "VmRSS:" && status >> kb) break;
  return kb;
}

// 2,000,000 pointer moves and 100,000 exposes while an alert is up, with a
// key and a click now and then: what is kept stays within its bound (the
// motions and exposes coalesced), and every key and click still arrives,
// in order, once the alert is gone.
TEST(ModalInput, AFloodBehindAnAlertIsKeptCoalescedAndBounded) {
  REQUIRE_HEADLESS();
  AlertUp up;
  up.Open();
  ASSERT_TRUE(up.strip && up.alert);
  const long before = ResidentKilobytes();
  std::vector<std::string> expected = {"button 0", ""};  // "kept N" is checked apart
  constexpr int kMoves = 2'000'000, kBatch = 20'000, kExposeEvery = 20, kInputEvery = 200'000;
  for (int i = 0; i < kMoves; ++i) {
    ASSERT_TRUE(hl::MouseMove(up.strip, BPoint(float(i % 400), float(i % 50))));
    if (i % kExposeEvery == 0) {
      ASSERT_TRUE(hl::Expose(up.strip));
    }
    if (i % kInputEvery == kInputEvery - 1) {
      const int n = i / kInputEvery;
      ASSERT_TRUE(hl::SendKey(up.strip, 'a' + n));
      ASSERT_TRUE(hl::Click(up.strip, BPoint(float(n), 10)));
      expected.push_back("key " + std::string(1, char('a' + n)));
      expected.push_back("click " + std::to_string(n));
    }
    // The backend's own queue is the window system's: let the window take
    // each batch, so that only what the kit keeps adds up.
    if (i % kBatch == kBatch - 1) {
      ASSERT_TRUE(hl::WaitForInputTaken(up.strip, 60000));
    }
  }
  ASSERT_TRUE(hl::WaitForInputTaken(up.strip, 60000));
  const long during = ResidentKilobytes();
  ASSERT_TRUE(hl::PressAlertButton(up.alert, 0));
  std::vector<std::string> log = up.LogOf(expected.size());
  ASSERT_EQ(log.size(), expected.size());
  ASSERT_EQ(log[1].rfind("kept ", 0), 0u) << log[1];
  const size_t kept = std::stoul(log[1].substr(5));
  EXPECT_LE(kept, platform::kit::kMaxDeferred);
  // Ten keys, ten presses and releases, and between them a motion and an
  // Expose at most.
  EXPECT_GE(kept, 30u);
  log[1].clear();
  EXPECT_EQ(log, expected);
  std::printf("resident memory: %ld KB before the flood, %ld KB once it was taken (%zu events kept)\n", before,
              during, kept);
  up.Close();
}

}  // namespace
