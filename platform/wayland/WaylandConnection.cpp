// The connection: globals from the registry, outputs, and the dispatch and
// wait loops every window and the display use.
#include "WaylandConnection.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "WaylandStop.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-output-management-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::wayland {

int64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct Listeners {
  static const wl_registry_listener registry;
  static const wl_output_listener output;
  static const zxdg_output_v1_listener xdg_output;
  static const xdg_wm_base_listener wm_base;

  static Connection* Of(void* data) { return static_cast<Connection*>(data); }
  static Output* Find(Connection* c, wl_output* o) {
    for (auto& out : c->fOutputs)
      if (out->output == o) return out.get();
    return nullptr;
  }
  static Output* FindXdg(Connection* c, zxdg_output_v1* o) {
    for (auto& out : c->fOutputs)
      if (out->xdg == o) return out.get();
    return nullptr;
  }
  // An xdg-output fact: kept for the next "done", and shown at once on an
  // output already known (xdg-output 3 sends no "done" of its own).
  template <typename Set>
  static void XdgFact(void* data, zxdg_output_v1* o, Set set) {
    Connection* c = Of(data);
    Output* out = FindXdg(c, o);
    if (!out) return;
    set(out->pending);
    if (out->info.ready) {
      set(out->info);
      c->OutputDone(*out);
    }
  }
};

const wl_registry_listener Listeners::registry = {
    .global = [](void* data, wl_registry*, uint32_t name, const char* interface,
                 uint32_t version) { Of(data)->Global(name, interface, version); },
    .global_remove = [](void* data, wl_registry*, uint32_t name) { Of(data)->GlobalRemoved(name); },
};

const wl_output_listener Listeners::output = {
    .geometry = [](void* data, wl_output* o, int32_t, int32_t, int32_t, int32_t, int32_t,
                   const char*, const char*, int32_t transform) {
      if (Output* out = Find(Of(data), o)) out->pending.transform = transform;
    },
    .mode = [](void* data, wl_output* o, uint32_t flags, int32_t width, int32_t height,
               int32_t refresh) {
      Output* out = Find(Of(data), o);
      if (!out || !(flags & WL_OUTPUT_MODE_CURRENT)) return;
      out->pending.modeWidth = width;
      out->pending.modeHeight = height;
      out->pending.refreshMhz = refresh;
    },
    .done = [](void* data, wl_output* o) {
      Connection* c = Of(data);
      if (Output* out = Find(c, o)) {
        out->pending.ready = true;
        out->info = out->pending;
        c->OutputDone(*out);
      }
    },
    .scale = [](void* data, wl_output* o, int32_t factor) {
      if (Output* out = Find(Of(data), o)) out->pending.scale = std::max(1, factor);
    },
    .name = [](void* data, wl_output* o, const char* name) {
      if (Output* out = Find(Of(data), o)) out->pending.name = name ? name : "";
    },
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener Listeners::xdg_output = {
    .logical_position = [](void*, zxdg_output_v1*, int32_t, int32_t) {},
    .logical_size = [](void* data, zxdg_output_v1* o, int32_t width, int32_t height) {
      XdgFact(data, o, [&](OutputInfo& i) {
        i.logicalWidth = width;
        i.logicalHeight = height;
      });
    },
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void* data, zxdg_output_v1* o, const char* name) {
      std::string n = name ? name : "";
      XdgFact(data, o, [&](OutputInfo& i) { i.name = n; });
    },
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

const xdg_wm_base_listener Listeners::wm_base = {
    .ping = [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

std::shared_ptr<Connection> Connection::Open(std::string* error) {
  std::shared_ptr<Connection> c(new Connection());
  if (!c->Init(error)) return nullptr;
  return c;
}

bool Connection::Init(std::string* error) {
  fDisplay = wl_display_connect(nullptr);
  if (!fDisplay) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (error)
      *error = std::string("cannot connect to the Wayland compositor \"") + (name ? name : "") +
               "\"";
    return false;
  }
  fWantedOutput = WantedOutput();
  fRepeatTimer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  fRegistry = wl_display_get_registry(fDisplay);
  wl_registry_add_listener(fRegistry, &Listeners::registry, this);
  const int64_t deadline = NowNs() + 10'000'000'000;
  // Globals first, then what the outputs and the seat say of themselves.
  if (!Roundtrip(deadline) || !Roundtrip(deadline)) {
    if (error) *error = "the Wayland compositor does not answer";
    return false;
  }
  if (!fCompositor || !fShm) {
    if (error) *error = "the Wayland compositor offers no wl_compositor or wl_shm";
    return false;
  }
  return true;
}

Connection::~Connection() {
  if (fRepeatTimer >= 0) close(fRepeatTimer);
  if (fKeyState) xkb_state_unref(fKeyState);
  if (fKeymap) xkb_keymap_unref(fKeymap);
  if (fXkb) xkb_context_unref(fXkb);
  if (!fDisplay) return;
  fRetired.Clear();
  if (fPointer) wl_pointer_destroy(fPointer);
  if (fKeyboard) wl_keyboard_destroy(fKeyboard);
  if (fSeat) wl_seat_destroy(fSeat);
  for (auto& out : fOutputs) {
    if (out->xdg) zxdg_output_v1_destroy(out->xdg);
    wl_output_destroy(out->output);
  }
  fHeads.reset();
  if (fXdgOutputs) zxdg_output_manager_v1_destroy(fXdgOutputs);
  if (fViewporter) wp_viewporter_destroy(fViewporter);
  if (fLayerShell) zwlr_layer_shell_v1_destroy(fLayerShell);
  if (fWmBase) xdg_wm_base_destroy(fWmBase);
  if (fShm) wl_shm_destroy(fShm);
  if (fCompositor) wl_compositor_destroy(fCompositor);
  if (fRegistry) wl_registry_destroy(fRegistry);
  wl_display_flush(fDisplay);
  wl_display_disconnect(fDisplay);
}

int Connection::fd() const { return wl_display_get_fd(fDisplay); }

bool Connection::Broken() const { return wl_display_get_error(fDisplay) != 0; }

void Connection::Global(uint32_t name, const char* interface, uint32_t version) {
  auto bind = [&](const wl_interface* i, uint32_t most) {
    return wl_registry_bind(fRegistry, name, i, std::min(version, most));
  };
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    fCompositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    fShm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    fWmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 3));
    xdg_wm_base_add_listener(fWmBase, &Listeners::wm_base, this);
  } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
    fLayerShellVersion = std::min(version, 4u);
    fLayerShell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
    fXdgOutputs =
        static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
    for (auto& out : fOutputs) WatchXdgOutput(*out);
  } else if (std::strcmp(interface, zwlr_output_manager_v1_interface.name) == 0 && !fHeads) {
    fHeads = std::make_unique<Heads>(
        static_cast<zwlr_output_manager_v1*>(bind(&zwlr_output_manager_v1_interface, 2)), [this] {
          ++fOutputGeneration;
          NotifyOutputs();
        });
  } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0) {
    fViewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    AddOutput(name, version);
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !fSeat) {
    fSeatName = name;
    fSeat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    ListenToSeat();
  }
}

