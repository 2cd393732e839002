// The upstream sources end to end against fake services on 127.0.0.1, on
// a clock the tests move: the cache, stale quotes, the fallback chain,
// batches, Retry-After, a service that hangs, and where the key goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "FakeServices.h"
#include "FakeUpstream.h"
#include "ManualClock.h"
#include "PageFields.h"
#include "QuotePage.h"
#include "Service.h"
#include "SourceChain.h"
#include "TwelveDataSource.h"
#include "UpstreamFixtures.h"
#include "YahooSource.h"

using namespace quoted;
using namespace quoted_test;
using namespace std::chrono_literals;

namespace {

// The symbol asked for in a Yahoo chart target, or the first of a spark.
std::string chart_symbol(const FakeRequest& r) {
  const auto symbols = yahoo_symbols(r);
  return symbols.empty() ? "" : symbols[0];
}

FakeReply yahoo_ok(const FakeRequest& r) { return yahoo_all(r); }

// Yahoo quoting every symbol at one price, in both requests.
FakeUpstream::Handler yahoo_priced(const std::string& price) {
  return [price](const FakeRequest& r) {
    if (!is_spark(r)) return FakeReply{200, "application/json", yahoo_chart(chart_symbol(r), price), {}};
    std::vector<SparkEntry> entries;
    for (const auto& s : yahoo_symbols(r)) entries.push_back({s, price});
    return FakeReply{200, "application/json", yahoo_spark_keyed(entries), {}};
  };
}

class Chain {
 public:
  explicit Chain(std::vector<std::unique_ptr<Upstream>> services, std::chrono::milliseconds http_timeout = 5000ms,
                 std::string state_file = "", std::chrono::milliseconds min_interval = 0ms) {
    ChainSettings s;
    s.min_interval = min_interval;
    s.http.timeout = http_timeout;
    s.state_file = std::move(state_file);
    fChain = std::make_unique<SourceChain>(std::move(services), clock, s, [this](const std::string& line) {
      std::lock_guard<std::mutex> g(fMutex);
      fLog.push_back(line);
    });
  }
  SourceChain& operator*() { return *fChain; }
  SourceChain* operator->() { return fChain.get(); }

  // Lets the workers do all they can at the clock's time.
  void Settle() {
    fChain->Kick();
    ASSERT_TRUE(fChain->WaitSettled(20s));
  }
  void Advance(std::chrono::nanoseconds d) {
    clock.Advance(d);
    Settle();
  }
  std::optional<Quote> Lookup(const std::string& symbol) { return fChain->Lookup(symbol, clock.Wall()); }
  // Asks, lets the workers answer (a batch gathers for a moment: Twelve
  // Data's for a second), and asks again.
  std::optional<Quote> Fetch(const std::string& symbol) {
    Lookup(symbol);
    Settle();
    Advance(1100ms);
    return Lookup(symbol);
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> g(fMutex);
    return fLog;
  }
  size_t LogLines(const std::string& part) {
    size_t n = 0;
    for (const auto& line : Log()) n += line.find(part) != std::string::npos;
    return n;
  }

  ManualClock clock;

 private:
  std::mutex fMutex;
  std::vector<std::string> fLog;
  std::unique_ptr<SourceChain> fChain;  // last: its workers use the clock and the log
};

std::vector<std::unique_ptr<Upstream>> services(std::unique_ptr<Upstream> a, std::unique_ptr<Upstream> b = nullptr) {
  std::vector<std::unique_ptr<Upstream>> v;
  v.push_back(std::move(a));
  if (b) v.push_back(std::move(b));
  return v;
}

}  // namespace

TEST(SourceChain, AnswersAtOnceFromTheCacheAndAsksOncePerPeriod) {
  // The first answer waits until the test has looked at the page.
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  FakeUpstream yahoo([open](const FakeRequest& r) {
    open.wait();
    return yahoo_ok(r);
  });
  Chain chain(services(std::make_unique<YahooSource>(yahoo.Url())));
  Service service(*chain, {"http://127.0.0.1:1", chain->Describe()});

  // Nothing known yet: the page says so, and a fetch begins.
  const Reply first = service.Handle("GET", "/quote.dll?symbol=ibm", chain.clock.Wall());
  EXPECT_EQ(page_reason(first.body), Reason::kStarting);
  EXPECT_NE(first.body.find("Asking Yahoo Finance"), std::string::npos);
  EXPECT_FALSE(chain.Lookup("IBM"));
  gate.set_value();
  chain.Settle();
  ASSERT_EQ(yahoo.Count(), 1u);
  EXPECT_EQ(chart_symbol(yahoo.Requests()[0]), "IBM");

  auto q = chain.Lookup("IBM");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->last, "212.49");
  EXPECT_EQ(q->origin, "Yahoo Finance");
  EXPECT_EQ(q->fetched, chain.clock.Wall());
  EXPECT_FALSE(q->stale);
  const Reply page = service.Handle("GET", "/quote.dll?symbol=IBM", chain.clock.Wall());
  EXPECT_TRUE(has_quote(page.body));
  EXPECT_NE(page.body.find("From Yahoo Finance, fetched "), std::string::npos);

  for (int i = 0; i < 10; ++i) chain.Lookup("IBM");
  chain.Advance(59s);
  chain.Lookup("IBM");
  chain.Settle();
  EXPECT_EQ(yahoo.Count(), 1u);

  // Past the period: the old quote at once, a new one asked for in a batch.
  yahoo.SetHandler(yahoo_priced("220.00"));
  chain.Advance(2s);
  q = chain.Lookup("IBM");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->last, "212.49");
  EXPECT_FALSE(q->stale);
  chain.Advance(200ms);
  ASSERT_GE(yahoo.Count(), 2u);
  EXPECT_TRUE(is_spark(yahoo.Requests()[1]));
  q = chain.Lookup("IBM");
  EXPECT_EQ(q->last, "220.00");
  // The batch tells no volume: the one read alone stays.
  EXPECT_EQ(q->volume, "70,122,748");
}

