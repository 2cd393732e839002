// One GET at a time over libcurl, for a worker thread: its own connect and
// transfer time limits, TLS peers verified, no redirects followed (a key
// sent with a request must not travel on to another host), answers cut at
// a size limit. Interrupt() ends a transfer under way at once from any
// thread, and every later one, so that quitting never waits for the network.
#pragma once
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace quoted {

struct HttpAnswer {
  std::string error;         // why there is no answer; empty when there is one
  int status = 0;
  std::string content_type;  // as sent, empty when none
  std::string retry_after;   // the Retry-After field as sent, empty when none
  std::string body;
};

struct HttpLimits {
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds timeout{10000};  // of the whole exchange
  size_t max_body = 1 << 20;
};

class HttpClient {
 public:
  explicit HttpClient(HttpLimits limits = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // headers are whole "Name: value" lines. Blocks until the answer, an
  // error, the time limit or Interrupt().
  HttpAnswer Get(const std::string& url, const std::vector<std::string>& headers, const std::string& user_agent);

  void Interrupt();

 private:
  HttpLimits fLimits;
  void* fMulti;  // CURLM*, kept between requests so connections are reused
  std::atomic<bool> fInterrupted{false};
};

}  // namespace quoted
