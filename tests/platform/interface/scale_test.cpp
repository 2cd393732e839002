// A change of the display's scale while windows run: a bitmap that views
// draw into keeps the area it was made for, and a window's frames after
// the change are the frames of one started at the new scale.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Bitmap.h"
#include "Screen.h"
#include "View.h"
#include "Window.h"
#include "kit_support.h"

namespace {

namespace hl = platform::headless;

constexpr rgb_color kClear = {0, 0, 0, 0};
constexpr rgb_color kAmber = {255, 200, 0, 255};

// Puts the scale back whatever a test does.
class ScaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit_test::UseTestEnvironment();
    REQUIRE_HEADLESS();
  }
  void TearDown() override { hl::SetScale(1); }
};

TEST_F(ScaleTest, ABitmapForViewsKeepsItsAreaAtEveryScale) {
  BBitmap drawn(BRect(0, 0, 299, 29), B_RGBA32, true);
  auto* follows = new BView(BRect(0, 0, 299, 29), "follows", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  auto* stays = new BView(BRect(10, 5, 19, 14), "stays", B_FOLLOW_NONE, B_WILL_DRAW);
  drawn.AddChild(follows);
  drawn.AddChild(stays);
  BBitmap image(BRect(0, 0, 9, 9), B_RGBA32);
  static_cast<uint32_t*>(image.Bits())[0] = 0xff102030u;

  struct Case {
    float scale;
    BRect bounds;  // each length times the scale, rounded: 37.5 rows are 38
  };
  for (const Case& c : {Case{2, BRect(0, 0, 599, 59)}, Case{1.25f, BRect(0, 0, 374, 37)},
                        Case{1.5f, BRect(0, 0, 449, 44)}, Case{1, BRect(0, 0, 299, 29)}}) {
    SCOPED_TRACE(c.scale);
    ASSERT_TRUE(drawn.Lock());
    follows->SetHighColor(kAmber);
    follows->FillRect(BRect(0, 0, 3, 3));
    drawn.Unlock();
    hl::SetScale(c.scale);
    ASSERT_TRUE(drawn.Lock());
    EXPECT_EQ(drawn.Bounds(), c.bounds);
    EXPECT_EQ(follows->Bounds(), c.bounds) << "a view following all sides follows the bitmap";
    EXPECT_EQ(stays->Frame(), BRect(10, 5, 19, 14));
    // Nothing drawn at the old scale is left.
    EXPECT_EQ(kit_test::CountOther(drawn, 0, nullptr), 0);
    drawn.Unlock();
    // A bitmap of pixels of its own (no views) is an image: left as it is.
    ASSERT_TRUE(image.Lock());
    EXPECT_EQ(image.Bounds(), BRect(0, 0, 9, 9));
    EXPECT_EQ(kit_test::PixelAt(image, 0, 0), 0xff102030u);
    image.Unlock();
  }
}

// A strip in miniature, as the ticker draws one: the view sizes its window
// from the scale at each draw and composes the frame in a bitmap made once,
// at the window's first size.
class FrameView : public BView {
 public:
  explicit FrameView(BRect frame)
      : BView(frame, "frame", B_FOLLOW_ALL_SIDES, B_WILL_DRAW), fBitmap(frame, B_RGBA32, true) {
    SetViewColor(B_TRANSPARENT_COLOR);
    fInner = new BView(frame, "inner", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    fBitmap.AddChild(fInner);
  }

  void Draw(BRect) override {
    if (still && drawn) return;
    drawn = true;
    const float width = ScaledLength(300) - 1, height = ScaledLength(30) - 1;
    if (Window()->Bounds() != BRect(0, 0, width, height)) Window()->ResizeTo(width, height);
    fBitmap.Lock();
    fInner->SetHighColor(kClear);
    fInner->FillRect(fInner->Bounds());
    fInner->SetHighColor(kAmber);
    fInner->SetFontSize(ScaledLength(20));
    fInner->DrawString("Scale 1.5 gq", BPoint(ScaledLength(4), ScaledLength(22)));
    fInner->Sync();
    fBitmap.Unlock();
    DrawBitmap(&fBitmap, BPoint(0, 0));
  }

  bool still = false;  // draws once only, as a parked strip does
  bool drawn = false;

 private:
  BBitmap fBitmap;
  BView* fInner = nullptr;
};

struct Shown {
  int id = 0;
  BWindow* window = nullptr;
  FrameView* view = nullptr;
};

Shown Open(const char* title, bool still = false) {
  const BRect frame(0, 0, ScaledLength(300) - 1, ScaledLength(30) - 1);
  Shown s;
  s.window = new BWindow(frame, title, B_BORDERED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
  s.view = new FrameView(frame);
  s.view->still = still;
  s.window->AddChild(s.view);
  s.window->Show();
  if (auto info = hl::WaitForWindow(title, kit_test::kTimeoutMs)) s.id = info->id;
  if (s.id) hl::WaitForPresent(s.id, 0, kit_test::kTimeoutMs);
  return s;
}

void Close(const Shown& s) {
  if (s.window->Lock()) s.window->Quit();
  hl::WaitForWindowGone(s.id, kit_test::kTimeoutMs);
}

// Waits until the window has taken the change and drawn what it brings
// (a resize made in a draw brings one more turn): no present for 50 ms.
void Settle(int id) {
  hl::WaitForInputTaken(id, kit_test::kTimeoutMs);
  uint64_t last = ~uint64_t(0);
  for (int i = 0; i < 100; ++i) {
    const uint64_t now = hl::Window(id)->presents;
    if (now == last) return;
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST_F(ScaleTest, FramesAfterAChangeAreThoseOfAWindowStartedAtTheNewScale) {
  const Shown running = Open("running");
  ASSERT_NE(running.id, 0);
  for (float scale : {2.0f, 1.5f, 1.0f, 3.0f, 1.0f}) {
    SCOPED_TRACE(scale);
    const uint64_t before = hl::Window(running.id)->presents;
    hl::SetScale(scale);
    ASSERT_TRUE(hl::WaitForPresent(running.id, before, kit_test::kTimeoutMs)) << "no frame after the change";
    Settle(running.id);
    const hl::Pixels after = hl::WindowPixels(running.id);

    const Shown fresh = Open("fresh");
    ASSERT_NE(fresh.id, 0);
    const hl::Pixels expected = hl::WindowPixels(fresh.id);
    Close(fresh);
    // Every frame shown since the change: at the new scale, at its size.
    for (const hl::Presented& p : hl::PresentHistory(running.id)) {
      if (p.number <= before) continue;
      EXPECT_EQ(p.scale, scale) << "present " << p.number;
      EXPECT_EQ(p.width, expected.width) << "present " << p.number;
      EXPECT_EQ(p.height, expected.height) << "present " << p.number;
    }
    ASSERT_EQ(after.width, expected.width);
    ASSERT_EQ(after.height, expected.height);
    EXPECT_TRUE(after.data == expected.data) << "not the frame of a window started at this scale";
  }
  Close(running);
}

// A window whose view draws nothing after a change (a parked strip) still
// shows nothing of the old scale: its frame goes up cleared, with the
// border at the new scale.
TEST_F(ScaleTest, AWindowThatDrawsNothingMoreGoesUpClearedAtTheNewScale) {
  const Shown still = Open("still", true);
  ASSERT_NE(still.id, 0);
  const uint64_t before = hl::Window(still.id)->presents;
  hl::SetScale(2);
  ASSERT_TRUE(hl::WaitForPresent(still.id, before, kit_test::kTimeoutMs));
  Settle(still.id);
  const hl::Pixels p = hl::WindowPixels(still.id);
  ASSERT_GT(p.width, 4);
  ASSERT_GT(p.height, 4);
  EXPECT_EQ(hl::Window(still.id)->presentedScale, 2.0f);
  int lit = 0, edge = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const bool border = x < 2 || y < 2 || x >= p.width - 2 || y >= p.height - 2;
      if (border) edge += p.Rgb(x, y) == 0x606060u;
      else lit += p.Rgb(x, y) != 0;
    }
  EXPECT_EQ(lit, 0) << "pixels of the old scale left inside";
  EXPECT_EQ(edge, 2 * 2 * (p.width + p.height) - 16) << "the border is not two pixels wide";
  Close(still);
}

}  // namespace