TEST(SourceChain, FailuresServeTheLastGoodQuoteStaleAndLogOncePerChange) {
  FakeUpstream yahoo(yahoo_ok);
  Chain chain(services(std::make_unique<YahooSource>(yahoo.Url())));
  ASSERT_TRUE(chain.Fetch("IBM"));
  EXPECT_EQ(chain.LogLines("yahoo: answering"), 1u);

  // A robot check with status 200, again and again.
  yahoo.SetHandler([](const FakeRequest&) {
    return FakeReply{200, "text/html", "<html><body>Please prove you are human</body></html>", {}};
  });
  const std::time_t failed_at = chain.clock.Wall() + 61;
  for (int period = 0; period < 4; ++period) {
    chain.Advance(61s);
    chain.Lookup("IBM");
    chain.Advance(200ms);
  }
  // At least one per period: the service is tried again of its own accord
  // after each rest, so that it is seen answering again soon.
  EXPECT_GE(yahoo.Count(), 5u);
  auto q = chain.Lookup("IBM");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->last, "212.49");
  EXPECT_TRUE(q->stale);
  EXPECT_EQ(q->failed_at, failed_at);
  const std::string page = quote_page(*q, {"http://h", "x"});
  EXPECT_TRUE(has_quote(page));
  EXPECT_NE(page.find("(stale)"), std::string::npos);
  EXPECT_NE(page.find("Stale: asking for a newer quote has failed since"), std::string::npos);
  EXPECT_EQ(chain.LogLines("yahoo: failing: an HTML page"), 1u);

  // A symbol never quoted: no quote, so the page without labels.
  EXPECT_FALSE(chain.Lookup("KO"));

  yahoo.SetHandler(yahoo_ok);
  chain.Advance(61s);
  chain.Lookup("IBM");
  chain.Advance(200ms);
  EXPECT_FALSE(chain.Lookup("IBM")->stale);
  EXPECT_EQ(chain.LogLines("yahoo: answering"), 2u);
  EXPECT_EQ(chain.LogLines("yahoo: failing"), 1u);

  // A symbol Yahoo does not know: its own line, once, and no rest.
  yahoo.SetHandler([](const FakeRequest& r) {
    if (chart_symbol(r) == "NOPE") return FakeReply{404, "application/json", yahoo_not_found(), {}};
    return yahoo_ok(r);
  });
  const std::time_t asked_at = chain.clock.Wall();
  EXPECT_FALSE(chain.Fetch("NOPE"));
  // The page names the kind of failure; what the service said is logged.
  EXPECT_EQ(chain->Missing("NOPE").reason, Reason::kUnknown);
  EXPECT_NE(chain->Missing("NOPE").note.find("no such symbol"), std::string::npos) << chain->Missing("NOPE").note;
  EXPECT_EQ(chain->Missing("NOPE").note.find("No data found"), std::string::npos) << chain->Missing("NOPE").note;
  EXPECT_NE(chain->Missing("NOPE").note.find("Failing since " + quote_time(asked_at)), std::string::npos)
      << chain->Missing("NOPE").note;
  chain.Advance(61s);
  chain.Fetch("NOPE");
  EXPECT_EQ(chain.LogLines("yahoo: NOPE: no such symbol: No data found"), 1u);
  EXPECT_TRUE(chain.Fetch("MSFT")) << chain->Missing("MSFT").note;
}

TEST(SourceChain, FallsBackPerSymbolInTheOrderGiven) {
  FakeUpstream yahoo([](const FakeRequest& r) {
    if (chart_symbol(r) == "KO") return FakeReply{404, "application/json", yahoo_not_found(), {}};
    return yahoo_ok(r);
  });
  FakeUpstream td(twelvedata_all);
  Chain chain(services(std::make_unique<YahooSource>(yahoo.Url()),
                       std::make_unique<TwelveDataSource>("key", td.Url())));
  chain.Lookup("IBM");
  chain.Lookup("KO");
  chain.Settle();
  chain.Advance(1s);  // Twelve Data gathers its batch
  ASSERT_TRUE(chain.Lookup("IBM"));
  ASSERT_TRUE(chain.Lookup("KO"));
  EXPECT_EQ(chain.Lookup("IBM")->origin, "Yahoo Finance");
  EXPECT_EQ(chain.Lookup("KO")->origin, "Twelve Data");
  EXPECT_EQ(chain.Lookup("KO")->last, "50.00");
  ASSERT_EQ(td.Count(), 1u);
  EXPECT_EQ(td.Requests()[0].target, "/quote?symbol=KO");

  // Yahoo down: everything from the next service, nothing stale.
  yahoo.SetHandler([](const FakeRequest&) { return FakeReply{503, "text/plain", "busy", {}}; });
  chain.Advance(61s);
  chain.Lookup("IBM");
  chain.Advance(200ms);
  chain.Advance(1s);
  auto q = chain.Lookup("IBM");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->origin, "Twelve Data");
  EXPECT_FALSE(q->stale);
  EXPECT_EQ(chain.LogLines("yahoo: failing: HTTP 503"), 1u);
}

TEST(SourceChain, BatchesTheSymbolsAskedForTogether) {
  FakeUpstream td(twelvedata_all);
  Chain chain(services(std::make_unique<TwelveDataSource>("key", td.Url(), 100, 0)));
  const std::vector<std::string> symbols = {"IBM", "AAPL", "MSFT", "KO", "BRK.B"};
  for (const auto& s : symbols) EXPECT_FALSE(chain.Lookup(s));
  chain.Settle();
  EXPECT_EQ(td.Count(), 0u);  // still gathering
  chain.Advance(1s);
  ASSERT_EQ(td.Count(), 1u);
  EXPECT_EQ(td.Requests()[0].target, "/quote?symbol=IBM,AAPL,MSFT,KO,BRK.B");
  for (const auto& s : symbols) {
    SCOPED_TRACE(s);
    ASSERT_TRUE(chain.Lookup(s));
    EXPECT_EQ(chain.Lookup(s)->symbol, s);
  }
}

