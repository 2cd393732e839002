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

namespace {

Connection* Of(void* data) { return static_cast<Connection*>(data); }

void SeatCapabilities(void* data, wl_seat*, uint32_t caps) { Of(data)->SetCapabilities(caps); }

void PointerEnter(void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x,
                  wl_fixed_t y) {
  Of(data)->handle_pointer_enter(surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void PointerLeave(void* data, wl_pointer*, uint32_t, wl_surface* surface) {
  Of(data)->handle_pointer_leave(surface);
}

void PointerMotion(void* data, wl_pointer*, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
  Of(data)->handle_pointer_motion(time, wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void PointerButton(void* data, wl_pointer*, uint32_t serial, uint32_t time, uint32_t button,
                   uint32_t state) {
  Of(data)->handle_pointer_button(serial, time, button, state);
}

void KeyboardKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  Of(data)->Keymap(fd, size, format);
}

void KeyboardEnter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
  Of(data)->handle_keyboard_enter(surface);
}

void KeyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface* surface) {
  Of(data)->handle_keyboard_leave(surface);
}

void KeyboardKey(void* data, wl_keyboard*, uint32_t, uint32_t time, uint32_t key,
                 uint32_t state) {
  Of(data)->Key(time, key, state);
}

void KeyboardModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                       uint32_t locked, uint32_t group) {
  Of(data)->handle_keyboard_modifiers(depressed, latched, locked, group);
}

void KeyboardRepeatInfo(void* data, wl_keyboard*, int32_t rate, int32_t delay) {
  Of(data)->handle_keyboard_repeat_info(rate, delay);
}

// Events the seat has no use for.
void SeatName(void*, wl_seat*, const char*) {}
void PointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void PointerFrame(void*, wl_pointer*) {}
void PointerAxisSource(void*, wl_pointer*, uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void PointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
void PointerAxisValue120(void*, wl_pointer*, uint32_t, int32_t) {}

const wl_seat_listener kSeatListener = {
    .capabilities = SeatCapabilities,
    .name = SeatName,
};

const wl_pointer_listener kPointerListener = {
    .enter = PointerEnter,
    .leave = PointerLeave,
    .motion = PointerMotion,
    .button = PointerButton,
    .axis = PointerAxis,
    .frame = PointerFrame,
    .axis_source = PointerAxisSource,
    .axis_stop = PointerAxisStop,
    .axis_discrete = PointerAxisDiscrete,
    .axis_value120 = PointerAxisValue120,
};

const wl_keyboard_listener kKeyboardListener = {
    .keymap = KeyboardKeymap,
    .enter = KeyboardEnter,
    .leave = KeyboardLeave,
    .key = KeyboardKey,
    .modifiers = KeyboardModifiers,
    .repeat_info = KeyboardRepeatInfo,
};

}  // namespace

void Connection::ListenToSeat() { wl_seat_add_listener(fSeat, &kSeatListener, this); }

void Connection::SetCapabilities(uint32_t caps) {
  const bool pointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
  const bool keyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (pointer && !fPointer) {
    fPointer = wl_seat_get_pointer(fSeat);
    wl_pointer_add_listener(fPointer, &kPointerListener, this);
  } else if (!pointer && fPointer) {
    wl_pointer_release(fPointer);
    fPointer = nullptr;
    fPointerSurface = nullptr;
    fButtons = 0;
  }
  if (keyboard && !fKeyboard) {
    fKeyboard = wl_seat_get_keyboard(fSeat);
    wl_keyboard_add_listener(fKeyboard, &kKeyboardListener, this);
  } else if (!keyboard && fKeyboard) {
    wl_keyboard_release(fKeyboard);
    fKeyboard = nullptr;
    fKeyboardSurface = nullptr;
  }
}

void Connection::PlacePointer(double x, double y) {
  // Surface units to the kit's pixels.
  fPointerX = x * Scale();
  fPointerY = y * Scale();
  if (InputTarget* t = TargetOf(fPointerSurface)) {
    const BPoint origin = t->SurfaceOrigin();
    fPointerScreen = BPoint(origin.x + float(fPointerX), origin.y + float(fPointerY));
  }
}

void Connection::handle_pointer_enter(wl_surface* surface, double x, double y) {
  fPointerSurface = surface;
  PlacePointer(x, y);
  SendPointer(EventType::MouseMoved, 0);
}

void Connection::handle_pointer_leave(wl_surface* surface) {
  if (InputTarget* t = TargetOf(surface)) t->PointerLeft();
  if (fPointerSurface == surface) fPointerSurface = nullptr;
}

void Connection::handle_pointer_motion(uint32_t time, double x, double y) {
  PlacePointer(x, y);
  SendPointer(EventType::MouseMoved, time);
}

void Connection::handle_pointer_button(uint32_t serial, uint32_t time, uint32_t button,
                                       uint32_t state) {
  const uint32_t bit = ButtonBit(button);
  if (!bit) return;
  const bool press = state == WL_POINTER_BUTTON_STATE_PRESSED;
  if (press) {
    fButtons |= bit;
    fPressSerial = serial;
    if (InputTarget* t = TargetOf(fPointerSurface)) t->Pressed(serial);
  } else {
    fButtons &= ~bit;
  }
  SendPointer(press ? EventType::MouseDown : EventType::MouseUp, time);
}

void Connection::handle_keyboard_enter(wl_surface* surface) { fKeyboardSurface = surface; }

void Connection::handle_keyboard_leave(wl_surface* surface) {
  StopRepeat();
  if (fKeyboardSurface == surface) fKeyboardSurface = nullptr;
  if (InputTarget* t = TargetOf(surface)) t->KeyboardLeft();
}

void Connection::handle_keyboard_modifiers(uint32_t depressed, uint32_t latched, uint32_t locked,
                                           uint32_t group) {
  if (fKeyState) xkb_state_update_mask(fKeyState, depressed, latched, locked, 0, 0, group);
}

void Connection::handle_keyboard_repeat_info(int32_t rate, int32_t delay) {
  fRepeatRate = std::max(0, rate);
  fRepeatDelay = std::max(1, delay);
  StopRepeat();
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
  // The timer runs only while a key is held (StopRepeat disarms it): no
  // read for every look at the connection.
  uint64_t expirations = 0;
  if (fRepeatTimer < 0 || !fRepeatKey ||
      read(fRepeatTimer, &expirations, sizeof expirations) != sizeof expirations)
    return;
  InputTarget* target = fGrabber ? fGrabber : TargetOf(fKeyboardSurface);
  if (!target) return;
  // A thread that was busy for a while gets a few repeats, not a burst.
  for (uint64_t i = 0; i < std::min<uint64_t>(expirations, 4); ++i) {
    Event e;
    e.type = EventType::KeyDown;
    e.raw_char = fRepeatRaw;
    target->Deliver(e);
  }
}

}  // namespace platform::wayland
