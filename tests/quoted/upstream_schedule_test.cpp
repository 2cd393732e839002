// When a service is asked, and for what: pacing, batches, credits in any
// window, requests for one symbol alone, and rests, on times the test gives.
#include <gtest/gtest.h>

#include "UpstreamSchedule.h"

using namespace quoted;
using namespace std::chrono_literals;

namespace {

const Clock::time_point t0 = Clock::time_point(100s);

std::vector<std::string> names(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

}  // namespace

TEST(UpstreamSchedule, OneSymbolARequestAtTheSetPace) {
  UpstreamLimits l;
  l.min_interval = 500ms;
  l.max_batch = 1;
  UpstreamSchedule s(l, t0);
  for (const auto& n : names("S", 3)) EXPECT_EQ(s.Want(n, t0), UpstreamSchedule::Added::kQueued);
  EXPECT_EQ(s.Want("S1", t0), UpstreamSchedule::Added::kAlready);

  EXPECT_EQ(s.Take(t0).batch, std::vector<std::string>{"S0"});
  auto next = s.Take(t0 + 100ms);
  EXPECT_TRUE(next.batch.empty());
  EXPECT_EQ(next.check, t0 + 500ms);
  EXPECT_EQ(s.Take(t0 + 500ms).batch, std::vector<std::string>{"S1"});
  EXPECT_EQ(s.Take(t0 + 1000ms).batch, std::vector<std::string>{"S2"});
  next = s.Take(t0 + 2000ms);
  EXPECT_TRUE(next.batch.empty());
  EXPECT_FALSE(next.check);  // nothing queued
}

// The free plan's 8 credits a minute: never more in any 60 s, from the
// first minute on, and each batch as full as the credits allow.
TEST(UpstreamSchedule, CreditsHoldInEverySixtySecondWindow) {
  UpstreamLimits l;
  l.min_interval = 500ms;
  l.max_batch = 120;
  l.gather = 150ms;
  l.credits_per_minute = 8;
  l.credits_per_day = 800;
  UpstreamSchedule s(l, t0);
  auto symbols = names("S", 50);
  for (size_t i = 0; i < symbols.size(); ++i) s.Want(symbols[i], t0 + std::chrono::milliseconds(2 * i));
  auto next = s.Take(t0 + 10ms);
  EXPECT_TRUE(next.batch.empty());
  EXPECT_EQ(next.check, t0 + 150ms);  // gathering

  // Ten minutes in steps of 100 ms; symbols asked for again as they are taken.
  std::vector<std::pair<Clock::time_point, size_t>> spent;
  for (auto t = t0 + 150ms; t <= t0 + 600s; t += 100ms) {
    auto n = s.Take(t);
    if (n.batch.empty()) continue;
    spent.emplace_back(t, n.batch.size());
    for (const auto& sym : n.batch) s.Want(sym, t);
  }
  ASSERT_FALSE(spent.empty());
  EXPECT_EQ(spent[0].second, 8u);  // the first batch takes the whole minute's credits
  size_t total = 0;
  for (size_t i = 0; i < spent.size(); ++i) {
    size_t in_window = 0;
    for (size_t j = i; j < spent.size() && spent[j].first < spent[i].first + 60s; ++j) in_window += spent[j].second;
    EXPECT_LE(in_window, 8u) << "from request " << i;
    EXPECT_EQ(spent[i].second, 8u) << "request " << i;  // batches full, not one symbol each
    total += spent[i].second;
  }
  EXPECT_GE(total, 72u);  // 8 a minute for ten minutes, less the last window's rounding
  EXPECT_LE(spent.size(), 11u);

  // A day's credits: half at once, half spread over the day; no 24 hours
  // ever hold more, over three days of asking.
  UpstreamLimits day = l;
  day.credits_per_minute = 0;
  day.credits_per_day = 10;
  UpstreamSchedule d(day, t0);
  for (const auto& n : names("D", 30)) d.Want(n, t0);
  EXPECT_EQ(d.Take(t0 + 1s).batch.size(), 5u);
  std::vector<std::pair<Clock::time_point, size_t>> daily = {{t0 + 1s, 5}};
  for (auto t = t0 + 2s; t <= t0 + 72h; t += 60s) {
    auto n = d.Take(t);
    if (n.batch.empty()) continue;
    daily.emplace_back(t, n.batch.size());
    for (const auto& sym : n.batch) d.Want(sym, t);
  }
  size_t day_total = 0;
  for (const auto& [t, n] : daily) day_total += n;
  EXPECT_GE(day_total, 18u);  // 5 at once, then 5 a day
  for (size_t i = 0; i < daily.size(); ++i) {
    size_t in_day = 0;
    for (size_t j = i; j < daily.size() && daily[j].first < daily[i].first + 24h; ++j) in_day += daily[j].second;
    EXPECT_LE(in_day, 10u) << "from request " << i;
  }
  // Never hours without a credit after the first burst: one about every 4.8 hours.
  for (size_t i = 2; i < daily.size(); ++i) EXPECT_LE(daily[i].first - daily[i - 1].first, 5h);
}

TEST(UpstreamSchedule, SymbolsAloneUrgentFirstAtLeisureAtTheirPace) {
  UpstreamLimits l;
  l.min_interval = 500ms;
  l.max_batch = 20;
  l.gather = 150ms;
  l.alone_per_minute = 3;
  l.alone_burst = 3;
  UpstreamSchedule s(l, t0);
  for (const auto& n : names("L", 10)) s.WantAlone(n, t0, false);
  s.Want("B0", t0);
  s.Want("B1", t0);
  s.WantAlone("U", t0, true);
  // Urgent first, then the batch once gathered, then leisure.
  auto n = s.Take(t0);
  EXPECT_EQ(n.batch, std::vector<std::string>{"U"});
  EXPECT_TRUE(n.alone && n.urgent);
  n = s.Take(t0 + 500ms);
  EXPECT_EQ(n.batch, (std::vector<std::string>{"B0", "B1"}));
  EXPECT_FALSE(n.alone);
  // Leisure: the burst left after the urgent one (2), then 3 a minute.
  size_t leisure = 0;
  for (auto t = t0 + 1s; t < t0 + 61s; t += 100ms) {
    n = s.Take(t);
    if (n.batch.empty()) continue;
    EXPECT_TRUE(n.alone);
    EXPECT_FALSE(n.urgent);
    ++leisure;
  }
  EXPECT_GE(leisure, 4u);
  EXPECT_LE(leisure, 5u);
  // A symbol waiting at leisure can still go in a batch, and keeps its place.
  EXPECT_EQ(s.Want("L9", t0 + 61s), UpstreamSchedule::Added::kQueued);
  EXPECT_EQ(s.WantAlone("L9", t0 + 61s, false), UpstreamSchedule::Added::kAlready);
  EXPECT_EQ(s.Take(t0 + 62s).batch, std::vector<std::string>{"L9"});
  // Wanted urgently, it moves ahead of the rest.
  s.WantAlone("L9", t0 + 63s, true);
  n = s.Take(t0 + 63s);
  EXPECT_EQ(n.batch, std::vector<std::string>{"L9"});
  EXPECT_TRUE(n.urgent);

  // Without requests alone, a symbol wanted alone goes into a batch.
  UpstreamLimits batch_only;
  batch_only.max_batch = 5;
  batch_only.gather = 0ms;
  UpstreamSchedule b(batch_only, t0);
  b.WantAlone("X", t0, true);
  n = b.Take(t0);
  EXPECT_EQ(n.batch, std::vector<std::string>{"X"});
  EXPECT_FALSE(n.alone);
}

TEST(UpstreamSchedule, FailuresRestLongerUpToHalfAMinuteAndAskAgainAfter) {
  UpstreamLimits l;
  l.min_interval = 0ms;
  l.gather = 0ms;
  l.max_batch = 1;
  ASSERT_EQ(l.first_rest, 5s);
  ASSERT_EQ(l.max_rest, 30s);  // so an outage's end is seen within a minute
  UpstreamSchedule s(l, t0);
  s.Want("A", t0);
  s.Want("B", t0);
  s.Want("C", t0);
  ASSERT_EQ(s.Take(t0).batch, std::vector<std::string>{"A"});

  std::vector<std::string> handed_back;
  EXPECT_EQ(s.Failed(t0, std::nullopt, {"A"}, &handed_back), 5s);
  EXPECT_EQ(handed_back, (std::vector<std::string>{"B", "C"}));  // to be sent elsewhere
  EXPECT_EQ(s.Want("A", t0 + 4s), UpstreamSchedule::Added::kResting);
  auto n = s.Take(t0 + 4s);
  EXPECT_TRUE(n.batch.empty());
  EXPECT_EQ(n.check, t0 + 5s);
  // After the rest, the failed and the handed-back symbols are asked for again.
  std::vector<std::string> again;
  for (auto t = t0 + 5s; t < t0 + 6s; t += 100ms)
    for (const auto& sym : s.Take(t).batch) again.push_back(sym);
  EXPECT_EQ(again, (std::vector<std::string>{"A", "B", "C"}));

  EXPECT_EQ(s.Failed(t0 + 6s, std::nullopt, {}, nullptr), 10s);
  EXPECT_EQ(s.Failed(t0 + 16s, std::nullopt, {}, nullptr), 20s);
  EXPECT_EQ(s.Failed(t0 + 36s, std::nullopt, {}, nullptr), 30s);  // the longest
  EXPECT_EQ(s.Failed(t0 + 66s, std::nullopt, {}, nullptr), 30s);
  // A Retry-After longer than the back-off wins; a shorter one does not shorten it.
  EXPECT_EQ(s.Failed(t0 + 135s, std::chrono::seconds(300), {}, nullptr), 300s);
  s.Succeeded();
  EXPECT_EQ(s.Failed(t0 + 500s, std::chrono::seconds(1), {}, nullptr), 5s);
  EXPECT_EQ(s.Failed(t0 + 505s, std::chrono::seconds(86400 * 30), {}, nullptr), 24h);
}

// A flood of new symbols, each asked for once (6000 in two minutes): a
// symbol asked for again goes before them all, and so does a new one once
// it is asked for a second time; a full queue makes room for a new symbol
// by dropping the longest unasked of the least wanted; and what nobody
// asked for again within `forget` is dropped before it is asked for.
TEST(UpstreamSchedule, AFloodAskedForOnceStarvesNoSymbolAskedForAgain) {
  UpstreamLimits l;
  l.min_interval = 500ms;
  l.max_batch = 20;
  l.gather = 150ms;
  l.alone_per_minute = 3;
  l.alone_burst = 3;
  l.max_queue = 2000;
  l.forget = 120s;
  UpstreamSchedule s(l, t0);
  const auto flood = names("F", 6000);
  for (size_t i = 0; i < flood.size(); ++i)
    ASSERT_EQ(s.WantAlone(flood[i], t0 + std::chrono::milliseconds(20 * i), true), UpstreamSchedule::Added::kQueued)
        << "a new symbol is always queued";
  EXPECT_EQ(s.Queued(), 2000u);
  auto dropped = s.TakeDropped();
  ASSERT_EQ(dropped.size(), 4000u);
  EXPECT_EQ(dropped.front(), "F0");  // the longest unasked first
  EXPECT_EQ(dropped.back(), "F3999");

  // A ticker's symbol, renewed (asked for again), and a new one.
  const auto t1 = t0 + 120s;
  EXPECT_EQ(s.Want("IBM", t1, true), UpstreamSchedule::Added::kQueued);
  EXPECT_EQ(s.WantAlone("NEW", t1, true), UpstreamSchedule::Added::kQueued);
  EXPECT_EQ(s.TakeDropped(), (std::vector<std::string>{"F4000", "F4001"})) << "room made for them";
  std::vector<std::string> taken;
  auto take_until = [&](Clock::time_point until) {
    for (auto t = t1; t < until; t += 100ms)
      for (const auto& sym : s.Take(t).batch) taken.push_back(sym);
  };
  take_until(t1 + 1s);
  // The renewal once gathered; meanwhile the flood goes on, in turn.
  ASSERT_NE(std::find(taken.begin(), taken.end(), "IBM"), taken.end());
  EXPECT_LE(std::find(taken.begin(), taken.end(), "IBM") - taken.begin(), 1);
  EXPECT_EQ(std::find(taken.begin(), taken.end(), "NEW"), taken.end()) << "asked for once, it waits its turn";
  // The ticker's next cycle asks for NEW again: it goes next.
  EXPECT_TRUE(s.Asked("NEW", t1 + 35s));
  taken.clear();
  for (auto t = t1 + 35s; t < t1 + 36s && taken.empty(); t += 100ms)
    for (const auto& sym : s.Take(t).batch) taken.push_back(sym);
  EXPECT_EQ(taken, std::vector<std::string>{"NEW"});

  // Two minutes after the last ask, the flood is dropped unasked.
  EXPECT_TRUE(s.TakeDropped().empty());
  s.Take(t0 + 240s);
  dropped = s.TakeDropped();
  EXPECT_GE(dropped.size(), 1900u);
  EXPECT_EQ(s.Queued(), 0u);
  EXPECT_EQ(std::count(dropped.begin(), dropped.end(), "NEW"), 0);
}

// With a budget, the next request goes when its credits are there and
// takes as many symbols as they pay for: what it will hold is known, and
// a symbol beyond the credits in sight has no start.
TEST(UpstreamSchedule, ASymbolBeyondTheCreditsInSightHasNoStart) {
  UpstreamLimits l;
  l.min_interval = 500ms;
  l.max_batch = 120;
  l.gather = 1000ms;
  l.credits_per_minute = 7;
  UpstreamSchedule s(l, t0);
  const auto symbols = names("S", 20);
  for (const auto& n : symbols) s.Want(n, t0);
  EXPECT_EQ(s.NextStart("S0", t0), t0 + 1s);
  EXPECT_EQ(s.NextStart("S6", t0), t0 + 1s);
  EXPECT_FALSE(s.NextStart("S7", t0));
  EXPECT_FALSE(s.NextStart("ELSE", t0));
  const auto first = s.Take(t0 + 1s);
  EXPECT_EQ(first.batch.size(), 7u);
  // The credits come back a minute later, all seven at once: none before,
  // and the symbols beyond them are out of sight.
  EXPECT_EQ(s.NextStart("S7", t0 + 2s), t0 + 61s);
  EXPECT_FALSE(s.NextStart("S14", t0 + 2s));
  auto next = s.Take(t0 + 2s);
  EXPECT_TRUE(next.batch.empty());
  EXPECT_EQ(next.check, t0 + 61s);
  EXPECT_EQ(s.Take(t0 + 61s).batch, std::vector<std::string>(symbols.begin() + 7, symbols.begin() + 14));
}

// Wanted while the service rests: asked for as soon as the rest ends, not
// a cache period later, and still said to be resting (so that the caller
// may ask elsewhere meanwhile).
TEST(UpstreamSchedule, WantedWhileRestingIsAskedForWhenTheRestEnds) {
  UpstreamLimits l;
  l.min_interval = 0ms;
  l.gather = 0ms;
  l.max_batch = 5;
  UpstreamSchedule s(l, t0);
  s.Want("A", t0);
  ASSERT_EQ(s.Take(t0).batch, std::vector<std::string>{"A"});
  ASSERT_EQ(s.Failed(t0, std::nullopt, {"A"}, nullptr), 5s);
  EXPECT_EQ(s.Want("B", t0 + 1s, true), UpstreamSchedule::Added::kResting);
  EXPECT_EQ(s.WantAlone("C", t0 + 2s, true), UpstreamSchedule::Added::kResting);
  EXPECT_TRUE(s.Take(t0 + 4s).batch.empty());
  auto after = s.Take(t0 + 5s).batch;
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, (std::vector<std::string>{"A", "B", "C"}));
}

// A symbol asked for again is never dropped unasked: behind a plan's
// credits it may wait longer than `forget`, and a ticker with a long cycle
// asks again only after that; it keeps its place and is asked for in turn.
TEST(UpstreamSchedule, ASymbolAskedForAgainWaitsForItsCreditsHoweverLong) {
  UpstreamLimits l;
  l.min_interval = 500ms;
  l.max_batch = 120;
  l.gather = 0ms;
  l.credits_per_minute = 1;
  l.forget = 120s;
  UpstreamSchedule s(l, t0);
  const auto symbols = names("R", 5);
  for (const auto& n : symbols) s.Want(n, t0, true);
  s.Want("ONCE", t0);  // asked for once: dropped after two minutes
  std::vector<std::string> taken;
  for (auto t = t0; t < t0 + 400s; t += 1s)
    for (const auto& sym : s.Take(t).batch) taken.push_back(sym);
  EXPECT_EQ(taken, symbols);
  EXPECT_EQ(s.TakeDropped(), std::vector<std::string>{"ONCE"});
}
