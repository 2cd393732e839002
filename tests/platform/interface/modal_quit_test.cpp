// A menu or an alert open on a window's own thread does not hold up a quit:
// a posted quit request (what SIGINT and SIGTERM send) or the window
// manager's close ends the wait, choosing nothing, and the window goes.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "Alert.h"
#include "PopUpMenu.h"
#include "View.h"
#include "Window.h"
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
    BMenuItem* item = fMenu.Go(ConvertToScreen(where));
    fOutcome->Add(item ? item->Label() : "no item");
  }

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
    if (message->what == kShowAlert)
      fOutcome->Add("button " + std::to_string((new BAlert("HI", "Waiting", "Roger!"))->Go()));
    BWindow::MessageReceived(message);
  }

 private:
  std::shared_ptr<Outcome> fOutcome;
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
  // A key for the window while the wait lasts is not lost: it waits for the
  // window's loop like any input (and does nothing here).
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

}  // namespace
