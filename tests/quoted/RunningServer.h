// The quote server in the test's own process, on 127.0.0.1 and a free
// port, with its log kept for the test.
#pragma once
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Server.h"
#include "Service.h"

namespace quoted_test {

// The time of its quotes, unless the options give a clock.
constexpr std::time_t kRunningServerNoon = 20000LL * 86400 + 12 * 3600;

// A server on 127.0.0.1 and a free port, run on a thread of its own (from
// Start(), when it is not started at once: until then connections wait
// in the listen queue).
class RunningServer {
 public:
  // On a free port of 127.0.0.1 unless options name another address.
  explicit RunningServer(quoted::QuoteSource& source, quoted::ServerOptions options = {}, bool start = true)
      : fService(source, {"", source.Describe()}) {
    if (options.listen == quoted::ServerOptions().listen) options.listen = "127.0.0.1:0";
    options.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> g(fMutex);
      fLog.push_back(line);
    };
    if (!options.clock) options.clock = [] { return kRunningServerNoon; };
    fServer = std::make_unique<quoted::Server>(fService, options);
    fAddress = fServer->Listen();
    fPort = std::stoi(fAddress.substr(fAddress.rfind(':') + 1));
    if (start) Start();
  }
  void Start() {
    fThread = std::thread([this] { fServer->Run(); });
  }
  ~RunningServer() { Stop(); }
  void Stop() {
    if (!fThread.joinable()) return;
    fServer->Stop();
    fThread.join();
  }
  // Waits (for 10 s at most) until the log holds at least n lines.
  std::vector<std::string> LogOf(size_t n) {
    for (int tries = 0; tries < 1000; ++tries) {
      auto log = Log();
      if (log.size() >= n) return log;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Log();
  }

  int Port() const { return fPort; }
  const std::string& Address() const { return fAddress; }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> g(fMutex);
    return fLog;
  }

 private:
  quoted::Service fService;
  std::unique_ptr<quoted::Server> fServer;
  std::string fAddress;
  int fPort = 0;
  std::thread fThread;
  std::mutex fMutex;
  std::vector<std::string> fLog;
};

}  // namespace quoted_test
