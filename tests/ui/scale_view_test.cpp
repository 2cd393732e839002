// The strip when the display's scale changes under it (a new Xft.dpi, an
// output's new scale): from its next frame on, the strip of a ticker
// started at that scale, where its frame bitmap covers it.
#include <chrono>
#include <cmath>
#include <thread>

#include "StripMetrics.h"
#include "headless/HeadlessControl.h"

#include "ViewFixture.h"

namespace {

namespace hl = platform::headless;

struct Strip {
  BWindow* window = nullptr;
  int id = 0;
};

// As MyApplication starts it: the screen's width, strip_height() rows at
// the bottom, shown and drawing on its own thread.
Strip Start(const std::string& title) {
  Strip s;
  const BRect screenFrame = screen->Frame();
  swi = screenFrame.right - screenFrame.left;
  old_font_size = font_size.load();
  const BRect frame(0, 0, swi, strip_height());
  s.window = new BWindow(frame, title.c_str(), B_BORDERED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
                         B_NOT_ZOOMABLE | B_NOT_RESIZABLE, B_ALL_WORKSPACES);
  viewA = new MyView(frame, "A view");
  s.window->AddChild(viewA);
  s.window->MoveTo(0, screenFrame.bottom - strip_height());
  s.window->Show();
  if (auto info = hl::WaitForWindow(title, 5000)) s.id = info->id;
  return s;
}

void Stop(const Strip& s) {
  if (s.window->Lock()) s.window->Quit();
  hl::WaitForWindowGone(s.id, 5000);
}

// Once the strip has taken what it was sent and drawn what that brings:
// no present for 50 ms.
hl::Pixels Settled(int id) {
  hl::WaitForPresent(id, 0, 5000);
  hl::WaitForInputTaken(id, 5000);
  uint64_t last = ~uint64_t(0);
  for (int i = 0; i < 100 && hl::Window(id)->presents != last; ++i) {
    last = hl::Window(id)->presents;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return hl::WindowPixels(id);
}

class StripScaleTest : public ViewFixture {
 protected:
  void TearDown() override {
    hl::SetScale(1);
    ViewFixture::TearDown();
  }
};

TEST_F(StripScaleTest, AfterAChangeTheStripIsTheOneStartedAtTheNewScale) {
  speed.store(0);
  Publish({{"IBM", "41 1/4", "+5/8", "1,234,500"}, {"ZZZZ", "7.25", "-0.50", "900"}});
  struct Case {
    float from, to;
    int rows;  // the strip's at the new scale
  };
  for (const Case& c : {Case{1, 2, 102}, Case{1, 1.5f, 77}, Case{2, 1, 51}}) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    hl::SetScale(c.from);
    const Strip running = Start("running");
    ASSERT_NE(running.id, 0);
    Settled(running.id);
    hl::SetScale(c.to);
    const hl::Pixels after = Settled(running.id);
    const BRect frame = running.window->Frame();
    // The frame bitmap covers what it covered when made: at a smaller
    // scale, less of the screen's width.
    const int covered = std::min(kScreenWidth, int(std::lround(kScreenWidth * c.to / c.from)));
    Stop(running);

    const Strip fresh = Start("fresh");
    ASSERT_NE(fresh.id, 0);
    const hl::Pixels expected = Settled(fresh.id);
    EXPECT_EQ(frame, fresh.window->Frame());
    Stop(fresh);
    EXPECT_EQ(frame, BRect(0, kScreenHeight - c.rows, kScreenWidth - 1, kScreenHeight - 1));
    ASSERT_EQ(after.width, expected.width);
    ASSERT_EQ(after.height, expected.height);
    int differ = 0, beyond = 0;
    // Inside the border, which is the window's own.
    const int edge = int(ScaledLength(1));
    for (int y = edge; y < after.height - edge; ++y)
      for (int x = edge; x < after.width - edge; ++x) {
        if (x < covered) differ += after.data[size_t(y) * after.width + x] !=
                                   expected.data[size_t(y) * after.width + x];
        else beyond += after.Rgb(x, y) != 0;
      }
    EXPECT_EQ(differ, 0) << "pixels unlike those of a strip started at this scale";
    EXPECT_EQ(beyond, 0) << "pixels right of the frame bitmap";
  }
}

}  // namespace
