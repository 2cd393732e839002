// The headless backend's in-memory screen: its size and scale, the pointer, and every
// window with its frame, its queue of pending input and the pixels it last
// presented. Shared by the Display, its NativeWindows and the control API
// (HeadlessControl.h), all under one lock.
#pragma once
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Backend.h"
#include "HeadlessControl.h"

namespace platform::headless {

struct WindowRecord {
  int id = 0;
  int parent = 0;  // for pop-ups: the window that opened it
  WindowSpec params;
  BRect frame;
  bool visible = false;
  std::deque<Event> queue;
  int eventFd = -1;  // readable while queue holds something
  std::vector<uint32_t> presented;
  int presentedWidth = 0, presentedHeight = 0;
  uint64_t presents = 0;
  // The screen's scale as the window last heard of it (its ScreenChanged
  // events tell, as a window system's events do), and what it shows its
  // frames at (FollowScale's last answer).
  float heardScale = 1;
  float scale = 1;
  float presentedScale = 0;  // and showed its last present at
  std::deque<Presented> history;  // the last presents
  BRect damage;  // the last present's dirty rectangle
};

class Screen {
 public:
  static Screen& Get();

  std::mutex lock;
  std::condition_variable changed;  // any window, frame or present change
  BRect frame;
  float scale = 1;
  BPoint pointer;
  uint32 buttons = 0;
  int nextId = 1;
  std::vector<std::shared_ptr<WindowRecord>> windows;

  // With lock held.
  std::shared_ptr<WindowRecord> FindLocked(int id);
  // The shown pop-up that holds the pointer and keyboard grab, if any.
  std::shared_ptr<WindowRecord> GrabLocked();
  void PushLocked(WindowRecord& record, const Event& event);
};

// The screen size from ZENTAVO_HEADLESS_SCREEN ("WxH"), else 1920 x 1080.
void ScreenSizeFromEnvironment(int* width, int* height);

}  // namespace platform::headless

namespace platform::headless {
// True for the headless backend's Display.
bool IsHeadless(Display* display);
}  // namespace platform::headless
