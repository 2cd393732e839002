// An ordinary window of the kit, for the end-to-end tests: sway tiles it, so
// its place shows the space the strip leaves to other windows.
#include <cstdio>

#include "Application.h"
#include "View.h"
#include "Window.h"

int main() {
  BApplication app("application/x-vnd.Zentavo-probe");
  auto* window = new BWindow(BRect(100, 100, 499, 299), "zentavo-probe", B_TITLED_WINDOW_LOOK,
                             B_NORMAL_WINDOW_FEEL, 0);
  auto* view = new BView(window->Bounds(), "probe", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  view->SetViewColor(rgb_color{40, 90, 200, 255});
  window->AddChild(view);
  window->Show();
  std::printf("shown\n");
  std::fflush(stdout);
  app.Run();
  return 0;
}
