// BWindow: a looper with a native window. Its message loop runs on a thread
// of its own (started by Show) and dispatches posted messages, input,
// pulses and drawing with the window locked. Invalidations coalesce into one
// Draw per view. When it quits, the window deletes itself and its views.
#pragma once
#include <memory>

#include "Geometry.h"
#include "Looper.h"

namespace platform::kit {
struct Access;
class ModalWatch;
}  // namespace platform::kit

class BView;
namespace platform {
class NativeWindow;
struct Event;
}

enum window_look {
  B_BORDERED_WINDOW_LOOK = 20,
  B_NO_BORDER_WINDOW_LOOK = 19,
  B_TITLED_WINDOW_LOOK = 1,
  B_DOCUMENT_WINDOW_LOOK = 11,
  B_MODAL_WINDOW_LOOK = 3,
  B_FLOATING_WINDOW_LOOK = 7,
};

enum window_feel {
  B_NORMAL_WINDOW_FEEL = 0,
  B_MODAL_APP_WINDOW_FEEL = 1,
  B_FLOATING_APP_WINDOW_FEEL = 4,
};

enum : uint32 {
  B_NOT_MOVABLE = 0x1,
  B_NOT_CLOSABLE = 0x20,
  B_NOT_ZOOMABLE = 0x40,
  B_NOT_MINIMIZABLE = 0x4000,
  B_NOT_RESIZABLE = 0x2,
  B_NOT_H_RESIZABLE = 0x4,
  B_NOT_V_RESIZABLE = 0x8,
  B_AVOID_FOCUS = 0x2000,
};

enum : uint32 { B_CURRENT_WORKSPACE = 0, B_ALL_WORKSPACES = 0xffffffff };

class BWindow : public BLooper {
 public:
  BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
          uint32 workspaces = B_CURRENT_WORKSPACE);
  ~BWindow() override;

  // Maps the window and starts its thread.
  virtual void Show();
  void MoveTo(float x, float y);
  void MoveTo(BPoint where) { MoveTo(where.x, where.y); }
  void ResizeTo(float width, float height);
  BRect Frame() const;   // screen coordinates
  BRect Bounds() const;  // (0, 0, width, height)
  const char* Title() const;

  void AddChild(BView* view);
  void SetPulseRate(bigtime_t rate);
  bigtime_t PulseRate() const;
  // Kit extension: how many frames the window has put on the screen, with
  // the window locked. A frame whose pixels are those the screen shows
  // already is not put there, and not counted.
  uint64 FramesPresented() const;

  void Quit() override;
  bool QuitRequested() override;
  void MessageReceived(BMessage* message) override;
  void DispatchMessage(BMessage* message) override;
  virtual void FrameResized(float width, float height);

  // The native window, for the kit (alerts, menus, views).
  platform::NativeWindow* Native() const;

 protected:
  void Loop() override;

 private:
  struct Impl;
  void HandleEvent(const platform::Event& event);
  // The next native event: first those a modal wait kept for the loop.
  bool NextEvent(platform::Event* event);
  void Resized(int width, int height);
  // Takes the scale under the window for this turn.
  void FollowScale();
  void DrawInvalid();

  std::unique_ptr<Impl> fImpl;
  friend struct platform::kit::Access;
  friend class platform::kit::ModalWatch;
  friend class BView;
};
