// One ticker Draw (clear, snapshot, every visible copy of the quote columns,
// copy into the strip) on the headless backend, at two strip widths and
// three list sizes, beside the floor of a clear and a copy of the frame.
//
//   build/bench/view_draw_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Bitmap.h"
#include "MyView.h"
#include "Screen.h"
#include "State.h"
#include "Updater.h"
#include "Window.h"
#include "headless/HeadlessControl.h"

namespace {

struct Strip {
  BWindow* window = nullptr;
  MyView* view = nullptr;
};

// A strip of the given width with `quotes` records published for the view.
Strip make_strip(int width, int quotes) {
  platform::headless::SetScreenSize(width, 1080);
  if (!screen) screen = new BScreen();
  BRect frame = screen->Frame();
  swi = frame.right - frame.left;
  font_size.store(24);
  old_font_size = 24;
  BRect rect(0, 0, swi, 50);
  Strip s;
  s.window = new BWindow(rect, "Zentavo", B_BORDERED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0, B_ALL_WORKSPACES);
  s.view = new MyView(rect, "A view");
  s.window->AddChild(s.view);
  s.window->MoveTo(0, frame.bottom - 50);

  list.clear();
  ticker_line.clear();
  for (int i = 0; i < quotes; ++i) {
    char* symbol = new char[kSymbolBufferSize];  // lives as long as the process
    std::snprintf(symbol, kSymbolBufferSize, "S%03d", i);
    QUOTE q;
    q.quote = symbol;
    q.val = std::to_string(10 + i % 90) + "." + std::to_string(i % 100);
    q.chg = (i % 3 ? "+" : "-") + std::string("0.") + std::to_string(i % 97);
    q.volume = std::to_string(1000 * (i + 1));
    list.push_back(q);
    append_segment(ticker_line, q);
  }
  numquotes = quotes;
  xpos.store(0);
  speed.store(3);
  return s;
}

void drop_strip(Strip& s) {
  if (s.window->Lock()) s.window->Quit();
  set_sleeping(0);
}

// sleeping: whether the updater sleeps (the common case: the snapshot is
// then taken at every draw).
void BM_Draw(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int quotes = static_cast<int>(state.range(1));
  const bool sleeping = state.range(2) != 0;
  Strip s = make_strip(width, quotes);
  set_sleeping(1);
  s.window->Lock();
  s.view->Draw(s.view->Bounds());  // first snapshot
  s.window->Unlock();
  set_sleeping(sleeping ? 1 : 0);
  for (auto _ : state) {
    s.window->Lock();
    s.view->Draw(s.view->Bounds());
    s.window->Unlock();
    xpos.store(xpos.load() - 3);
  }
  state.SetLabel(std::to_string(width) + "x51, " + std::to_string(quotes) + " quotes" +
                 (sleeping ? ", updater sleeping" : ", updater fetching"));
  drop_strip(s);
}
BENCHMARK(BM_Draw)
    ->ArgsProduct({{1920, 3840}, {10, 100, 1000}, {1}})
    ->Args({1920, 1000, 0})
    ->Args({3840, 1000, 0})
    ->Unit(benchmark::kMicrosecond);

// The floor: clear the frame and copy it into the strip, nothing else.
void BM_ClearAndCopy(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  Strip s = make_strip(width, 0);
  for (auto _ : state) {
    s.window->Lock();
    bitmapA->Lock();
    viewB->SetHighColor(0, 0, 0, 0);
    viewB->FillRect(viewB->Bounds());
    viewB->Sync();
    bitmapA->Unlock();
    s.view->DrawBitmap(bitmapA, BPoint(0, 0));
    s.view->Sync();
    s.window->Unlock();
  }
  state.SetLabel(std::to_string(width) + "x51");
  drop_strip(s);
}
BENCHMARK(BM_ClearAndCopy)->Arg(1920)->Arg(3840)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("ZENTAVO_BACKEND", "headless", 1);
  if (!std::getenv("ZENTAVO_FONT_FILE"))
    setenv("ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
