// One update cycle of 100 symbols against a quote server on 127.0.0.1,
// reporting the updater thread's own CPU time beside the wall time; and how
// long kill_thread takes to end the updater in each of its waits.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FailureAlert.h"
#include "Kernel.h"
#include "Settings.h"
#include "State.h"
#include "Updater.h"

namespace {

double thread_cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

int loopback_listener(int backlog, uint16* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, backlog);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// A quote page of about 5 KB, like our quote server's, whose down arrow is
// served from the server's own address.
std::string quote_page(const std::string& address) {
  std::string body = "<html><head><title>Quote</title></head><body><table>\n";
  for (int i = 0; i < 40; ++i)
    body += "<tr><td class=\"n\">Nasdaq News</td><td>Trade Time</td><td>Avg</td></tr>\n";
  body +=
      "<tr><td>Last Sale:</td><td></td><td><font><b>41 1/4</b></font></td></tr>"
      "<tr><td>Net Change:</td><td></td><td><font><b><i>5/8</i>"
      "<img src=\"http://" + address + "/images/nc_down.gif\"></b></font></td></tr>"
      "<tr><td>Volume:</td><td></td><td><font>1,234,500</font></td></tr></table></body></html>\n";
  return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + body;
}

// Answers every request with the page and closes; or, with `answer` false,
// accepts and stays silent.
class LoopbackServer {
 public:
  explicit LoopbackServer(bool answer) : fAnswer(answer) {
    fListen = loopback_listener(128, &fPort);
    fPage = quote_page(address());
    fThread = std::thread([this] { run(); });
  }
  ~LoopbackServer() {
    fStop = true;
    fThread.join();
    for (int fd : fHeld) ::close(fd);
    ::close(fListen);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(fPort); }
  int accepted() const { return fAccepted.load(); }

 private:
  void run() {
    while (!fStop) {
      pollfd p = {fListen, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int fd = accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++fAccepted;
      if (!fAnswer) {
        fHeld.push_back(fd);
        continue;
      }
      std::string request;
      char buf[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd q = {fd, POLLIN, 0};
        if (poll(&q, 1, 2000) <= 0) break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      (void)!::send(fd, fPage.data(), fPage.size(), MSG_NOSIGNAL);
      ::close(fd);
    }
  }

  bool fAnswer;
  std::string fPage;
  int fListen = -1;
  uint16 fPort = 0;
  std::atomic<bool> fStop{false};
  std::atomic<int> fAccepted{0};
  std::vector<int> fHeld;
  std::thread fThread;
};

struct Symbols {
  std::vector<std::vector<char>> buffers;
  explicit Symbols(int n) {
    list.clear();
    for (int i = 0; i < n; ++i) {
      buffers.emplace_back(kSymbolBufferSize, '\0');
      snprintf(buffers.back().data(), kSymbolBufferSize, "SYM%d", i);
    }
    for (auto& b : buffers) {
      QUOTE q;
      q.quote = b.data();
      list.push_back(q);
    }
    numquotes = n;
  }
  ~Symbols() {
    list.clear();
    ticker_line.clear();
    numquotes = 0;
  }
};

void BM_UpdateCycle100Symbols(benchmark::State& state) {
  LoopbackServer server(true);
  const std::string saved = quote_host();
  set_quote_host(server.address());
  Symbols symbols(100);
  double cpu = 0;
  for (auto _ : state) {
    const double before = thread_cpu_seconds();
    refresh_quotes();
    cpu += thread_cpu_seconds() - before;
  }
  if (list[99].chg != "-5/8" || ticker_line.size() != 100 * 49u)
    state.SkipWithError("cycle did not scrape every symbol");
  state.counters["updater_cpu_ms"] =
      benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
  set_quote_host(saved);
}
BENCHMARK(BM_UpdateCycle100Symbols)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Stopping the updater in each of its waits ---

enum Wait { kSleep, kReceive, kConnect, kAlert };

bool eventually(const std::function<bool()>& pred) {
  for (int i = 0; i < 2000 && !pred(); ++i) snooze(1000);
  return pred();
}

void BM_KillUpdater(benchmark::State& state) {
  const Wait wait = static_cast<Wait>(state.range(0));
  const std::string saved_host = quote_host();
  const int32 saved_sleep = sleep_time;
  std::atomic<int> alerts{0};
  set_failure_alert_handler([&](const std::string&) {
    ++alerts;
    snooze(60'000'000);  // stands in for an alert nobody answers
  });

  for (auto _ : state) {
    std::unique_ptr<LoopbackServer> silent;
    int backlog_fd = -1, filler_fd = -1;
    Symbols symbols(wait == kSleep ? 0 : 1);
    sleep_time = 1000;
    isSleeping.store(0);
    alerts = 0;
    if (wait == kReceive) {
      silent = std::make_unique<LoopbackServer>(false);
      set_quote_host(silent->address());
    } else if (wait == kConnect) {
      // A listener whose one-slot queue is full: the next connect hangs.
      uint16 port;
      backlog_fd = loopback_listener(0, &port);
      filler_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(port);
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::connect(filler_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      set_quote_host("127.0.0.1:" + std::to_string(port));
    } else if (wait == kAlert) {
      uint16 port;
      ::close(loopback_listener(1, &port));  // nothing listens there now
      set_quote_host("127.0.0.1:" + std::to_string(port));
    }

    thread_id tid = spawn_thread([](void*) -> int32 { UpdateQuotes(); return 0; },
                                 "UpdateQuotes", B_NORMAL_PRIORITY, nullptr);
    resume_thread(tid);
    bool ready = true;
    if (wait == kSleep) ready = eventually([] { return isSleeping.load() == 1; });
    if (wait == kReceive) ready = eventually([&] { return silent->accepted() == 1; });
    if (wait == kConnect) snooze(100'000);
    if (wait == kAlert) ready = eventually([&] { return alerts.load() == 1; });
    snooze(20'000);  // let it settle into the wait

    const bigtime_t start = system_time();
    kill_thread(tid);
    state.SetIterationTime((system_time() - start) * 1e-6);
    if (!ready) state.SkipWithError("updater never reached the wait");
    if (!quote_lock.try_lock()) {
      state.SkipWithError("quote_lock left held");
    } else {
      quote_lock.unlock();
    }
    if (filler_fd >= 0) ::close(filler_fd);
    if (backlog_fd >= 0) ::close(backlog_fd);
  }
  set_failure_alert_handler({});
  set_quote_host(saved_host);
  sleep_time = saved_sleep;
  isSleeping.store(0);
}
BENCHMARK(BM_KillUpdater)
    ->ArgName("wait_sleep0_receive1_connect2_alert3")
    ->DenseRange(kSleep, kAlert)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
