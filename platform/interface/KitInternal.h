// What the kit's own classes share behind their public headers: the inner
// state of views, bitmaps and windows, so that a view can find the pixels
// it draws into and the window can lay out, draw and present its views.
// Not for use outside platform/.
#pragma once
#include <poll.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Backend.h"
#include "Bitmap.h"
#include "DrawnArea.h"
#include "Font.h"
#include "Raster.h"
#include "View.h"
#include "Window.h"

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
  // While MouseDown runs: the press being handled, so that GetMouse reports
  // the buttons of that click even when they have been released since.
  bool inMouseDown = false;
  BPoint pressWhere;  // view coordinates
  uint32 pressButtons = 0;
};

struct BitmapState {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  std::vector<BView*> children;
  std::recursive_mutex lock;
  // Which bitmap this is, for windows that remember what they copied from
  // it (an address may be reused by a later bitmap; this never is).
  uint64_t serial = 0;
  // What has been written since the bitmap was last cleared to 0 as a
  // whole. While clean holds, every pixel outside drawn is 0, so that a
  // clear need only clear drawn and a copy need only copy what was drawn;
  // writes the kit cannot see (through Bits) drop it.
  DrawnArea drawn;
  bool clean = true;
  Surface surface() { return {pixels.data(), width, height, width}; }
  void Wrote(const PixelRect& r) { drawn.Add(r.Intersect(Whole(surface()))); }
};

struct WindowState;  // Window.cpp

// The inner state behind the public classes.
struct Access {
  static ViewState& Of(const BView* view);
  static BitmapState& Of(const BBitmap* bitmap);
  static WindowState& Of(const BWindow* window);
  static void WakeAfterUnlock(BWindow* window, int fd);
};

// The window whose loop runs on the calling thread, or null.
BWindow* CurrentThreadWindow();

// For views in a window (called with the window locked).
Surface BackBuffer(BWindow* window);
void MarkDirty(BWindow* window, const PixelRect& pixels);
// Presents what was drawn since the last present.
void Present(BWindow* window);
// Copies a bitmap into the window's frame dst, its top-left at (x, y) and
// clipped to full: only the parts that can differ from what the frame
// holds (all of full unless the frame still holds the last copy of the same
// bitmap to the same place). Marks them dirty and remembers the copy.
void CopyBitmap(BWindow* window, const BitmapState& bitmap, int x, int y, const PixelRect& full,
                const Surface& dst);
// Marks the view for a Draw on the window's thread and wakes that thread.
void Invalidate(BWindow* window, BView* view);

// A menu or an alert that waits on a window's own thread keeps watching that
// window: a quit asked of it meanwhile (a posted B_QUIT_REQUESTED, the window
// manager's close) ends the wait choosing nothing, so that the window can go
// at once. The window's other input and messages wait, in order, for its
// loop, as they would have without the watch.
class ModalWatch {
 public:
  static constexpr int kFds = 2;

  ModalWatch();   // watches the calling thread's window, if there is one
  ~ModalWatch();  // the window's loop looks at its queues again
  ModalWatch(const ModalWatch&) = delete;
  ModalWatch& operator=(const ModalWatch&) = delete;

  // Fills fds[0 .. kFds) with what to poll beside the modal window's own.
  void PollFds(pollfd* fds) const;
  // After a poll: takes the window's native events for later; true once a
  // quit has been asked.
  bool QuitAsked();

 private:
  BWindow* fWindow;
  bool fQuit = false;
};

}  // namespace platform::kit

struct BView::Impl : platform::kit::ViewState {};
struct BBitmap::Impl : platform::kit::BitmapState {};

inline platform::kit::ViewState& platform::kit::Access::Of(const BView* view) {
  return *view->fImpl;
}
inline platform::kit::BitmapState& platform::kit::Access::Of(const BBitmap* bitmap) {
  return *bitmap->fImpl;
}
