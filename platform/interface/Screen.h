// BScreen: the primary monitor.
#pragma once
#include "Geometry.h"

class BWindow;

class BScreen {
 public:
  explicit BScreen(BWindow* window = nullptr);
  ~BScreen();
  bool IsValid() const;
  // The primary monitor's rectangle in root coordinates; follows changes.
  BRect Frame();
  // Waits for the next vertical blank where the display reports one, else
  // returns at once. Interruptible.
  status_t WaitForRetrace();
};
