// A scripted quote server on 127.0.0.1 for the fetch and updater tests.
// For each connection it reads the request (up to the empty line), asks the
// handler what to do, and plays those steps: send bytes, pause, stay silent
// until released, or close. Every wait is bounded.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SupportDefs.h"

struct Step {
  enum Kind { kSend, kPause, kHold, kClose };
  Kind kind;
  std::string bytes;  // kSend
  int ms = 0;         // kPause

  static Step send(std::string b) { return {kSend, std::move(b), 0}; }
  static Step pause(int ms) { return {kPause, {}, ms}; }
  // Stays silent until release() (or the server's end).
  static Step hold() { return {kHold, {}, 0}; }
  static Step close() { return {kClose, {}, 0}; }
};

// Each byte of `bytes` as a step of its own.
std::vector<Step> one_byte_steps(const std::string& bytes);

class ScriptedServer {
 public:
  using Handler = std::function<std::vector<Step>(const std::string& request)>;

  explicit ScriptedServer(Handler handler);
  explicit ScriptedServer(std::vector<Step> steps);  // the same for every request
  ~ScriptedServer();

  uint16 port() const { return fPort; }
  std::string address() const;  // "127.0.0.1:PORT", a quote_host value

  std::vector<std::string> requests() const;  // in arrival order
  int connections() const;
  // Connections whose client has closed its end (seen as end of stream).
  int peer_closes() const;
  // Wait until the count reaches n; false after timeout_ms.
  bool wait_for_connections(int n, int timeout_ms) const;
  bool wait_for_peer_closes(int n, int timeout_ms) const;
  void release();

 private:
  void serve();
  void handle(int fd);
  bool wait_until(const std::function<bool()>& pred, int timeout_ms) const;
  bool stopping() const;
  bool stop_or_release() const;
  static bool peer_has_closed(int fd, int timeout_ms);

  Handler fHandler;
  int fListen = -1;
  int fWake[2] = {-1, -1};
  uint16 fPort = 0;
  mutable std::mutex fLock;
  mutable std::condition_variable fChanged;
  std::vector<std::string> fRequests;
  int fConnections = 0;
  int fPeerCloses = 0;
  bool fReleased = false;
  bool fStopping = false;
  std::thread fThread;
};

// A port on 127.0.0.1 on which nothing listens.
uint16 unused_loopback_port();
