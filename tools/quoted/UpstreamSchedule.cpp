#include "UpstreamSchedule.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <tuple>

namespace quoted {

using std::chrono::duration_cast;

namespace {

// Credits are whole; sums of fractions must not leave 0.9999999.
constexpr double kSlack = 1e-6;
// How many requests ahead NextStart looks before it calls a symbol out of sight.
constexpr int kRequestsInSight = 50;

}  // namespace

double UpstreamSchedule::Window::Left(time_point now) const {
  double used = 0;
  for (const auto& s : spent)
    if (s.first + length > now) used += s.second;
  return limit - used;
}

void UpstreamSchedule::Window::Prune(time_point now) {
  while (!spent.empty() && spent.front().first + length <= now) spent.pop_front();
}

UpstreamSchedule::time_point UpstreamSchedule::Window::When(double n, time_point now) const {
  double left = Left(now);
  if (left + kSlack >= n) return now;
  for (const auto& s : spent) {
    if (s.first + length <= now) continue;
    left += s.second;
    if (left + kSlack >= n) return s.first + length;
  }
  return now + length;  // more than the limit: never; look again later
}

double UpstreamSchedule::Bucket::TokensAt(time_point now) const {
  if (now <= at) return tokens;
  return std::min(capacity, tokens + std::chrono::duration<double>(now - at).count() * per_second);
}

void UpstreamSchedule::Bucket::Refill(time_point now) {
  if (now <= at) return;
  tokens = TokensAt(now);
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

int UpstreamSchedule::Rank(const Waiting& w, bool alone) {
  if (w.again && (w.urgent || !alone)) return 0;  // asked for again
  if (w.urgent) return 1;                          // new, a page waits
  return alone ? 3 : 2;                            // at leisure; not asked for yet
}

void UpstreamSchedule::Drop(Queue& queue, Index& index, Queue::iterator it) {
  // Requests at leisure are extras of the service's own: nobody tracks them.
  if (&queue == &fQueue || it->urgent) fDropped.push_back(it->symbol);
  index.erase(it->symbol);
  queue.erase(it);
}

bool UpstreamSchedule::MakeRoom(int rank) {
  struct Worst {
    Queue* queue = nullptr;
    Index* index = nullptr;
    Queue::iterator it;
    int rank = -1;
  } worst;
  auto look = [&](Queue& queue, Index& index, bool alone) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      const int r = Rank(*it, alone);
      if (r < rank) continue;
      if (!worst.queue || r > worst.rank || (r == worst.rank && it->asked < worst.it->asked))
        worst = {&queue, &index, it, r};
    }
  };
  look(fQueue, fInQueue, false);
  look(fAlone, fInAlone, true);
  if (!worst.queue) return false;
  Drop(*worst.queue, *worst.index, worst.it);
  return true;
}

UpstreamSchedule::Added UpstreamSchedule::Add(Queue& queue, Index& index, bool alone, Waiting w, time_point now) {
  if (const auto found = index.find(w.symbol); found != index.end()) {
    Waiting& there = *found->second;
    // Asked for again now: it goes first, and is not forgotten.
    if (w.again) {
      there.again = true;
      there.asked = now;
    }
    // Wanted urgently now, it moves ahead.
    if (w.urgent) there.urgent = true;
    return Added::kAlready;
  }
  if (Queued() >= fLimits.max_queue && !MakeRoom(Rank(w, alone))) return Added::kFull;
  w.order = ++fOrder;
  queue.push_back(std::move(w));
  index[queue.back().symbol] = std::prev(queue.end());
  return Added::kQueued;
}

UpstreamSchedule::Added UpstreamSchedule::KeepForLater(Waiting w) {
  // Asked for as soon as the rest ends, not a cache period later.
  for (auto& kept : fAgain)
    if (kept.symbol == w.symbol) {
      kept.again = kept.again || w.again;
      kept.asked = w.asked;
      return Added::kResting;
    }
  if (fAgain.size() < fLimits.max_queue) fAgain.push_back(std::move(w));
  return Added::kResting;
}

