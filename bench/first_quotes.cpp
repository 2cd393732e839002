// Time from starting the ticker to its first quotes on the strip, against
// our quote server asking a fake Yahoo on 127.0.0.1 that answers each
// request in about 300 ms, at the default request rate: a first start with
// 50 symbols the server has never seen, then a restart of both programs
// (the server with the state it kept). "On the strip" is when a screenshot
// of the strip shows both change colours. Runs under an X server:
//
//   bash scripts/xsession.sh build/bench/first_quotes [BUILD_DIR] [--no-state]
//
// BUILD_DIR: where zentavo and zentavo-quoted are (default: this build);
// --no-state for a server without --state-file (an older build).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FakeServices.h"
#include "Harness.h"

using namespace quoted_test;
using namespace std::chrono_literals;

namespace {

// Even symbols rise, odd ones fall, so that both colours show.
FakeReply slow_yahoo(const FakeRequest& r) {
  std::this_thread::sleep_for(300ms);
  const auto symbols = yahoo_symbols(r);
  auto falls = [](const std::string& s) { return !s.empty() && (s.back() - '0') % 2 == 1; };
  if (!is_spark(r)) {
    YahooChart c;
    c.symbol = symbols.empty() ? "" : symbols[0];
    c.previous = falls(c.symbol) ? "215.00" : "210.00";
    c.chart_previous = c.previous;  // as an answer for one day has it, for servers that ask one day
    return {200, "application/json", yahoo_chart(c), {}};
  }
  std::vector<SparkEntry> entries;
  for (const auto& s : symbols) entries.push_back({s, "212.49", falls(s) ? "215.00" : "210.00"});
  return {200, "application/json", yahoo_spark_keyed(entries), {}};
}

struct Run {
  std::unique_ptr<e2e::Child> server, ticker;
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  std::string build = ZENTAVO_BINARY_DIR;
  bool state = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--no-state")
      state = false;
    else
      build = a;
  }
  if (!e2e::have_display()) {
    std::fprintf(stderr, "first_quotes: needs an X display (run under scripts/xsession.sh)\n");
    return 1;
  }
  FakeUpstream yahoo(slow_yahoo);
  char dir_name[] = "/tmp/zentavo-first-XXXXXX";
  const std::string dir = mkdtemp(dir_name);
  std::string symbols;
  for (int i = 0; i < 50; ++i) symbols += "S" + std::to_string(i) + "\n";
  std::ofstream(dir + "/myquotes.txt") << symbols;
  std::filesystem::copy_file(build + "/zentavo", dir + "/zentavo");

  for (const char* start : {"first start", "restart"}) {
    std::vector<std::string> server_argv = {build + "/zentavo-quoted", "--listen", "127.0.0.1:0", "-q", "--source",
                                            "yahoo", "--yahoo-url", yahoo.Url()};
    if (state) server_argv.insert(server_argv.end(), {"--state-file", dir + "/quoted-state.json"});
    Run run;
    run.server = std::make_unique<e2e::Child>(server_argv);
    const std::string line = run.server->ReadLine(10000).value_or("");
    const std::string address = line.substr(line.find("127.0.0.1:"));
    const size_t before = yahoo.Count();
    const auto t0 = std::chrono::steady_clock::now();
    run.ticker = std::make_unique<e2e::Child>(
        std::vector<std::string>{dir + "/zentavo"},
        std::map<std::string, std::string>{{"ZENTAVO_QUOTE_HOST", address},
                                           {"ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"}},
        true);
    const auto id = e2e::find_window("^Zentavo$", 10000);
    if (!id) {
      std::fprintf(stderr, "first_quotes: no strip: %s\n", run.ticker->Drain().c_str());
      return 1;
    }
    double shown = -1;
    while (shown < 0 && std::chrono::steady_clock::now() - t0 < 120s) {
      const auto g = e2e::window_geometry(*id);
      const e2e::Image shot = e2e::screenshot();
      if (g && shot.width > 0 && e2e::count_colour(shot, *g, e2e::kGreen) > 20 &&
          e2e::count_colour(shot, *g, e2e::kRed) > 20)
        shown = seconds(std::chrono::steady_clock::now() - t0);
      else
        e2e::sleep_ms(100);
    }
    std::printf("%s: first quotes on the strip after %.1f s, %zu requests to the service by then\n", start, shown,
                yahoo.Count() - before);
    if (shown < 0) {
      const auto g = e2e::window_geometry(*id);
      const e2e::Image shot = e2e::screenshot();
      if (g)
        std::printf("  strip %d,%d %dx%d: amber %d, green %d, red %d\n", g->x, g->y, g->width, g->height,
                    e2e::count_colour(shot, *g, e2e::kAmber), e2e::count_colour(shot, *g, e2e::kGreen),
                    e2e::count_colour(shot, *g, e2e::kRed));
      std::printf("  ticker said: %s\n", run.ticker->Drain().c_str());
    }
    run.ticker->Signal(SIGTERM);
    run.ticker->Wait(10000);
    run.server->Signal(SIGTERM);
    run.server->Wait(10000);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
