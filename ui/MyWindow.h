// MyWindow: the strip window. Its constructor starts the updater, sets the
// pulse, adds the ticker view and starts the scroll driver; its message
// handler carries out the keyboard and menu commands; QuitRequested stops
// the worker threads.
#pragma once
#include "Window.h"

class MyWindow : public BWindow {
 public:
  explicit MyWindow(BRect frame);
  ~MyWindow() override;

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;
  void FrameResized(float width, float height) override;
};

// The keyboard commands by "raw_char"; every key clears hidden first.
void apply_key_command(BWindow* window, int32 raw_char);

constexpr bigtime_t kPulseRate = 100000;
