// When an upstream service may be asked, and for which symbols: a queue
// of the symbols wanted (each once) to be asked for in batches, a second
// one of symbols to be asked for alone (a symbol seen for the first time,
// one a batch did not answer: at once; one whose quote lacks what only its
// own request tells: at a pace of its own), a pause between two requests,
// a budget of credits in any 60 seconds (a sliding window: never more than
// the limit in any 60 s, from the start on) and in any 24 hours (half at
// once, half spread over the day), a
// short wait to gather symbols into one batch, and a rest after each
// failed request that doubles with every failure in a row, up to the
// longest rest, and is never shorter than the service's own Retry-After.
// After a rest the symbols of the failed request, and those given back,
// are asked for again of its own accord, so that quotes are fresh soon
// after an outage ends. Plain logic on the times it is given, without
// threads or a clock of its own.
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
  // To be asked for alone: at once when urgent, else at the pace of such
  // requests and only when no batch waits. A service without requests of
  // one symbol (alone_per_minute 0) takes it into the batch queue.
  Added WantAlone(const std::string& symbol, time_point now, bool urgent);

  struct Next {
    std::vector<std::string> batch;   // ask for these now (taken off the queue)
    bool alone = false;               // ... with the request for one symbol alone
    bool urgent = false;              // ... which somebody waits for
    std::optional<time_point> check;  // otherwise, look again then; none: nothing queued
  };
  Next Take(time_point now);

  void Succeeded();
  // Starts a rest; returns its length. The symbols waiting (not those to
  // be asked for alone at leisure) are given back to the caller, who sends
  // them on elsewhere; they and `failed` are asked for again after the rest.
  duration Failed(time_point now, std::optional<std::chrono::seconds> retry_after,
                  const std::vector<std::string>& failed, std::vector<std::string>* queued);

  bool Resting(time_point now) const { return now < fRestUntil; }
  time_point RestUntil() const { return fRestUntil; }
  size_t Queued() const { return fQueue.size() + fAlone.size(); }

 private:
  // What was spent when, to know what is left in any window of `length`.
  struct Window {
    double limit = 0;
    duration length{};
    std::deque<std::pair<time_point, double>> spent;
    double Left(time_point now);
    // When at least n will be left.
    time_point When(double n, time_point now);
  };
  struct Bucket {
    double capacity = 0, per_second = 0, tokens = 0;
    time_point at;
    void Refill(time_point now);
    time_point When(double n) const;
  };
  struct Waiting {
    std::string symbol;
    time_point since;
    bool urgent = false;
  };


  UpstreamLimits fLimits;
  std::deque<Waiting> fQueue, fAlone;
  // A symbol may wait in both: its batch comes as it comes, and its own
  // request keeps its place.
  std::set<std::string> fQueued, fQueuedAlone;
  std::vector<std::string> fAgain;  // to ask for after the rest
  std::optional<time_point> fLastRequest;
  time_point fRestUntil{};
  int fFailures = 0;
  std::vector<Window> fWindows;
  std::optional<Bucket> fDay;
  Bucket fAlonePace;
};

}  // namespace quoted
