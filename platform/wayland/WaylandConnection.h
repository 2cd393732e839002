// One connection to the compositor: its globals, outputs and seat, and the
// routing of input to the windows on it.
//
// Each top-level window has a connection of its own, driven by the window's
// thread, as on X11; its pop-up menus share it (an xdg_popup needs its
// parent's client). The Display has one more for screen queries. Nothing
// here takes a lock: one thread drives a connection at a time.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Backend.h"
#include "WaylandBuffers.h"
#include "WaylandHeads.h"
#include "WaylandOutputs.h"

struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct xdg_wm_base;
struct zwlr_layer_shell_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct wp_viewporter;
struct zwlr_output_manager_v1;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform::wayland {

// What the connection needs of a window to route input to it.
class InputTarget {
 public:
  virtual ~InputTarget() = default;
  // Screen position of the surface's top-left pixel, and of the window's.
  virtual BPoint SurfaceOrigin() const = 0;
  virtual BPoint WindowOrigin() const = 0;
  virtual void Deliver(const Event& event) = 0;
  // The pointer pressed a button on this window's surface (serial for grabs).
  virtual void Pressed(uint32_t /*serial*/) {}
  virtual void PointerLeft() {}
  // The compositor took the keyboard from this window's surface.
  virtual void KeyboardLeft() {}
  // The outputs changed (came, went, or changed mode).
  virtual void OutputsChanged() {}
  virtual bool IsPopup() const { return false; }
};

struct Output {
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  OutputInfo info;
  OutputInfo pending;  // filled by events until "done"
};

class Connection {
 public:
  // Connects to WAYLAND_DISPLAY and learns the globals and outputs; null
  // with *error set when there is no compositor there.
  static std::shared_ptr<Connection> Open(std::string* error);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  wl_display* display() const { return fDisplay; }
  int fd() const;
  // Readable when a held key is due to repeat (Pump delivers it).
  int repeat_fd() const { return fRepeatTimer; }
  wl_compositor* compositor() const { return fCompositor; }
  wl_shm* shm() const { return fShm; }
  xdg_wm_base* wm_base() const { return fWmBase; }
  zwlr_layer_shell_v1* layer_shell() const { return fLayerShell; }
  uint32_t layer_shell_version() const { return fLayerShellVersion; }
  wl_seat* seat() const { return fSeat; }
  wp_viewporter* viewporter() const { return fViewporter; }
  RetiredBuffers* retired() { return &fRetired; }

  // The strip's output: its wl_output (null when none) and frame. Outputs
  // the compositor disabled are passed over (WaylandHeads.h), and so is the
  // one that last took the strip off (PassOver) until it sends news of
  // itself (a done: enabled again, say).
  Output* ScreenOutput();
  void PassOver(uint32_t global) { fPassedOver = global; }
  // The screen output's frame in the kit's coordinates: device pixels,
  // its logical size times its scale, so that the kit draws at the
  // output's resolution and the compositor need not scale its buffers.
  BRect ScreenFrame();
  // The screen output's integer scale (1 without an output): kit pixels
  // per surface unit.
  int Scale();
  // Bumped whenever an output comes, goes or changes.
  unsigned output_generation() const { return fOutputGeneration; }

  // Sends what is queued and reads what the compositor sent, without
  // waiting; dispatches it. False once the connection is broken.
  bool Pump();
  // Dispatches until done() holds or the deadline (NowNs() clock; 0: none)
  // passes; false on time-out or a broken connection. Leaves by
  // thread_stopped when the thread is killed.
  bool WaitUntil(const std::function<bool()>& done, int64_t deadline_ns);
  // All requests so far have been handled by the compositor.
  bool Roundtrip(int64_t deadline_ns);
  bool Flush();
  bool Broken() const;

