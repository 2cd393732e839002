/*
 * Decides, from the times it is given, which symbols go into the next request and when. Want and
 * WantAlone fill two queues, and Take either empties part of them into a request or names the time
 * to look again. Take charges the budgets as it hands out a request, so the caller must send what
 * it gets. Succeeded or Failed then reports the outcome: a failure empties both queues and starts
 * a rest, after which Take queues the kept symbols again. There is no locking, so calls must come
 * one at a time.
 */
#include "UpstreamSchedule.h"

#include <algorithm>
#include <cmath>

namespace quoted {

using std::chrono::duration_cast;

// Credits are whole; sums of fractions must not leave 0.9999999.
constexpr double kSlack = 1e-6;

// Drops spending that has aged out before adding up the rest, so the deque holds no more than one
// window's requests. A request made exactly length ago no longer counts.
double UpstreamSchedule::Window::Left(time_point now) {
  while (!spent.empty() && spent.front().first + length <= now) spent.pop_front();
  double used = 0;
  for (const auto& s : spent) used += s.second;
  return limit - used;
}

// Walks from the oldest spending on, giving back credits until n are free. With a limit of 8, 5
// spent at 0 s and 3 at 20 s, one credit is free at 60 s, but 6 only at 80 s.
UpstreamSchedule::time_point UpstreamSchedule::Window::When(double n, time_point now) {
  double left = Left(now);
  if (left + kSlack >= n) return now;
  for (const auto& s : spent) {
    left += s.second;
    if (left + kSlack >= n) return s.first + length;
  }
  return now + length;  // more than the limit: never; look again later
}

void UpstreamSchedule::Bucket::Refill(time_point now) {
  // A time that does not move forward adds nothing, so tokens are not counted twice.
  if (now <= at) return;
  tokens = std::min(capacity, tokens + std::chrono::duration<double>(now - at).count() * per_second);
  at = now;
}

// Reckons from the last refill, so Refill must come first for the answer to hold for the present.
UpstreamSchedule::time_point UpstreamSchedule::Bucket::When(double n) const {
  if (tokens + kSlack >= n) return at;
  return at + duration_cast<duration>(std::chrono::duration<double>((n - tokens) / per_second));
}

UpstreamSchedule::UpstreamSchedule(UpstreamLimits limits, time_point start) : fLimits(limits) {
  if (fLimits.max_batch == 0) fLimits.max_batch = 1;
  if (fLimits.credits_per_minute > 0) fWindows.push_back({fLimits.credits_per_minute, std::chrono::seconds(60), {}});
  // The day's credits: half at once, the other half spread over the day,
  // so that no 24 hours ever hold more than the day's credits and none
  // stand still for hours once a fast start has spent them.
  if (fLimits.credits_per_day > 0) {
    const double half = fLimits.credits_per_day / 2;
    // For 800 credits a day the bucket starts with 400 and gains one each 216 s, so a day gives at
    // most 400 + 400.
    fDay = Bucket{half, half / 86400.0, half, start};
  }
  if (fLimits.alone_per_minute > 0) {
    // A bucket holding less than one token could never let a request through, hence at least 1.
    const double burst = std::max(1.0, fLimits.alone_burst);
    fAlonePace = {burst, fLimits.alone_per_minute / 60.0, burst, start};
  }
}

UpstreamSchedule::Added UpstreamSchedule::Want(const std::string& symbol, time_point now) {
  if (Resting(now)) return Added::kResting;
  if (fQueued.count(symbol)) return Added::kAlready;
  if (Queued() >= fLimits.max_queue) return Added::kFull;
  fQueue.push_back({symbol, now, false});
  fQueued.insert(symbol);
  return Added::kQueued;
}

UpstreamSchedule::Added UpstreamSchedule::WantAlone(const std::string& symbol, time_point now, bool urgent) {
  if (fLimits.alone_per_minute <= 0) return Want(symbol, now);
  if (Resting(now)) return Added::kResting;
  if (fQueuedAlone.count(symbol)) {
    // Already waiting: wanted urgently now, it moves ahead.
    if (urgent)
      for (auto& w : fAlone)
        if (w.symbol == symbol) w.urgent = true;
    return Added::kAlready;
  }
  if (Queued() >= fLimits.max_queue) return Added::kFull;
  fAlone.push_back({symbol, now, urgent});
  fQueuedAlone.insert(symbol);
  return Added::kQueued;
}

UpstreamSchedule::Next UpstreamSchedule::Take(time_point now) {
  Next next;
  if (!Resting(now) && !fAgain.empty()) {
    // The room is checked before the insert: a symbol noted in fQueued but not queued would be
    // answered kAlready for good. The insert also drops duplicates, as when a symbol was wanted
    // again while its failed request was under way.
    for (const auto& s : fAgain)
      if (Queued() < fLimits.max_queue && fQueued.insert(s).second) fQueue.push_back({s, fRestUntil, false});
    fAgain.clear();
  }
  if (fQueue.empty() && fAlone.empty()) {
    if (!fAgain.empty()) next.check = fRestUntil;
    return next;
  }
  time_point ready = std::max(now, fRestUntil);
  if (fLastRequest) ready = std::max(ready, *fLastRequest + fLimits.min_interval);
  // Any request needs at least one credit; how many symbols a batch can afford is settled further
  // down.
  for (auto& w : fWindows) ready = std::max(ready, w.When(1, now));
  if (fDay) {
    fDay->Refill(now);
    ready = std::max(ready, fDay->When(1));
  }

  // What goes first: a symbol somebody waits for, then a batch, then a
  // symbol asked for alone at leisure.
  const auto urgent = std::find_if(fAlone.begin(), fAlone.end(), [](const Waiting& w) { return w.urgent; });
  enum { kUrgent, kBatch, kLeisure } kind;
  time_point when = ready;
  if (urgent != fAlone.end()) {
    kind = kUrgent;
  } else if (!fQueue.empty()) {
    kind = kBatch;
    // A batch waits a moment for the symbols that come right after the first.
    if (fLimits.max_batch > 1 && fQueue.size() < fLimits.max_batch)
      when = std::max(when, fQueue.front().since + fLimits.gather);
  } else {
    kind = kLeisure;
    fAlonePace.Refill(now);
    when = std::max(when, fAlonePace.When(1));
  }
  if (when > now) {
    next.check = when;
    return next;
  }

  auto take_alone = [&](std::deque<Waiting>::iterator it) {
    next.batch.push_back(it->symbol);
    next.alone = true;
    next.urgent = it->urgent;
    // The name is erased from the set first, because the iterator is no longer valid after the
    // deque's erase.
    fQueuedAlone.erase(it->symbol);
    fAlone.erase(it);
  };
  if (kind == kUrgent) {
    take_alone(urgent);
  } else if (kind == kLeisure) {
    take_alone(fAlone.begin());
  } else {
    // A batch shrinks to the credits left rather than waiting for more: with max_batch 120, 50
    // symbols queued and 3 credits left in the minute, 3 go now and 47 stay in order.
    double credits = static_cast<double>(fLimits.max_batch);
    for (auto& w : fWindows) credits = std::min(credits, std::floor(w.Left(now) + kSlack));
    if (fDay) credits = std::min(credits, std::floor(fDay->tokens + kSlack));
    const size_t n = std::min(fQueue.size(), static_cast<size_t>(std::max(credits, 1.0)));
    for (size_t i = 0; i < n; ++i) {
      next.batch.push_back(fQueue.front().symbol);
      fQueued.erase(fQueue.front().symbol);
      fQueue.pop_front();
    }
  }
  fAlonePace.Refill(now);
  fAlonePace.tokens = std::max(0.0, fAlonePace.tokens - 1);
  for (auto& w : fWindows) w.spent.emplace_back(now, static_cast<double>(next.batch.size()));
  // Charged by symbol, not by request, and whether or not the request succeeds.
  if (fDay) fDay->tokens = std::max(0.0, fDay->tokens - static_cast<double>(next.batch.size()));
  fLastRequest = now;
  return next;
}

void UpstreamSchedule::Succeeded() { fFailures = 0; }

UpstreamSchedule::duration UpstreamSchedule::Failed(time_point now, std::optional<std::chrono::seconds> retry_after,
                                                    const std::vector<std::string>& failed,
                                                    std::vector<std::string>* queued) {
  // The cap only keeps the counter from growing without end; the rest has long reached its longest
  // by then.
  fFailures = std::min(fFailures + 1, 30);
  std::chrono::seconds rest = fLimits.first_rest;
  // With a first rest of 5 s and a longest of 30 s, failures in a row give 5, 10, 20 and then 30
  // s, since 40 is cut.
  for (int i = 1; i < fFailures && rest < fLimits.max_rest; ++i) rest *= 2;
  rest = std::min(rest, fLimits.max_rest);
  // The service's own word counts for more, up to a day (compared in
  // seconds, before the clock's finer units could overflow).
  if (retry_after) rest = std::max(rest, std::min<std::chrono::seconds>(*retry_after, std::chrono::hours(24)));
  fRestUntil = now + rest;
  // The failed request's symbols come first, so they are the last to be dropped when the list is
  // cut to max_queue. Symbols waiting alone at leisure are not kept.
  fAgain = failed;
  for (const auto& w : fQueue) {
    if (queued) queued->push_back(w.symbol);
    fAgain.push_back(w.symbol);
  }
  for (const auto& w : fAlone)
    if (w.urgent) {
      if (queued) queued->push_back(w.symbol);
      fAgain.push_back(w.symbol);
    }
  if (fAgain.size() > fLimits.max_queue) fAgain.resize(fLimits.max_queue);
  fQueue.clear();
  fAlone.clear();
  fQueued.clear();
  fQueuedAlone.clear();
  return rest;
}

}  // namespace quoted
