// Windows: geometry, drawing and presenting, invalidation, the view colour,
// pulses, keys, clicks, close requests and resizes by the window manager.
// Tests that inject input or read back pixels need the headless backend.
#include <gtest/gtest.h>

#include <chrono>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Bitmap.h"
#include "Kernel.h"
#include "Screen.h"
#include "View.h"
#include "Window.h"
#include "WindowPrivate.h"
#include "kit_support.h"

namespace {

namespace hl = platform::headless;
using kit_test::WaitUntil;

constexpr rgb_color kAmber = {255, 200, 0, 255};
constexpr rgb_color kBlue = {0, 0, 255, 255};

// What the views and windows saw; outlives them (windows delete themselves).
struct Log {
  std::mutex m;
  std::atomic<int> draws{0};
  std::atomic<int> pulses{0};
  std::atomic<int> quitAsks{0};
  std::atomic<bool> allowQuit{true};
  std::atomic<bool> viewGone{false};
  std::atomic<bool> offThreadOrUnlocked{false};
  std::vector<int32> keys;
  std::vector<BPoint> clicks, mice;
  std::vector<uint32> buttons;
  std::vector<BPoint> screenPoints;
  std::vector<BRect> resizes;
};

class TestView : public BView {
 public:
  TestView(BRect frame, Log* log, uint32 mode = B_FOLLOW_ALL_SIDES, uint32 flags = B_WILL_DRAW)
      : BView(frame, "test view", mode, flags), fLog(log) {}
  ~TestView() override { fLog->viewGone = true; }

  void Draw(BRect) override {
    Check();
    ++fLog->draws;
    if (drawOnce && fLog->draws > 1) return;
    SetHighColor(fill);
    FillRect(Bounds());
  }
  void Pulse() override {
    Check();
    ++fLog->pulses;
  }
  void MouseDown(BPoint where) override {
    Check();
    BPoint now;
    uint32 held = 0;
    GetMouse(&now, &held, true);
    std::lock_guard<std::mutex> hold(fLog->m);
    fLog->clicks.push_back(where);
    fLog->mice.push_back(now);
    fLog->buttons.push_back(held);
    fLog->screenPoints.push_back(ConvertToScreen(where));
  }

  rgb_color fill = kAmber;
  bool drawOnce = false;

 private:
  void Check() {
    if (!Window() || !Window()->IsLocked() || find_thread(nullptr) != Window()->Thread())
      fLog->offThreadOrUnlocked = true;
  }
  Log* fLog;
};

class TestWindow : public BWindow {
 public:
  TestWindow(BRect frame, const char* title, Log* log, window_look look = B_TITLED_WINDOW_LOOK)
      : BWindow(frame, title, look, B_NORMAL_WINDOW_FEEL, 0), fLog(log) {}

  void MessageReceived(BMessage* message) override {
    if (message->what == B_KEY_DOWN) {
      int32 raw = -1;
      message->FindInt32("raw_char", &raw);
      std::lock_guard<std::mutex> hold(fLog->m);
      fLog->keys.push_back(raw);
      if (!IsLocked() || find_thread(nullptr) != Thread()) fLog->offThreadOrUnlocked = true;
    }
    if (message->what == B_KEY_DOWN && onKey) onKey();
    BWindow::MessageReceived(message);
  }
  bool QuitRequested() override {
    ++fLog->quitAsks;
    return fLog->allowQuit;
  }
  void FrameResized(float width, float height) override {
    std::lock_guard<std::mutex> hold(fLog->m);
    fLog->resizes.push_back(BRect(0, 0, width, height));
  }

  std::function<void()> onKey;

