// Update cycles against scripted servers on 127.0.0.1: the composed line,
// failed fetches keeping old values, `hidden`, and the hand-over flag.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "FailureAlert.h"
#include "Net.h"
#include "Fetch.h"
#include "Kernel.h"
#include "QuoteFixture.h"
#include "ScriptedServer.h"
#include "Settings.h"
#include "Updater.h"

namespace {

const std::string kDownUrl = "http://127.0.0.1/images/nc_down.gif";

std::string page(const std::string& val, const std::string& chg, bool down,
                 const std::string& volume) {
  std::string p = "HTTP/1.0 200 OK\r\n\r\n<table><tr><td>Last Sale:</td><td></td><td><font><b>" +
                  val + "</b></font></td></tr><tr><td>Net Change:</td><td></td><td><font><b><i>" +
                  chg + "</i>";
  if (down) p += "<img src=\"" + kDownUrl + "\">";
  return p + "</b></font></td></tr><tr><td>Volume:</td><td></td><td><font>" + volume +
         "</font></td></tr></table>";
}

// The symbol named in a request line.
std::string symbol_of(const std::string& request) {
  const std::string key = "symbol=";
  const size_t at = request.find(key) + key.size();
  return request.substr(at, request.find('&', at) - at);
}

struct Quote {
  std::string val, chg;
  bool down;
  std::string volume;
};

// Serves a page per symbol from `quotes`; symbols it does not know get an
// empty response.
ScriptedServer::Handler pages_for(std::map<std::string, Quote> quotes) {
  return [quotes](const std::string& request) {
    auto it = quotes.find(symbol_of(request));
    if (it == quotes.end()) return std::vector<Step>{Step::close()};
    const Quote& q = it->second;
    return std::vector<Step>{Step::send(page(q.val, q.chg, q.down, q.volume)), Step::close()};
  };
}

// Polls `pred` every few milliseconds for at most `seconds`.
template <typename Pred>
bool eventually(Pred pred, double seconds = 10) {
  for (int i = 0; i < seconds * 200; ++i) {
    if (pred()) return true;
    snooze(5000);
  }
  return pred();
}

class UpdaterTest : public QuoteListFixture {
 protected:
  void SetUp() override {
    fSavedResolver = set_resolver(&no_name_resolves);
    fSavedHost = quote_host();
    fSavedSleep = sleep_time;
    set_down_image_url(kDownUrl);
    set_failure_alert_handler([this](const std::string& text) {
      std::lock_guard<std::mutex> hold(fAlertLock);
      fAlerts.push_back(text);
    });
  }
  void TearDown() override {
    if (fThread > 0) kill_thread(fThread);
    set_failure_alert_handler({});
    set_quote_host(fSavedHost);
    set_resolver(fSavedResolver);
    set_down_image_url("");
    sleep_time = fSavedSleep;
    QuoteListFixture::TearDown();
  }
  void start_updater() {
    fThread = spawn_thread(
        [](void*) -> int32 {
          UpdateQuotes();
          return 0;
        },
        "UpdateQuotes", B_NORMAL_PRIORITY, nullptr);
    ASSERT_GT(fThread, 0);
    ASSERT_EQ(resume_thread(fThread), B_OK);
  }
  std::vector<std::string> alerts() {
    std::lock_guard<std::mutex> hold(fAlertLock);
    return fAlerts;
  }

