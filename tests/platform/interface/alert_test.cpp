// Alerts: the dialog's window, its buttons, Enter and the window manager's
// close, and a kill of the waiting thread. Line breaking of alert texts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Alert.h"
#include "Kernel.h"
#include "TextLayout.h"
#include "kit_support.h"

namespace {

namespace hl = platform::headless;
using kit_test::WaitUntil;

// State shared by the test and the thread waiting in Go. The alert pointer is written before that
// thread starts; the other fields are atomic because both threads use them while it runs. The
// initial -100 is no button index, so a result that was never stored cannot pass for an answer.
struct GoRun {
  BAlert* alert = nullptr;
  std::atomic<int32> result{-100};
  std::atomic<bool> returned{false};
  std::atomic<bool> unwound{false};
};

// The destructor runs on a normal return and also when the stack unwinds, so the flag is set
// however the scope is left.
struct SetOnExit {
  std::atomic<bool>* flag;
  ~SetOnExit() { *flag = true; }
};

int32 RunGo(void* data) {
  auto* run = static_cast<GoRun*>(data);
  // This must stand before the call to Go, so that unwinding out of Go passes through it. Only a
  // normal return reaches the two stores below.
  SetOnExit guard{&run->unwound};
  run->result = run->alert->Go();
  run->returned = true;
  return 0;
}

// The new thread is suspended until resume_thread. It keeps the raw pointer, so run has to outlive
// it: end the thread with wait_for_thread or kill_thread first.
thread_id StartGo(GoRun* run) {
  thread_id t = spawn_thread(RunGo, "alert waiter", B_NORMAL_PRIORITY, run);
  resume_thread(t);
  return t;
}

enum class Answer { Button, Enter, Close };

TEST(KitAlert, GoReturnsTheIndexOfTheButtonPressed) {
  REQUIRE_HEADLESS();
  struct Case {
    int buttons;
    Answer answer;
    int index;     // the button pressed, for Answer::Button
    int32 expected;
  };
  // Enter and the window manager's close both answer with the last button, so three buttons give
  // 2, two give 1 and one gives 0.
  const Case cases[] = {
      {1, Answer::Button, 0, 0},  {3, Answer::Button, 0, 0}, {3, Answer::Button, 1, 1},
      {3, Answer::Button, 2, 2},  {3, Answer::Enter, 0, 2},  {2, Answer::Enter, 0, 1},
      {3, Answer::Close, 0, 2},   {1, Answer::Close, 0, 0},
  };
  for (const Case& c : cases) {
    GoRun run;
    // A null label leaves that button out, which is how one constructor call yields one, two or
    // three buttons.
    run.alert = new BAlert("ERROR", "Could not reach the quote server\nTry again later",
                           "Shitty", c.buttons > 1 ? "Maybe" : nullptr,
                           c.buttons > 2 ? "Fine" : nullptr, B_WIDTH_AS_USUAL, B_STOP_ALERT);
    thread_id t = StartGo(&run);
    auto alert = hl::WaitForAlert(kit_test::kTimeoutMs);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "ERROR");
    EXPECT_EQ(alert->text, "Could not reach the quote server\nTry again later");
    ASSERT_EQ(int(alert->buttons.size()), c.buttons);
    EXPECT_EQ(alert->buttons[0], "Shitty");
    auto window = hl::Window(alert->window);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title, "ERROR");
    EXPECT_EQ(window->role, platform::WindowRole::Dialog);
    EXPECT_TRUE(window->visible);
    EXPECT_FALSE(run.returned);  // still waiting for an answer

    switch (c.answer) {
      case Answer::Button: ASSERT_TRUE(hl::PressAlertButton(alert->window, c.index)); break;
      case Answer::Enter: ASSERT_TRUE(hl::SendKey(alert->window, 10)); break;
      case Answer::Close: ASSERT_TRUE(hl::RequestClose(alert->window)); break;
    }
    // The result is stored after Go returns, so the thread must have ended before it is checked.
    // The window id in alert is still used below to show that the window has gone.
    wait_for_thread(t, nullptr);
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.result, c.expected) << c.buttons << " " << int(c.answer);
    EXPECT_TRUE(hl::Alerts().empty());
    EXPECT_FALSE(hl::Window(alert->window));
  }
}