 private:
  Log* fLog;
};

void Close(BWindow* window) {
  if (window->Lock()) window->Quit();
}

int Presents(int id) {
  auto info = hl::Window(id);
  return info ? int(info->presents) : -1;
}

TEST(KitWindow, GeometryFollowsMoveAndResize) {
  Log log;
  auto* window = new TestWindow(BRect(100, 200, 399, 249), "geometry", &log);
  auto* follows = new TestView(BRect(0, 0, 299, 49), &log);
  auto* stays = new TestView(BRect(10, 10, 19, 19), &log, B_FOLLOW_NONE);
  window->AddChild(follows);
  window->AddChild(stays);
  EXPECT_EQ(window->Frame(), BRect(100, 200, 399, 249));
  EXPECT_EQ(window->Bounds(), BRect(0, 0, 299, 49));
  EXPECT_STREQ(window->Title(), "geometry");
  EXPECT_EQ(follows->Window(), window);

  window->MoveTo(10, 20);
  EXPECT_EQ(window->Frame(), BRect(10, 20, 309, 69));
  // ResizeTo(w, h) gives w + 1 by h + 1 pixels.
  window->ResizeTo(499, 29);
  EXPECT_EQ(window->Frame(), BRect(10, 20, 509, 49));
  EXPECT_EQ(window->Bounds(), BRect(0, 0, 499, 29));
  EXPECT_EQ(follows->Bounds(), BRect(0, 0, 499, 29));
  EXPECT_EQ(stays->Frame(), BRect(10, 10, 19, 19));
  EXPECT_EQ(follows->ConvertToScreen(BPoint(3, 4)), BPoint(13, 24));
  EXPECT_EQ(stays->ConvertToScreen(BPoint(0, 0)), BPoint(20, 30));
  if (hl::Active()) {
    auto infos = hl::Windows();
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(infos.back().frame, BRect(10, 20, 509, 49));
    EXPECT_EQ(infos.back().role, platform::WindowRole::Normal);
    EXPECT_FALSE(infos.back().visible);
  }
  Close(window);  // never shown: goes at once, with its views
  EXPECT_TRUE(log.viewGone);
}

TEST(KitWindow, ShowsWhatItsViewsDrawWithTheStripBorder) {
  REQUIRE_HEADLESS();
  struct Case {
    window_look look;
    platform::WindowRole role;
    bool border;
  };
  for (const Case& c : {Case{B_BORDERED_WINDOW_LOOK, platform::WindowRole::Strip, true},
                        Case{B_TITLED_WINDOW_LOOK, platform::WindowRole::Normal, false}}) {
    Log log;
    const char* title = c.border ? "strip" : "titled";
    auto* window = new TestWindow(BRect(0, 1000, 199, 1029), title, &log, c.look);
    window->AddChild(new TestView(BRect(0, 0, 199, 29), &log));
    window->Show();
    auto info = hl::WaitForWindow(title, kit_test::kTimeoutMs);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->role, c.role);
    EXPECT_EQ(info->frame, BRect(0, 1000, 199, 1029));
    ASSERT_TRUE(hl::WaitForPresent(info->id, 0, kit_test::kTimeoutMs));
    hl::Pixels p = hl::WindowPixels(info->id);
    ASSERT_EQ(p.width, 200);
    ASSERT_EQ(p.height, 30);
    EXPECT_EQ(p.Rgb(100, 15), 0xffc800u);
    EXPECT_EQ(p.Rgb(1, 1), 0xffc800u);
    for (auto [x, y] : {std::pair{0, 0}, {199, 29}, {100, 0}, {0, 15}, {199, 15}, {100, 29}})
      EXPECT_EQ(p.Rgb(x, y) != 0xffc800u, c.border) << title << " " << x << "," << y;
    Close(window);
    EXPECT_FALSE(hl::Window(info->id));
    EXPECT_FALSE(log.offThreadOrUnlocked);
  }
}

TEST(KitWindow, ViewsDrawWithinTheirOwnFrames) {
  REQUIRE_HEADLESS();
  Log log;
  auto* window = new TestWindow(BRect(0, 0, 119, 39), "frames", &log);
  auto* left = new TestView(BRect(0, 0, 59, 39), &log, B_FOLLOW_NONE);
  auto* right = new TestView(BRect(60, 10, 119, 39), &log, B_FOLLOW_NONE);
  right->fill = kBlue;
  window->AddChild(left);
  window->AddChild(right);
  window->onKey = [right] {
    // Far beyond the view's right edge: clipped to the view.
    right->SetHighColor(kAmber);
    right->FillRect(BRect(50, 0, 500, 4));
    right->Sync();
  };
  window->Show();
  auto info = hl::WaitForWindow("frames", kit_test::kTimeoutMs);
  ASSERT_TRUE(info);
  ASSERT_TRUE(WaitUntil([&] { return log.draws >= 2 && hl::WindowPixels(info->id).width == 120; }));
  ASSERT_TRUE(window->Lock());  // both drawn and presented
  window->Unlock();
  const int presents = Presents(info->id);
  ASSERT_TRUE(hl::SendKey(info->id, 'k'));
  ASSERT_TRUE(hl::WaitForPresent(info->id, uint64_t(presents), kit_test::kTimeoutMs));
  hl::Pixels p = hl::WindowPixels(info->id);
  struct Probe {
    int x, y;
    uint32_t rgb;
  };
  const Probe probes[] = {
      {59, 5, 0xffc800u},   // the left view
      {60, 5, 0x000000u},   // above the right view: nobody drew there
      {60, 10, 0x0000ffu},  // the right view's origin
      {109, 12, 0x0000ffu},
      {110, 12, 0xffc800u}, // (50, 2) in the right view
      {119, 14, 0xffc800u},
      {119, 15, 0x0000ffu},
  };
  for (const Probe& probe : probes) EXPECT_EQ(p.Rgb(probe.x, probe.y), probe.rgb) << probe.x << "," << probe.y;
  Close(window);
}

