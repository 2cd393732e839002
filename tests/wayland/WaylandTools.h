// Helpers for tests under a headless sway (scripts/waysession.sh): the
// screen through grim, windows through swaymsg, a virtual pointer and
// keyboard (our zentavo-test-input).
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>

#include "../e2e/Harness.h"

namespace wl {

// WAYLAND_DISPLAY and SWAYSOCK are set: a sway session to test in.
bool have_sway();

// An output as grim sees it (the first when none is named); empty on
// failure.
e2e::Image grab(const std::string& output = "");

// Rows [top, bottom] where column x shows the strip's edge colour; none
// when no row does.
struct Rows {
  int top = 0, bottom = -1;
  int count() const { return bottom - top + 1; }
};
std::optional<Rows> strip_rows(const e2e::Image& image, int x = 0);

// The rectangle of a window named name in sway's tree (x, y, width,
// height in layout coordinates), and of the focused workspace.
std::optional<e2e::Geometry> sway_window(const std::string& name);
std::optional<e2e::Geometry> sway_workspace();

// The virtual pointer and keyboard, there for the object's life (devices
// that come and go make the compositor move the keyboard focus); commands
// return once the compositor has handled them.
class Input {
 public:
  // layout: the keyboard's XKB layout ("us", "de").
  explicit Input(const std::string& layout = "us");
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  bool ok() const { return fReady; }
  void Move(int x, int y);
  void Click(const std::string& button = "left");  // left, right, middle
  // The key whose keysym (by name) that is without modifiers, or with
  // Shift held: "Up", "minus", "KP_Add", "Escape", "plus" (on the US layout
  // the shifted "equal" key).
  void Key(const std::string& keysym);
  void Hold(const std::string& keysym, int ms);

 private:
  bool Command(const std::string& line);
  pid_t fPid = -1;
  int fIn = -1, fOut = -1;
  bool fReady = false;
};

}  // namespace wl
