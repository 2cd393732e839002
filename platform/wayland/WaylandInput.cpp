// The seat: pointer and keyboard events routed to the window whose surface
// has them, or to the pop-up that holds the grab. Keys become raw_char by
// the key's keysym at level 0 of the active layout (see WaylandKeys.h).
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>

#include "WaylandConnection.h"
#include "WaylandKeys.h"

namespace platform::wayland {

struct InputListeners {
  static Connection* Of(void* data) { return static_cast<Connection*>(data); }

  static void Place(Connection* c, wl_fixed_t x, wl_fixed_t y) {
    c->fPointerX = wl_fixed_to_double(x);
    c->fPointerY = wl_fixed_to_double(y);
    if (InputTarget* t = c->TargetOf(c->fPointerSurface)) {
      const BPoint origin = t->SurfaceOrigin();
      c->fPointerScreen = BPoint(origin.x + float(c->fPointerX), origin.y + float(c->fPointerY));
    }
  }

  static const wl_seat_listener seat;
  static const wl_pointer_listener pointer;
  static const wl_keyboard_listener keyboard;
};

const wl_seat_listener InputListeners::seat = {
    .capabilities = [](void* data, wl_seat*, uint32_t caps) { Of(data)->SetCapabilities(caps); },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_pointer_listener InputListeners::pointer = {
    .enter = [](void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x,
                wl_fixed_t y) {
      Connection* c = Of(data);
      c->fPointerSurface = surface;
      Place(c, x, y);
      c->SendPointer(EventType::MouseMoved, 0);
    },
    .leave = [](void* data, wl_pointer*, uint32_t, wl_surface* surface) {
      Connection* c = Of(data);
      if (InputTarget* t = c->TargetOf(surface)) t->PointerLeft();
      if (c->fPointerSurface == surface) c->fPointerSurface = nullptr;
    },
    .motion = [](void* data, wl_pointer*, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
      Connection* c = Of(data);
      Place(c, x, y);
      c->SendPointer(EventType::MouseMoved, time);
    },
    .button = [](void* data, wl_pointer*, uint32_t serial, uint32_t time, uint32_t button,
                 uint32_t state) {
      Connection* c = Of(data);
      const uint32_t bit = ButtonBit(button);
      if (!bit) return;
      const bool press = state == WL_POINTER_BUTTON_STATE_PRESSED;
      if (press) {
        c->fButtons |= bit;
        c->fPressSerial = serial;
        if (InputTarget* t = c->TargetOf(c->fPointerSurface)) t->Pressed(serial);
      } else {
        c->fButtons &= ~bit;
      }
      c->SendPointer(press ? EventType::MouseDown : EventType::MouseUp, time);
    },
    .axis = [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {},
    .axis_value120 = [](void*, wl_pointer*, uint32_t, int32_t) {},
};

const wl_keyboard_listener InputListeners::keyboard = {
    .keymap = [](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
      Of(data)->Keymap(fd, size, format);
    },
    .enter = [](void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
      Of(data)->fKeyboardSurface = surface;
    },
    .leave = [](void* data, wl_keyboard*, uint32_t, wl_surface* surface) {
      Connection* c = Of(data);
      c->StopRepeat();
      if (c->fKeyboardSurface == surface) c->fKeyboardSurface = nullptr;
    },
    .key = [](void* data, wl_keyboard*, uint32_t, uint32_t time, uint32_t key, uint32_t state) {
      Of(data)->Key(time, key, state);
    },
    .modifiers = [](void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                    uint32_t locked, uint32_t group) {
      Connection* c = Of(data);
      if (c->fKeyState) xkb_state_update_mask(c->fKeyState, depressed, latched, locked, 0, 0, group);
    },
    .repeat_info = [](void* data, wl_keyboard*, int32_t rate, int32_t delay) {
      Connection* c = Of(data);
      c->fRepeatRate = std::max(0, rate);
      c->fRepeatDelay = std::max(1, delay);
      c->StopRepeat();
    },
};

void Connection::ListenToSeat() { wl_seat_add_listener(fSeat, &InputListeners::seat, this); }

void Connection::SetCapabilities(uint32_t caps) {
  const bool pointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
  const bool keyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (pointer && !fPointer) {
    fPointer = wl_seat_get_pointer(fSeat);
    wl_pointer_add_listener(fPointer, &InputListeners::pointer, this);
  } else if (!pointer && fPointer) {
    wl_pointer_release(fPointer);
    fPointer = nullptr;
    fPointerSurface = nullptr;
    fButtons = 0;
  }
  if (keyboard && !fKeyboard) {
    fKeyboard = wl_seat_get_keyboard(fSeat);
    wl_keyboard_add_listener(fKeyboard, &InputListeners::keyboard, this);
  } else if (!keyboard && fKeyboard) {
    wl_keyboard_release(fKeyboard);
    fKeyboard = nullptr;
    fKeyboardSurface = nullptr;
  }
}

void Connection::SendPointer(EventType type, uint32_t time) {
  InputTarget* on = TargetOf(fPointerSurface);
  InputTarget* target = fGrabber ? fGrabber : on;
  if (!target) return;
  Event e;
  e.type = type;
  e.screen_where = fPointerScreen;
  const BPoint origin = target->WindowOrigin();
  e.where = BPoint(fPointerScreen.x - origin.x, fPointerScreen.y - origin.y);
  e.buttons = fButtons;
  e.time = time;
  target->Deliver(e);
}

void Connection::Keymap(int fd, uint32_t size, uint32_t format) {
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  if (!fXkb) fXkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap =
      fXkb ? xkb_keymap_new_from_buffer(fXkb, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
                                        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
           : nullptr;
  munmap(text, size);
  if (!keymap) return;
  StopRepeat();
  if (fKeyState) xkb_state_unref(fKeyState);
  if (fKeymap) xkb_keymap_unref(fKeymap);
  fKeymap = keymap;
  fKeyState = xkb_state_new(keymap);
}

void Connection::Key(uint32_t time, uint32_t key, uint32_t state) {
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
    if (key == fRepeatKey) StopRepeat();
    return;
  }
  if (!fKeymap || !fKeyState) return;
  const xkb_keycode_t code = key + 8;  // evdev to XKB
  const xkb_layout_index_t layout = xkb_state_key_get_layout(fKeyState, code);
  const xkb_keysym_t* syms = nullptr;
  const int n = layout == XKB_LAYOUT_INVALID
                    ? 0
                    : xkb_keymap_key_get_syms_by_level(fKeymap, code, layout, 0, &syms);
  const int32_t raw = RawCharForKeysym(n > 0 ? syms[0] : XKB_KEY_NoSymbol);
  if (raw < 0) return;
  // A held key repeats after the compositor's delay, at its rate.
  StopRepeat();
  if (fRepeatRate > 0 && xkb_keymap_key_repeats(fKeymap, code)) {
    fRepeatKey = key;
    fRepeatRaw = raw;
    itimerspec timer{};
    timer.it_value.tv_sec = fRepeatDelay / 1000;
    timer.it_value.tv_nsec = long(fRepeatDelay % 1000) * 1'000'000;
    const long period = 1'000'000'000L / std::min(fRepeatRate, 1000);
    timer.it_interval.tv_sec = period / 1'000'000'000L;
    timer.it_interval.tv_nsec = period % 1'000'000'000L;
    timerfd_settime(fRepeatTimer, 0, &timer, nullptr);
  }
  InputTarget* target = fGrabber ? fGrabber : TargetOf(fKeyboardSurface);
  if (!target) return;
  Event e;
  e.type = EventType::KeyDown;
  e.raw_char = raw;
  e.time = time;
  target->Deliver(e);
}

void Connection::StopRepeat() {
  if (!fRepeatKey) return;
  fRepeatKey = 0;
  itimerspec off{};
  timerfd_settime(fRepeatTimer, 0, &off, nullptr);
  uint64_t expirations;
  (void)!read(fRepeatTimer, &expirations, sizeof expirations);
}

void Connection::DeliverRepeats() {
  uint64_t expirations = 0;
  if (fRepeatTimer < 0 || read(fRepeatTimer, &expirations, sizeof expirations) != sizeof expirations)
    return;
  InputTarget* target = fGrabber ? fGrabber : TargetOf(fKeyboardSurface);
  if (!fRepeatKey || !target) return;
  // A thread that was busy for a while gets a few repeats, not a burst.
  for (uint64_t i = 0; i < std::min<uint64_t>(expirations, 4); ++i) {
    Event e;
    e.type = EventType::KeyDown;
    e.raw_char = fRepeatRaw;
    target->Deliver(e);
  }
}

}  // namespace platform::wayland
