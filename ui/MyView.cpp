#include "MyView.h"

#include <cmath>

#include "Bitmap.h"
#include "FrameTrace.h"
#include "Screen.h"
#include "State.h"
#include "StripMetrics.h"
#include "Window.h"
#include "ScrollDriver.h"

const char kLoadingText[] = "Zentavo by Orlimund - Loading quotes, please stand by......";

namespace {
constexpr rgb_color kClear = {0, 0, 0, 0};
constexpr rgb_color kAmber = {255, 200, 0, 255};
constexpr rgb_color kBlack = {0, 0, 0, 255};
constexpr float kDefaultScreenWidth = 1024.0f;


float measured_screen_width() {
  BRect frame = screen->Frame();
  float width = frame.right - frame.left;
  return width == 0.0f ? kDefaultScreenWidth : width;
}

bool in_lower_half(const BRect& window, const BRect& screenFrame) {
  return window.top > 0.5f * screenFrame.bottom;
}
}  // namespace

MyView::MyView(BRect frame, const char* name)
    : BView(frame, name, B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_PULSE_NEEDED) {
  SetViewColor(B_TRANSPARENT_COLOR);
  da_font = new BFont(be_bold_font);
  da_font->SetSpacing(B_FIXED_SPACING);
  viewB = new BView(frame, "view B", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  bitmapA = new BBitmap(frame, B_RGBA32, true, true);
  bitmapA->Lock();
  bitmapA->AddChild(viewB);
  bitmapA->Unlock();
  fPopUp = build_ticker_menu();
  fScreenBottom = screen->Frame().bottom;
  fScale = screen->Scale();
}

// The drawing objects and the menu live until the process ends.
MyView::~MyView() = default;

void MyView::MessageReceived(BMessage* message) { BView::MessageReceived(message); }

void MyView::Pulse() { pulse_scroll_step(this); }

void MyView::DockAfterScreenChange() {
  BRect windowFrame = Window()->Frame();
  BRect screenFrame = screen->Frame();
  if (in_lower_half(windowFrame, screenFrame))
    Window()->MoveTo(0, screenFrame.bottom - strip_height());
  else
    Window()->MoveTo(0, 0);
  Window()->ResizeTo(sw, strip_height());
  swi = sw;
  fScreenBottom = screenFrame.bottom;
}

void MyView::ResizeAfterFontChange() {
  Window()->ResizeTo(sw, strip_height());
  BRect windowFrame = Window()->Frame();
  BRect screenFrame = screen->Frame();
  if (in_lower_half(windowFrame, screenFrame))
    Window()->MoveTo(0, screenFrame.bottom - strip_height());
  old_font_size = font_size.load();
  fScale = screen->Scale();
}

void MyView::Draw(BRect) {
  if (hidden.load()) return;

  sw = measured_screen_width();
  // A panel that comes, goes or changes size moves the frame's bottom
  // without changing its width.
  if (sw != swi || screen->Frame().bottom != fScreenBottom) DockAfterScreenChange();
  if (old_font_size != font_size.load() || fScale != screen->Scale()) ResizeAfterFontChange();

  bitmapA->Lock();
  viewB->SetHighColor(kClear);
  viewB->SetLowColor(kClear);
  viewB->FillRect(viewB->Bounds(), B_SOLID_HIGH);
  viewB->Sync();

  viewB->SetHighColor(kAmber);
  viewB->SetLowColor(kBlack);
  viewB->SetFont(da_font, B_FONT_ALL);
  viewB->SetFontSize(strip_font_size());

  MeasureSnapshot(take_snapshot());

  const float width = fWidths.line;
  float x = 0.0f;
  if (width == 0.0f) {
    viewB->DrawString(kLoadingText, BPoint(0, strip_baseline()));
  } else {
    x = xpos.load();
    DrawTickerString(x);
    if (sw > 0) {
      for (int n = 0; static_cast<float>(n) * width < sw; ++n)
        DrawTickerString(x + static_cast<float>(n + 1) * width);
    }
  }
  // A decrement by the scroll thread between this test and the reset may be
  // lost; that costs one step, never a wrong frame.
  if (xpos.load() < -width) xpos.store(0.0f);

  viewB->Sync();
  bitmapA->Unlock();

  const uint64 presented = Window()->FramesPresented();
  if (Window()->Lock()) {
    screen->WaitForRetrace();
    DrawBitmap(bitmapA, BPoint(0, 0));
    Window()->Unlock();
  }
  Sync();
  // A frame the same as the one on the screen is not shown again.
  if (Window()->FramesPresented() != presented) trace_frame_shown(x, width);
}
