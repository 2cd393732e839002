// The quote server itself over loopback: started once on 127.0.0.1:0 in
// this process, each input sent by a client that then closes its side and
// reads to the end, every wait bounded. What it reads must be what the
// Exchange alone answers to the same bytes, and the server's own log lines
// must be one printable line each.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "QuotedFuzz.h"
#include "Server.h"
#include "Service.h"
#include "SimSource.h"

using namespace quoted_fuzz;

namespace {

constexpr int kWaitMs = 5000;  // for each step of a client; the server's own limit is 2 s

struct Running {
  quoted::SimSource sim;
  quoted::Service service{sim, {"", sim.Describe()}};
  std::unique_ptr<quoted::Server> server;
  int port = 0;

  Running() {
    std::signal(SIGPIPE, SIG_IGN);
    quoted::ServerOptions o;
    o.listen = "127.0.0.1:0";
    o.timeout = std::chrono::seconds(2);
    o.clock = [] { return kNoon; };
    o.log = [](const std::string& line) { check_log_line(line); };
    server = std::make_unique<quoted::Server>(service, o);
    const std::string bound = server->Listen();
    port = std::stoi(bound.substr(bound.rfind(':') + 1));
    service.SetSiteUrl("http://" + bound);
    // Runs for the life of the process.
    std::thread([s = server.get()] { s->Run(); }).detach();
  }
};

// libFuzzer's timer (SIGALRM, for -timeout) may interrupt a wait: that is
// no answer missing, so the wait goes on for the time that is left.
bool wait_for(int fd, short events) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Running* running = new Running;  // never destroyed: its thread serves to the end
  const ClientInput in = split_input(data, size);

  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(running->port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Thousands of connections a minute: should the machine's ephemeral
  // ports still run short, wait for one (bounded) rather than call it a
  // finding.
  int fd = -1;
  for (int tries = 0;; ++tries) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    check(fd >= 0, "socket");
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS) break;
    check((errno == EADDRNOTAVAIL || errno == EAGAIN) && tries < 500, "connect");
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  check(wait_for(fd, POLLOUT), "connected");

  // Sends what it can; a server that has answered and closed may stop
  // taking more, which is no fault.
  bool sending = true;
  size_t pauses = 0;
  for (std::string_view chunk : in.chunks) {
    while (sending && !chunk.empty()) {
      const ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n > 0) {
        chunk.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        check(wait_for(fd, POLLOUT), "room to send");
      } else {
        sending = false;
      }
    }
    if (in.pause && pauses++ < 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  shutdown(fd, SHUT_WR);

  std::string got;
  char buf[16384];
  for (;;) {
    check(wait_for(fd, POLLIN), "an answer");  // the server never leaves a client waiting
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // the end, or a reset after the answer
    got.append(buf, static_cast<size_t>(n));
  }
  // A reset rather than TIME_WAIT: this client's port is free again at once.
  const linger reset{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(fd);

  const quoted::Outcome expected = quoted::serve_bytes(running->service, in.chunks, true, kNoon);
  check_outcome(expected);
  if (got != expected.bytes)
    std::fprintf(stderr, "read %zu bytes, the exchange alone answers %zu:\n%.80s\n--\n%.80s\n", got.size(),
                 expected.bytes.size(), got.c_str(), expected.bytes.c_str());
  check(got == expected.bytes, "the same answer as the exchange alone");
  return 0;
}