// Draws a line of text at `x` into a bitmap of its own, cleared each time
// as the ticker clears its own, and copies the bitmap into the window; the
// rest of the view, right of the bitmap and a little over it, it fills
// straight in a colour that follows x, where x is at least 90.
class ScrollingView : public BView {
 public:
  static constexpr int kBitmapWidth = 140, kOver = 4;
  explicit ScrollingView(BRect frame)
      : BView(frame, "scrolling", B_FOLLOW_NONE, B_WILL_DRAW),
        fBitmap(BRect(0, 0, kBitmapWidth - 1, frame.Height()), B_RGBA32, true, true),
        fInside(new BView(fBitmap.Bounds(), "inside", B_FOLLOW_ALL_SIDES, B_WILL_DRAW)) {
    SetViewColor(B_TRANSPARENT_COLOR);
    fBitmap.Lock();
    fBitmap.AddChild(fInside);
    fBitmap.Unlock();
  }
  // The same drawing, into any view.
  static void DrawLine(BView* view, float x) {
    view->SetHighColor({0, 0, 0, 0});
    view->FillRect(view->Bounds());
    BFont font(be_bold_font);
    view->SetFont(&font, B_FONT_ALL);
    view->SetFontSize(20);
    view->SetHighColor(kAmber);
    view->DrawString("Zentavo", BPoint(x, 22));
    view->Sync();
  }
  static rgb_color Marker(float x) { return {uint8(int(x + 200) * 5 % 256), 60, 200, 255}; }
  void Draw(BRect) override {
    fBitmap.Lock();
    DrawLine(fInside, x);
    fBitmap.Unlock();
    DrawBitmap(&fBitmap, BPoint(0, 0));
    if (x < 90) return;
    SetHighColor(Marker(x));
    FillRect(BRect(kBitmapWidth - kOver, 0, Bounds().right, Bounds().bottom));
  }
  float x = 0;

 private:
  BBitmap fBitmap;
  BView* fInside;
};

// The screen reads a presented buffer until the next present, so the kit
// draws frames in turn into two, each behind by the frame drawn in the
// other, and the screen takes only what the kit says changed. Whatever each
// turn redraws (the line, the view beside it, both, nothing but an expose),
// the screen shows the frame as if drawn whole.
TEST(KitWindow, FramesDrawnInTurnIntoTwoBuffersShowWhatEachViewDrewLast) {
  REQUIRE_HEADLESS();
  Log log;
  auto* window = new TestWindow(BRect(0, 0, 199, 29), "in turn", &log);
  auto* line = new ScrollingView(BRect(0, 0, 159, 29));
  auto* beside = new TestView(BRect(160, 0, 199, 29), &log, B_FOLLOW_NONE);
  window->AddChild(line);
  window->AddChild(beside);
  window->Show();
  auto info = hl::WaitForWindow("in turn", kit_test::kTimeoutMs);
  ASSERT_TRUE(info);
  ASSERT_TRUE(hl::WaitForPresent(info->id, 0, kit_test::kTimeoutMs));

  BBitmap want(BRect(0, 0, ScrollingView::kBitmapWidth - 1, 29), B_RGBA32, true);
  auto* wantView = new BView(want.Bounds(), "want", B_FOLLOW_NONE, B_WILL_DRAW);
  want.Lock();
  want.AddChild(wantView);
  want.Unlock();
  struct Step {
    std::optional<float> x;           // the line moves there
    std::optional<rgb_color> colour;  // the view beside it is filled so
    bool expose;
    bool erase = false;  // the kit erases the line's view first (an opaque view colour)
  };
  constexpr rgb_color kRed = {255, 0, 0, 255}, kGreen = {0, 160, 0, 255};
  const Step steps[] = {
      {-3.0f, {}, false},  {-6.0f, kBlue, false}, {-9.0f, {}, false},   {{}, kGreen, false},
      {-12.0f, {}, false}, {{}, {}, true},        {40.0f, {}, false},   {37.0f, kRed, false},
      {34.0f, {}, false},  {{}, {}, true},        {31.0f, {}, false, true}, {28.0f, {}, false},
      // Far and back: the frame between is far from both around it.
      {0.0f, {}, false},   {60.0f, {}, false},    {0.0f, {}, false},    {100.0f, {}, false},
      {0.0f, {}, false},   {100.0f, kBlue, false}, {0.0f, {}, false},   {-3.0f, kGreen, false},
      {31.0f, {}, false},
  };
  float x = 0;
  rgb_color colour = kAmber;
  uint32_t marker = 0;  // nothing drawn there yet
  bool over = false;    // the marker was drawn over the bitmap's edge
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    // Counted with the lock held, so that no turn is half done: the next
    // present comes from a turn that draws this step.
    ASSERT_TRUE(window->Lock());
    const int presents = Presents(info->id);
    if (step.x) {
      x = *step.x;
      if (step.erase) marker = 0xff000000u;
      if (x >= 90) marker = kit_test::Argb(ScrollingView::Marker(x));
      over = x >= 90;
      line->x = x;
      line->SetViewColor(step.erase ? rgb_color{0, 0, 0, 255} : B_TRANSPARENT_COLOR);
      line->Invalidate();
    }
    if (step.colour) {
      colour = *step.colour;
      beside->fill = colour;
      beside->Invalidate();
    }
    window->Unlock();
    if (step.expose) {
      ASSERT_TRUE(hl::Expose(info->id));
    }
    ASSERT_TRUE(hl::WaitForPresent(info->id, uint64_t(presents), kit_test::kTimeoutMs));
    ASSERT_TRUE(window->Lock());  // the turn that presented is over
    window->Unlock();

    want.Lock();
    ScrollingView::DrawLine(wantView, x);
    want.Unlock();
    const hl::Pixels p = hl::WindowPixels(info->id);
    ASSERT_EQ(p.width, 200);
    ASSERT_EQ(p.height, 30);
    int wrong = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < 30; ++y)
      for (int px = 0; px < 200; ++px) {
        const int edge = ScrollingView::kBitmapWidth - (over ? ScrollingView::kOver : 0);
        const uint32_t expected = px < edge ? kit_test::PixelAt(want, px, y)
                                  : px < 160 ? marker
                                             : kit_test::Argb(colour);
        if (p.data[size_t(y) * 200 + px] == expected) continue;
        if (wrong++ == 0) firstX = px, firstY = y;
      }
    EXPECT_EQ(wrong, 0) << "step " << i << ": " << wrong << " pixels wrong, the first at " << firstX
                        << "," << firstY;
  }
  Close(window);
}

