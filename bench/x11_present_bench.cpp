// The X11 backend's costs under a real server: presenting a strip-sized
// frame through MIT-SHM (copy into the segment included) and through plain
// XPutImage, each followed by an XSync so that the server's side is
// counted; the bare round trip for comparison; and the period
// WaitForRetrace paces at.
//
//   scripts/xsession.sh --no-wm build/bench/x11_present_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Backend.h"
#include "x11/X11Connection.h"
#include "x11/X11Image.h"
#include "x11/X11Window.h"

namespace {

using platform::x11::Connection;
using platform::x11::X11Window;

bool HaveDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

// A mapped strip-sized window, presenting the way the kit does.
struct Target {
  std::shared_ptr<Connection> connection;
  std::unique_ptr<X11Window> window;
  explicit Target(int width) {
    std::string error;
    connection = Connection::Open(std::getenv("DISPLAY"), nullptr, &error);
    if (!connection) return;
    platform::WindowSpec params;
    params.frame = BRect(0, 0, width - 1, 50);
    params.title = "bench";
    params.look = B_NO_BORDER_WINDOW_LOOK;
    window = X11Window::Create(connection, params, &error);
    if (!window) return;
    window->Show();
    XSync(connection->dpy(), False);
  }
};

void Present(benchmark::State& state, bool shm) {
  if (!HaveDisplay()) {
    state.SkipWithError("DISPLAY is not set");
    return;
  }
  setenv("ZENTAVO_X11_NO_SHM", shm ? "0" : "1", 1);
  const int width = static_cast<int>(state.range(0));
  Target target(width);
  if (!target.window) {
    state.SkipWithError("cannot open the display");
    return;
  }
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * 51, 0xffffc800);
  platform::Surface frame{pixels.data(), width, 51, width};
  const BRect all(0, 0, width - 1, 50);
  target.window->Present(frame, all);  // the segment is made here
  if (target.window->presenter()->UsesShm() != shm) {
    state.SkipWithError("shared memory is not available");
    return;
  }
  ::Display* dpy = target.connection->dpy();
  for (auto _ : state) {
    pixels[0] ^= 0xff;  // a different frame each time
    target.window->Present(frame, all);
    XSync(dpy, False);
    target.connection->Pump();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pixels.size()) * 4);
  unsetenv("ZENTAVO_X11_NO_SHM");
}

void BM_PresentShm(benchmark::State& state) { Present(state, true); }
void BM_PresentPutImage(benchmark::State& state) { Present(state, false); }
BENCHMARK(BM_PresentShm)->Arg(1920)->Arg(3840)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentPutImage)->Arg(1920)->Arg(3840)->Unit(benchmark::kMicrosecond);

// The floor under both: one round trip to the server.
void BM_RoundTrip(benchmark::State& state) {
  if (!HaveDisplay()) {
    state.SkipWithError("DISPLAY is not set");
    return;
  }
  Target target(64);
  if (!target.window) {
    state.SkipWithError("cannot open the display");
    return;
  }
  for (auto _ : state) XSync(target.connection->dpy(), False);
  target.connection->Pump();
}
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMicrosecond);

// Time per WaitForRetrace: the retrace period the view is paced at.
void BM_WaitForRetrace(benchmark::State& state) {
  std::string error;
  static std::unique_ptr<platform::Display> display = platform::CreateX11Display(&error);
  if (!display) {
    state.SkipWithError(error.c_str());
    return;
  }
  display->WaitForRetrace();  // align with the retrace
  for (auto _ : state) display->WaitForRetrace();
}
BENCHMARK(BM_WaitForRetrace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(120);

}  // namespace

BENCHMARK_MAIN();
