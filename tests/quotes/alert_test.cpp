// The fetch's failure alerts through the kit's real BAlert on the headless
// backend: their title, text and button, the updater held until the button
// is pressed, and a kill while an alert is open.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "Fetch.h"
#include "Kernel.h"
#include "Net.h"
#include "QuoteFixture.h"
#include "ScriptedServer.h"
#include "Settings.h"
#include "Updater.h"
#include "headless/HeadlessControl.h"

namespace hl = platform::headless;

namespace {

// Before anything opens the display.
[[maybe_unused]] const bool gHeadless = [] {
  // The value 1 replaces a backend already set in the environment, while the 0 on the font line
  // keeps a font file the caller has chosen.
  setenv("ZENTAVO_BACKEND", "headless", 1);
  setenv("ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", 0);
  return true;
}();

// Counted up after the lookup returns, so a value of 0 while an alert is open shows that the fetch
// is still held.
std::atomic<int> gFetchesDone{0};

int32 fetch_first_record(void*) {
  stock_symbol_lookup(list[0].quote, 0);
  ++gFetchesDone;
  return 0;
}

int32 run_updater(void*) {
  UpdateQuotes();
  return 0;
}

std::string refused_host() { return "127.0.0.1:" + std::to_string(unused_loopback_port()); }

class AlertTest : public QuoteListFixture {
 protected:
  void SetUp() override {
    fSavedResolver = set_resolver(&no_name_resolves);
    fSavedHost = quote_host();
    fSavedSleep = sleep_time;
    gFetchesDone = 0;
  }
  void TearDown() override {
    // A thread is left here when an assertion ends a test early. It is killed before the host,
    // resolver and sleep time are put back, so that it does not run on with the restored settings.
    if (fThread > 0) kill_thread(fThread);
    set_quote_host(fSavedHost);
    set_resolver(fSavedResolver);
    sleep_time = fSavedSleep;
    QuoteListFixture::TearDown();
  }
  void start(thread_func func) {
    // The thread starts suspended and runs from resume_thread on. A failed assertion here leaves
    // this helper but not the calling test.
    fThread = spawn_thread(func, "UpdateQuotes", B_NORMAL_PRIORITY, nullptr);
    ASSERT_GT(fThread, 0);
    ASSERT_EQ(resume_thread(fThread), B_OK);
  }

  // Zero means there is no thread for TearDown to kill, so tests reset it once they have joined or
  // killed theirs.
  thread_id fThread = 0;
  std::string fSavedHost;
  int32 fSavedSleep = 35;
  resolver_func fSavedResolver = nullptr;
};

TEST_F(AlertTest, EachFailureShowsItsAlertAndWaitsForTheButton) {
  struct Case {
    std::string host;
    std::string text;
  };
  const std::string refused = refused_host();
  const Case cases[] = {
      {refused, "Failed to connect\n"},
      {"quotes.invalid", "Cannot resolve quotes.invalid\n"},
      {"quotes.invalid:47380", "Cannot resolve quotes.invalid:47380\n"},
  };
  ASSERT_TRUE(hl::Alerts().empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    make_list({"AA"}, "v", "+c", "n");
    set_quote_host(c.host);
    gFetchesDone = 0;
    start(fetch_first_record);

    const auto alert = hl::WaitForAlert(10000);
    ASSERT_TRUE(alert.has_value());
    EXPECT_EQ(alert->title, "ERROR");
    EXPECT_EQ(alert->text, c.text);
    EXPECT_EQ(alert->buttons, std::vector<std::string>{"Shitty"});
    // Gives a fetch that does not wait for the button 50 ms to finish and raise the count before
    // it is checked.
    snooze(50'000);
    EXPECT_EQ(gFetchesDone.load(), 0) << "the fetch went on before the button was pressed";

    ASSERT_TRUE(hl::PressAlertButton(alert->window, 0));
    ASSERT_EQ(wait_for_thread(fThread, nullptr), B_OK);
    fThread = 0;
    EXPECT_EQ(gFetchesDone.load(), 1);
    EXPECT_TRUE(hl::WaitForWindowGone(alert->window, 5000));
    EXPECT_EQ(list[0].val, "v");
    EXPECT_EQ(list[0].chg, "+c");
    EXPECT_EQ(list[0].volume, "n");
  }
}

TEST_F(AlertTest, UnreachableServerRaisesOneAlertPerSymbolInTurn) {
  make_list({"AA", "BB"}, "old", "+old", "old");
  set_quote_host(refused_host());
  // A long sleep keeps the updater from beginning another round of alerts while the line is
  // checked.
  sleep_time = 1000;
  start(run_updater);

  for (int i = 0; i < 2; ++i) {
    const auto alert = hl::WaitForAlert(10000);
    ASSERT_TRUE(alert.has_value()) << "alert " << i;
    EXPECT_EQ(alert->text, "Failed to connect\n");
    EXPECT_EQ(hl::Alerts().size(), 1u) << "one alert at a time";
    // The updater is still within its round here, held by the alert, and has not reached its
    // sleep.
    EXPECT_EQ(isSleeping.load(), 0);
    ASSERT_TRUE(hl::PressAlertButton(alert->window, 0));
    ASSERT_TRUE(hl::WaitForWindowGone(alert->window, 5000));
  }
  // Both records kept their values and went into the line.
  for (int i = 0; i < 2000 && isSleeping.load() == 0; ++i) snooze(5000);
  // The loop above polls up to 2000 times at 5 ms, so it gives up after about 10 s.
  ASSERT_EQ(isSleeping.load(), 1);
  ASSERT_TRUE(take_snapshot());
  // In each record the symbol starts at offset 0, the value at 7, the change at 17 and the volume
  // at 26.
  EXPECT_EQ(ticker_line2, "AA     old       +old     old                    "
                          "BB     old       +old     old                    ");
  EXPECT_TRUE(hl::Alerts().empty());
}

TEST_F(AlertTest, KillWhileTheAlertIsOpenClosesItAndTheSocket) {
  make_list({"AA"});
  set_quote_host(refused_host());
  sleep_time = 1000;
  // Taken before the thread starts, so a socket left behind by the killed fetch shows up as a
  // difference.
  const auto sockets_before = open_sockets();
  start(run_updater);
  const auto alert = hl::WaitForAlert(10000);
  ASSERT_TRUE(alert.has_value());

  EXPECT_EQ(kill_thread(fThread), B_OK);
  fThread = 0;
  EXPECT_TRUE(hl::WaitForWindowGone(alert->window, 5000));
  EXPECT_TRUE(hl::Alerts().empty());
  EXPECT_EQ(open_sockets(), sockets_before);
  // Fails if the killed thread left the lock held, which would block whoever takes it next.
  ASSERT_TRUE(quote_lock.try_lock());
  quote_lock.unlock();
}

}  // namespace