UpstreamSchedule::Added UpstreamSchedule::Want(const std::string& symbol, time_point now, bool again) {
  Waiting w{symbol, now, now, false, again, 0};
  if (Resting(now)) return KeepForLater(std::move(w));
  return Add(fQueue, fInQueue, false, std::move(w), now);
}

UpstreamSchedule::Added UpstreamSchedule::WantAlone(const std::string& symbol, time_point now, bool urgent,
                                                    bool again) {
  Waiting w{symbol, now, now, urgent, again, 0};
  if (Resting(now)) return urgent ? KeepForLater(std::move(w)) : Added::kResting;
  if (fLimits.alone_per_minute <= 0) return Add(fQueue, fInQueue, false, std::move(w), now);
  return Add(fAlone, fInAlone, true, std::move(w), now);
}

void UpstreamSchedule::PageWaits(const std::string& symbol) {
  if (const auto it = fInQueue.find(symbol); it != fInQueue.end()) it->second->page_waits = true;
}

bool UpstreamSchedule::Asked(const std::string& symbol, time_point now) {
  bool found = false;
  for (Index* index : {&fInQueue, &fInAlone}) {
    const auto it = index->find(symbol);
    if (it == index->end()) continue;
    it->second->asked = now;
    it->second->again = true;
    found = true;
  }
  for (auto& w : fAgain)
    if (w.symbol == symbol) {
      w.asked = now;
      w.again = true;
      found = true;
    }
  return found;
}

void UpstreamSchedule::Forget(const std::string& symbol) {
  for (auto [queue, index] : {std::pair{&fQueue, &fInQueue}, std::pair{&fAlone, &fInAlone}}) {
    const auto it = index->find(symbol);
    if (it == index->end()) continue;
    queue->erase(it->second);
    index->erase(it);
  }
  std::erase_if(fAgain, [&](const Waiting& w) { return w.symbol == symbol; });
}

std::vector<std::string> UpstreamSchedule::TakeDropped() {
  std::vector<std::string> out;
  out.swap(fDropped);
  return out;
}

void UpstreamSchedule::DropForgotten(time_point now) {
  if (fLimits.forget <= duration::zero()) return;
  // A symbol asked for again is never dropped: a ticker whose cycle is
  // longer than `forget` must not see it go back to the end each time
  // (behind the credits of a plan, say). Its queue is bounded all the same.
  const auto forgotten = [&](const Waiting& w) { return !w.again && w.asked + fLimits.forget <= now; };
  for (auto it = fQueue.begin(); it != fQueue.end();) {
    auto next = std::next(it);
    if (forgotten(*it)) Drop(fQueue, fInQueue, it);
    it = next;
  }
  // Only what a page waited for: the requests at leisure are the
  // service's own, for symbols a client does ask for.
  for (auto it = fAlone.begin(); it != fAlone.end();) {
    auto next = std::next(it);
    if (it->urgent && forgotten(*it)) Drop(fAlone, fInAlone, it);
    it = next;
  }
  std::erase_if(fAgain, [&](const Waiting& w) {
    if (!forgotten(w)) return false;
    fDropped.push_back(w.symbol);
    return true;
  });
}

void UpstreamSchedule::Resume(time_point now) {
  if (Resting(now) || fAgain.empty()) return;
  std::vector<Waiting> again;
  again.swap(fAgain);
  for (auto& w : again) {
    w.since = fRestUntil;
    const bool alone = w.urgent && fLimits.alone_per_minute > 0;
    if (Add(alone ? fAlone : fQueue, alone ? fInAlone : fInQueue, alone, w, now) == Added::kFull)
      fDropped.push_back(w.symbol);
  }
}

size_t UpstreamSchedule::Credits(time_point at) const {
  double credits = static_cast<double>(SIZE_MAX);
  for (const auto& w : fWindows) credits = std::min(credits, std::floor(w.Left(at) + kSlack));
  if (fDay) credits = std::min(credits, std::floor(fDay->TokensAt(at) + kSlack));
  if (credits >= static_cast<double>(SIZE_MAX)) return SIZE_MAX;
  return credits <= 0 ? 0 : static_cast<size_t>(credits);
}