void Connection::AddOutput(uint32_t name, uint32_t version) {
  auto out = std::make_unique<Output>();
  out->info.global = out->pending.global = name;
  out->output = static_cast<wl_output*>(
      wl_registry_bind(fRegistry, name, &wl_output_interface, std::min(version, 4u)));
  wl_output_add_listener(out->output, &Listeners::output, this);
  WatchXdgOutput(*out);
  fOutputs.push_back(std::move(out));
}

void Connection::WatchXdgOutput(Output& out) {
  if (!fXdgOutputs || out.xdg) return;
  out.xdg = zxdg_output_manager_v1_get_xdg_output(fXdgOutputs, out.output);
  zxdg_output_v1_add_listener(out.xdg, &Listeners::xdg_output, this);
}

void Connection::GlobalRemoved(uint32_t name) {
  for (auto it = fOutputs.begin(); it != fOutputs.end(); ++it) {
    if ((*it)->info.global != name) continue;
    std::unique_ptr<Output> gone = std::move(*it);
    fOutputs.erase(it);
    ++fOutputGeneration;
    NotifyOutputs();
    if (gone->xdg) zxdg_output_v1_destroy(gone->xdg);
    wl_output_destroy(gone->output);
    return;
  }
  if (name == fSeatName && fSeat) {
    SetCapabilities(0);
    wl_seat_destroy(fSeat);
    fSeat = nullptr;
  }
}

void Connection::OutputDone(Output& output) {
  if (output.info.global == fPassedOver) fPassedOver = 0;
  ++fOutputGeneration;
  NotifyOutputs();
}

void Connection::NotifyOutputs() {
  std::vector<InputTarget*> targets;
  for (auto& [surface, target] : fTargets)
    if (!target->IsPopup() &&
        std::find(targets.begin(), targets.end(), target) == targets.end())
      targets.push_back(target);
  for (InputTarget* t : targets) {
    bool still = false;
    for (auto& [surface, target] : fTargets) still = still || target == t;
    if (still) t->OutputsChanged();
  }
}

Output* Connection::ScreenOutput() {
  std::vector<OutputInfo> infos;
  for (auto& out : fOutputs) {
    infos.push_back(out->info);
    OutputInfo& info = infos.back();
    info.usable = info.global != fPassedOver && (!fHeads || fHeads->Enabled(info.name));
  }
  const int i = ChooseOutput(infos, fWantedOutput);
  return i < 0 ? nullptr : fOutputs[size_t(i)].get();
}