// Draws, as the ticker does, by clearing a bitmap, drawing a dot into it
// and copying the bitmap into the window (bitmap 1 or 2 of its own).
class DotView : public BView {
 public:
  explicit DotView(BRect frame, Log* log)
      : BView(frame, "dots", B_FOLLOW_NONE, B_WILL_DRAW), fLog(log) {
    SetViewColor(B_TRANSPARENT_COLOR);
    for (int i = 0; i < 2; ++i) {
      fBitmaps[i] = std::make_unique<BBitmap>(BRect(0, 0, frame.Width(), frame.Height()), B_RGBA32, true);
      fInside[i] = new BView(fBitmaps[i]->Bounds(), "inside", B_FOLLOW_NONE, B_WILL_DRAW);
      fBitmaps[i]->Lock();
      fBitmaps[i]->AddChild(fInside[i]);
      fBitmaps[i]->Unlock();
    }
  }
  void Draw(BRect) override {
    BBitmap& b = *fBitmaps[bitmap - 1];
    b.Lock();
    BView* inside = fInside[bitmap - 1];
    inside->SetHighColor({0, 0, 0, 0});
    inside->FillRect(inside->Bounds());
    inside->SetHighColor(kAmber);
    inside->FillRect(BRect(dot.x, dot.y, dot.x, dot.y));
    inside->Sync();
    b.Unlock();
    DrawBitmap(&b, BPoint(0, 0));
    ++fLog->draws;
  }
  BPoint dot;
  int bitmap = 1;

 private:
  std::unique_ptr<BBitmap> fBitmaps[2];
  BView* fInside[2] = {};
  Log* fLog;
};

