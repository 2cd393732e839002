// Composing and presenting one ticker frame, 1920 x 51, on the headless
// backend: clear the off-screen bitmap, draw a long quote line in columns
// (about 140 glyphs fall inside the frame), copy the bitmap into the
// window's view and present it. Beside it, the floor of the same run: one
// clear and one copy of the 390 KB frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "Font.h"
#include "View.h"
#include "Window.h"

namespace {

constexpr int kWidth = 1920, kHeight = 51;
constexpr float kFontSize = 24;
constexpr const char kSpaces[] = "                                                           ";

struct Quote {
  std::string symbol, value, change, volume;
};

std::vector<Quote> Quotes(int n) {
  std::vector<Quote> q;
  for (int i = 0; i < n; ++i) {
    q.push_back({"SYM" + std::to_string(i % 100), std::to_string(100 + i) + ".25",
                 (i % 3 ? "+" : "-") + std::to_string(i % 7) + ".125",
                 std::to_string(1000000 + i * 7919)});
  }
  return q;
}

void UseHeadless() {
  setenv("ZENTAVO_BACKEND", "headless", 0);
  setenv("ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", 0);
}

// The columns of one quote, the way the ticker draws them.
void DrawColumns(BView* v, const Quote& q) {
  auto field = [v](const std::string& text, int width) {
    v->DrawString(text.c_str());
    v->DrawString(kSpaces, width - int32(text.size()));
  };
  v->SetHighColor(255, 200, 0);
  field(q.symbol, 7);
  field(q.value, 10);
  v->SetHighColor(q.change[0] == '+' ? rgb_color{0, 255, 0, 255} : rgb_color{255, 0, 0, 255});
  v->DrawString(q.change.c_str());
  v->SetHighColor(255, 200, 0);
  v->DrawString(kSpaces, 9 - int32(q.change.size()));
  field(q.volume, 23);
}

struct Scene {
  BWindow* window;
  BView* onScreen;
  BBitmap* frame;
  BView* offScreen;
  BFont font;
  std::vector<Quote> quotes = Quotes(100);  // a line of 4900 characters

  Scene() {
    UseHeadless();
    const BRect rect(0, 0, kWidth - 1, kHeight - 1);
    window = new BWindow(rect, "frame bench", B_BORDERED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
    onScreen = new BView(rect, "A view", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    onScreen->SetViewColor(B_TRANSPARENT_COLOR);
    window->AddChild(onScreen);
    frame = new BBitmap(rect, B_RGBA32, true, true);
    offScreen = new BView(rect, "view B", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    frame->AddChild(offScreen);
    font = *be_bold_font;
    font.SetSpacing(B_FIXED_SPACING);
  }
  ~Scene() {
    delete frame;
    if (window->Lock()) window->Quit();
  }

  void Compose(float xpos) {
    frame->Lock();
    offScreen->SetHighColor(0, 0, 0, 0);
    offScreen->FillRect(offScreen->Bounds());
    offScreen->SetFont(&font, B_FONT_ALL);
    offScreen->SetFontSize(kFontSize);
    offScreen->DrawString("", BPoint(xpos, 11 + kFontSize));
    // Two copies end to end, as for a line wider than the strip.
    for (int copy = 0; copy < 2; ++copy)
      for (const Quote& q : quotes) DrawColumns(offScreen, q);
    frame->Unlock();
  }
};

void BM_ComposeAndPresent(benchmark::State& state) {
  Scene scene;
  if (!scene.window->Lock()) {
    state.SkipWithError("window lock");
    return;
  }
  float xpos = 0;
  for (auto _ : state) {
    scene.Compose(xpos);
    scene.onScreen->DrawBitmap(scene.frame, BPoint(0, 0));
    scene.onScreen->Sync();
    xpos -= 3;
    if (xpos < -20000) xpos = 0;
  }
  scene.window->Unlock();
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_ComposeAndPresent)->Unit(benchmark::kMicrosecond);

void BM_ComposeOnly(benchmark::State& state) {
  Scene scene;
  float xpos = 0;
  for (auto _ : state) {
    scene.Compose(xpos);
    benchmark::DoNotOptimize(scene.frame->Bits());
    xpos -= 3;
    if (xpos < -20000) xpos = 0;
  }
}
BENCHMARK(BM_ComposeOnly)->Unit(benchmark::kMicrosecond);

// The floor: one clear and one copy of the frame's bytes.
void BM_FloorClearAndCopy(benchmark::State& state) {
  std::vector<uint32_t> a(size_t(kWidth) * kHeight), b(a.size());
  for (auto _ : state) {
    std::memset(a.data(), 0, a.size() * 4);
    benchmark::ClobberMemory();
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_FloorClearAndCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
