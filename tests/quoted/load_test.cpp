// Thousands of clients at once, each on a connection of its own that
// sends the ticker's request as soon as it is connected (as ab does): every
// one gets a whole answer, 200 within the limit and 503 beyond it, and
// none is reset or left waiting. Bounded: a few thousand connections, and
// a minute at the very most.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "Client.h"
#include "RunningServer.h"
#include "SimSource.h"

using namespace quoted;
using namespace quoted_test;

namespace {

struct Tally {
  int ok = 0, busy = 0, other = 0, reset = 0, unanswered = 0, not_connected = 0;
};

// Runs `total` connections, `concurrent` at a time, for `limit` at most.
class Load {
 public:
  Load(int port, int concurrent, int total) : fPort(port), fTotal(total), fSlots(static_cast<size_t>(concurrent)) {
    fEpoll = epoll_create1(EPOLL_CLOEXEC);
    fRequest = ticker_request("IBM");
  }
  ~Load() {
    for (auto& s : fSlots)
      if (s.fd >= 0) close(s.fd);
    close(fEpoll);
  }

  Tally Run(std::chrono::seconds limit) {
    for (size_t i = 0; i < fSlots.size() && fStarted < fTotal; ++i) Open(i);
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<epoll_event> events(256);
    while (fEnded < fStarted && std::chrono::steady_clock::now() < end) {
      const int n = epoll_wait(fEpoll, events.data(), static_cast<int>(events.size()), 100);
      for (int e = 0; e < n; ++e) Ready(events[e].data.u32, events[e].events);
    }
    for (auto& s : fSlots) fTally.unanswered += s.fd >= 0;
    return fTally;
  }

 private:
  struct Slot {
    int fd = -1;
    bool sent = false;
    std::string got;
  };

  void Open(size_t i) {
    Slot& s = fSlots[i];
    s = Slot{};
    ++fStarted;
    s.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(fPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s.fd < 0 || (connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)) {
      ++fTally.not_connected;
      return End(i);
    }
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
    ev.data.u32 = static_cast<uint32_t>(i);
    epoll_ctl(fEpoll, EPOLL_CTL_ADD, s.fd, &ev);
  }

  void Ready(uint32_t i, uint32_t events) {
    Slot& s = fSlots[i];
    if (s.fd < 0) return;
    if (!s.sent && (events & EPOLLOUT)) {
      // Connected (or failed): the request goes now, whatever has come.
      int error = 0;
      socklen_t size = sizeof error;
      getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &size);
      if (error != 0) {
        ++fTally.not_connected;
        return End(i);
      }
      s.sent = true;
      send(s.fd, fRequest.data(), fRequest.size(), MSG_NOSIGNAL);
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      ev.data.u32 = i;
      epoll_ctl(fEpoll, EPOLL_CTL_MOD, s.fd, &ev);
    }
    if (!(events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) return;
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(s.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        s.got.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      break;  // the end, or an error
    }
    // A reset may come after the end of the stream and still read as one.
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &size);
    const auto r = parse_response(s.got);
    if (error != 0)
      ++fTally.reset;
    else if (!r || r->Header("content-length") != std::to_string(r->body.size()))
      ++fTally.other;
    else if (r->status == 200)
      ++fTally.ok;
    else if (r->status == 503)
      ++fTally.busy;
    else
      ++fTally.other;
    End(i);
  }

  void End(size_t i) {
    Slot& s = fSlots[i];
    if (s.fd >= 0) close(s.fd);
    s.fd = -1;
    ++fEnded;
    if (fStarted < fTotal) Open(i);
  }

  int fPort, fTotal, fStarted = 0, fEnded = 0;
  int fEpoll = -1;
  std::string fRequest;
  std::vector<Slot> fSlots;
  Tally fTally;
};

}  // namespace

TEST(QuotedLoad, EveryConnectionGetsAWholeAnswer) {
  constexpr int kConcurrent = 1500, kTotal = 6000;
  // The clients' descriptors and the server's, in this one process.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur < 2 * kConcurrent + 200)
    GTEST_SKIP() << "needs " << 2 * kConcurrent + 200 << " descriptors; the limit is " << limit.rlim_cur;

  struct Case {
    const char* name;
    size_t max_connections;
  } cases[] = {
      {"room for all", 4 * kConcurrent},
      {"a fifth of them served at a time", kConcurrent / 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimSource sim;
    ServerOptions o;
    o.max_connections = c.max_connections;
    RunningServer server(sim, o);
    const Tally t = Load(server.Port(), kConcurrent, kTotal).Run(std::chrono::seconds(60));
    EXPECT_EQ(t.unanswered, 0);
    EXPECT_EQ(t.reset, 0);
    EXPECT_EQ(t.other, 0);
    EXPECT_EQ(t.not_connected, 0);
    EXPECT_EQ(t.ok + t.busy, kTotal);
    EXPECT_GT(t.ok, 0);
    if (c.max_connections >= static_cast<size_t>(kConcurrent)) {
      EXPECT_EQ(t.busy, 0);
    }
  }
}
