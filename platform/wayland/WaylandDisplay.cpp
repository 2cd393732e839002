// The Wayland backend's Display: the strip's screen (an output), the
// retrace (the compositor's frame callbacks) and window creation. Start
// reading here.
//
// Every top-level window has a connection of its own (WaylandConnection.h);
// this object has one more for screen queries, read without blocking at
// each ask so that outputs coming and going show at once.
#include <poll.h>

#include <cstdlib>
#include <mutex>

#include "Backend.h"
#include "ReportOnce.h"
#include "WaylandClaim.h"
#include "WaylandConnection.h"
#include "WaylandStop.h"
#include "WaylandStrips.h"
#include "WaylandWindow.h"

namespace platform {

namespace wayland {
namespace {

constexpr int64_t kDefaultPeriodNs = 16'666'667;
constexpr int64_t kLookEveryNs = 100'000'000;

class WaylandDisplay final : public Display {
 public:
  explicit WaylandDisplay(std::shared_ptr<Connection> screen) : fScreen(std::move(screen)) {}

  BRect ScreenFrame() override {
    std::lock_guard<std::mutex> hold(fLock);
    PumpScreen();
    return fScreen->ScreenFrame();
  }

  // The strip's own thread waits for the compositor's frame callback; any
  // other thread, or one with no strip, is paced by the output's refresh.
  status_t WaitForRetrace() override {
    CheckStop();
    const int64_t period = Period();
    if (WaylandWindow* strip = StripDrivenByThisThread()) {
      strip->WaitForFrame(period);
      return B_OK;
    }
    thread_local int64_t next = 0;
    const int64_t now = NowNs();
    if (next <= now) next = now + period;
    for (;;) {
      const int64_t left = next - NowNs();
      if (left <= 0) break;
      pollfd stop{StopFd(), POLLIN, 0};
      if (poll(&stop, stop.fd >= 0 ? 1 : 0, int((left + 999'999) / 1'000'000)) > 0) CheckStop();
    }
    next += period;
    return B_OK;
  }

  bool ClaimExclusive(const std::string& signature) override { return ClaimSocket(signature); }

  float Scale() override {
    std::lock_guard<std::mutex> hold(fLock);
    PumpScreen();
    return float(fScreen->Scale());
  }

  std::unique_ptr<NativeWindow> CreateWindow(const WindowSpec& params) override {
    std::string error;
    std::unique_ptr<WaylandWindow> window;
    if (std::shared_ptr<Connection> connection = Connection::Open(&error))
      window = WaylandWindow::Create(std::move(connection), params, nullptr, &error);
    if (!window) fCreateFailure.Report(error);
    return window;
  }

 private:
  // What the compositor said of its outputs since the last look. A frame
  // asks for the screen's frame and scale several times, and outputs change
  // seldom: one look per tenth of a second follows a change soon enough,
  // and most frames look at none.
  void PumpScreen() {
    const int64_t now = NowNs();
    if (fPumped && now - fPumped < kLookEveryNs) return;
    fScreen->Pump();
    fPumped = now;
  }

  int64_t Period() {
    std::lock_guard<std::mutex> hold(fLock);
    Output* output = fScreen->ScreenOutput();
    const int mhz = output ? output->info.refreshMhz : 0;
    return mhz > 0 ? 1'000'000'000'000 / mhz : kDefaultPeriodNs;
  }

  std::mutex fLock;
  std::shared_ptr<Connection> fScreen;
  int64_t fPumped = 0;  // NowNs of the last look, under fLock
  ReportOnce fCreateFailure;
};

}  // namespace
}  // namespace wayland

std::unique_ptr<Display> CreateWaylandDisplay(std::string* error) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) {
    if (error) *error = "no Wayland display: WAYLAND_DISPLAY is not set";
    return nullptr;
  }
  std::shared_ptr<wayland::Connection> screen = wayland::Connection::Open(error);
  if (!screen) return nullptr;
  if (!screen->layer_shell()) {
    if (error)
      *error = std::string("the Wayland compositor \"") + name +
               "\" offers no layer-shell to dock the strip";
    return nullptr;
  }
  return std::make_unique<wayland::WaylandDisplay>(std::move(screen));
}

}  // namespace platform
