// The quote server's work per request, without the sockets: what one core
// spends on the page itself (see quoted_load.sh for whole requests).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "FileSource.h"
#include "Response.h"
#include "Service.h"
#include "SimSource.h"
#include "TickerTarget.h"

using namespace quoted;

namespace {

constexpr std::time_t kNoon = 20000LL * 86400 + 12 * 3600;
const std::string kTickerTarget = ticker_target("IBM");

void BM_SimLookup(benchmark::State& state) {
  SimSource sim;
  std::time_t t = kNoon;
  for (auto _ : state) benchmark::DoNotOptimize(sim.Lookup("IBM", t++));
}
BENCHMARK(BM_SimLookup);

// Routing, the quote, the page and the response bytes.
void BM_TickerRequest(benchmark::State& state) {
  SimSource sim(state.range(0) ? PriceStyle::kFraction : PriceStyle::kDecimal);
  Service service(sim, {"http://127.0.0.1:47380", sim.Describe()});
  std::time_t t = kNoon;
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = response_bytes(service.Handle("GET", kTickerTarget, t), 10, false, t);
    ++t;
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_TickerRequest)->Arg(0)->Arg(1)->ArgName("fractions");

// The file source looks at its file (stat) on every request.
void BM_FileSourceRequest(benchmark::State& state) {
  char name[] = "/tmp/zentavo-quoted-bench-XXXXXX";
  const int fd = mkstemp(name);
  close(fd);
  {
    std::ofstream out(name);
    for (int i = 0; i < 500; ++i) out << "S" << i << ",41 1/4,-5/8,\"1,234,500\"\n";
    out << "IBM,101.50,0.25,20000\n";
  }
  // A file that changed a moment ago is read on every request until it has
  // settled; this one changed a minute ago.
  const timespec times[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
  utimensat(AT_FDCWD, name, times, 0);
  {
    FileSource source(name);
    Service service(source, {"http://127.0.0.1:47380", source.Describe()});
    for (auto _ : state) benchmark::DoNotOptimize(service.Handle("GET", kTickerTarget, kNoon));
  }
  std::remove(name);
}
BENCHMARK(BM_FileSourceRequest);

}  // namespace

BENCHMARK_MAIN();