std::vector<UpstreamSchedule::Queue::const_iterator> UpstreamSchedule::BatchOrder(size_t n) const {
  std::vector<Queue::const_iterator> order;
  for (auto it = fQueue.begin(); it != fQueue.end(); ++it) order.push_back(it);
  const auto before = [](Queue::const_iterator a, Queue::const_iterator b) {
    return std::make_tuple(Rank(*a, false), a->order) < std::make_tuple(Rank(*b, false), b->order);
  };
  if (n < order.size()) {
    std::partial_sort(order.begin(), order.begin() + static_cast<long>(n), order.end(), before);
    order.resize(n);
  } else {
    std::sort(order.begin(), order.end(), before);
  }
  return order;
}

std::optional<UpstreamSchedule::Choice> UpstreamSchedule::Choose(time_point now) const {
  if (fQueue.empty() && fAlone.empty()) return std::nullopt;
  time_point ready = std::max(now, fRestUntil);
  if (fLastRequest) ready = std::max(ready, *fLastRequest + fLimits.min_interval);
  for (const auto& w : fWindows) ready = std::max(ready, w.When(1, now));
  if (fDay) ready = std::max(ready, fDay->When(1));

  // The best waiting symbol of each queue: rank first, then the first queued.
  auto best = [](const Queue& queue, bool alone) {
    auto found = queue.end();
    for (auto it = queue.begin(); it != queue.end(); ++it)
      if (found == queue.end() ||
          std::make_tuple(Rank(*it, alone), it->order) < std::make_tuple(Rank(*found, alone), found->order))
        found = it;
    return found;
  };
  const auto alone = best(fAlone, true), batch = best(fQueue, false);
  std::optional<Choice> one, many;
  if (alone != fAlone.end()) {
    one = Choice{true, alone, ready};
    if (Rank(*alone, true) == 3) one->when = std::max(one->when, fAlonePace.When(1));
  }
  if (batch != fQueue.end()) {
    many = Choice{false, batch, ready};
    // A batch waits a moment for the symbols that come right after the
    // first; not when a page waits for it, which holds up the ticker's next
    // question.
    if (fLimits.max_batch > 1 && fQueue.size() < fLimits.max_batch && !batch->page_waits)
      many->when = std::max(many->when, batch->since + fLimits.gather);
    // And, with a budget, for the credits that fill it: they come back one
    // by one as the window slides, and one batch costs as much as many.
    const size_t fill = std::min(fQueue.size(), fLimits.max_batch);
    for (const auto& w : fWindows)
      many->when = std::max(many->when, w.When(std::min(static_cast<double>(fill), std::floor(w.limit + kSlack)), now));
  }
  if (!one) return many;
  if (!many) return one;
  const bool batch_first =
      std::make_tuple(Rank(*batch, false), batch->order) < std::make_tuple(Rank(*alone, true), alone->order);
  if (!batch_first) return one;
  // While the batch still gathers, a symbol alone that can go now goes
  // (without a budget: with one, it would take the batch's credits).
  if (many->when > now && one->when <= now && fWindows.empty()) return one;
  return many;
}

UpstreamSchedule::Next UpstreamSchedule::Take(time_point now) {
  Next next;
  Resume(now);
  DropForgotten(now);
  for (auto& w : fWindows) w.Prune(now);
  if (fDay) fDay->Refill(now);
  fAlonePace.Refill(now);
  const auto choice = Choose(now);
  if (!choice) {
    if (!fAgain.empty()) next.check = fRestUntil;
    return next;
  }
  if (choice->when > now) {
    next.check = choice->when;
    return next;
  }
  if (choice->alone) {
    const auto it = fInAlone.at(choice->first->symbol);
    next.batch.push_back(it->symbol);
    next.alone = true;
    next.urgent = it->urgent;
    fInAlone.erase(it->symbol);
    fAlone.erase(it);
  } else {
    const size_t n = std::max<size_t>(1, std::min(fLimits.max_batch, Credits(now)));
    for (const auto& it : BatchOrder(n)) next.batch.push_back(it->symbol);
    for (const auto& symbol : next.batch) {
      fQueue.erase(fInQueue.at(symbol));
      fInQueue.erase(symbol);
    }
  }
  fAlonePace.tokens = std::max(0.0, fAlonePace.tokens - 1);
  for (auto& w : fWindows) w.spent.emplace_back(now, static_cast<double>(next.batch.size()));
  if (fDay) fDay->tokens = std::max(0.0, fDay->tokens - static_cast<double>(next.batch.size()));
  fLastRequest = now;
  return next;
}