TEST(SourceChain, RetryAfterKeepsTheServiceQuiet) {
  FakeUpstream yahoo([](const FakeRequest&) {
    return FakeReply{429, "text/plain", "Too Many Requests\r\n", {"Retry-After: 120"}};
  });
  Chain chain(services(std::make_unique<YahooSource>(yahoo.Url())));
  EXPECT_FALSE(chain.Fetch("IBM"));
  ASSERT_EQ(yahoo.Count(), 1u);
  EXPECT_EQ(chain.LogLines("yahoo: failing: HTTP 429 Too Many Requests; resting 120 s"), 1u);

  // While it rests, nothing is sent, whoever asks.
  EXPECT_FALSE(chain.Fetch("KO"));
  EXPECT_NE(chain->Missing("KO").note.find("resting"), std::string::npos);
  EXPECT_EQ(chain->Missing("KO").reason, Reason::kRefused);
  chain.Advance(61s);
  chain.Fetch("IBM");
  chain.Fetch("MSFT");
  EXPECT_EQ(yahoo.Count(), 1u);

  // After the rest it asks again of its own accord for what failed.
  yahoo.SetHandler(yahoo_ok);
  chain.Advance(59s);  // 120.4 s after the 429
  ASSERT_GE(yahoo.Count(), 2u);
  EXPECT_TRUE(is_spark(yahoo.Requests()[1]));
  EXPECT_EQ(yahoo_symbols(yahoo.Requests()[1]), std::vector<std::string>{"IBM"});
  EXPECT_TRUE(chain.Lookup("IBM"));
}

TEST(SourceChain, AHungServiceNeitherHoldsUpAnswersNorQuitting) {
  FakeUpstream yahoo(yahoo_ok);
  Chain chain(services(std::make_unique<YahooSource>(yahoo.Url())), 600000ms);
  Service service(*chain, {"http://127.0.0.1:1", chain->Describe()});
  ASSERT_TRUE(chain.Fetch("IBM"));

  yahoo.SetHandler([](const FakeRequest&) { return FakeReply{200, "", "", {}, true}; });
  chain.Advance(61s);
  // Both answered from what is known while the requests hang: the cached
  // quote (not yet stale: its renewal has not failed) and a symbol without one.
  auto q = chain.Lookup("IBM");
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->stale);
  EXPECT_FALSE(chain.Lookup("KO"));
  const Reply ko = service.Handle("GET", "/quote.dll?symbol=KO", chain.clock.Wall());
  EXPECT_EQ(ko.status, 200);
  EXPECT_EQ(page_reason(ko.body), Reason::kStarting);
  EXPECT_TRUE(has_quote(service.Handle("GET", "/quote.dll?symbol=IBM", chain.clock.Wall()).body));
  for (int i = 0; i < 100 && yahoo.Count() < 2; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(yahoo.Count(), 2u);  // under way, and hanging

  // Quitting ends the hung request: far sooner than its 600 s limit.
  const auto start = std::chrono::steady_clock::now();
  chain->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  EXPECT_TRUE(chain.Lookup("IBM"));  // still answered from the cache
}

// A service whose reading of an answer takes until the test lets it go:
// while it reads, stopping the chain must wait for it.
class SlowReader : public YahooSource {
 public:
  using YahooSource::YahooSource;
  BatchResult ReadOne(const std::string& symbol, const HttpAnswer& answer, std::time_t wall_now) const override {
    reading.set_value();
    release.wait_for(std::chrono::seconds(30));
    return YahooSource::ReadOne(symbol, answer, wall_now);
  }
  mutable std::promise<void> reading;
  std::shared_future<void> release;
};

TEST(SourceChain, StopTellsEveryServiceBeforeWaitingForAny) {
  FakeUpstream first(yahoo_ok);
  FakeUpstream second(yahoo_ok);
  std::promise<void> release;
  auto slow = std::make_unique<SlowReader>(first.Url());
  slow->release = release.get_future().share();
  auto reading = slow->reading.get_future();
  Chain chain(services(std::move(slow), std::make_unique<TwelveDataSource>("k", second.Url())));
  chain.Lookup("IBM");
  ASSERT_EQ(reading.wait_for(20s), std::future_status::ready);

  // The first service is busy reading; the second must hear of the stop
  // while the chain still waits for the first.
  auto stopping = std::async(std::launch::async, [&] { chain->Stop(); });
  bool second_stopped = false;
  for (int i = 0; i < 500 && !second_stopped; ++i) {
    const std::string symbol = "S" + std::to_string(i);
    chain.Lookup(symbol);
    second_stopped = chain->Missing(symbol).note.find("Twelve Data has stopped") != std::string::npos;
    if (!second_stopped) std::this_thread::sleep_for(20ms);
  }
  release.set_value();
  stopping.get();
  EXPECT_TRUE(second_stopped) << "the second service was told only after the first had ended";
}