// A frame goes to the screen only where its pixels differ from what the
// screen shows: drawn again the same, from the same bitmap or another, it
// presents nothing; a dot that moves presents the two pixels it leaves
// and takes. On the strip's look (a border of the kit's own over the
// frame's edge) as on a plain window.
TEST(KitWindow, AFrameThatDrawsWhatTheScreenShowsPresentsNothing) {
  REQUIRE_HEADLESS();
  for (window_look look : {B_TITLED_WINDOW_LOOK, B_BORDERED_WINDOW_LOOK}) {
    SCOPED_TRACE(look);
    Log log;
    auto* window = new TestWindow(BRect(0, 0, 39, 19), "dots", &log, look);
    auto* view = new DotView(BRect(0, 0, 39, 19), &log);
    view->dot = BPoint(5, 5);
    window->AddChild(view);
    window->Show();
    auto info = hl::WaitForWindow("dots", kit_test::kTimeoutMs);
    ASSERT_TRUE(info);
    ASSERT_TRUE(WaitUntil([&] { return hl::WindowPixels(info->id).width == 40; }));
    struct Step {
      BPoint dot;
      int bitmap;
      bool presents;
      BRect damage;
    };
    const Step steps[] = {
        {{5, 5}, 1, false, {}},
        {{6, 5}, 1, true, BRect(5, 5, 6, 5)},
        {{6, 5}, 1, false, {}},
        {{6, 5}, 2, false, {}},
        {{6, 9}, 2, true, BRect(6, 5, 6, 9)},
        {{6, 9}, 1, false, {}},
        {{6, 9}, 2, false, {}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
      const Step& step = steps[i];
      SCOPED_TRACE(i);
      ASSERT_TRUE(window->Lock());
      const int presents = Presents(info->id), draws = log.draws;
      view->dot = step.dot;
      view->bitmap = step.bitmap;
      view->Invalidate();
      window->Unlock();
      ASSERT_TRUE(WaitUntil([&] { return log.draws > draws; }));
      ASSERT_TRUE(window->Lock());  // the turn that drew is over
      window->Unlock();
      EXPECT_EQ(Presents(info->id), presents + (step.presents ? 1 : 0));
      if (step.presents) {
        EXPECT_EQ(hl::Window(info->id)->damage, step.damage);
      }
      const hl::Pixels p = hl::WindowPixels(info->id);
      EXPECT_EQ(p.Rgb(int(step.dot.x), int(step.dot.y)), 0xffc800u);
      EXPECT_EQ(p.Rgb(10, 12), 0u);
    }
    Close(window);
  }
}

TEST(KitWindow, InvalidationsCoalesceIntoOneDrawOnTheWindowThread) {
  Log log;
  auto* window = new TestWindow(BRect(0, 0, 99, 29), "coalesce", &log);
  auto* view = new TestView(BRect(0, 0, 99, 29), &log);
  window->AddChild(view);
  window->Show();
  ASSERT_TRUE(WaitUntil([&] { return log.draws >= 1; }));
  // A window system may draw a new window more than once while it settles
  // (a compositor's late configure, an expose): wait until it is quiet, so
  // that the draws counted below are the invalidations' own.
  for (int i = 0, seen = -1; i < 20 && seen != log.draws; ++i) {
    seen = log.draws;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_TRUE(window->Lock());
  const int before = log.draws;
  for (int i = 0; i < 5; ++i) view->Invalidate();
  window->Unlock();
  ASSERT_TRUE(WaitUntil([&] { return log.draws > before; }));
  // With the lock, the loop has finished its turn: no second Draw is owed.
  ASSERT_TRUE(window->Lock());
  EXPECT_EQ(log.draws, before + 1);
  window->Unlock();
  EXPECT_FALSE(log.offThreadOrUnlocked);
  Close(window);
}

TEST(KitWindow, ErasesToTheViewColourUnlessTransparent) {
  REQUIRE_HEADLESS();
  struct Case {
    rgb_color viewColor;
    uint32_t after;  // the pixel once a Draw that draws nothing has run
  };
  for (const Case& c : {Case{B_TRANSPARENT_COLOR, 0xffc800u}, Case{{255, 255, 255, 255}, 0xffffffu}}) {
    Log log;
    auto* window = new TestWindow(BRect(0, 0, 59, 19), "erase", &log);
    auto* view = new TestView(BRect(0, 0, 59, 19), &log);
    view->drawOnce = true;
    view->SetViewColor(c.viewColor);
    window->AddChild(view);
    window->Show();
    auto info = hl::WaitForWindow("erase", kit_test::kTimeoutMs);
    ASSERT_TRUE(info);
    ASSERT_TRUE(WaitUntil([&] { return hl::WindowPixels(info->id).width == 60; }));
    EXPECT_EQ(hl::WindowPixels(info->id).Rgb(30, 10), 0xffc800u);
    const int presents = Presents(info->id);
    ASSERT_TRUE(window->Lock());
    view->Invalidate();
    window->Unlock();
    ASSERT_TRUE(WaitUntil([&] { return log.draws >= 2; }));
    if (c.after != 0xffc800u) {
      ASSERT_TRUE(hl::WaitForPresent(info->id, uint64_t(presents), kit_test::kTimeoutMs));
    }
    ASSERT_TRUE(window->Lock());  // the turn that drew is over
    window->Unlock();
    EXPECT_EQ(hl::WindowPixels(info->id).Rgb(30, 10), c.after);
    Close(window);
  }
}

TEST(KitWindow, SyncPresentsOutsideDraw) {
  REQUIRE_HEADLESS();
  Log log;
  auto* window = new TestWindow(BRect(0, 0, 39, 19), "sync", &log);
  auto* view = new TestView(BRect(0, 0, 39, 19), &log);
  view->drawOnce = true;
  window->AddChild(view);
  window->onKey = [view] {
    view->SetHighColor(kBlue);
    view->FillRect(BRect(0, 0, 9, 9));
    view->Sync();
  };
  window->Show();
  auto info = hl::WaitForWindow("sync", kit_test::kTimeoutMs);
  ASSERT_TRUE(info);
  ASSERT_TRUE(WaitUntil([&] { return hl::WindowPixels(info->id).width == 40; }));
  const int presents = Presents(info->id);
  ASSERT_TRUE(hl::SendKey(info->id, 's'));
  ASSERT_TRUE(hl::WaitForPresent(info->id, uint64_t(presents), kit_test::kTimeoutMs));
  hl::Pixels p = hl::WindowPixels(info->id);
  EXPECT_EQ(p.Rgb(5, 5), 0x0000ffu);
  EXPECT_EQ(p.Rgb(20, 5), 0xffc800u);
  EXPECT_EQ(log.draws, 1);
  Close(window);
}

TEST(KitWindow, KeysReachMessageReceivedWithTheirRawChar) {
  REQUIRE_HEADLESS();
  Log log;
  auto* window = new TestWindow(BRect(0, 0, 99, 29), "keys", &log);
  window->AddChild(new TestView(BRect(0, 0, 99, 29), &log));
  window->Show();
  auto info = hl::WaitForWindow("keys", kit_test::kTimeoutMs);
  ASSERT_TRUE(info);
  const std::vector<int32> keys = {28, 29, 30, 31, '+', '-', 'a', 10, 27};
  for (int32 k : keys) ASSERT_TRUE(hl::SendKey(info->id, k));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> hold(log.m);
    return log.keys.size() >= keys.size();
  }));
  {
    std::lock_guard<std::mutex> hold(log.m);
    EXPECT_EQ(log.keys, keys);
  }
  EXPECT_FALSE(log.offThreadOrUnlocked);
  Close(window);
}

