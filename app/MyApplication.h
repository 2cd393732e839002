// MyApplication: all start-up work happens in its constructor (screen,
// symbol file, the strip window docked at the bottom and shown); main runs
// its loop, then shuts the ticker down.
#pragma once
#include "Application.h"
#include "Geometry.h"

class MyWindow;

class MyApplication : public BApplication {
 public:
  MyApplication();
  ~MyApplication() override;

  // The strip window's thread, to wait for after the loop has ended.
  thread_id WindowThread() const { return fWindowThread; }
  MyWindow* Window() const { return fWindow; }

 private:
  MyWindow* fWindow = nullptr;  // owned by the window system
  thread_id fWindowThread = -1;
};

// The strip's frame for a screen frame: (0, 0, swi, strip_height()).
BRect strip_frame(float screen_width);
// swi for a screen frame: right minus left, 1024 when that is 0.
float strip_width(const BRect& screen_frame);

// After the loop: free the symbol buffers, empty list, destroy the screen.
void shutdown_ticker();
