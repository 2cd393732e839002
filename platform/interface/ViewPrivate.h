// A view's inner state, shared by the kit's own classes: the window lays
// out, invalidates and draws its views; a bitmap owns the views that draw
// into it. Not for use outside platform/.
#pragma once
#include <atomic>
#include <string>

#include "Font.h"
#include "KitAccess.h"
#include "View.h"

namespace platform::kit {

struct ViewState {
  BRect frame;  // in the coordinates of the window or bitmap
  std::string name;
  uint32 resizingMode = B_FOLLOW_NONE;
  uint32 flags = 0;
  rgb_color viewColor = {255, 255, 255, 255};
  rgb_color high = {0, 0, 0, 255};
  rgb_color low = {255, 255, 255, 255};
  BFont font;
  BPoint pen;
  BWindow* window = nullptr;
  BBitmap* bitmap = nullptr;
  // Set by any thread (most hold the window's lock; Show and the window's
  // set-up may not), taken by the window's thread.
  std::atomic<bool> invalid{false};
  // SetDrawingStill's; read by any thread that invalidates.
  std::atomic<bool> still{false};
  // While MouseDown runs: the press being handled, so that GetMouse reports
  // the buttons of that click even when they have been released since.
  bool inMouseDown = false;
  BPoint pressWhere;  // view coordinates
  uint32 pressButtons = 0;
};

}  // namespace platform::kit

struct BView::Impl : platform::kit::ViewState {};

inline platform::kit::ViewState& platform::kit::Access::Of(const BView* view) {
  return *view->fImpl;
}
