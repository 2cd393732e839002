// The socket calls behave like the BSD calls they stand for (the kill side
// is in core_kill_test.cpp), and host lookup goes through the resolver.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

#include "Net.h"
#include "wait_scenes.h"

namespace {

using core_scenes::Loopback;

TEST(Net, WaitReadableLikeSelect) {
  struct Case {
    const char* name;
    void (*prepare)(Loopback&);
    int expect;
  };
  const Case cases[] = {
      {"silent peer times out", [](Loopback&) {}, 0},
      {"data arrived", [](Loopback& p) { (void)!write(p.server, "x", 1); }, 1},
      {"peer closed", [](Loopback& p) {
         close(p.server);
         p.server = -1;
       }, 1},
  };
  for (const Case& c : cases) {
    Loopback pair;
    ASSERT_TRUE(pair.ok());
    c.prepare(pair);
    snooze(10000);  // let loopback deliver
    EXPECT_EQ(wait_readable(pair.client, 0, 50000), c.expect) << c.name;
  }

  Loopback pair;
  EXPECT_EQ(wait_readable(pair.client, -1, 0), -1);
  int closed = dup(pair.client);
  close(closed);
  for (int bad : {closed, -1}) {
    EXPECT_EQ(wait_readable(bad, 0, 1000), -1) << bad;
    EXPECT_EQ(errno, EBADF) << bad;
  }
}

TEST(Net, RecvGivesDataThenZeroAfterClose) {
  Loopback pair;
  ASSERT_TRUE(pair.ok());
  ASSERT_EQ(write(pair.server, "quote", 5), 5);
  close(pair.server);
  pair.server = -1;
  char buffer[16];
  std::string got;
  for (ssize_t n; (n = recv_socket(pair.client, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, n);
  EXPECT_EQ(got, "quote");
  EXPECT_EQ(recv_socket(pair.client, buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(recv_socket(-1, buffer, sizeof buffer, 0), -1);
}

TEST(Net, SendDeliversTheWholeBuffer) {
  Loopback pair(8192);  // small buffers: the send must wait for the reader
  ASSERT_TRUE(pair.ok());
  std::vector<unsigned char> out(3 << 20);
  for (size_t i = 0; i < out.size(); i++) out[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
  std::vector<unsigned char> in;
  std::thread reader([&] {
    unsigned char buffer[4096];
    for (ssize_t n; (n = read(pair.server, buffer, sizeof buffer)) > 0;) in.insert(in.end(), buffer, buffer + n);
  });
  EXPECT_EQ(send_socket(pair.client, out.data(), out.size(), 0), ssize_t(out.size()));
  shutdown(pair.client, SHUT_WR);
  reader.join();
  EXPECT_TRUE(in == out);
  // Still a blocking socket afterwards.
  EXPECT_FALSE(fcntl(pair.client, F_GETFL) & O_NONBLOCK);
}

TEST(Net, SendToAClosedPeerFailsWithoutSignal) {
  Loopback pair;
  ASSERT_TRUE(pair.ok());
  close(pair.server);
  pair.server = -1;
  std::vector<char> data(1 << 16, 'q');
  ssize_t result = 0;
  for (int i = 0; i < 50 && result >= 0; i++) {  // the first sends may still be accepted
    result = send_socket(pair.client, data.data(), data.size(), 0);
    snooze(2000);
  }
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
}

TEST(Net, ConnectSucceedsOrFailsLikeConnect) {
  // A listener: connected, and the socket is blocking again afterwards.
  Loopback listening;
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(listening.listener, reinterpret_cast<sockaddr*>(&addr), &len);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(connect_socket(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(closesocket(fd), 0);

  // A port nobody listens on: refused.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in free_addr{};
  free_addr.sin_family = AF_INET;
  free_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  len = sizeof free_addr;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&free_addr), len), 0);
  getsockname(probe, reinterpret_cast<sockaddr*>(&free_addr), &len);
  close(probe);
  fd = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(connect_socket(fd, reinterpret_cast<sockaddr*>(&free_addr), len), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
  closesocket(fd);
  EXPECT_EQ(connect_socket(-1, reinterpret_cast<sockaddr*>(&free_addr), len), -1);
}

std::atomic<int> gResolverCalls{0};

bool fake_resolver(const char* host, in_addr* out) {
  gResolverCalls++;
  if (std::string(host) != "quotes.test") return false;
  inet_pton(AF_INET, "127.0.0.9", out);
  return true;
}

TEST(Net, ResolveHost) {
  resolver_func previous = set_resolver(&fake_resolver);
  struct Case {
    const char* host;
    bool resolves;
    const char* address;
    int resolverCalls;
  };
  const Case cases[] = {
      {"127.0.0.1", true, "127.0.0.1", 0},  // dotted quads never reach the resolver
      {"10.1.2.3", true, "10.1.2.3", 0},
      {"quotes.test", true, "127.0.0.9", 1},
      {"unknown.test", false, nullptr, 1},
      {"", false, nullptr, 0},
  };
  for (const Case& c : cases) {
    gResolverCalls = 0;
    in_addr addr{};
    EXPECT_EQ(resolve_host(c.host, &addr), c.resolves) << c.host;
    if (c.address) {
      char text[INET_ADDRSTRLEN];
      EXPECT_STREQ(inet_ntop(AF_INET, &addr, text, sizeof text), c.address) << c.host;
    }
    EXPECT_EQ(gResolverCalls.load(), c.resolverCalls) << c.host;
  }
  in_addr addr{};
  EXPECT_FALSE(resolve_host(nullptr, &addr));
  EXPECT_EQ(set_resolver(previous), &fake_resolver);
}

// A lookup that takes its time: callers for the same host share it, each
// leaves at its own time limit, and the next lookup after it ends is a new
// one.
struct GatedResolver {
  static inline std::mutex m;
  static inline std::condition_variable cv;
  static inline bool open = false;
  static inline int calls = 0, finished = 0;
  static bool Resolve(const char* host, in_addr* out) {
    std::unique_lock<std::mutex> hold(m);
    ++calls;
    cv.notify_all();
    cv.wait_for(hold, std::chrono::seconds(120), [] { return open; });
    ++finished;
    cv.notify_all();
    return std::string(host) == "slow.test" && inet_pton(AF_INET, "127.0.0.7", out) == 1;
  }
};

TEST(Net, ALookupUnderWayIsSharedAndEachCallerLeavesAtItsTimeLimit) {
  resolver_func previous = set_resolver(&GatedResolver::Resolve);
  std::vector<std::thread> callers;
  std::atomic<int> resolved{0}, gave_up{0};
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&, i] {
      in_addr addr{};
      // Two hosts: one lookup each, however many wait.
      (resolve_host(i % 2 ? "slow.test" : "other.test", &addr, 200'000) ? resolved : gave_up)++;
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(resolved.load(), 0);
  EXPECT_EQ(gave_up.load(), 8);
  {
    std::unique_lock<std::mutex> hold(GatedResolver::m);
    EXPECT_EQ(GatedResolver::calls, 2) << "one lookup per host";
    EXPECT_EQ(GatedResolver::finished, 0);
    GatedResolver::open = true;
    GatedResolver::cv.notify_all();
    GatedResolver::cv.wait_for(hold, std::chrono::seconds(60), [] { return GatedResolver::finished == 2; });
  }
  // The lookups have ended (their threads let go of them just after): a
  // later caller starts a new one rather than taking an old failure, and
  // an answer within the limit is taken.
  int calls = 2;
  for (int attempt = 0; attempt < 500 && calls == 2; ++attempt) {
    in_addr ignored{};
    resolve_host("other.test", &ignored, 30'000'000);
    std::lock_guard<std::mutex> hold(GatedResolver::m);
    calls = GatedResolver::calls;
    if (calls == 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(calls, 3);
  in_addr addr{};
  EXPECT_TRUE(resolve_host("slow.test", &addr, 30'000'000));
  char text[INET_ADDRSTRLEN];
  EXPECT_STREQ(inet_ntop(AF_INET, &addr, text, sizeof text), "127.0.0.7");
  set_resolver(previous);
}

}  // namespace