TEST(SourceChain, TheKeyGoesToItsServiceOnlyAndIsNeverShown) {
  const std::string key = "SeCrEt-KEY-123";
  FakeUpstream elsewhere(yahoo_ok);
  FakeUpstream yahoo(yahoo_ok);
  std::atomic<int> redirects{0};
  FakeUpstream td([&](const FakeRequest& r) {
    if (r.target.find("REDIR") != std::string::npos && redirects++ == 0)
      return FakeReply{302, "text/plain", "", {"Location: " + elsewhere.Url() + "/quote?symbol=REDIR"}};
    // A careless service that repeats the key in its error message, and
    // in altered forms: other case, percent-encoded, cut.
    return FakeReply{200, "application/json",
                     twelvedata_error(401, "the key " + key + " (sEcReT-key-123, SeCrEt%2DKEY, CrEt-KEY-1) is not valid"),
                     {}};
  });
  Chain chain(services(std::make_unique<TwelveDataSource>(key, td.Url()),
                       std::make_unique<YahooSource>(yahoo.Url())));
  Service service(*chain, {"http://127.0.0.1:1", chain->Describe()});
  chain.Lookup("REDIR");
  chain.Settle();
  chain.Advance(1s);
  chain.Advance(10s);  // past the rest after the redirect
  chain.Lookup("IBM");
  chain.Settle();
  chain.Advance(1s);

  ASSERT_GE(td.Count(), 2u);
  for (const auto& r : td.Requests()) {
    EXPECT_NE(r.head.find("\r\nAuthorization: apikey " + key), std::string::npos);
    EXPECT_EQ(r.target.find(key), std::string::npos);
  }
  EXPECT_EQ(elsewhere.Count(), 0u);  // the redirect is not followed
  ASSERT_GE(yahoo.Count(), 2u);      // both symbols fell back to Yahoo
  for (const auto& r : yahoo.Requests()) EXPECT_EQ(r.head.find(key), std::string::npos) << r.head;

  ASSERT_TRUE(chain.Lookup("IBM"));
  EXPECT_EQ(chain.Lookup("IBM")->origin, "Yahoo Finance");
  EXPECT_EQ(chain.LogLines("twelvedata: failing: HTTP 302"), 1u);
  EXPECT_EQ(chain.LogLines("twelvedata: failing: error 401: the key *** (***, ***, ***) is not valid"), 1u);
  for (const auto& line : chain.Log()) EXPECT_EQ(line.find(key), std::string::npos) << line;
  // The pages say what kind of failure it was, never what the service said.
  for (const char* s : {"IBM", "REDIR", "NONE"}) {
    const Reply page = service.Handle("GET", std::string("/quote.dll?symbol=") + s, chain.clock.Wall());
    for (const std::string& said : {key, std::string("not valid"), std::string("CrEt")}) {
      EXPECT_EQ(page.body.find(said), std::string::npos) << page.body;
      EXPECT_EQ(chain->Missing(s).note.find(said), std::string::npos) << chain->Missing(s).note;
    }
  }
}

// Yahoo's batch leaves a symbol out: that one is asked for alone, and
// comes; the others come from the batch.
TEST(SourceChain, ASymbolTheBatchLeavesOutIsAskedForAlone) {
  FakeUpstream yahoo([](const FakeRequest& r) {
    if (!is_spark(r)) return yahoo_all(r);
    std::vector<SparkEntry> entries;
    for (const auto& s : yahoo_symbols(r))
      if (s != "0P000071W8.TO") entries.push_back({s, "100.5", "100"});
    // With volume and priceHint in the meta, so that nothing more is asked.
    return FakeReply{200, "application/json",
                     yahoo_spark_listed(entries, ",\"priceHint\":2,\"regularMarketVolume\":5"), {}};
  });
  Chain chain(services(std::make_unique<YahooSource>(yahoo.Url())));
  const std::vector<std::string> symbols = {"IBM", "0P000071W8.TO", "^TNX"};
  for (const auto& s : symbols) ASSERT_TRUE(chain.Fetch(s)) << s;  // first: each alone
  const size_t first = yahoo.Count();
  chain.Advance(61s);
  for (const auto& s : symbols) chain.Lookup(s);
  chain.Advance(200ms);
  const auto all = yahoo.Requests();
  std::vector<FakeRequest> renewals(all.begin() + static_cast<long>(first), all.end());
  ASSERT_EQ(renewals.size(), 2u);
  EXPECT_TRUE(is_spark(renewals[0]));
  EXPECT_EQ(yahoo_symbols(renewals[0]), symbols);
  EXPECT_FALSE(is_spark(renewals[1]));
  EXPECT_EQ(yahoo_symbols(renewals[1]), std::vector<std::string>{"0P000071W8.TO"});
  EXPECT_EQ(chain.Lookup("IBM")->last, "100.50");
  EXPECT_EQ(chain.Lookup("0P000071W8.TO")->last, "212.49");  // from its own request
  EXPECT_FALSE(chain.Lookup("0P000071W8.TO")->stale);
}

// Spark refusing a whole batch with its 404 "No data found for spark
// symbols" (which it says of symbols it knows): each symbol is renewed
// from its own chart instead, and none is marked stale or unknown.
TEST(SourceChain, ABatchRefusedWholeIsRenewedSymbolBySymbol) {
  std::atomic<int> cents{10000};
  FakeUpstream yahoo([&](const FakeRequest& r) {
    if (is_spark(r)) return FakeReply{404, "application/json", yahoo_spark_not_found(), {}};
    const std::string price = std::to_string(cents / 100) + "." + std::to_string(cents % 100 / 10) + "0";
    return FakeReply{200, "application/json", yahoo_chart(chart_symbol(r), price), {}};
  });
  Chain chain(services(std::make_unique<YahooSource>(yahoo.Url())));
  const std::vector<std::string> symbols = {"IBM", "KO", "MSFT", "AAPL", "GOOG"};
  for (const auto& s : symbols) ASSERT_TRUE(chain.Fetch(s)) << s;
  cents = 10150;
  for (int cycle = 0; cycle < 3; ++cycle) {
    chain.Advance(61s);
    for (const auto& s : symbols) chain.Lookup(s);
    chain.Advance(200ms);
    for (const auto& s : symbols) {
      SCOPED_TRACE(s + " in renewal " + std::to_string(cycle));
      const auto q = chain.Lookup(s);
      ASSERT_TRUE(q);
      EXPECT_EQ(q->last, "101.50");
      EXPECT_FALSE(q->stale);
    }
  }
  EXPECT_EQ(chain.LogLines("failing"), 0u);
  EXPECT_EQ(chain.LogLines("no such symbol"), 0u);
}

