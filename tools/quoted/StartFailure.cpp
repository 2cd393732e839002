/*
 * Runs an ordinary Server over a source that has no quotes, so that its answers can carry the
 * reason the start failed. A timer thread stops the server when the time is up, unless Run has
 * already returned; the two sides share the flag ended under the mutex.
 */
#include "StartFailure.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Quote.h"
#include "Server.h"
#include "Service.h"

namespace quoted {
namespace {

// No quotes, and why.
class BrokenSource : public QuoteSource {
 public:
  explicit BrokenSource(std::string why) : fWhy(std::move(why)) {}
  std::optional<Quote> Lookup(std::string_view, std::time_t) override { return std::nullopt; }
  std::string Describe() const override { return "no quotes: this server cannot start"; }
  NoQuote Missing(std::string_view) override {
    return {Reason::kBroken, "This server cannot start: " + fWhy + ". Its log says more."};
  }

 private:
  std::string fWhy;
};

}  // namespace

int serve_start_failure(int listen_fd, const std::string& why, std::chrono::milliseconds serving,
                        const std::function<void(const std::string&)>& log) {
  BrokenSource source(why);
  PageSettings pages;
  pages.source = source.Describe();
  Service service(source, pages);
  ServerOptions so;
  so.listen_fd = listen_fd;
  Server server(service, so);
  server.StopOnSignals();
  try {
    server.Listen();
  } catch (const std::runtime_error& e) {
    log(std::string("zentavo-quoted: ") + e.what());
    return 1;
  }
  log("zentavo-quoted: cannot start: " + why + "; pages say so for " + std::to_string(serving.count() / 1000) +
      " s, then the next connection starts the server again");
  std::mutex mutex;
  std::condition_variable done;
  bool ended = false;
  // wait_for returns the predicate's value, so Stop is called only when the time ran out with
  // ended still false.
  std::thread timer([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!done.wait_for(lock, serving, [&] { return ended; })) server.Stop();
  });
  server.Run();
  {
    // Set under the lock, so the timer cannot miss the change between testing ended and going to
    // sleep.
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
  }
  done.notify_one();
  // The timer uses this function's locals, so it has to finish before they go; destroying a
  // joinable thread would also end the program.
  timer.join();
  return kStartFailureStatus;
}

}  // namespace quoted