  thread_id fThread = 0;
  std::mutex fAlertLock;
  std::vector<std::string> fAlerts;
  std::string fSavedHost;
  resolver_func fSavedResolver = nullptr;
  int32 fSavedSleep = 35;
};

TEST_F(UpdaterTest, CycleComposesTheLineInSymbolFileOrder) {
  ScriptedServer server(pages_for({{"ABCD", {"12.5", "0.25", false, "1,000"}},
                                   {"XYZ", {"123456789012", "1/8", true, "42"}},
                                   {"LONGSYM", {"7", "0", false, "9"}}}));
  set_quote_host(server.address());
  make_list({"ABCD", "XYZ", "LONGSYM", "NOPAGE"});
  ticker_line = "left over from the last cycle";
  refresh_quotes();

  const std::string expected =
      "ABCD   12.5      +0.25    1,000                  "   // 49
      "XYZ    123456789012-1/8     42                     "  // 51: last sale too long
      "LONGSYM7         +0       9                      "    // symbol fills its column
      "NOPAGE " + std::string(42, ' ');                       // never scraped
  EXPECT_EQ(ticker_line, expected);
  std::vector<std::string> symbols;
  for (const std::string& r : server.requests()) symbols.push_back(symbol_of(r));
  EXPECT_EQ(symbols, (std::vector<std::string>{"ABCD", "XYZ", "LONGSYM", "NOPAGE"}));
  EXPECT_TRUE(alerts().empty());
}

TEST_F(UpdaterTest, FailedFetchKeepsTheOldValuesInListAndLine) {
  std::string first_line;
  {
    ScriptedServer server(pages_for({{"AA", {"1.5", "0.5", true, "100"}},
                                     {"BB", {"2", "1", false, "200"}}}));
    set_quote_host(server.address());
    make_list({"AA", "BB"});
    refresh_quotes();
    first_line = ticker_line;
  }
  ASSERT_EQ(first_line.substr(0, 49), "AA     1.5       -0.5     100                    ");

  set_quote_host("127.0.0.1:" + std::to_string(unused_loopback_port()));
  refresh_quotes();
  EXPECT_EQ(ticker_line, first_line);
  EXPECT_EQ(list[0].chg, "-0.5");
  EXPECT_EQ(list[1].volume, "200");
  // One alert per symbol.
  EXPECT_EQ(alerts(), (std::vector<std::string>{"Failed to connect\n", "Failed to connect\n"}));
}

TEST_F(UpdaterTest, HiddenAtTheStartOfACycleFetchesNothing) {
  ScriptedServer server(pages_for({{"AA", {"1", "1", false, "1"}}}));
  set_quote_host(server.address());
  make_list({"AA"}, "old", "+old", "old");
  ticker_line = "previous";
  hidden.store(true);
  refresh_quotes();
  EXPECT_EQ(ticker_line, "");
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(list[0].val, "old");
}

TEST_F(UpdaterTest, HiddenRaisedDuringTheFetchesDoesNotStopThem) {
  ScriptedServer server([](const std::string& request) {
    hidden.store(true);  // as if the park key came in mid-cycle
    return pages_for({{"AA", {"1", "2", false, "3"}}, {"BB", {"4", "5", false, "6"}}})(request);
  });
  set_quote_host(server.address());
  make_list({"AA", "BB"});
  refresh_quotes();
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(ticker_line.size(), 98u);
  EXPECT_EQ(list[1].val, "4");
}

TEST_F(UpdaterTest, FlagIsRaisedOnlyForTheSleep) {
  std::atomic<int> requests_while_sleeping{0};
  std::atomic<int> requests{0};
  ScriptedServer server([&](const std::string& request) {
    if (isSleeping.load() != 0) ++requests_while_sleeping;
    ++requests;
    return pages_for({{"AA", {"1.25", "0.5", false, "10"}}, {"BB", {"3", "1", true, "20"}}})(
        request);
  });
  set_quote_host(server.address());
  make_list({"AA", "BB"});
  sleep_time = 1;

  EXPECT_FALSE(take_snapshot()) << "no snapshot before the first cycle's end";
  start_updater();
  ASSERT_TRUE(eventually([] { return isSleeping.load() == 1; }));
  const auto slept_from = system_time();
  EXPECT_EQ(requests.load(), 2);
  ASSERT_TRUE(take_snapshot());
  EXPECT_EQ(ticker_line2.size(), 98u);
  EXPECT_EQ(ticker_line2.substr(49, 24), "BB     3         -1     ");
  ASSERT_EQ(list2.size(), 2u);
  EXPECT_EQ(list2[1].chg, "-1");

  // The flag is down only while the next cycle fetches, too briefly to poll
  // for; the server sees it down at each of those fetches instead.
  ASSERT_TRUE(eventually([&] { return requests.load() >= 3; }));
  EXPECT_GE(system_time() - slept_from, 900000) << "slept about sleep_time seconds";
  ASSERT_TRUE(eventually([&] { return requests.load() >= 4; }));
  EXPECT_EQ(requests_while_sleeping.load(), 0);
}

TEST_F(UpdaterTest, CycleWithHiddenStillSleepsWithAnEmptyLine) {
  ScriptedServer server(pages_for({{"AA", {"1", "1", false, "1"}}}));
  set_quote_host(server.address());
  make_list({"AA"}, "kept", "+kept", "kept");
  hidden.store(true);
  sleep_time = 1;
  start_updater();
  ASSERT_TRUE(eventually([] { return isSleeping.load() == 1; }));
  ASSERT_TRUE(take_snapshot());
  EXPECT_EQ(ticker_line2, "");
  EXPECT_EQ(list2[0].val, "kept");
  EXPECT_EQ(server.connections(), 0);

  // Cleared during the sleep: the next cycle fetches.
  hidden.store(false);
  ASSERT_TRUE(eventually([&] { return server.connections() == 1; }));
  ASSERT_TRUE(eventually([] { return isSleeping.load() == 1; }));
  ASSERT_TRUE(take_snapshot());
  EXPECT_EQ(ticker_line2.size(), 49u);
}

TEST_F(UpdaterTest, NoSymbolsMeansAnEmptyLineForGood) {
  make_list({});
  sleep_time = 1;
  ticker_line = "stale";
  start_updater();
  ASSERT_TRUE(eventually([] { return isSleeping.load() == 1; }));
  ASSERT_TRUE(take_snapshot());
  EXPECT_EQ(ticker_line2, "");
  EXPECT_TRUE(list2.empty());
}

}  // namespace
