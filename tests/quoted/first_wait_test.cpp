// The answer for a symbol seen for the first time waits for its quote, up
// to a bound, without holding up any other answer; it does not wait while
// the service rests. The server on 127.0.0.1 with the real clock, and a
// fake Yahoo that answers after a moment, hangs, or turns clients away.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "Client.h"
#include "FakeServices.h"
#include "PageFields.h"
#include "Server.h"
#include "Service.h"
#include "SourceChain.h"
#include "YahooSource.h"

using namespace quoted;
using namespace quoted_test;
using namespace std::chrono_literals;

namespace {

class Served {
 public:
  Served(const std::string& yahoo_url, std::chrono::milliseconds first_wait)
      : fChain(
            [&] {
              std::vector<std::unique_ptr<Upstream>> v;
              v.push_back(std::make_unique<YahooSource>(yahoo_url));
              return v;
            }(),
            fClock, Settings(), {}),
        fService(fChain, {"http://127.0.0.1:1", fChain.Describe()}) {
    fService.SetFirstWait(first_wait);
    ServerOptions o;
    o.listen = "127.0.0.1:0";
    fServer = std::make_unique<Server>(fService, o);
    const std::string bound = fServer->Listen();
    port = std::stoi(bound.substr(bound.rfind(':') + 1));
    fThread = std::thread([this] { fServer->Run(); });
  }
  ~Served() {
    fServer->Stop();
    fThread.join();
    fChain.Stop();
  }
  std::string Ask(const std::string& symbol) { return round_trip(port, ticker_request(symbol), 30000); }
  int port = 0;

 private:
  static ChainSettings Settings() {
    ChainSettings s;
    s.min_interval = 0ms;
    s.http.timeout = 60000ms;
    return s;
  }
  SystemClock fClock;
  SourceChain fChain;
  Service fService;
  std::unique_ptr<Server> fServer;
  std::thread fThread;
};

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

TEST(FirstWait, TheFirstAnswerHasTheQuoteWhenTheServiceAnswersInTime) {
  FakeUpstream yahoo([](const FakeRequest& r) {
    std::this_thread::sleep_for(300ms);  // a service as slow as a real one
    return yahoo_all(r);
  });
  Served served(yahoo.Url(), 10000ms);
  for (const char* symbol : {"IBM", "M&M.NS", "^TNX"}) {
    SCOPED_TRACE(symbol);
    const std::string page = served.Ask(symbol);
    EXPECT_TRUE(has_quote(page)) << page;
  }
  EXPECT_EQ(yahoo.Count(), 3u);
}

TEST(FirstWait, AHungServiceCostsTheBoundAndHoldsUpNoOtherAnswer) {
  std::atomic<bool> hang{false};
  FakeUpstream yahoo([&](const FakeRequest& r) {
    if (hang) return FakeReply{200, "", "", {}, true};
    return yahoo_all(r);
  });
  Served served(yahoo.Url(), 1500ms);
  ASSERT_TRUE(has_quote(served.Ask("IBM")));
  hang = true;
  std::atomic<bool> waiting_done{false};
  const auto start = std::chrono::steady_clock::now();
  auto waiting = std::async(std::launch::async, [&] {
    std::string page = served.Ask("KO");
    waiting_done = true;
    return page;
  });
  // Meanwhile the quote in the cache is answered, while KO still waits.
  for (int i = 0; i < 100 && yahoo.Count() < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(has_quote(served.Ask("IBM")));
  EXPECT_FALSE(waiting_done) << "the cached quote waited for the other";
  const std::string page = waiting.get();
  EXPECT_GE(seconds_since(start), 1.4);  // it did wait
  EXPECT_EQ(page_reason(page), Reason::kStarting) << page;
  EXPECT_NE(page.find("Asking Yahoo Finance"), std::string::npos) << page;
}

TEST(FirstWait, NoWaitWhileTheServiceRests) {
  FakeUpstream yahoo([](const FakeRequest&) {
    return FakeReply{429, "text/plain", "Too Many Requests\r\n", {"Retry-After: 120"}};
  });
  Served served(yahoo.Url(), 20000ms);
  // The first waits for the service's answer, which is a refusal...
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(page_reason(served.Ask("IBM")), Reason::kRefused);
  EXPECT_LT(seconds_since(start), 10.0);
  // ...and then the service rests: nothing to wait for.
  start = std::chrono::steady_clock::now();
  const std::string page = served.Ask("KO");
  EXPECT_LT(seconds_since(start), 10.0) << "waited for a resting service";
  EXPECT_NE(page.find("resting"), std::string::npos) << page;
  EXPECT_EQ(page_reason(page), Reason::kRefused) << "the rest keeps the refusal's reason";
  EXPECT_EQ(yahoo.Count(), 1u);
}
