// The socket calls behave like the BSD calls they stand for (the kill side
// is in core_kill_test.cpp), and host lookup goes through the resolver.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <atomic>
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

}  // namespace
