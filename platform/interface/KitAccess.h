// The inner state behind the interface kit's public classes, for the kit's
// own code: each class's state is in its private header (ViewPrivate.h,
// BitmapPrivate.h; the window's stays in Window.cpp). The public headers
// name Access as their friend. Not for use outside platform/.
#pragma once

class BBitmap;
class BView;
class BWindow;

namespace platform::kit {

struct ViewState;    // ViewPrivate.h
struct BitmapState;  // BitmapPrivate.h
struct WindowState;  // Window.cpp

struct Access {
  static ViewState& Of(const BView* view);
  static BitmapState& Of(const BBitmap* bitmap);
  static WindowState& Of(const BWindow* window);
  static void WakeAfterUnlock(BWindow* window, int fd);
};

}  // namespace platform::kit
