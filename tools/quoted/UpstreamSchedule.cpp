#include "UpstreamSchedule.h"

#include <algorithm>
#include <cmath>

namespace quoted {

using std::chrono::duration_cast;

// Credits are whole; the refill in fractions must not leave 0.9999999.
constexpr double kSlack = 1e-6;

void UpstreamSchedule::Bucket::Refill(time_point now) {
  if (now <= at) return;
  tokens = std::min(capacity, tokens + std::chrono::duration<double>(now - at).count() * per_second);
  at = now;
}

UpstreamSchedule::time_point UpstreamSchedule::Bucket::When(double n) const {
  if (tokens + kSlack >= n) return at;
  return at + duration_cast<duration>(std::chrono::duration<double>((n - tokens) / per_second));
}

UpstreamSchedule::UpstreamSchedule(UpstreamLimits limits, time_point start) : fLimits(limits) {
  if (fLimits.max_batch == 0) fLimits.max_batch = 1;
  if (fLimits.credits_per_minute > 0)
    fBuckets.push_back({fLimits.credits_per_minute, fLimits.credits_per_minute / 60.0, fLimits.credits_per_minute, start});
  if (fLimits.credits_per_day > 0)
    fBuckets.push_back({fLimits.credits_per_day, fLimits.credits_per_day / 86400.0, fLimits.credits_per_day, start});
}

UpstreamSchedule::Added UpstreamSchedule::Want(const std::string& symbol, time_point now) {
  if (Resting(now)) return Added::kResting;
  if (fQueued.count(symbol)) return Added::kAlready;
  if (fQueue.size() >= fLimits.max_queue) return Added::kFull;
  fQueue.emplace_back(symbol, now);
  fQueued.insert(symbol);
  return Added::kQueued;
}

UpstreamSchedule::Next UpstreamSchedule::Take(time_point now) {
  Next next;
  if (fQueue.empty()) return next;
  time_point ready = std::max(now, fRestUntil);
  if (fLastRequest) ready = std::max(ready, *fLastRequest + fLimits.min_interval);
  // A batch waits a moment for the symbols that come right after the first.
  if (fLimits.max_batch > 1 && fQueue.size() < fLimits.max_batch)
    ready = std::max(ready, fQueue.front().second + fLimits.gather);
  for (auto& b : fBuckets) {
    b.Refill(now);
    ready = std::max(ready, b.When(1));
  }
  if (ready > now) {
    next.check = ready;
    return next;
  }
  double credits = static_cast<double>(fLimits.max_batch);
  for (const auto& b : fBuckets) credits = std::min(credits, std::floor(b.tokens + kSlack));
  const size_t n = std::min(fQueue.size(), static_cast<size_t>(std::max(credits, 1.0)));
  for (size_t i = 0; i < n; ++i) {
    next.batch.push_back(fQueue.front().first);
    fQueued.erase(fQueue.front().first);
    fQueue.pop_front();
  }
  for (auto& b : fBuckets) b.tokens = std::max(0.0, b.tokens - static_cast<double>(n));
  fLastRequest = now;
  return next;
}

void UpstreamSchedule::Succeeded() { fFailures = 0; }

UpstreamSchedule::duration UpstreamSchedule::Failed(time_point now, std::optional<std::chrono::seconds> retry_after,
                                                    std::vector<std::string>* queued) {
  fFailures = std::min(fFailures + 1, 30);
  duration rest = fLimits.first_rest;
  for (int i = 1; i < fFailures && rest < fLimits.max_rest; ++i) rest *= 2;
  rest = std::min<duration>(rest, fLimits.max_rest);
  // The service's own word counts for more, up to a day.
  if (retry_after) rest = std::max<duration>(rest, std::min<duration>(*retry_after, std::chrono::hours(24)));
  fRestUntil = now + rest;
  for (auto& [symbol, when] : fQueue)
    if (queued) queued->push_back(symbol);
  fQueue.clear();
  fQueued.clear();
  return rest;
}

}  // namespace quoted