// An error for one symbol, whatever its status, costs that symbol alone:
// the next one is asked for at once. A refusal of the client (401) rests
// the service, and its own words ("Invalid Crumb") go to the log, not to
// the page. What an answer held that was not used is logged once.
TEST(SourceChain, OneSymbolsErrorCostsItAloneAndARefusalIsLoggedInTheServicesWords) {
  const std::string crumb = "{\"finance\":{\"result\":null,\"error\":{\"code\":\"Unauthorized\",\"description\":\"Invalid Crumb\"}}}";
  std::atomic<bool> refusing{false};
  FakeUpstream yahoo([&](const FakeRequest& r) {
    if (refusing) return FakeReply{401, "application/json", crumb, {}};
    const std::string s = chart_symbol(r);
    if (!is_spark(r) && (s == "BAD" || s == "WORSE"))
      return FakeReply{s == "BAD" ? 400 : 500, "application/json",
                       "{\"chart\":{\"result\":null,\"error\":{\"code\":\"Bad Request\",\"description\":\"Invalid input\"}}}", {}};
    if (!is_spark(r)) return yahoo_all(r);
    std::vector<SparkEntry> entries = {{"ZZZZ"}};  // never asked for
    for (const auto& symbol : yahoo_symbols(r)) entries.push_back({symbol});
    return FakeReply{200, "application/json", yahoo_spark_keyed(entries), {}};
  });
  Chain chain(services(std::make_unique<YahooSource>(yahoo.Url())));
  for (const char* s : {"BAD", "KO", "WORSE", "MSFT"}) {
    SCOPED_TRACE(s);
    const bool bad = s[0] == 'B' || s[0] == 'W';
    EXPECT_EQ(chain.Fetch(s).has_value(), !bad);
    if (bad) {
      EXPECT_NE(chain->Missing(s).note.find("refused for this symbol"), std::string::npos) << chain->Missing(s).note;
      EXPECT_EQ(chain->Missing(s).reason, Reason::kNoData);
    }
  }
  EXPECT_EQ(chain.LogLines("failing"), 0u);
  EXPECT_EQ(chain.LogLines("yahoo: BAD: refused for this symbol (HTTP 400): Invalid input"), 1u);
  // Renewed in batches twice; the stray entry is told once.
  for (int cycle = 0; cycle < 2; ++cycle) {
    chain.Advance(61s);
    chain.Lookup("KO");
    chain.Lookup("MSFT");
    chain.Advance(200ms);
  }
  EXPECT_EQ(chain.LogLines("yahoo: an entry for ZZZZ, which was not asked for, is left out"), 1u);

  refusing = true;
  chain.Advance(61s);
  chain.Lookup("KO");
  chain.Advance(200ms);
  EXPECT_EQ(chain.LogLines("yahoo: failing: HTTP 401 Unauthorized: Invalid Crumb; resting"), 1u);
  EXPECT_TRUE(chain.Lookup("KO")->stale);
  chain.Fetch("NEW");
  EXPECT_EQ(chain->Missing("NEW").reason, Reason::kRefused);
  EXPECT_EQ(chain->Missing("NEW").note.find("Crumb"), std::string::npos) << chain->Missing("NEW").note;
}

// A coin's market never closes: the service's own change (+1.45 %) wins
// over a previous close (which would make it a fall), also when a batch
// renews the price without it and after a restart.
TEST(SourceChain, ACoinKeepsTheServicesChangeThroughBatchesAndARestart) {
  char dir_name[] = "/tmp/zentavo-state-XXXXXX";
  const std::string dir = mkdtemp(dir_name);
  const std::string file = dir + "/quoted-state.json";
  // The chart once; then the batches alone (the chart asked at leisure for
  // the volume finds nothing, which changes nothing).
  std::atomic<int> charts{0};
  FakeUpstream yahoo([&](const FakeRequest& r) {
    if (is_spark(r)) return FakeReply{200, "application/json", yahoo_spark_keyed({{"BTC-USD", "86500.00", "86513.38"}}), {}};
    if (charts++ > 0) return FakeReply{404, "application/json", yahoo_not_found(), {}};
    YahooChart c;
    c.symbol = "BTC-USD";
    c.price = "86466.64";
    c.previous = "86513.38";
    c.type = "CRYPTOCURRENCY";
    c.extra_meta = ",\"regularMarketChangePercent\":1.446";
    return FakeReply{200, "application/json", yahoo_chart(c), {}};
  });
  {
    Chain chain(services(std::make_unique<YahooSource>(yahoo.Url())), 5000ms, file);
    auto q = chain.Fetch("BTC-USD");
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->up);
    EXPECT_EQ(q->change, "1232.49");
    chain.Advance(61s);
    chain.Lookup("BTC-USD");
    chain.Advance(200ms);
    ASSERT_TRUE(is_spark(yahoo.Requests().at(1)));
    q = chain.Lookup("BTC-USD");
    EXPECT_EQ(q->last, "86500.00");
    EXPECT_TRUE(q->up);
    EXPECT_EQ(q->change, "1265.85") << "from the base the service's change implied";
    chain->Stop();
  }
  Chain again(services(std::make_unique<YahooSource>(yahoo.Url())), 5000ms, file);
  const auto kept = again.Lookup("BTC-USD");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->up);
  EXPECT_EQ(kept->change, "1265.85");
  again->Stop();
  std::filesystem::remove_all(dir);
}

