// The upstream sources, measured against fake services on 127.0.0.1:
//
//  - requests sent upstream per minute for 50 symbols that the ticker asks
//    for one after another, 35 s after each cycle (ten simulated minutes on
//    a clock the benchmark moves: Yahoo, each symbol alone the first time,
//    then spark batches of 20 and volumes three symbols a minute; Twelve
//    Data batched, with and without the free plan's 8 credits a minute),
//    reported as counters, over the ten minutes and over the nine after the
//    first, with the symbols asked for (Twelve Data's credits) in the first
//    60 s and in the busiest 60 s, when every symbol had its first quote,
//    and the pages that waited for a first quote (and of them those that
//    waited in vain);
//  - the time to answer the ticker's request over loopback for a symbol in
//    the cache, and for symbols whose service hangs.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "FakeServices.h"
#include "FakeUpstream.h"
#include "Request.h"
#include "Server.h"
#include "Service.h"
#include "SourceChain.h"
#include "TwelveDataSource.h"
#include "UpstreamFixtures.h"
#include "YahooSource.h"

using namespace quoted;
using namespace quoted_test;
using namespace std::chrono_literals;

namespace {

class StepClock : public Clock {
 public:
  time_point Now() const override { return time_point(std::chrono::nanoseconds(fNs.load())); }
  std::time_t Wall() const override { return 1718400000 + fNs.load() / 1000000000; }
  duration RealWait(time_point) const override { return std::chrono::hours(1); }
  void Advance(std::chrono::nanoseconds d) { fNs += d.count(); }

 private:
  std::atomic<long long> fNs{1000000000};
};

FakeReply yahoo_answer(const FakeRequest& r) { return yahoo_all(r); }
FakeReply twelvedata_answer(const FakeRequest& r) { return twelvedata_all(r); }

std::vector<std::string> fifty_symbols() {
  std::vector<std::string> out;
  for (int i = 0; i < 50; ++i) out.push_back("S" + std::to_string(i));
  return out;
}

// Symbols asked for in one request: the credits it costs Twelve Data.
size_t symbols_asked(const FakeRequest& r) {
  if (r.target.find("/quote?symbol=") != std::string::npos) return twelvedata_symbols(r).size();
  return yahoo_symbols(r).size();
}

struct Run {
  double per_minute = 0, after_first = 0;  // requests
  double max_in_60s = 0, first_60s = 0;    // symbols asked for (Twelve Data's credits)
  long long quoted_at_end = 0;
  double all_quoted_s = -1;                // when every symbol first had a quote
  long long pages_waited = 0, waited_in_vain = 0;
};

// Ten minutes of a ticker asking for 50 symbols one after another, as it
// does (each answer before the next question; a page for a symbol seen for
// the first time may wait up to 3 s for its quote, as the server's does),
// then 35 s of sleep, on a clock moved in steps of 100 ms.
Run ten_minutes(std::unique_ptr<Upstream> service, FakeUpstream& fake) {
  StepClock clock;
  ChainSettings settings;
  SourceChain chain([&] {
    std::vector<std::unique_ptr<Upstream>> v;
    v.push_back(std::move(service));
    return v;
  }(), clock, settings, {});
  const auto symbols = fifty_symbols();
  const size_t before = fake.Count();
  constexpr long long kEnd = 600LL * 1000000000;  // ten minutes, in the clock's nanoseconds
  const auto start = clock.Now();
  auto elapsed = [&] { return std::chrono::duration<double>(clock.Now() - start).count(); };
  size_t at_first_minute = before, seen = before;
  bool first_minute_counted = false;
  std::vector<std::pair<double, size_t>> asked;  // seconds, symbols
  Run run;
  auto step = [&] {
    clock.Advance(100ms);
    chain.Kick();
    chain.WaitSettled(10s);
    const auto requests = fake.Requests();
    for (; seen < requests.size(); ++seen) asked.emplace_back(elapsed(), symbols_asked(requests[seen]));
    if (!first_minute_counted && elapsed() >= 60) {
      at_first_minute = fake.Count();
      first_minute_counted = true;
    }
    if (run.all_quoted_s < 0) {
      bool all = true;
      for (const auto& s : symbols) all = all && chain.Lookup(s, clock.Wall()).has_value();
      if (all) run.all_quoted_s = elapsed();
    }
  };
  while ((clock.Now() - start).count() < kEnd) {
    for (const auto& s : symbols) {
      if (chain.Lookup(s, clock.Wall())) continue;
      std::atomic<bool> ready{false};
      if (!chain.Await(s, 3000ms, [&ready] { ready = true; })) continue;
      ++run.pages_waited;
      for (int i = 0; i < 30 && !ready; ++i) step();
      if (!chain.Lookup(s, clock.Wall())) ++run.waited_in_vain;
    }
    for (int i = 0; i < 350 && (clock.Now() - start).count() < kEnd; ++i) step();
  }
  // Symbols asked for in any 60 s, and in the first 60 s.
  for (size_t i = 0; i < asked.size(); ++i) {
    double in_window = 0;
    for (size_t j = i; j < asked.size() && asked[j].first < asked[i].first + 60; ++j) in_window += asked[j].second;
    run.max_in_60s = std::max(run.max_in_60s, in_window);
    if (asked[i].first < 60) run.first_60s += asked[i].second;
  }
  for (const auto& s : symbols) run.quoted_at_end += chain.Lookup(s, clock.Wall()).has_value();
  run.after_first = static_cast<double>(fake.Count() - at_first_minute) / 9.0;
  run.per_minute = static_cast<double>(fake.Count() - before) / 10.0;
  chain.Stop();
  return run;
}

void BM_UpstreamRequestsPerMinute(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  FakeUpstream fake(kind == 0 ? FakeUpstream::Handler(yahoo_answer) : FakeUpstream::Handler(twelvedata_answer));
  Run run;
  for (auto _ : state) {
    std::unique_ptr<Upstream> service;
    if (kind == 0)
      service = std::make_unique<YahooSource>(fake.Url());
    else if (kind == 1)
      service = std::make_unique<TwelveDataSource>("key", fake.Url(), 100000, 0);  // no credit limit
    else
      service = std::make_unique<TwelveDataSource>("key", fake.Url(), 8, 800);  // the free plan
    run = ten_minutes(std::move(service), fake);
  }
  state.counters["requests_per_min"] = run.per_minute;
  state.counters["per_min_after_first"] = run.after_first;
  state.counters["symbols_max_60s"] = run.max_in_60s;  // Twelve Data's credits in the busiest minute
  state.counters["symbols_first_60s"] = run.first_60s;
  state.counters["symbols_quoted"] = static_cast<double>(run.quoted_at_end);
  state.counters["all_quoted_s"] = run.all_quoted_s;  // -1: never within the ten minutes
  state.counters["pages_waited"] = static_cast<double>(run.pages_waited);
  state.counters["waited_in_vain"] = static_cast<double>(run.waited_in_vain);
  state.SetLabel(kind == 0 ? "yahoo" : kind == 1 ? "twelvedata, batched" : "twelvedata, 8 credits/min");
}
BENCHMARK(BM_UpstreamRequestsPerMinute)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

// One exchange over loopback: connect, send, read to the server's close.
size_t round_trip(int port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  size_t total = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) total += static_cast<size_t>(n);
  }
  close(fd);
  return total;
}