BRect Connection::ScreenFrame() {
  Output* out = ScreenOutput();
  if (!out) return BRect();
  const BRect logical = OutputFrame(out->info);
  const float scale = float(Scale());
  return BRect(0, 0, (logical.right + 1) * scale - 1, (logical.bottom + 1) * scale - 1);
}

int Connection::Scale() {
  Output* out = ScreenOutput();
  return out && out->info.scale > 1 ? out->info.scale : 1;
}

bool Connection::Flush() {
  // Bounded: a compositor that reads nothing for a second has hung.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (wl_display_flush(fDisplay) >= 0) return true;
    if (errno != EAGAIN) return false;
    pollfd out{fd(), POLLOUT, 0};
    poll(&out, 1, 10);
  }
  return false;
}

bool Connection::Pump() {
  DeliverRepeats();
  if (wl_display_dispatch_pending(fDisplay) < 0) return false;
  Flush();
  while (wl_display_prepare_read(fDisplay) != 0)
    if (wl_display_dispatch_pending(fDisplay) < 0) return false;
  pollfd in{fd(), POLLIN, 0};
  if (poll(&in, 1, 0) > 0 && (in.revents & POLLIN)) {
    if (wl_display_read_events(fDisplay) < 0) return false;
  } else {
    wl_display_cancel_read(fDisplay);
    if (in.revents & (POLLERR | POLLHUP)) return false;
  }
  if (wl_display_dispatch_pending(fDisplay) < 0) return false;
  // What those events' handlers asked for (a new output's bind, say) goes
  // out now: a strip that shows nothing new sends no frame to carry it.
  Flush();
  return true;
}

bool Connection::WaitUntil(const std::function<bool()>& done, int64_t deadline_ns) {
  // The first look reads at once, without a poll: what is waited for has
  // mostly come already (the frame callback of a frame 35 ms old), and a
  // read that finds nothing costs no more than the poll it saves.
  bool looked = false;
  for (;;) {
    if (wl_display_dispatch_pending(fDisplay) < 0) return false;
    if (done()) return true;
    CheckStop();
    int timeout_ms = -1;
    if (deadline_ns) {
      const int64_t left = deadline_ns - NowNs();
      if (left <= 0) return false;
      timeout_ms = int((left + 999'999) / 1'000'000);
    }
    if (wl_display_prepare_read(fDisplay) != 0) continue;  // events queued: dispatch them
    if (!Flush()) {
      wl_display_cancel_read(fDisplay);
      return false;
    }
    if (!looked) {
      looked = true;
      if (wl_display_read_events(fDisplay) < 0) return false;
      continue;
    }
    pollfd fds[2] = {{fd(), POLLIN, 0}, {StopFd(), POLLIN, 0}};
    const int n = poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout_ms);
    if (n > 0 && (fds[0].revents & POLLIN)) {
      if (wl_display_read_events(fDisplay) < 0) return false;
    } else {
      wl_display_cancel_read(fDisplay);
      if (n > 0 && (fds[0].revents & (POLLERR | POLLHUP))) return false;
    }
  }
}

bool Connection::Roundtrip(int64_t deadline_ns) {
  static const wl_callback_listener listener = {
      .done = [](void* data, wl_callback* cb, uint32_t) {
        *static_cast<bool*>(data) = true;
        wl_callback_destroy(cb);
      },
  };
  bool done = false;
  wl_callback* cb = wl_display_sync(fDisplay);
  wl_callback_add_listener(cb, &listener, &done);
  // A callback that has not come by the end is destroyed, so that it
  // cannot write to this frame later.
  try {
    if (WaitUntil([&] { return done; }, deadline_ns)) return true;
  } catch (...) {
    if (!done) wl_callback_destroy(cb);
    throw;
  }
  if (!done) wl_callback_destroy(cb);
  return false;
}

void Connection::Add(wl_surface* surface, InputTarget* target) { fTargets[surface] = target; }

void Connection::Remove(wl_surface* surface) {
  auto it = fTargets.find(surface);
  if (it == fTargets.end()) return;
  if (fGrabber == it->second) fGrabber = nullptr;
  fTargets.erase(it);
  if (fPointerSurface == surface) fPointerSurface = nullptr;
  if (fKeyboardSurface == surface) fKeyboardSurface = nullptr;
}

InputTarget* Connection::TargetOf(wl_surface* surface) const {
  if (!surface) return nullptr;
  auto it = fTargets.find(surface);
  return it == fTargets.end() ? nullptr : it->second;
}

}  // namespace platform::wayland
