#include "MyWindow.h"

#include "Application.h"
#include "Kernel.h"
#include "MenuCommands.h"
#include "MyView.h"
#include "Screen.h"
#include "ScrollDriver.h"
#include "SignalWatcher.h"
#include "State.h"
#include "StripMetrics.h"
#include "Updater.h"

namespace {

void dock_bottom(BWindow* w) { w->MoveTo(0, screen->Frame().bottom - strip_height()); }
void dock_top(BWindow* w) { w->MoveTo(0, 0); }
void park(BWindow* w) {
  // Only the top rows stay on screen; the view stops drawing meanwhile.
  w->MoveTo(0, screen->Frame().bottom - (parked_rows() - 1));
  hidden.store(true);
}
void font_up(BWindow*) {
  float size = font_size.load() + 1;
  font_size.store(size > 26 ? 12 : size);
}
void faster(BWindow*) {
  if (speed.load() < 50) speed.store(speed.load() + 1);
}
void slower(BWindow*) {
  if (speed.load() > 0) speed.store(speed.load() - 1);
}

struct KeyCommand {
  int32 raw_char;
  void (*apply)(BWindow*);
};

constexpr KeyCommand kKeyCommands[] = {
    {31, dock_bottom},  // down arrow
    {30, dock_top},     // up arrow
    {29, park},         // right arrow
    {28, font_up},      // left arrow
    {'+', faster},
    {'-', slower},
};

// Parked, not moving, or with no symbols (the loading text stands): a step
// changes nothing seen, so the view is drawn at the window's own turns (its
// pulses) instead of waking the window at every step.
bool drawing_still() { return hidden.load() || speed.load() == 0 || numquotes == 0; }

int32 update_quotes_thread(void*) {
  UpdateQuotes();
  return 0;
}

}  // namespace

void apply_key_command(BWindow* window, int32 raw_char) {
  hidden.store(false);
  for (const KeyCommand& command : kKeyCommands) {
    if (command.raw_char == raw_char) {
      command.apply(window);
      break;
    }
  }
  if (viewA) viewA->SetDrawingStill(drawing_still());
}

MyWindow::MyWindow(BRect frame)
    : BWindow(frame, "Zentavo", B_BORDERED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
              B_NOT_ZOOMABLE | B_NOT_RESIZABLE, B_ALL_WORKSPACES) {
  updateTID = spawn_thread(update_quotes_thread, "UpdateQuotes", B_NORMAL_PRIORITY, nullptr);
  resume_thread(updateTID);
  SetPulseRate(kPulseRate);
  viewA = new MyView(frame, "A view");
  AddChild(viewA);
  viewA->SetDrawingStill(drawing_still());
  start_scroll_driver(viewA);
}

MyWindow::~MyWindow() = default;

void MyWindow::MessageReceived(BMessage* message) {
  switch (message->what) {
    case B_KEY_DOWN: {
      int32 raw_char = 0;
      message->FindInt32("raw_char", &raw_char);
      apply_key_command(this, raw_char);
      break;
    }
    case MSG_CONFIG:
      run_config_command();
      break;
    case MSG_ABOUT:
      run_about_command();
      break;
  }
  BWindow::MessageReceived(message);
}

bool MyWindow::QuitRequested() {
  // No signal may reach this window once it has begun to go.
  SignalWatcher::Forget(this);
  be_app->PostMessage(B_QUIT_REQUESTED);
  kill_thread(updateTID);
  kill_thread(scrollTID);
  stop_config_command();
  return true;
}

void MyWindow::FrameResized(float width, float height) { BWindow::FrameResized(width, height); }
