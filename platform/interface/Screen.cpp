// BScreen: the primary monitor, as the display reports it.
#include "Screen.h"

#include <cmath>

#include "Backend.h"
#include "WindowPrivate.h"

BScreen::BScreen(BWindow*) {}
BScreen::~BScreen() = default;

bool BScreen::IsValid() const { return platform::OpenDisplay(nullptr) != nullptr; }

BRect BScreen::Frame() {
  platform::Display* display = platform::OpenDisplay(nullptr);
  return display ? display->ScreenFrame() : BRect();
}

float BScreen::Scale() {
  // A window's thread draws at its turn's scale, even if the display has
  // heard of another since: the window follows at its next turn.
  if (BWindow* window = platform::kit::CurrentThreadWindow()) return platform::kit::TurnScale(window);
  platform::Display* display = platform::OpenDisplay(nullptr);
  const float scale = display ? display->Scale() : 1.0f;
  return scale > 0 ? scale : 1.0f;
}

float ScaledLength(float length) { return std::round(length * BScreen().Scale()); }

status_t BScreen::WaitForRetrace() {
  // On a window's own thread the window system can time that window's
  // next present itself, and the thread (holding the window's lock) goes
  // on at once.
  if (BWindow* window = platform::kit::CurrentThreadWindow())
    if (window->Native() && window->Native()->PresentAtNextRetrace()) return B_OK;
  platform::Display* display = platform::OpenDisplay(nullptr);
  return display ? display->WaitForRetrace() : B_ERROR;
}
