// A market-data service on 127.0.0.1 for the tests: it records every
// request (its target and header lines) and answers with what the test's
// handler says, or holds the connection without a word until it stops.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quoted_test {

struct FakeRequest {
  std::string target;  // "/v8/finance/chart/IBM?range=1d&interval=1d"
  std::string head;    // the request line and header lines as sent
};

struct FakeReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::string> headers;  // extra "Name: value" lines
  bool hang = false;                 // never answer (until the client leaves)
  bool reset = false;                // drop the connection at once, unanswered
};

class FakeUpstream {
 public:
  using Handler = std::function<FakeReply(const FakeRequest&)>;
  explicit FakeUpstream(Handler handler);
  ~FakeUpstream();
  FakeUpstream(const FakeUpstream&) = delete;
  FakeUpstream& operator=(const FakeUpstream&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(fPort); }
  int Port() const { return fPort; }
  void SetHandler(Handler handler);
  std::vector<FakeRequest> Requests() const;
  size_t Count() const;

 private:
  void Serve();
  void Answer(int fd);

  Handler fHandler;
  mutable std::mutex fMutex;
  std::vector<FakeRequest> fRequests;
  int fListen = -1, fStop[2] = {-1, -1}, fPort = 0;
  std::thread fThread;
};

// A loopback port that refuses connections while the object lives: bound,
// never listening, so nobody else takes it (a service that is down).
struct RefusingPort {
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port); }
  int fd = -1, port = 0;
};

}  // namespace quoted_test