// One symbol the plan does not cover, in a batch and alone: that symbol
// has no quote; the others have theirs, and the service does not rest.
TEST(SourceChain, APlanGatedSymbolBesideGoodOnes) {
  FakeUpstream td([](const FakeRequest& r) {
    const auto symbols = twelvedata_symbols(r);
    const std::string gated = twelvedata_error(403, "**symbol** BARC:LSE is available starting with the Grow plan");
    if (symbols.size() == 1)
      return FakeReply{200, "application/json", symbols[0] == "BARC:LSE" ? gated : twelvedata_quote(symbols[0]), {}};
    std::string body = "{";
    for (const auto& s : symbols)
      body += (body.size() > 1 ? "," : "") + ("\"" + s + "\":") + (s == "BARC:LSE" ? gated : twelvedata_quote(s));
    return FakeReply{200, "application/json", body + "}", {}};
  });
  Chain chain(services(std::make_unique<TwelveDataSource>("key", td.Url(), 100, 0)));
  for (const char* s : {"IBM", "BARC:LSE", "AAPL"}) chain.Lookup(s);
  chain.Advance(1s);
  ASSERT_EQ(td.Count(), 1u);
  EXPECT_EQ(td.Requests()[0].target, "/quote?symbol=IBM,BARC%3ALSE,AAPL");
  EXPECT_TRUE(chain.Lookup("IBM"));
  EXPECT_TRUE(chain.Lookup("AAPL"));
  EXPECT_FALSE(chain.Lookup("BARC:LSE"));
  EXPECT_NE(chain->Missing("BARC:LSE").note.find("error 403"), std::string::npos) << chain->Missing("BARC:LSE").note;
  EXPECT_EQ(chain->Missing("BARC:LSE").reason, Reason::kRefused);
  // The next symbols are asked for at once: nothing rests, also after the
  // gated one alone.
  chain.Advance(61s);
  chain.Lookup("BARC:LSE");
  chain.Advance(1s);
  EXPECT_TRUE(chain.Fetch("KO"));
  EXPECT_TRUE(chain.Fetch("MSFT"));
  EXPECT_EQ(chain->Missing("MSFT").note.find("resting"), std::string::npos);
  EXPECT_EQ(chain.LogLines("twelvedata: failing"), 0u);
}

// Outages of every kind, short and long, the ticker asking for five
// symbols every 35 s: once the service answers again, every quote is fresh
// within a minute. Also when the machine was suspended meanwhile (its
// steady clock counts the pause: no rest and no cache period outlives it),
// and a Retry-After still keeps the service quiet as long as it says.
TEST(SourceChain, FreshWithinAMinuteAfterAnyOutage) {
  enum Kind { kRefused, kBlackHole, kTooMany, kTooManyWithRetryAfter };
  struct Case {
    const char* name;
    Kind kind;
    int before, asleep, after;  // seconds of the outage: awake, then asleep, then awake
  } cases[] = {
      {"refused, 80 s", kRefused, 80, 0, 0},
      {"refused, 20 min", kRefused, 1200, 0, 0},
      {"black hole, 80 s", kBlackHole, 80, 0, 0},
      {"black hole, 20 min", kBlackHole, 1200, 0, 0},
      {"429 without Retry-After, 80 s", kTooMany, 80, 0, 0},
      {"429 without Retry-After, 20 min", kTooMany, 1200, 0, 0},
      {"refused, 8 hours asleep, refused", kRefused, 30, 8 * 3600, 30},
      {"429 with Retry-After 600, back while asleep for 20 min", kTooManyWithRetryAfter, 90, 1200, 0},
      {"429 with Retry-After 600, 80 s", kTooManyWithRetryAfter, 80, 0, 0},
  };
  const std::vector<std::string> symbols = {"IBM", "KO", "MSFT", "AAPL", "GOOG"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> down{false};
    std::atomic<int> while_down{0};
    std::atomic<std::time_t> first_refusal{0};
    ManualClock* clock = nullptr;
    FakeUpstream yahoo([&](const FakeRequest& r) {
      if (!down) return yahoo_all(r);
      if (while_down++ == 0) first_refusal = clock->Wall();
      switch (c.kind) {
        case kRefused: return FakeReply{0, "", "", {}, false, true};
        case kBlackHole: return FakeReply{200, "", "", {}, true};
        case kTooMany: return FakeReply{429, "text/plain", "Too Many Requests\r\n", {}};
        case kTooManyWithRetryAfter:
          return FakeReply{429, "text/plain", "Too Many Requests\r\n", {"Retry-After: 600"}};
      }
      return FakeReply{};
    });
    // A hung request gives up after 200 ms of the test's time.
    Chain chain(services(std::make_unique<YahooSource>(yahoo.Url())), 200ms);
    clock = &chain.clock;
    // Quoted at different times, so that their renewals fall due apart.
    for (const auto& s : symbols) {
      ASSERT_TRUE(chain.Fetch(s));
      chain.Advance(11s);
    }
    // The ticker's cycles, in steps of a second.
    int second = 0;
    auto run = [&](int seconds, auto each) {
      for (int i = 0; i < seconds; ++i, ++second) {
        if (second % 35 == 0)
          for (const auto& s : symbols) chain.Lookup(s);
        if (each()) return true;
        chain.Advance(1s);
      }
      return false;
    };
    down = true;
    run(c.before, [] { return false; });
    if (c.asleep > 0) {
      // Asleep: no cycles, and the service comes back meanwhile when the
      // outage ends with the sleep; the clock goes on.
      chain.clock.Advance(std::chrono::seconds(c.asleep));
      second += c.asleep;
      if (c.after == 0) down = false;
    }
    run(c.after, [] { return false; });
    for (const auto& s : symbols) EXPECT_TRUE(chain.Lookup(s)->stale) << s;
    const int asked_while_down = while_down;
    EXPECT_GT(asked_while_down, 0);
    down = false;
    int fresh_after = -1;
    const int back = second;
    run(600, [&] {
      for (const auto& s : symbols)
        if (chain.Lookup(s)->stale) return false;
      fresh_after = second - back;
      return true;
    });
    EXPECT_GE(fresh_after, 0) << "never fresh again";
    if (c.kind == kTooManyWithRetryAfter && c.asleep == 0) {
      // Its ten minutes from the 429, and then as soon as it can.
      EXPECT_EQ(asked_while_down, 1) << "asked again before its Retry-After";
      const std::time_t fresh_at = chain.clock.Wall();
      EXPECT_GE(fresh_at, first_refusal + 600);
      EXPECT_LE(fresh_at, first_refusal + 600 + 60);
    } else {
      // Within the longest rest (30 s) and a request, whenever the ticker
      // asks: the service is asked again of its own accord for what was
      // wanted while it rested.
      EXPECT_LE(fresh_after, 40);
    }
  }
}