  // Input routing.
  void Add(wl_surface* surface, InputTarget* target);
  void Remove(wl_surface* surface);
  // A pop-up that takes every input of this connection while it is up.
  void SetGrabber(InputTarget* target) { fGrabber = target; }
  InputTarget* grabber() const { return fGrabber; }
  uint32_t last_press_serial() const { return fPressSerial; }
  // Where the pointer was last seen, in screen coordinates, and the
  // buttons held now.
  BPoint pointer() const { return fPointerScreen; }
  uint32_t buttons() const { return fButtons; }
  // The surface of this connection the pointer is on, or null.
  wl_surface* pointer_surface() const { return fPointerSurface; }

  // The seat's events (WaylandInput.cpp's listeners route them here).
  // x, y: surface-local.
  void handle_pointer_enter(wl_surface* surface, double x, double y);
  void handle_pointer_leave(wl_surface* surface);
  void handle_pointer_motion(uint32_t time, double x, double y);
  void handle_pointer_button(uint32_t serial, uint32_t time, uint32_t button, uint32_t state);
  void handle_keyboard_enter(wl_surface* surface);
  void handle_keyboard_leave(wl_surface* surface);
  void handle_keyboard_modifiers(uint32_t depressed, uint32_t latched, uint32_t locked,
                                 uint32_t group);
  void handle_keyboard_repeat_info(int32_t rate, int32_t delay);
  void SetCapabilities(uint32_t caps);
  void Keymap(int fd, uint32_t size, uint32_t format);
  void Key(uint32_t time, uint32_t key, uint32_t state);

 private:
  Connection() = default;
  bool Init(std::string* error);
  void Global(uint32_t name, const char* interface, uint32_t version);
  void GlobalRemoved(uint32_t name);
  void AddOutput(uint32_t name, uint32_t version);
  void WatchXdgOutput(Output& output);
  void OutputDone(Output& output);
  void NotifyOutputs();
  void ListenToSeat();  // WaylandInput.cpp
  InputTarget* TargetOf(wl_surface* surface) const;
  InputTarget* PointerTarget() const;
  InputTarget* KeyboardTarget() const;
  void PlacePointer(double x, double y);  // surface-local
  void SendPointer(EventType type, uint32_t time);
  void StopRepeat();
  void DeliverRepeats();

  friend struct Listeners;

  wl_display* fDisplay = nullptr;
  wl_registry* fRegistry = nullptr;
  wl_compositor* fCompositor = nullptr;
  wl_shm* fShm = nullptr;
  xdg_wm_base* fWmBase = nullptr;
  zwlr_layer_shell_v1* fLayerShell = nullptr;
  uint32_t fLayerShellVersion = 0;
  zxdg_output_manager_v1* fXdgOutputs = nullptr;
  wp_viewporter* fViewporter = nullptr;
  wl_seat* fSeat = nullptr;
  uint32_t fSeatName = 0;
  wl_pointer* fPointer = nullptr;
  wl_keyboard* fKeyboard = nullptr;
  std::vector<std::unique_ptr<Output>> fOutputs;
  std::unique_ptr<Heads> fHeads;
  uint32_t fPassedOver = 0;
  unsigned fOutputGeneration = 0;
  std::string fWantedOutput;

  std::map<wl_surface*, InputTarget*> fTargets;
  InputTarget* fGrabber = nullptr;
  wl_surface* fPointerSurface = nullptr;
  wl_surface* fKeyboardSurface = nullptr;
  double fPointerX = 0, fPointerY = 0;  // surface-local
  BPoint fPointerScreen;
  uint32_t fButtons = 0;
  uint32_t fPressSerial = 0;

  // Key repeat, which Wayland leaves to clients: the compositor's rate
  // (keys a second, 0 for none) and delay, and the key held.
  int fRepeatTimer = -1;
  int32_t fRepeatRate = 25, fRepeatDelay = 600;
  uint32_t fRepeatKey = 0;
  int32_t fRepeatRaw = 0;

  RetiredBuffers fRetired;
  xkb_context* fXkb = nullptr;
  xkb_keymap* fKeymap = nullptr;
  xkb_state* fKeyState = nullptr;
};

}  // namespace platform::wayland
