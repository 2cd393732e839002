#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <fcntl.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRequestTimeoutMs = 5000;
constexpr int kHoldLimitMs = 60000;
constexpr int kDrainTimeoutMs = 20000;

int loopback_listener(uint16* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || listen(fd, 64) < 0)
    throw std::runtime_error("bind/listen");
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

std::vector<Step> one_byte_steps(const std::string& bytes) {
  std::vector<Step> steps;
  for (char c : bytes) {
    steps.push_back(Step::send(std::string(1, c)));
    steps.push_back(Step::pause(1));
  }
  return steps;
}

ScriptedServer::ScriptedServer(std::vector<Step> steps)
    : ScriptedServer([steps](const std::string&) { return steps; }) {}

ScriptedServer::ScriptedServer(Handler handler) : fHandler(std::move(handler)) {
  fListen = loopback_listener(&fPort);
  if (pipe2(fWake, O_CLOEXEC) < 0) throw std::runtime_error("pipe");
  fThread = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard<std::mutex> hold(fLock);
    fStopping = true;
    fReleased = true;
  }
  fChanged.notify_all();
  char b = 1;
  (void)!write(fWake[1], &b, 1);
  fThread.join();
  ::close(fListen);
  ::close(fWake[0]);
  ::close(fWake[1]);
}

std::string ScriptedServer::address() const { return "127.0.0.1:" + std::to_string(fPort); }

std::vector<std::string> ScriptedServer::requests() const {
  std::lock_guard<std::mutex> hold(fLock);
  return fRequests;
}
int ScriptedServer::connections() const {
  std::lock_guard<std::mutex> hold(fLock);
  return fConnections;
}
int ScriptedServer::peer_closes() const {
  std::lock_guard<std::mutex> hold(fLock);
  return fPeerCloses;
}

bool ScriptedServer::wait_until(const std::function<bool()>& pred, int timeout_ms) const {
  std::unique_lock<std::mutex> hold(fLock);
  return fChanged.wait_for(hold, std::chrono::milliseconds(timeout_ms), pred);
}
bool ScriptedServer::wait_for_connections(int n, int timeout_ms) const {
  return wait_until([&] { return fConnections >= n; }, timeout_ms);
}
bool ScriptedServer::wait_for_peer_closes(int n, int timeout_ms) const {
  return wait_until([&] { return fPeerCloses >= n; }, timeout_ms);
}

void ScriptedServer::release() {
  {
    std::lock_guard<std::mutex> hold(fLock);
    fReleased = true;
  }
  fChanged.notify_all();
}

// One connection at a time: the fetch makes one after the other.
void ScriptedServer::serve() {
  for (;;) {
    pollfd fds[2] = {{fListen, POLLIN, 0}, {fWake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    int fd = accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handle(fd);
    std::lock_guard<std::mutex> hold(fLock);
    if (fStopping) return;
  }
}

void ScriptedServer::handle(int fd) {
  {
    std::lock_guard<std::mutex> hold(fLock);
    ++fConnections;
  }
  fChanged.notify_all();

  std::string request;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p = {fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
  }
  {
    std::lock_guard<std::mutex> hold(fLock);
    fRequests.push_back(request);
  }
  fChanged.notify_all();

  bool peer_closed = false;
  bool closed_by_script = false;
  for (const Step& step : fHandler(request)) {
    if (step.kind == Step::kSend) {
      size_t off = 0;
      while (off < step.bytes.size()) {
        ssize_t n = ::send(fd, step.bytes.data() + off, step.bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      if (off < step.bytes.size()) break;  // the client went away
    } else if (step.kind == Step::kPause) {
      std::unique_lock<std::mutex> hold(fLock);
      fChanged.wait_for(hold, std::chrono::milliseconds(step.ms), [&] { return fStopping; });
    } else if (step.kind == Step::kHold) {
      // Silent, but watching for the client's close so that tests can see it.
      const auto until = Clock::now() + std::chrono::milliseconds(kHoldLimitMs);
      while (!stop_or_release() && Clock::now() < until) {
        if (peer_has_closed(fd, 10)) {
          peer_closed = true;
          break;
        }
      }
      if (peer_closed) break;
    } else {
      closed_by_script = true;
      break;
    }
  }
  if (!closed_by_script && !peer_closed) {
    // Without a close step: wait for the client to close its end.
    const auto until = Clock::now() + std::chrono::milliseconds(kDrainTimeoutMs);
    while (!stopping() && Clock::now() < until) {
      if (peer_has_closed(fd, 10)) {
        peer_closed = true;
        break;
      }
    }
  }
  ::close(fd);
  if (peer_closed) {
    {
      std::lock_guard<std::mutex> hold(fLock);
      ++fPeerCloses;
    }
    fChanged.notify_all();
  }
}

bool ScriptedServer::stopping() const {
  std::lock_guard<std::mutex> hold(fLock);
  return fStopping;
}

bool ScriptedServer::stop_or_release() const {
  std::lock_guard<std::mutex> hold(fLock);
  return fStopping || fReleased;
}

// Reads and drops what the client sends; true once it has closed (or reset).
bool ScriptedServer::peer_has_closed(int fd, int timeout_ms) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[4096];
  return recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0;
}

uint16 unused_loopback_port() {
  uint16 port = 0;
  int fd = loopback_listener(&port);
  ::close(fd);
  return port;
}
