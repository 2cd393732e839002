// BScreen: the primary monitor, as the display reports it.
#include "Screen.h"

#include "Backend.h"

BScreen::BScreen(BWindow*) {}
BScreen::~BScreen() = default;

bool BScreen::IsValid() const { return platform::OpenDisplay(nullptr) != nullptr; }

BRect BScreen::Frame() {
  platform::Display* display = platform::OpenDisplay(nullptr);
  return display ? display->ScreenFrame() : BRect();
}

status_t BScreen::WaitForRetrace() {
  platform::Display* display = platform::OpenDisplay(nullptr);
  return display ? display->WaitForRetrace() : B_ERROR;
}
