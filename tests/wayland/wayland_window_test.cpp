// The Wayland backend against a real compositor (headless sway): the strip's
// frames in shared memory, the retrace from frame callbacks, and waits that
// a kill ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>

#include "Backend.h"
#include "Kernel.h"
#include "WaylandTools.h"

namespace {

using platform::Event;
using platform::EventType;
using platform::NativeWindow;
using platform::Surface;
using platform::WindowRole;
using platform::WindowSpec;

uint32_t Colour(int k) { return (uint32_t(40 + k * 25) << 16) | (200u << 8) | uint32_t(250 - k * 25); }

class WaylandWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wl::have_sway()) GTEST_SKIP() << "needs a sway session (run under scripts/waysession.sh)";
    std::string error;
    display_ = platform::CreateWaylandDisplay(&error);
    ASSERT_TRUE(display_) << error;
  }

  std::unique_ptr<NativeWindow> ShownStrip() {
    WindowSpec params;
    params.frame = BRect(0, 1029, 1919, 1079);
    params.title = "strip";
    params.look = B_BORDERED_WINDOW_LOOK;
    params.role = WindowRole::Strip;
    std::unique_ptr<NativeWindow> strip = display_->CreateWindow(params);
    if (!strip) return nullptr;
    strip->Show();
    // The compositor configures it, and asks for a first frame.
    bool exposed = false;
    for (int i = 0; i < 200 && !exposed; ++i) {
      pollfd fd{strip->EventFd(), POLLIN, 0};
      poll(&fd, 1, 25);
      Event e;
      while (strip->NextEvent(&e)) exposed = exposed || e.type == EventType::Expose;
    }
    EXPECT_TRUE(exposed) << "the strip was never configured";
    return strip;
  }

  std::unique_ptr<platform::Display> display_;
};

// The compositor may read a presented buffer until the next one arrives:
// WaitFrameBuffer then gives the other, as it was when it was last
// presented, and the caller brings it up to date (as the kit does). Blocks
// drawn one a present must all reach the screen.
TEST_F(WaylandWindowTest, AFreeSlotHoldsWhatItHeldWhenLastPresented) {
  std::unique_ptr<NativeWindow> strip = ShownStrip();
  ASSERT_TRUE(strip);
  constexpr int kWidth = 1920, kHeight = 51;
  Surface frame = strip->FrameBuffer(kWidth, kHeight);
  ASSERT_TRUE(frame.pixels) << "no shared-memory frame";
  auto contents = [&](const Surface& s) {
    std::vector<uint32_t> all;
    for (int y = 0; y < kHeight; ++y)
      all.insert(all.end(), s.pixels + size_t(y) * s.stride, s.pixels + size_t(y) * s.stride + kWidth);
    return all;
  };
  std::vector<uint32_t> want(size_t(kWidth) * kHeight, 0u);  // the frame as drawn so far
  std::map<const uint32_t*, std::vector<uint32_t>> atPresent;  // each slot when last presented
  int moves = 0;
  constexpr int kBlocks = 8;
  for (int k = 0; k < kBlocks; ++k) {
    if (const Surface next = strip->WaitFrameBuffer(); next.pixels && next.pixels != frame.pixels) {
      ++moves;
      const auto held = atPresent.find(next.pixels);
      const std::vector<uint32_t> zeroes(want.size(), 0u);
      ASSERT_TRUE(contents(next) == (held == atPresent.end() ? zeroes : held->second))
          << "the free slot changed since it was presented, before block " << k;
      frame = next;
      for (int y = 0; y < kHeight; ++y)
        std::memcpy(frame.pixels + size_t(y) * frame.stride, want.data() + size_t(y) * kWidth, kWidth * 4);
    }
    for (int y = 0; y < kHeight; ++y)
      for (int x = k * 100; x < k * 100 + 100; ++x) {
        frame.pixels[size_t(y) * frame.stride + x] = Colour(k);
        want[size_t(y) * kWidth + x] = Colour(k);
      }
    strip->Present(frame, BRect(float(k * 100), 0, float(k * 100 + 99), 50));
    atPresent[frame.pixels] = contents(frame);
    display_->WaitForRetrace();
  }
  // Sway holds a committed buffer until the next one comes.
  EXPECT_GT(moves, 0) << "every frame was drawn in the one buffer";
  bool shown = false;
  e2e::Image shot;
  for (int i = 0; i < 100 && !shown; ++i, e2e::sleep_ms(20)) {
    shot = wl::grab("HEADLESS-1");
    shown = shot.width > 0;
    for (int k = 0; k < kBlocks && shown; ++k) shown = shot.At(k * 100 + 50, 1029 + 25) == Colour(k);
  }
  EXPECT_TRUE(shown) << "not every block is on the screen";
}

// The strip's own thread waits for the compositor's frame callback, any
// other for the output's refresh; neither returns at once (a lower bound
// only: 30 frames at 60 Hz take half a second).
TEST_F(WaylandWindowTest, RetraceWaitsForTheCompositorsFrames) {
  std::unique_ptr<NativeWindow> strip = ShownStrip();
  ASSERT_TRUE(strip);
  Surface frame = strip->FrameBuffer(1920, 51);
  ASSERT_TRUE(frame.pixels);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 30; ++i) {
    if (const Surface next = strip->WaitFrameBuffer(); next.pixels) frame = next;
    frame.pixels[i] = Colour(i % 8);
    strip->Present(frame, BRect(float(i), 0, float(i), 0));
    ASSERT_EQ(display_->WaitForRetrace(), B_OK);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));

  struct Shared {
    platform::Display* display;
    std::chrono::steady_clock::duration took{};
  } shared{display_.get()};
  const thread_id other = spawn_thread(
      [](void* data) -> int32 {
        auto* s = static_cast<Shared*>(data);
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < 30; ++i) s->display->WaitForRetrace();
        s->took = std::chrono::steady_clock::now() - begin;
        return 0;
      },
      "retrace elsewhere", B_NORMAL_PRIORITY, &shared);
  ASSERT_EQ(resume_thread(other), B_OK);
  status_t ignored;
  ASSERT_EQ(wait_for_thread(other, &ignored), B_OK);
  EXPECT_GE(shared.took, std::chrono::milliseconds(250));
}

// A thread that does nothing but wait for retraces can still be stopped.
TEST_F(WaylandWindowTest, RetraceWaitEndsWhenItsThreadIsKilled) {
  struct Shared {
    platform::Display* display;
    std::atomic<int> waits{0};
  } shared{display_.get()};
  const thread_id waiter = spawn_thread(
      [](void* data) -> int32 {
        auto* s = static_cast<Shared*>(data);
        for (;;) {
          s->display->WaitForRetrace();
          s->waits.fetch_add(1);
        }
        return 0;
      },
      "retrace waiter", B_NORMAL_PRIORITY, &shared);
  ASSERT_EQ(resume_thread(waiter), B_OK);
  while (shared.waits.load() < 3) snooze(5'000);
  EXPECT_EQ(kill_thread(waiter), B_OK);
  const int after = shared.waits.load();
  EXPECT_EQ(display_->WaitForRetrace(), B_OK) << "the retrace still works for others";
  EXPECT_EQ(shared.waits.load(), after) << "the killed thread waits no more";
}

}  // namespace
