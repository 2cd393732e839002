// MyView: the ticker strip's one view. Each Draw re-docks and re-sizes the
// strip when the screen width or the font size changed, composes the whole
// frame off screen in bitmapA through viewB, and copies it to the strip
// after the vertical retrace. Start reading at Draw.
#pragma once
#include <vector>

#include "PopUpMenu.h"
#include "View.h"

// Codes of the pop-up menu's commands, handled by the window.
constexpr uint32 MSG_CONFIG = 0x7777;
constexpr uint32 MSG_ABOUT = 0x8888;

// Shown until the first quotes have arrived.
extern const char kLoadingText[];

class MyView : public BView {
 public:
  MyView(BRect frame, const char* name);
  ~MyView() override;

  void MessageReceived(BMessage* message) override;
  void Draw(BRect updateRect) override;
  void MouseDown(BPoint where) override;
  void Pulse() override;

  // Draws one copy of the quote columns of list2 from x (the pen is placed
  // only when x <= 0; otherwise the copy continues where the last ended).
  void DrawTickerString(float x);

  BPopUpMenu* PopUp() const { return fPopUp; }

 private:
  void DockAfterScreenChange();
  void ResizeAfterFontChange();
  // Measures the snapshot with viewB's font unless that was done already
  // for this snapshot at this size: the line stays the same for a whole
  // update cycle, while a frame comes every 35 ms.
  void MeasureSnapshot(bool newSnapshot);

  BPopUpMenu* fPopUp = nullptr;
  float fScreenBottom = 0;  // the screen frame's bottom at the last docking
  float fScale = 1;         // the screen's scale the strip was sized for
  struct Widths {
    uint64_t snapshot = 0;  // counts the snapshots this view has taken
    float size = -1;
    size_t quotes = 0, chars = 0;
    int32 count = -1;       // numquotes then
    float line = 0;         // StringWidth of ticker_line2
    float cell = 0;         // StringWidth of " "
    std::vector<float> quote;  // each quote's pen advance, as drawn
  };
  uint64_t fSnapshots = 0;
  Widths fWidths;
};

// The menu of the strip: "Config", "About", a separator, "Quit".
BPopUpMenu* build_ticker_menu();
