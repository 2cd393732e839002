// A surface nobody sees, over the whole of the strip's output in its
// overlay layer, that hears the pointer's next move there.
//
// The strip puts one up while it holds the keyboard although its own move
// (a dock at the other edge, park, a smaller font) has left it away from
// the pointer: a compositor gives a window nothing of the keyboard while a
// layer surface claims it exclusively, even when the pointer moves onto
// that window (sway's focus_follows_mouse), and a client hears nothing of
// the pointer over other clients' windows. The watch's first motion, click
// or leave tells the strip that the user is elsewhere now.
#pragma once
#include <functional>
#include <memory>

#include "WaylandConnection.h"

struct wl_buffer;
struct wl_output;
struct wl_surface;
struct wp_viewport;
struct zwlr_layer_surface_v1;

namespace platform::wayland {

class PointerWatch final : public InputTarget {
 public:
  // moved is called (once, inside the connection's dispatch) at the
  // pointer's first move; null when the compositor cannot show one.
  static std::unique_ptr<PointerWatch> Make(Connection* connection, wl_output* output,
                                            std::function<void()> moved);
  ~PointerWatch() override;
  PointerWatch(const PointerWatch&) = delete;
  PointerWatch& operator=(const PointerWatch&) = delete;

  bool moved() const { return fMoved; }

  // InputTarget: screen coordinates are the output's, from its corner.
  BPoint SurfaceOrigin() const override { return BPoint(0, 0); }
  BPoint WindowOrigin() const override { return BPoint(0, 0); }
  void Deliver(const Event& event) override;
  void Pressed(uint32_t) override { Moved(); }
  void PointerLeft() override { Moved(); }

  // The layer surface's events.
  void handle_configure(zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width,
                        uint32_t height);
  void handle_closed() { Moved(); }

 private:
  PointerWatch(Connection* connection, std::function<void()> moved);
  void Moved();

  Connection* const fConnection;
  std::function<void()> fOnMoved;
  BPoint fFrom;  // where the pointer was when the watch went up
  bool fEntered = false;
  bool fMoved = false;
  wl_surface* fSurface = nullptr;
  zwlr_layer_surface_v1* fLayer = nullptr;
  wp_viewport* fViewport = nullptr;
  wl_buffer* fBuffer = nullptr;
  int fBufferWidth = 0, fBufferHeight = 0;
};

}  // namespace platform::wayland