std::optional<UpstreamSchedule::time_point> UpstreamSchedule::NextStart(const std::string& symbol,
                                                                        time_point now) const {
  if (!fInQueue.count(symbol) && !fInAlone.count(symbol)) return std::nullopt;
  const auto choice = Choose(now);
  if (!choice) return std::nullopt;
  // The requests to come, in the order Take makes them, as far as the
  // credits left reach; the pace between them, not the window's refill.
  struct Item {
    int rank;
    uint64_t order;
    bool alone;
    const Waiting* w;
  };
  std::vector<Item> items;
  for (const auto& w : fQueue) items.push_back({Rank(w, false), w.order, false, &w});
  for (const auto& w : fAlone) items.push_back({Rank(w, true), w.order, true, &w});
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return std::tie(a.rank, a.order) < std::tie(b.rank, b.order); });
  std::vector<bool> taken(items.size(), false);
  size_t credits = Credits(choice->when);
  time_point at = choice->when;
  size_t first = 0;
  for (int request = 0; request < kRequestsInSight && credits > 0; ++request) {
    while (first < items.size() && taken[first]) ++first;
    if (first == items.size()) return std::nullopt;
    if (items[first].alone) {
      taken[first] = true;
      if (items[first].w->symbol == symbol) return at;
      credits = credits == SIZE_MAX ? credits : credits - 1;
    } else {
      // A batch takes the batch queue's best, whatever waits alone.
      size_t room = std::min(fLimits.max_batch, credits);
      for (size_t i = first; i < items.size() && room > 0; ++i) {
        if (taken[i] || items[i].alone) continue;
        taken[i] = true;
        --room;
        if (credits != SIZE_MAX) --credits;
        if (items[i].w->symbol == symbol) return at;
      }
    }
    at += std::max<duration>(fLimits.min_interval, std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

void UpstreamSchedule::Succeeded() { fFailures = 0; }

UpstreamSchedule::duration UpstreamSchedule::Failed(time_point now, std::optional<std::chrono::seconds> retry_after,
                                                    const std::vector<std::string>& failed,
                                                    std::vector<std::string>* queued) {
  fFailures = std::min(fFailures + 1, 30);
  std::chrono::seconds rest = fLimits.first_rest;
  for (int i = 1; i < fFailures && rest < fLimits.max_rest; ++i) rest *= 2;
  rest = std::min(rest, fLimits.max_rest);
  // The service's own word counts for more, up to a day (compared in
  // seconds, before the clock's finer units could overflow).
  if (retry_after) rest = std::max(rest, std::min<std::chrono::seconds>(*retry_after, std::chrono::hours(24)));
  fRestUntil = now + rest;
  // What failed was wanted: asked for again after the rest.
  std::vector<Waiting> again;
  for (const auto& s : failed) again.push_back({s, now, now, false, true, 0});
  for (const auto& w : fQueue) {
    if (queued) queued->push_back(w.symbol);
    again.push_back(w);
  }
  for (const auto& w : fAlone)
    if (w.urgent) {
      if (queued) queued->push_back(w.symbol);
      again.push_back(w);
    }
  for (auto& w : fAgain)
    if (std::none_of(again.begin(), again.end(), [&](const Waiting& a) { return a.symbol == w.symbol; }))
      again.push_back(std::move(w));
  if (again.size() > fLimits.max_queue) again.resize(fLimits.max_queue);
  fAgain = std::move(again);
  fQueue.clear();
  fAlone.clear();
  fInQueue.clear();
  fInAlone.clear();
  return rest;
}

}  // namespace quoted
