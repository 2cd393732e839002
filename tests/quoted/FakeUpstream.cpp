#include "FakeUpstream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quoted_test {

FakeUpstream::FakeUpstream(Handler handler) : fHandler(std::move(handler)) {
  if (pipe(fStop) != 0) throw std::runtime_error("pipe");
  fListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fListen, 64) != 0 ||
      getsockname(fListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("fake upstream cannot listen");
  fPort = ntohs(a.sin_port);
  fThread = std::thread([this] { Serve(); });
}

FakeUpstream::~FakeUpstream() {
  [[maybe_unused]] ssize_t n = write(fStop[1], "x", 1);
  fThread.join();
  close(fListen);
  close(fStop[0]);
  close(fStop[1]);
}

void FakeUpstream::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> g(fMutex);
  fHandler = std::move(handler);
}

std::vector<FakeRequest> FakeUpstream::Requests() const {
  std::lock_guard<std::mutex> g(fMutex);
  return fRequests;
}

size_t FakeUpstream::Count() const {
  std::lock_guard<std::mutex> g(fMutex);
  return fRequests.size();
}

void FakeUpstream::Serve() {
  for (;;) {
    pollfd p[2] = {{fListen, POLLIN, 0}, {fStop[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents) return;
    const int fd = accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Answer(fd);
    close(fd);
  }
}

// One request per connection: the answer says "Connection: close".
void FakeUpstream::Answer(int fd) {
  std::string in;
  char buf[4096];
  while (in.find("\r\n\r\n") == std::string::npos && in.size() < 65536) {
    pollfd p[2] = {{fd, POLLIN, 0}, {fStop[0], POLLIN, 0}};
    if (poll(p, 2, 10000) <= 0 || p[1].revents) return;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    in.append(buf, static_cast<size_t>(n));
  }
  FakeRequest req;
  req.head = in.substr(0, in.find("\r\n\r\n"));
  const size_t sp1 = req.head.find(' '), sp2 = req.head.find(' ', sp1 + 1);
  req.target = req.head.substr(sp1 + 1, sp2 - sp1 - 1);
  Handler handler;
  {
    std::lock_guard<std::mutex> g(fMutex);
    fRequests.push_back(req);
    handler = fHandler;
  }
  const FakeReply reply = handler(req);
  if (reply.reset) {
    const linger now{1, 0};  // a reset, not an orderly close
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    return;
  }
  if (reply.hang) {
    // Until the client gives up (its end closed) or the fake stops, so that
    // a hung request does not hold up the ones after it.
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {fStop[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0 || p[1].revents) return;
      if (p[0].revents && read(fd, buf, sizeof buf) <= 0) return;
    }
  }
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Fake\r\nContent-Type: " + reply.content_type +
                    "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n";
  for (const auto& h : reply.headers) out += h + "\r\n";
  out += "\r\n" + reply.body;
  size_t sent = 0;
  while (sent < out.size()) {
    const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

RefusingPort::RefusingPort() {
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
}

RefusingPort::~RefusingPort() {
  if (fd >= 0) close(fd);
}

}  // namespace quoted_test