// The quote server on a free port, run on its own thread, with Yahoo
// (a fake) behind it.
class ServerWithYahoo {
 public:
  explicit ServerWithYahoo(FakeUpstream& fake)
      : fChain(
            [&] {
              std::vector<std::unique_ptr<Upstream>> v;
              v.push_back(std::make_unique<YahooSource>(fake.Url()));
              return v;
            }(),
            fClock, Settings(), {}),
        fService(fChain, {"", fChain.Describe()}) {
    ServerOptions o;
    o.listen = "127.0.0.1:0";
    fServer = std::make_unique<Server>(fService, o);
    const std::string bound = fServer->Listen();
    port = std::stoi(bound.substr(bound.rfind(':') + 1));
    fThread = std::thread([this] { fServer->Run(); });
  }
  ~ServerWithYahoo() {
    fServer->Stop();
    fThread.join();
    fChain.Stop();
  }
  SourceChain& Chain() { return fChain; }
  int port = 0;

 private:
  static ChainSettings Settings() {
    ChainSettings s;
    s.cache = std::chrono::seconds(3600);
    s.http.timeout = 600000ms;
    return s;
  }
  SystemClock fClock;
  SourceChain fChain;
  Service fService;
  std::unique_ptr<Server> fServer;
  std::thread fThread;
};

void BM_TickerRequestCachedSymbol(benchmark::State& state) {
  FakeUpstream fake(yahoo_answer);
  ServerWithYahoo server(fake);
  server.Chain().Lookup("IBM", 0);
  server.Chain().WaitSettled(10s);
  if (!server.Chain().Lookup("IBM", 0)) state.SkipWithError("no quote in the cache");
  const std::string request = build_quote_request("IBM");
  for (auto _ : state) benchmark::DoNotOptimize(round_trip(server.port, request));
}
BENCHMARK(BM_TickerRequestCachedSymbol)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Every request names a symbol whose fetch hangs (the service never
// answers; the worker's one request stays under way, the rest wait).
void BM_TickerRequestHungUpstream(benchmark::State& state) {
  FakeUpstream fake([](const FakeRequest&) { return FakeReply{200, "", "", {}, true}; });
  ServerWithYahoo server(fake);
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(round_trip(server.port, build_quote_request("H" + std::to_string(i++ % 1000))));
  state.counters["upstream_requests"] = static_cast<double>(fake.Count());
}
BENCHMARK(BM_TickerRequestHungUpstream)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
