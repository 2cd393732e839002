// When an upstream service may be asked, and for which symbols: a queue
// of the symbols wanted (each once), a pause between two requests, a
// budget of credits per minute and per day (token buckets, full at the
// start), a short wait to gather symbols into one batch, and a rest after
// each failed request that doubles with every failure in a row and is
// never shorter than the service's own Retry-After. Plain logic on the
// times it is given, without threads or a clock of its own.
#pragma once
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Clock.h"
#include "Upstream.h"

namespace quoted {

class UpstreamSchedule {
 public:
  using time_point = Clock::time_point;
  using duration = Clock::duration;

  UpstreamSchedule(UpstreamLimits limits, time_point start);

  enum class Added { kQueued, kAlready, kResting, kFull };
  Added Want(const std::string& symbol, time_point now);

  struct Next {
    std::vector<std::string> batch;   // ask for these now (taken off the queue)
    std::optional<time_point> check;  // otherwise, look again then; none: nothing queued
  };
  Next Take(time_point now);

  void Succeeded();
  // Starts a rest; returns its length. The queued symbols are given back
  // to the caller, who sends them on elsewhere.
  duration Failed(time_point now, std::optional<std::chrono::seconds> retry_after, std::vector<std::string>* queued);

  bool Resting(time_point now) const { return now < fRestUntil; }
  time_point RestUntil() const { return fRestUntil; }
  size_t Queued() const { return fQueue.size(); }

 private:
  struct Bucket {
    double capacity = 0, per_second = 0, tokens = 0;
    time_point at;
    void Refill(time_point now);
    // When at least n tokens will be there.
    time_point When(double n) const;
  };

  UpstreamLimits fLimits;
  std::deque<std::pair<std::string, time_point>> fQueue;  // symbol, when it was queued
  std::set<std::string> fQueued;
  std::optional<time_point> fLastRequest;
  time_point fRestUntil{};
  int fFailures = 0;
  std::vector<Bucket> fBuckets;
};

}  // namespace quoted
