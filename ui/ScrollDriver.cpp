#include "ScrollDriver.h"

#include "Kernel.h"
#include "State.h"
#include "View.h"
#include "Window.h"

#ifdef PULSE_SCROLLING
constexpr bool kPulseScrolling = true;
#else
constexpr bool kPulseScrolling = false;
#endif

bool pulse_scrolling() { return kPulseScrolling; }

int32 Scroll(void* data) {
  BView* view = static_cast<BView*>(data);
  for (;;) {
    BWindow* window = view->Window();
    // The lock waits while the window thread draws or handles a message.
    if (window && window->Lock()) {
      view->Invalidate();
      window->Unlock();
    }
    xpos.store(xpos.load() - speed.load());
    snooze(kScrollPeriod);
  }
  return 0;
}

void start_scroll_driver(BView* view) {
  if (kPulseScrolling) return;
  scrollTID = spawn_thread(Scroll, "Scroll", B_NORMAL_PRIORITY, view);
  resume_thread(scrollTID);
}

void pulse_scroll_step(BView* view) {
  if (!kPulseScrolling) return;
  view->Invalidate();
  xpos.store(xpos.load() - speed.load());
}