TEST(KitWindow, ClicksReachTheViewUnderThePointerWithTheirButtons) {
  REQUIRE_HEADLESS();
  Log left, right;
  auto* window = new TestWindow(BRect(300, 400, 499, 439), "clicks", &left);
  window->AddChild(new TestView(BRect(0, 0, 99, 39), &left, B_FOLLOW_NONE));
  window->AddChild(new TestView(BRect(100, 0, 199, 39), &right, B_FOLLOW_NONE));
  window->Show();
  auto info = hl::WaitForWindow("clicks", kit_test::kTimeoutMs);
  ASSERT_TRUE(info);
  const std::vector<uint32> buttons = {B_PRIMARY_MOUSE_BUTTON, B_SECONDARY_MOUSE_BUTTON,
                                       B_TERTIARY_MOUSE_BUTTON,
                                       B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON};
  for (uint32 b : buttons) ASSERT_TRUE(hl::Click(info->id, BPoint(150, 20), b));
  ASSERT_TRUE(hl::Click(info->id, BPoint(5, 6), B_PRIMARY_MOUSE_BUTTON));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> hold(left.m);
    return !left.clicks.empty();
  }));
  std::lock_guard<std::mutex> hold(right.m);
  ASSERT_EQ(right.clicks.size(), buttons.size());
  for (size_t i = 0; i < buttons.size(); ++i) {
    EXPECT_EQ(right.clicks[i], BPoint(50, 20));  // in the view's own coordinates
    EXPECT_EQ(right.mice[i], BPoint(50, 20));
    EXPECT_EQ(right.buttons[i], buttons[i]);
    EXPECT_EQ(right.screenPoints[i], BPoint(450, 420));
  }
  std::lock_guard<std::mutex> holdLeft(left.m);
  EXPECT_EQ(left.clicks, std::vector<BPoint>{BPoint(5, 6)});
  EXPECT_FALSE(right.offThreadOrUnlocked);
  Close(window);
}

TEST(KitWindow, CloseRequestGoesThroughQuitRequested) {
  REQUIRE_HEADLESS();
  Log log;
  log.allowQuit = false;
  auto* window = new TestWindow(BRect(0, 0, 99, 29), "close", &log);
  window->AddChild(new TestView(BRect(0, 0, 99, 29), &log));
  window->Show();
  auto info = hl::WaitForWindow("close", kit_test::kTimeoutMs);
  ASSERT_TRUE(info);
  ASSERT_TRUE(hl::RequestClose(info->id));
  ASSERT_TRUE(WaitUntil([&] { return log.quitAsks == 1; }));
  ASSERT_TRUE(window->Lock());  // refused: still there
  window->Unlock();
  EXPECT_TRUE(hl::Window(info->id)->visible);

  log.allowQuit = true;
  ASSERT_TRUE(hl::RequestClose(info->id));
  ASSERT_TRUE(WaitUntil([&] { return log.viewGone.load(); }));
  EXPECT_EQ(log.quitAsks, 2);
  EXPECT_TRUE(WaitUntil([&] { return !hl::Window(info->id); }));
}

TEST(KitWindow, PulsesReachOnlyViewsThatNeedThem) {
  Log needs, not_needed;
  auto* window = new TestWindow(BRect(0, 0, 99, 29), "pulse", &needs);
  window->AddChild(new TestView(BRect(0, 0, 49, 29), &needs, B_FOLLOW_NONE, B_WILL_DRAW | B_PULSE_NEEDED));
  window->AddChild(new TestView(BRect(50, 0, 99, 29), &not_needed, B_FOLLOW_NONE, B_WILL_DRAW));
  window->SetPulseRate(5000);
  EXPECT_EQ(window->PulseRate(), 5000);
  window->Show();
  ASSERT_TRUE(WaitUntil([&] { return needs.pulses >= 3; }));
  EXPECT_EQ(not_needed.pulses, 0);
  EXPECT_FALSE(needs.offThreadOrUnlocked);
  Close(window);
}

// A pulse may run a little early on a turn that a frame woke anyway, but
// pulses never come more often than their rate: the k-th one is due k
// periods after Show, and none runs more than a quarter period before that.
TEST(KitWindow, PulsesKeepTheirRateWhileFramesWakeTheWindow) {
  constexpr bigtime_t kRate = 40000;
  constexpr int kPulses = 8;
  struct TimedView : TestView {
    using TestView::TestView;
    void Pulse() override {
      std::lock_guard<std::mutex> hold(m);
      times.push_back(system_time());
    }
    std::vector<bigtime_t> Times() {
      std::lock_guard<std::mutex> hold(m);
      return times;
    }
    std::mutex m;
    std::vector<bigtime_t> times;
  };
  Log log;
  auto* window = new TestWindow(BRect(0, 0, 99, 29), "pulse rate", &log);
  auto* view = new TimedView(BRect(0, 0, 99, 29), &log, B_FOLLOW_NONE, B_WILL_DRAW | B_PULSE_NEEDED);
  window->AddChild(view);
  window->SetPulseRate(kRate);
  const bigtime_t shown = system_time();
  window->Show();
  // Frames every 3 ms, as a scroll thread makes them.
  std::atomic<bool> stop{false};
  std::thread frames([&] {
    for (int i = 0; i < 20000 && !stop; ++i) {
      if (window->Lock()) {
        view->Invalidate();
        window->Unlock();
      }
      snooze(3000);
    }
  });
  const bool enough = WaitUntil([&] { return view->Times().size() >= size_t(kPulses); });
  stop = true;
  frames.join();
  ASSERT_TRUE(enough);
  const std::vector<bigtime_t> times = view->Times();
  EXPECT_GT(log.draws, int(times.size()));  // frames did wake the window between pulses
  for (size_t k = 1; k <= times.size(); ++k)
    EXPECT_GE(times[k - 1], shown + bigtime_t(k) * kRate - kRate / 4) << "pulse " << k;
  Close(window);
}

