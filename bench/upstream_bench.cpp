// The upstream sources, measured against fake services on 127.0.0.1:
//
//  - requests sent upstream per minute for 50 symbols that the ticker asks
//    for every 35 s (ten simulated minutes on a clock the benchmark moves:
//    Yahoo, each symbol alone the first time, then spark batches of 20 and
//    volumes three symbols a minute; Twelve Data batched, with and without
//    the free plan's 8 credits a minute), reported as counters, over the
//    ten minutes and over the nine after the first, with the symbols asked
//    for (Twelve Data's credits) in the first 60 s and in the busiest 60 s;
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

// Ten minutes of a ticker asking for 50 symbols every 35 s, in steps of
// 100 ms; the requests the service got, per minute, over the ten minutes
// and over the nine after the first.
// Symbols asked for in one request: the credits it costs Twelve Data.
size_t symbols_asked(const FakeRequest& r) {
  if (r.target.find("/quote?symbol=") != std::string::npos) return twelvedata_symbols(r).size();
  return yahoo_symbols(r).size();
}

struct Spent {
  double max_in_60s = 0, first_60s = 0;
};

double requests_per_minute(std::unique_ptr<Upstream> service, FakeUpstream& fake, long long* quoted_at_end,
                           double* after_first, Spent* spent) {
  StepClock clock;
  ChainSettings settings;
  SourceChain chain([&] {
    std::vector<std::unique_ptr<Upstream>> v;
    v.push_back(std::move(service));
    return v;
  }(), clock, settings, {});
  const auto symbols = fifty_symbols();
  const size_t before = fake.Count();
  constexpr int kSteps = 6000;  // ten minutes
  size_t at_first_minute = before, seen = before;
  std::vector<std::pair<int, size_t>> asked;  // step, symbols
  for (int step = 0; step < kSteps; ++step) {
    if (step == 600) at_first_minute = fake.Count();
    if (step % 350 == 0)
      for (const auto& s : symbols) chain.Lookup(s, clock.Wall());
    clock.Advance(100ms);
    chain.Kick();
    chain.WaitSettled(10s);
    const auto requests = fake.Requests();
    for (; seen < requests.size(); ++seen) asked.emplace_back(step, symbols_asked(requests[seen]));
  }
  // Symbols asked for in any 60 s (600 steps), and in the first 60 s.
  for (size_t i = 0; i < asked.size(); ++i) {
    double in_window = 0;
    for (size_t j = i; j < asked.size() && asked[j].first < asked[i].first + 600; ++j) in_window += asked[j].second;
    spent->max_in_60s = std::max(spent->max_in_60s, in_window);
    if (asked[i].first < 600) spent->first_60s += asked[i].second;
  }
  long long quoted = 0;
  for (const auto& s : symbols) quoted += chain.Lookup(s, clock.Wall()).has_value();
  *quoted_at_end = quoted;
  *after_first = static_cast<double>(fake.Count() - at_first_minute) / 9.0;
  return static_cast<double>(fake.Count() - before) / 10.0;
}

void BM_UpstreamRequestsPerMinute(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  FakeUpstream fake(kind == 0 ? FakeUpstream::Handler(yahoo_answer) : FakeUpstream::Handler(twelvedata_answer));
  double per_minute = 0, after_first = 0;
  long long quoted = 0;
  Spent spent;
  for (auto _ : state) {
    std::unique_ptr<Upstream> service;
    if (kind == 0)
      service = std::make_unique<YahooSource>(fake.Url());
    else if (kind == 1)
      service = std::make_unique<TwelveDataSource>("key", fake.Url(), 100000, 0);  // no credit limit
    else
      service = std::make_unique<TwelveDataSource>("key", fake.Url(), 8, 800);  // the free plan
    spent = {};
    per_minute = requests_per_minute(std::move(service), fake, &quoted, &after_first, &spent);
  }
  state.counters["requests_per_min"] = per_minute;
  state.counters["per_min_after_first"] = after_first;
  state.counters["symbols_max_60s"] = spent.max_in_60s;    // Twelve Data's credits in the busiest minute
  state.counters["symbols_first_60s"] = spent.first_60s;
  state.counters["symbols_quoted"] = static_cast<double>(quoted);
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