// Twelve Data's free plan (8 credits a minute) and a cold start of 50
// symbols, the ticker asking one after another: a page waits only for a
// quote that can come (the first seven, each in its own request), the
// others answer at once with "starting"; no 60 s hold more than 7 credits;
// later requests are full batches; all 50 are quoted within 8 minutes.
TEST(SourceChain, TwelveDataColdStartWithinThePlan) {
  // When each request came, by the test's clock, and with how many symbols.
  std::mutex m;
  std::vector<std::pair<Clock::time_point, size_t>> spent;
  ManualClock* clock = nullptr;
  FakeUpstream td([&](const FakeRequest& r) {
    std::lock_guard<std::mutex> g(m);
    spent.emplace_back(clock->Now(), twelvedata_symbols(r).size());
    return twelvedata_all(r);
  });
  Chain chain(services(std::make_unique<TwelveDataSource>("key", td.Url(), 8, 800)), 5000ms, "", 500ms);
  clock = &chain.clock;
  Service service(*chain, {"", chain->Describe()});
  service.SetFirstWait(3000ms);
  std::vector<std::string> symbols;
  for (int i = 0; i < 50; ++i) symbols.push_back("S" + std::to_string(i));
  int waited = 0, at_once = 0, seconds = 0, all_quoted_at = -1;
  auto step = [&] {
    chain.Advance(100ms);
    if (seconds % 10 == 0 && all_quoted_at < 0 &&
        std::all_of(symbols.begin(), symbols.end(), [&](const std::string& s) { return chain.Lookup(s).has_value(); }))
      all_quoted_at = seconds / 10;
    ++seconds;
  };
  for (int cycle = 0; cycle < 16; ++cycle) {
    for (const auto& s : symbols) {
      if (chain.Lookup(s)) continue;
      std::atomic<bool> ready{false};
      if (service.Await(s, [&ready] { ready = true; })) {
        ++waited;
        for (int i = 0; i < 30 && !ready; ++i) step();
        EXPECT_TRUE(chain.Lookup(s)) << s << " waited in vain";
      } else if (cycle == 0) {
        ++at_once;
        EXPECT_EQ(chain->Missing(s).reason, Reason::kStarting) << s;
      }
    }
    for (int i = 0; i < 350; ++i) step();
  }
  EXPECT_EQ(waited, 7);
  EXPECT_EQ(at_once, 43);
  EXPECT_GE(all_quoted_at, 0);
  EXPECT_LE(all_quoted_at, 480) << "seconds to quote all 50";
  // Credits: never more than 7 in any 60 s; after the first seven, full
  // batches of 7.
  std::lock_guard<std::mutex> g(m);
  ASSERT_GE(spent.size(), 14u);
  for (size_t i = 0; i < spent.size(); ++i) {
    size_t in_window = 0;
    for (size_t j = i; j < spent.size() && spent[j].first < spent[i].first + 60s; ++j) in_window += spent[j].second;
    EXPECT_LE(in_window, 7u) << "from request " << i;
    EXPECT_EQ(spent[i].second, i < 7 ? 1u : 7u) << "request " << i;
  }
}

// Stale by the market's clock: a quote the service renews, but whose last
// trade is older than the listing's last session (from the service's
// trading period where it gives one, else older than four days), is marked
// stale on the strip and said so on the page; a price of the last session
// before the next one begins is not.
TEST(SourceChain, StaleByTheMarketsClock) {
  const long now = ManualClock::kStartWall + 1;  // the chain's wall clock once the quote is asked for
  struct Case {
    const char* name;
    bool twelvedata;
    long traded;                  // the last trade
    std::optional<long> session;  // the start of the session the service gives
    bool stale;
  } cases[] = {
      {"suspended months ago, today's session under way", false, now - 73 * 86400, now - 13 * 3600, true},
      {"traded ten minutes ago in today's session", false, now - 600, now - 3600, false},
      {"today's session begun, no trade in it yet", false, now - 18 * 3600, now - 3600, true},
      {"yesterday's close, before today's session", false, now - 18 * 3600, now + 3600, false},
      {"no session given, a weekend old", true, now - 3 * 86400, std::nullopt, false},
      {"no session given, five days old", true, now - 5 * 86400, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUpstream fake([&](const FakeRequest& r) {
      if (c.twelvedata) {
        std::string q = twelvedata_quote("WSKT", "\"202\"", "\"0\"", "\"0\"");
        const std::string at = "\"last_quote_at\":1631822400";
        return FakeReply{200, "application/json", q.replace(q.find(at), at.size(), "\"last_quote_at\":" + std::to_string(c.traded)), {}};
      }
      YahooChart chart;
      chart.symbol = chart_symbol(r);
      chart.time = std::to_string(c.traded);
      chart.session_start = std::to_string(*c.session);
      chart.session_end = std::to_string(*c.session + 6 * 3600);
      return FakeReply{200, "application/json", yahoo_chart(chart), {}};
    });
    Chain chain(c.twelvedata ? services(std::make_unique<TwelveDataSource>("key", fake.Url(), 100, 0))
                             : services(std::make_unique<YahooSource>(fake.Url())));
    chain.Lookup("WSKT");
    chain.Settle();
    chain.clock.Advance(1100ms);  // Twelve Data gathers
    chain.Settle();
    const auto q = chain.Lookup("WSKT");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->stale, c.stale);
    EXPECT_EQ(q->behind_market, c.stale);
    const std::string page = quote_page(*q, {"", "x"});
    EXPECT_EQ(page_last_sale(page).value_or("").ends_with("*"), c.stale) << page_last_sale(page).value_or("");
    EXPECT_EQ(page.find("older than the listing's last session") != std::string::npos, c.stale);
  }
}

