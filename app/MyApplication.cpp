#include "MyApplication.h"

#include "MyWindow.h"
#include "Screen.h"
#include "State.h"
#include "StripMetrics.h"
#include "SymbolFile.h"

static const char kSignature[] = "application/x-vnd.Be-ZentavoProgram";

float strip_width(const BRect& screen_frame) {
  float width = screen_frame.right - screen_frame.left;
  return width == 0.0f ? 1024.0f : width;
}

BRect strip_frame(float screen_width) { return BRect(0, 0, screen_width, strip_height()); }

// Both programs share the signature: one strip per display, whichever runs.
MyApplication::MyApplication() : BApplication(kSignature, B_EXCLUSIVE_LAUNCH) {
  screen = new BScreen();
  swi = strip_width(screen->Frame());
  BRect frame = strip_frame(swi);
  load_symbol_file();
  fWindow = new MyWindow(frame);
  fWindow->MoveTo(0, screen->Frame().bottom - strip_height());
  fWindow->Show();
  fWindowThread = fWindow->Thread();
}

MyApplication::~MyApplication() = default;

void shutdown_ticker() {
  for (int32 i = 0; i < numquotes; ++i) delete[] list[i].quote;
  list.clear();
  if (screen) {
    delete screen;
    screen = nullptr;
  }
}
