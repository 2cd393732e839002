// The Wayland backend's pure parts: where the strip's frame lands under
// layer-shell, which output is the strip's screen, and keys and buttons
// (held to the X11 backend's answers). No compositor needed.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "View.h"
#include "wayland/WaylandClaim.h"
#include "wayland/WaylandKeys.h"
#include "wayland/WaylandHeads.h"
#include "wayland/WaylandOutputs.h"
#include "wayland/WaylandPlacement.h"
#include "x11/X11Keys.h"

namespace platform::wayland {
namespace {

// One copy per compositor socket and user: while this process holds the
// claim, another process cannot lock the same file, but the file of another
// socket it can; once a holder ends, its lock is free again.
TEST(WaylandClaim, OneHolderPerSocket) {
  char dir[] = "/tmp/zentavo-claim-test.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string mine = ClaimLockPath(dir, "wayland-7", "application/x-test", getuid());
  const std::string other = ClaimLockPath(dir, "wayland-8", "application/x-test", getuid());
  auto locks_in_child = [](const std::string& path) {
    const pid_t pid = fork();
    if (pid == 0) _exit(LockClaimFile(path) >= 0 ? 0 : 1);
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_TRUE(locks_in_child(mine)) << "free at first";
  EXPECT_TRUE(locks_in_child(mine)) << "and free again once its holder ended";
  setenv("XDG_RUNTIME_DIR", dir, 1);
  setenv("WAYLAND_DISPLAY", "wayland-7", 1);
  ASSERT_TRUE(ClaimSocket("application/x-test"));
  EXPECT_FALSE(locks_in_child(mine)) << "held by this process's claim";
  EXPECT_TRUE(locks_in_child(other));
  EXPECT_EQ(ClaimLockPath("/run/user/1000", "wayland-1", "application/x-vnd.Be-Z", 1000),
            "/run/user/1000/zentavo-claim-application_x-vnd_Be-Z-wayland-1.lock");
  EXPECT_EQ(ClaimLockPath("", "/tmp/sock", "a", 1000), "/tmp/1000-zentavo-claim-a-_tmp_sock.lock");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(dir);
}

TEST(WaylandPlacement, KitPositionsMapOntoEdgesSizesAndMargins) {
  // A 1920x1080 screen and the ticker's strip of 51 rows (font 25 + 26).
  struct Case {
    const char* what;
    int y, height;
    StripPlacement want;
  };
  const Case cases[] = {
      {"docked at the bottom", 1029, 51, {true, 1920, 51, 0, 0, 51, true}},
      {"docked at the top", 0, 51, {false, 1920, 51, 0, 0, 51, true}},
      {"parked: its top six rows at the bottom edge", 1074, 51, {true, 1920, 6, 0, 0, 6, true}},
      {"parked a row lower still", 1079, 51, {true, 1920, 1, 0, 0, 1, true}},
      {"half above the top edge: its bottom rows show", -20, 51, {false, 1920, 31, 20, 0, 31, true}},
      {"a taller strip after a font change, bottom", 1028, 52, {true, 1920, 52, 0, 0, 52, true}},
      {"floating in the upper half", 100, 51, {false, 1920, 51, 0, 100, 51, true}},
      {"floating in the lower half", 900, 51, {true, 1920, 51, 0, 129, 51, true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlaceStrip(0, c.y, 1920, c.height, 1920, 1080), c.want) << c.what;
}

TEST(WaylandPlacement, OffScreenAndUnknownScreens) {
  const StripPlacement below = PlaceStrip(0, 1080, 1920, 51, 1920, 1080);
  EXPECT_FALSE(below.onScreen);
  EXPECT_EQ(below.rows, 1);
  // Before any output is known the strip docks at the bottom, whole.
  const StripPlacement none = PlaceStrip(0, 0, 1024, 51, 0, 0);
  EXPECT_TRUE(none.bottom);
  EXPECT_EQ(none.rows, 51);
  EXPECT_EQ(none.exclusive, 51);
}

OutputInfo Output(uint32_t global, const char* name, int w, int h, int scale = 1,
                  int transform = 0) {
  OutputInfo o;
  o.global = global;
  o.name = name;
  o.modeWidth = w;
  o.modeHeight = h;
  o.scale = scale;
  o.transform = transform;
  o.ready = true;
  return o;
}

TEST(WaylandOutputs, TheStripsScreenIsTheNamedOutputElseTheOldest) {
  const std::vector<OutputInfo> outputs = {Output(9, "DP-2", 2560, 1440),
                                           Output(4, "HDMI-A-1", 1920, 1080),
                                           Output(12, "DP-3", 1280, 1024)};
  EXPECT_EQ(ChooseOutput(outputs, ""), 1);
  EXPECT_EQ(ChooseOutput(outputs, "DP-3"), 2);
  EXPECT_EQ(ChooseOutput(outputs, "gone"), 1) << "a name not there falls back to the oldest";
  std::vector<OutputInfo> unready = outputs;
  unready[1].ready = false;  // not described yet
  EXPECT_EQ(ChooseOutput(unready, ""), 0);
  EXPECT_EQ(ChooseOutput({}, ""), -1);
  // Disabled, or the one that took the strip off: passed over, the named
  // one too, and chosen again once usable.
  std::vector<OutputInfo> off = outputs;
  off[1].usable = false;
  EXPECT_EQ(ChooseOutput(off, ""), 0) << "the next oldest";
  off[2].usable = false;
  EXPECT_EQ(ChooseOutput(off, "DP-3"), 0) << "the named one while it is off";
  off[0].usable = false;
  EXPECT_EQ(ChooseOutput(off, ""), -1);
  off[2].usable = true;
  EXPECT_EQ(ChooseOutput(off, "DP-3"), 2);
}

TEST(WaylandOutputs, AHeadDisabledAfterItWasEnabledIsPassedOverUntilEnabledAgain) {
  HeadStates states;
  struct Batch {
    std::vector<HeadStates::Head> heads;
    bool changed, one, two;  // Update's answer; Enabled("ONE"), Enabled("TWO")
  };
  const Batch batches[] = {
      // Disabled from the first batch on (sway's headless outputs): no
      // news of a disable, still used.
      {{{"ONE", false}, {"TWO", true}}, true, true, true},
      {{{"ONE", false}, {"TWO", true}}, false, true, true},
      {{{"ONE", true}, {"TWO", true}}, true, true, true},
      {{{"ONE", false}, {"TWO", true}}, true, false, true},  // disabled while running
      {{{"ONE", false}}, true, false, true},                  // TWO gone: no head, no say
      {{{"ONE", true}}, true, true, true},                    // enabled again
  };
  for (size_t i = 0; i < std::size(batches); ++i) {
    SCOPED_TRACE(i);
    const Batch& b = batches[i];
    EXPECT_EQ(states.Update(b.heads), b.changed);
    EXPECT_EQ(states.Enabled("ONE"), b.one);
    EXPECT_EQ(states.Enabled("TWO"), b.two);
  }
}

TEST(WaylandOutputs, SizeIsLogical) {
  EXPECT_EQ(Output(1, "a", 3840, 2160, 2).Width(), 1920);
  EXPECT_EQ(Output(1, "a", 1920, 1080, 1, 1).Width(), 1080) << "turned a quarter";
  OutputInfo scaled = Output(1, "a", 2880, 1800, 2);
  scaled.logicalWidth = 1920;  // a fractional scale, as xdg-output reports it
  scaled.logicalHeight = 1200;
  EXPECT_EQ(scaled.Width(), 1920);
  EXPECT_EQ(OutputFrame(scaled), BRect(0, 0, 1919, 1199));
}

TEST(WaylandKeys, RawCharsAreTheX11BackendsForEveryKeysym) {
  // Keysym values are shared; both backends must give the same raw_char.
  std::vector<uint32_t> keysyms;
  for (uint32_t k = 0; k <= 0x1ff; ++k) keysyms.push_back(k);
  for (uint32_t k = 0xfe00; k <= 0xffff; ++k) keysyms.push_back(k);
  for (uint32_t k : {0x6c1u, 0x7e1u, 0x10020acu, 0x1000401u}) keysyms.push_back(k);
  for (uint32_t k : keysyms)
    EXPECT_EQ(RawCharForKeysym(k), x11::RawCharForKeysym(k)) << "keysym 0x" << std::hex << k;
  EXPECT_EQ(RawCharForKeysym(XK_Up), 30);
  EXPECT_EQ(RawCharForKeysym(XK_KP_Subtract), '-');
  EXPECT_EQ(RawCharForKeysym(XK_Shift_L), -1);
}

TEST(WaylandKeys, ButtonsMapLeftRightMiddleToPrimarySecondaryTertiary) {
  EXPECT_EQ(ButtonBit(BTN_LEFT), uint32_t{B_PRIMARY_MOUSE_BUTTON});
  EXPECT_EQ(ButtonBit(BTN_RIGHT), uint32_t{B_SECONDARY_MOUSE_BUTTON});
  EXPECT_EQ(ButtonBit(BTN_MIDDLE), uint32_t{B_TERTIARY_MOUSE_BUTTON});
  EXPECT_EQ(ButtonBit(BTN_SIDE), 0u);
}

}  // namespace
}  // namespace platform::wayland
