// BScreen: the primary monitor.
#pragma once
#include "Geometry.h"

class BWindow;

class BScreen {
 public:
  explicit BScreen(BWindow* window = nullptr);
  ~BScreen();
  bool IsValid() const;
  // The primary monitor's rectangle, (0, 0, width - 1, height - 1): screen
  // coordinates start at its top-left corner. Follows changes.
  BRect Frame();
  // Device pixels per pixel of a 96-dpi screen: 1 there, 2 at 192 dpi or
  // on an output of scale 2. Lengths meant for 96 dpi are multiplied by
  // it and rounded to the nearest pixel (ScaledLength).
  float Scale();
  // Waits for the next vertical blank where the display reports one, else
  // returns at once. Interruptible.
  status_t WaitForRetrace();
};

// A length meant for a 96-dpi screen, in device pixels at the display's
// scale: the nearest whole pixel, the same rounding everywhere.
float ScaledLength(float length);
