// When an upstream service may be asked, and for which symbols: the
// symbols wanted (each once) to be asked for in batches, and those to be
// asked for alone (a symbol seen for the first time, one a batch did not
// answer: at once; one whose quote lacks what only its own request tells:
// at a pace of its own), a pause between two requests, a budget of credits
// in any 60 seconds (a sliding window: never more than the limit in any
// 60 s, from the start on) and in any 24 hours (half at once, half spread
// over the day), a short wait to gather symbols into one batch, and a rest
// after each failed request that doubles with every failure in a row, up
// to the longest rest, and is never shorter than the service's own
// Retry-After. After a rest the symbols of the failed request, those given
// back and those wanted while it rested are asked for again of its own
// accord, so that quotes are fresh soon after an outage ends.
//
// What goes first: a symbol a client has asked for again (a renewal, or a
// new symbol asked for once more while it waits), then a new symbol a page
// waits for, then the rest (renewals nobody has asked for yet, as after a
// restart), then the requests at leisure; within each, the first queued.
// A symbol asked for once (or not yet, after a restart) that nobody has
// asked for again within `forget` is dropped before it is asked for, and a
// full queue makes room by dropping the least wanted, so that a flood of
// symbols asked for once starves none that is asked again; the dropped
// symbols are handed to the caller (TakeDropped).
//
// Plain logic on the times it is given, without threads or a clock of its
// own.
#pragma once
#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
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
  // again: a client asks for it again (it goes first). While the service
  // rests the symbol is kept for after the rest and kResting returned, so
  // that the caller may also ask elsewhere.
  Added Want(const std::string& symbol, time_point now, bool again = false);
  // To be asked for alone: at once when urgent, else at the pace of such
  // requests and only when no batch waits. A service without requests of
  // one symbol (alone_per_minute 0) takes it into the batch queue.
  Added WantAlone(const std::string& symbol, time_point now, bool urgent, bool again = false);
  // A client has asked for a symbol that waits: it goes first now, and is
  // not forgotten. False when it does not wait here.
  bool Asked(const std::string& symbol, time_point now);
  // A page waits for the symbol's first quote: its batch does not gather.
  void PageWaits(const std::string& symbol);
  // The caller keeps the symbol no more: it is not asked for.
  void Forget(const std::string& symbol);

  struct Next {
    std::vector<std::string> batch;   // ask for these now (taken off the queue)
    bool alone = false;               // ... with the request for one symbol alone
    bool urgent = false;              // ... which somebody waits for
    std::optional<time_point> check;  // otherwise, look again then; none: nothing queued
  };
  Next Take(time_point now);
  // When the next request starts, if symbol will be in it; nothing when it
  // waits behind others, for credits that the next request has not, or
  // does not wait here at all.
  std::optional<time_point> NextStart(const std::string& symbol, time_point now) const;
  // The symbols dropped since the last call: not asked for within
  // `forget`, or pushed out of a full queue.
  std::vector<std::string> TakeDropped();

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
    double Left(time_point now) const;
    void Prune(time_point now);
    // When at least n will be left.
    time_point When(double n, time_point now) const;
  };
  struct Bucket {
    double capacity = 0, per_second = 0, tokens = 0;
    time_point at;
    double TokensAt(time_point now) const;
    void Refill(time_point now);
    time_point When(double n) const;
  };
  struct Waiting {
    std::string symbol;
    time_point since;          // queued
    time_point asked;          // last asked for by a client
    bool urgent = false;       // a page waits for it
    bool again = false;        // asked for again: goes first
    uint64_t order = 0;        // queued as the order-th
    bool page_waits = false;   // a page waits for it now
  };
  using Queue = std::list<Waiting>;
  using Index = std::unordered_map<std::string, Queue::iterator>;
  struct Choice {
    bool alone = false;
    Queue::const_iterator first;  // the best waiting symbol
    time_point when;              // the request may start then
  };

  static int Rank(const Waiting& w, bool alone);
  Added KeepForLater(Waiting w);  // wanted while resting
  Added Add(Queue& queue, Index& index, bool alone, Waiting w, time_point now);
  // Drops the least wanted symbol of a rank no better than `rank`; false
  // when every one is wanted more.
  bool MakeRoom(int rank);
  void Drop(Queue& queue, Index& index, Queue::iterator it);
  void DropForgotten(time_point now);
  void Resume(time_point now);  // the rest has ended: what waited for it is queued
  std::optional<Choice> Choose(time_point now) const;
  // The batch queue's symbols in the order they go, at most n.
  std::vector<Queue::const_iterator> BatchOrder(size_t n) const;
  size_t Credits(time_point at) const;  // whole credits left then; SIZE_MAX without a budget

  UpstreamLimits fLimits;
  Queue fQueue, fAlone;
  // A symbol may wait in both: its batch comes as it comes, and its own
  // request keeps its place.
  Index fInQueue, fInAlone;
  std::vector<Waiting> fAgain;  // to queue after the rest
  std::vector<std::string> fDropped;
  uint64_t fOrder = 0;
  std::optional<time_point> fLastRequest;
  time_point fRestUntil{};
  int fFailures = 0;
  std::vector<Window> fWindows;
  std::optional<Bucket> fDay;
  Bucket fAlonePace;
};

}  // namespace quoted
