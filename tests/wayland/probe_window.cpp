// An ordinary window of the kit, for the end-to-end tests: sway tiles it, so
// its place shows the space the strip leaves to other windows, and it says
// on standard output every key it receives ("key N", N the raw_char), so
// that a test sees where the keyboard went.
#include <cstdio>

#include "Application.h"
#include "Message.h"
#include "View.h"
#include "Window.h"

namespace {

class ProbeWindow : public BWindow {
 public:
  ProbeWindow()
      : BWindow(BRect(100, 100, 499, 299), "zentavo-probe", B_TITLED_WINDOW_LOOK,
                B_NORMAL_WINDOW_FEEL, 0) {}

  void MessageReceived(BMessage* message) override {
    if (message->what == B_KEY_DOWN) {
      int32 raw_char = 0;
      message->FindInt32("raw_char", &raw_char);
      std::printf("key %d\n", int(raw_char));
      std::fflush(stdout);
    }
    BWindow::MessageReceived(message);
  }
};

}  // namespace

int main() {
  BApplication app("application/x-vnd.Zentavo-probe");
  auto* window = new ProbeWindow();
  auto* view = new BView(window->Bounds(), "probe", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  view->SetViewColor(rgb_color{40, 90, 200, 255});
  window->AddChild(view);
  window->Show();
  std::printf("shown\n");
  std::fflush(stdout);
  app.Run();
  return 0;
}