// Across a restart: the quotes and the symbols asked for are kept, served
// at once (stale once older than the cache period), renewed in batches
// right after the start, without the ticker asking.
TEST(SourceChain, ARestartServesTheKeptQuotesAtOnceAndRenewsThem) {
  char dir_name[] = "/tmp/zentavo-state-XXXXXX";
  const std::string dir = mkdtemp(dir_name);
  const std::string file = dir + "/state/quoted-state.json";  // its folder made when missing
  {
    FakeUpstream yahoo(yahoo_ok);
    FakeUpstream td([](const FakeRequest& r) {
      return FakeReply{200, "application/json", twelvedata_error(404, "not found " + r.target), {}};
    });
    Chain chain(services(std::make_unique<YahooSource>(yahoo.Url()), std::make_unique<TwelveDataSource>("k", td.Url())),
                5000ms, file);
    ASSERT_TRUE(chain.Fetch("IBM"));
    ASSERT_TRUE(chain.Fetch("^TNX"));
    yahoo.SetHandler([](const FakeRequest&) { return FakeReply{404, "application/json", yahoo_not_found(), {}}; });
    EXPECT_FALSE(chain.Fetch("NOPE"));  // asked for, never quoted
    chain.Advance(1s);
    chain->Stop();
  }
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::filesystem::copy_file(file, dir + "/kept.json");
  for (bool later : {false, true}) {
    SCOPED_TRACE(later ? "a minute and a half later" : "at once");
    std::filesystem::copy_file(dir + "/kept.json", file, std::filesystem::copy_options::overwrite_existing);
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    FakeUpstream yahoo([open](const FakeRequest& r) {
      open.wait_for(20s);
      return yahoo_priced("250.00")(r);
    });
    Chain chain(services(std::make_unique<YahooSource>(yahoo.Url())), 5000ms, file);
    if (later) chain.clock.Advance(90s);
    // Served at once, while the renewal waits for the service.
    auto q = chain.Lookup("IBM");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->last, "212.49");
    EXPECT_EQ(q->volume, "70,122,748");
    EXPECT_EQ(q->origin, "Yahoo Finance");
    EXPECT_EQ(q->stale, later);
    EXPECT_TRUE(chain.Lookup("^TNX"));
    EXPECT_FALSE(chain.Lookup("NOPE"));
    gate.set_value();
    chain.Advance(200ms);
    ASSERT_GE(yahoo.Count(), 1u);
    EXPECT_TRUE(is_spark(yahoo.Requests()[0]));
    auto asked = yahoo_symbols(yahoo.Requests()[0]);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"IBM", "NOPE", "^TNX"}));
    q = chain.Lookup("IBM");
    EXPECT_EQ(q->last, "250.00");
    EXPECT_FALSE(q->stale);
    EXPECT_EQ(q->volume, "70,122,748");  // the kept volume stands in
    chain->Stop();
  }
  // A file that is no state file is no state: the server starts afresh,
  // and leaves the file as it is.
  std::ofstream(file) << "{\"symbols\":7}";
  FakeUpstream yahoo(yahoo_ok);
  {
    Chain chain(services(std::make_unique<YahooSource>(yahoo.Url())), 5000ms, file);
    EXPECT_FALSE(chain.Lookup("IBM"));
    EXPECT_TRUE(chain.Fetch("IBM"));
    EXPECT_NE(chain->StateNote().find("is not used: not a state file"), std::string::npos) << chain->StateNote();
    chain->Stop();
  }
  std::ifstream left(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(left), {}), "{\"symbols\":7}");
  std::filesystem::remove_all(dir);
}

// A cache in front keeps a page as long as the server would answer the
// same: a quote until it is due to be renewed, nothing while a fetch is
// under way, a failure until the failing service is tried again.
TEST(SourceChain, PagesTellCachesHowLongTheyStay) {
  FakeUpstream yahoo(yahoo_ok);
  Chain chain(services(std::make_unique<YahooSource>(yahoo.Url())));
  Service service(*chain, {"http://127.0.0.1:1", chain->Describe()});
  auto kept = [&](const std::string& symbol) {
    return service.Handle("GET", "/quote.dll?symbol=" + symbol, chain.clock.Wall()).max_age.value_or(-1);
  };
  // The fetch ends within the 200 ms the clock moves on after the asking.
  auto kept_for_a_period = [&] {
    const long long age = kept("IBM");
    EXPECT_GE(age, 59);
    EXPECT_LE(age, 60);
  };
  EXPECT_EQ(kept("IBM"), 0) << "asking";
  chain.Settle();
  chain.Advance(200ms);
  kept_for_a_period();
  chain.Advance(30s);
  EXPECT_LE(kept("IBM"), 30);
  EXPECT_GE(kept("IBM"), 29);
  chain.Advance(30s);
  EXPECT_EQ(kept("IBM"), 0) << "due: renewing";
  chain.Advance(200ms);
  kept_for_a_period();

  // Yahoo failing: it rests a few seconds, then is asked again.
  yahoo.SetHandler([](const FakeRequest&) { return FakeReply{503, "text/plain", "busy", {}}; });
  chain.Advance(61s);
  EXPECT_EQ(kept("IBM"), 0);
  chain.Advance(200ms);
  ASSERT_TRUE(chain.Lookup("IBM")->stale);
  // The stale quote, and the reason of a symbol the resting service was
  // not asked for: no longer than the rest.
  for (const char* symbol : {"IBM", "KO"}) {
    SCOPED_TRACE(symbol);
    const long long age = kept(symbol);
    EXPECT_GE(age, 1);
    EXPECT_LE(age, 5);
  }
  EXPECT_NE(chain->Missing("KO").note.find("resting"), std::string::npos) << chain->Missing("KO").note;

  // A symbol never asked of a service: that page stays.
  EXPECT_EQ(kept("NOT%20ONE"), 60);
}