// Voluntary context switches of a thread of this process: how often it
// slept and was woken.
long WakeUps(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

// While the window system says none of a window can be seen, invalidations
// only mark its views: no Draw, no present, and its thread is not woken.
// Pulses go on. Once it can be seen, every view is drawn at once, without
// waiting for an invalidation, and the whole frame goes up.
TEST(KitWindow, AWindowThatCannotBeSeenIsNeitherDrawnNorPresented) {
  REQUIRE_HEADLESS();
  struct Case {
    bigtime_t pulseRate;  // 0: none, so that nothing but an invalidation could wake the thread
  };
  for (const Case& c : {Case{0}, Case{10000}}) {
    SCOPED_TRACE(c.pulseRate);
    struct ThreadView : TestView {
      using TestView::TestView;
      void Draw(BRect r) override {
        tid = gettid();
        TestView::Draw(r);
      }
      std::atomic<pid_t> tid{0};
    };
    Log log;
    auto* window = new TestWindow(BRect(0, 0, 79, 19), "unseen", &log, B_BORDERED_WINDOW_LOOK);
    auto* view = new ThreadView(BRect(0, 0, 79, 19), &log, B_FOLLOW_ALL_SIDES,
                                B_WILL_DRAW | B_PULSE_NEEDED);
    window->AddChild(view);
    window->SetPulseRate(c.pulseRate);
    window->Show();
    auto info = hl::WaitForWindow("unseen", kit_test::kTimeoutMs);
    ASSERT_TRUE(info);
    ASSERT_TRUE(WaitUntil([&] { return hl::WindowPixels(info->id).width == 80; }));

    ASSERT_TRUE(hl::SetSeen(info->id, false));
    // Handled once the window's queue is empty and its turn is over.
    ASSERT_TRUE(WaitUntil([&] { return hl::PendingEvents(info->id) == 0; }));
    ASSERT_TRUE(window->Lock());
    window->Unlock();
    ASSERT_TRUE(window->Lock());
    const int draws = log.draws, pulses = log.pulses, presents = Presents(info->id);
    view->fill = kBlue;  // what the next Draw shows
    window->Unlock();
    const long wakes = WakeUps(view->tid);
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(window->Lock());
      view->Invalidate();
      window->Unlock();
      snooze(1000);
    }
    snooze(50000);
    ASSERT_TRUE(window->Lock());
    EXPECT_EQ(log.draws, draws);
    EXPECT_EQ(Presents(info->id), presents);
    window->Unlock();
    if (c.pulseRate == 0) {
      EXPECT_LT(WakeUps(view->tid) - wakes, 10) << "an invalidation woke the window's thread";
    } else {
      EXPECT_GT(log.pulses, pulses + 2) << "pulses stopped with the drawing";
    }

    ASSERT_TRUE(hl::SetSeen(info->id, true));
    ASSERT_TRUE(hl::WaitForPresent(info->id, uint64_t(presents), kit_test::kTimeoutMs));
    ASSERT_TRUE(window->Lock());
    EXPECT_EQ(log.draws, draws + 1);
    window->Unlock();
    hl::Pixels p = hl::WindowPixels(info->id);
    EXPECT_EQ(p.Rgb(40, 10), 0x0000ffu);  // drawn anew, not the last frame again
    EXPECT_EQ(p.Rgb(0, 0), 0x606060u);    // with its border
    EXPECT_FALSE(log.offThreadOrUnlocked);
    Close(window);
  }
}

// A screen change reaches the views' Draw even while the window cannot be
// seen (the strip re-docks from its Draw beside a panel that came over it),
// and what that Draw made is presented only once the window can be seen.
TEST(KitWindow, AScreenChangeIsDrawnForWhileTheWindowCannotBeSeen) {
  REQUIRE_HEADLESS();
  Log log;
  auto* window = new TestWindow(BRect(0, 0, 79, 19), "screen change unseen", &log);
  auto* view = new TestView(BRect(0, 0, 79, 19), &log);
  window->AddChild(view);
  window->Show();
  auto info = hl::WaitForWindow("screen change unseen", kit_test::kTimeoutMs);
  ASSERT_TRUE(info);
  ASSERT_TRUE(WaitUntil([&] { return hl::WindowPixels(info->id).width == 80; }));
  ASSERT_TRUE(hl::SetSeen(info->id, false));
  ASSERT_TRUE(WaitUntil([&] { return hl::PendingEvents(info->id) == 0; }));
  ASSERT_TRUE(window->Lock());
  const int draws = log.draws, presents = Presents(info->id);
  window->Unlock();

  const BRect screen = hl::ScreenFrame();
  hl::SetScreenSize(int(screen.Width()) + 1 - 100, int(screen.Height()) + 1);
  EXPECT_TRUE(WaitUntil([&] {
    window->Lock();
    const bool drawn = log.draws > draws;
    window->Unlock();
    return drawn;
  })) << "not drawn for the screen change";
  snooze(50000);
  EXPECT_EQ(Presents(info->id), presents) << "presented while it cannot be seen";

  ASSERT_TRUE(hl::SetSeen(info->id, true));
  EXPECT_TRUE(hl::WaitForPresent(info->id, uint64_t(presents), kit_test::kTimeoutMs));
  hl::SetScreenSize(int(screen.Width()) + 1, int(screen.Height()) + 1);
  Close(window);
}