TEST(KitAlert, DrawsItsTextAndButtons) {
  REQUIRE_HEADLESS();
  GoRun run;
  run.alert = new BAlert("HI", "Zentavo 0.002 by Orlimund", "Werd, IRC!", nullptr, nullptr,
                         B_WIDTH_AS_USUAL, B_IDEA_ALERT);
  thread_id t = StartGo(&run);
  auto alert = hl::WaitForAlert(kit_test::kTimeoutMs);
  ASSERT_TRUE(alert);
  // The pixels have to be read while the alert is up, before the press below closes it.
  hl::Pixels p = hl::WindowPixels(alert->window);
  ASSERT_GT(p.width, 0);
  int ink = 0, light = 0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const uint32_t rgb = p.Rgb(x, y);
      // Exact comparison counts only unblended pixels; the anti-aliased edges of letters fall into
      // neither sum.
      ink += rgb == 0x000000u;
      light += rgb == 0xd8d8d8u;
    }
  }
  EXPECT_GT(ink, 50);  // text in black
  EXPECT_GT(light, p.width * p.height / 2);  // on the dialog's grey
  ASSERT_TRUE(hl::PressAlertButton(alert->window, 0));
  wait_for_thread(t, nullptr);
  EXPECT_EQ(run.result, 0);
}

TEST(KitAlert, BlocksOnlyTheCallingThreadEvenWithoutALooper) {
  REQUIRE_HEADLESS();
  std::atomic<bool> pressed{false};
  // Go blocks the test's own thread here, so a helper has to press the button. If no alert shows
  // up in time, pressed stays false.
  std::thread presser([&] {
    auto alert = hl::WaitForAlert(kit_test::kTimeoutMs);
    if (alert) pressed = hl::PressAlertButton(alert->window, 1);
  });
  // This thread was not made by spawn_thread: it cannot be killed, but it
  // can wait in Go all the same.
  int32 result = (new BAlert("HI", "Two buttons", "No", "Yes"))->Go();
  presser.join();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(result, 1);
}

TEST(KitAlert, KillingTheWaitingThreadClosesTheAlert) {
  REQUIRE_HEADLESS();
  GoRun run;
  run.alert = new BAlert("ERROR", "Host not found", "Shitty");
  thread_id t = StartGo(&run);
  auto alert = hl::WaitForAlert(kit_test::kTimeoutMs);
  ASSERT_TRUE(alert);
  EXPECT_EQ(kill_thread(t), B_OK);  // returns once the thread has ended
  EXPECT_TRUE(run.unwound);
  EXPECT_FALSE(run.returned);  // left Go by thread_stopped, not with an index
  EXPECT_TRUE(hl::Alerts().empty());
  EXPECT_FALSE(hl::Window(alert->window));
}

TEST(KitAlertText, BreaksAtNewlinesThenBetweenWords) {
  BFont font(be_bold_font);
  font.SetSize(12);
  font.SetSpacing(B_FIXED_SPACING);
  const float cell = font.StringWidth("0");
  const float width = 10 * cell;  // ten characters a line
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // At ten characters a line, "aaaa bbbb" takes nine and "cccc" no longer fits, so it moves down
  // and the space at the break is dropped. A word of 25 letters is cut into 10, 10 and 5. A final
  // newline adds no empty line, but a doubled one in the middle does, and empty text still gives
  // one line.
  const Case cases[] = {
      {"short", {"short"}},
      {"one\ntwo", {"one", "two"}},
      {"ends with a newline\n", {"ends with", "a newline"}},
      {"aaaa bbbb cccc", {"aaaa bbbb", "cccc"}},
      {"abcdefghijklmnopqrstuvwxy", {"abcdefghij", "klmnopqrst", "uvwxy"}},
      {"a\n\nb", {"a", "", "b"}},
      {"", {""}},
  };
  for (const Case& c : cases) {
    const auto lines = platform::WrapText(c.text, font, width);
    EXPECT_EQ(lines, c.lines) << c.text;
    for (const auto& line : lines) EXPECT_LE(font.StringWidth(line.c_str()), width) << line;
  }
}

}  // namespace
