// The two scroll drivers. This file's .cpp is compiled once per program:
// without PULSE_SCROLLING (zentavo) a thread of its own, "Scroll", steps
// every 35 ms; with it (zentavo-pulse) the view's Pulse hook steps at the
// window's pulse rate. A step asks for a redraw, then moves xpos left by
// speed.
#pragma once
#include "SupportDefs.h"

class BView;

// True in the program built with PULSE_SCROLLING.
bool pulse_scrolling();
// Called last by the window's constructor: starts the scroll thread in
// zentavo (scrollTID), stepping `view`; nothing in zentavo-pulse.
void start_scroll_driver(BView* view);
// The view's Pulse hook: one step in zentavo-pulse, nothing in zentavo.
void pulse_scroll_step(BView* view);
// The scroll thread's body; data is the view it steps.
int32 Scroll(void* data);

constexpr bigtime_t kScrollPeriod = 35000;  // microseconds of sleep per step