// A driver's steps (lock, invalidate, unlock, as the ticker's scroll thread
// makes them) wake the window's thread each, unless the view says its
// drawing stands still: then they only mark it, and the turns the pulse
// wakes draw it. Saying it no longer stands still brings the wake-ups back.
TEST(KitWindow, AStillViewsInvalidationsWaitForTheTurnsOfThePulse) {
  Log log;
  auto* window = new TestWindow(BRect(0, 0, 99, 29), "still", &log);
  auto* view = new TestView(BRect(0, 0, 99, 29), &log);
  window->AddChild(view);
  window->SetPulseRate(100000);
  window->Show();
  ASSERT_TRUE(WaitUntil([&] { return log.draws >= 1; }));
  struct Case {
    bool still;
    double minTurnsPerStep, maxTurnsPerStep;
  };
  // Generous bounds: a step wakes the thread once, a still one not at all,
  // and the pulse adds about one turn in ten steps.
  for (const Case& c : {Case{false, 0.5, 10}, Case{true, 0, 0.5}, Case{false, 0.5, 10}}) {
    SCOPED_TRACE(c.still ? "still" : "drawing");
    ASSERT_TRUE(window->Lock());
    view->SetDrawingStill(c.still);
    window->Unlock();
    snooze(20000);  // the last step's turn is over
    const uint64_t turns = platform::kit::LoopTurns(window);
    const int draws = log.draws;
    constexpr int kSteps = 40;
    for (int i = 0; i < kSteps; ++i) {
      ASSERT_TRUE(window->Lock());
      view->Invalidate();
      window->Unlock();
      snooze(10000);
    }
    const double perStep = double(platform::kit::LoopTurns(window) - turns) / kSteps;
    EXPECT_GE(perStep, c.minTurnsPerStep);
    EXPECT_LE(perStep, c.maxTurnsPerStep);
    // Drawn all the same: at each step's turn, or at the pulse's.
    EXPECT_GE(log.draws - draws, c.still ? 2 : kSteps / 2);
  }
  EXPECT_FALSE(log.offThreadOrUnlocked);
  Close(window);
}

TEST(KitWindow, WindowManagerResizeCallsFrameResized) {
  REQUIRE_HEADLESS();
  Log log;
  auto* window = new TestWindow(BRect(0, 0, 99, 29), "resize", &log);
  auto* view = new TestView(BRect(0, 0, 99, 29), &log);
  window->AddChild(view);
  window->Show();
  auto info = hl::WaitForWindow("resize", kit_test::kTimeoutMs);
  ASSERT_TRUE(info);
  ASSERT_TRUE(hl::MoveResize(info->id, BRect(5, 5, 164, 54)));
  ASSERT_TRUE(WaitUntil([&] { return hl::WindowPixels(info->id).width == 160; }));
  ASSERT_TRUE(window->Lock());
  EXPECT_EQ(view->Bounds(), BRect(0, 0, 159, 49));
  EXPECT_EQ(window->Frame(), BRect(5, 5, 164, 54));
  window->Unlock();
  {
    std::lock_guard<std::mutex> hold(log.m);
    EXPECT_EQ(log.resizes, std::vector<BRect>{BRect(0, 0, 159, 49)});
  }
  hl::Pixels p = hl::WindowPixels(info->id);
  EXPECT_EQ(p.height, 50);
  EXPECT_EQ(p.Rgb(150, 45), 0xffc800u);  // the view drew its new area
  Close(window);
}

TEST(KitScreen, FrameFollowsTheScreenAndRetraceReturns) {
  REQUIRE_HEADLESS();
  BScreen screen;
  EXPECT_TRUE(screen.IsValid());
  EXPECT_EQ(screen.Frame(), hl::ScreenFrame());
  EXPECT_EQ(screen.WaitForRetrace(), B_OK);

  Log log;
  auto* window = new TestWindow(BRect(0, 0, 99, 29), "screen", &log);
  window->AddChild(new TestView(BRect(0, 0, 99, 29), &log));
  window->Show();
  ASSERT_TRUE(WaitUntil([&] { return log.draws >= 1; }));
  ASSERT_TRUE(window->Lock());
  const int before = log.draws;
  window->Unlock();
  hl::SetScreenSize(1024, 768);
  EXPECT_EQ(screen.Frame(), BRect(0, 0, 1023, 767));
  // Views are drawn again, so that they can fit the new screen.
  EXPECT_TRUE(WaitUntil([&] { return log.draws > before; }));
  Close(window);
}

}  // namespace
