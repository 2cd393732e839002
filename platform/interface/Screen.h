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
  // Waits for the next vertical blank where the display reports one, else
  // returns at once. Interruptible.
  status_t WaitForRetrace();
};
