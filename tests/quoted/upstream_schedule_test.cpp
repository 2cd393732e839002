// When a service is asked, and for what: pacing, batches, credits and
// rests, on times the test gives.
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

TEST(UpstreamSchedule, BatchesGatherAndKeepToTheCreditBudget) {
  UpstreamLimits l;
  l.min_interval = 500ms;
  l.max_batch = 120;
  l.gather = 150ms;
  l.credits_per_minute = 8;
  l.credits_per_day = 800;
  UpstreamSchedule s(l, t0);
  // The ticker asks for 50 symbols one after another, a few ms apart.
  auto symbols = names("S", 50);
  for (size_t i = 0; i < symbols.size(); ++i) s.Want(symbols[i], t0 + std::chrono::milliseconds(2 * i));
  auto next = s.Take(t0 + 10ms);
  EXPECT_TRUE(next.batch.empty());
  EXPECT_EQ(next.check, t0 + 150ms);  // gathering

  // The first batch takes the whole minute's budget: 8 symbols.
  next = s.Take(t0 + 150ms);
  EXPECT_EQ(next.batch, std::vector<std::string>(symbols.begin(), symbols.begin() + 8));
  // Then a credit comes every 7.5 s; within a minute 8 more are asked for.
  size_t asked = 8;
  int requests = 1;
  for (auto t = t0 + 150ms; t <= t0 + 60s + 500ms; t += 100ms) {
    auto n = s.Take(t);
    asked += n.batch.size();
    requests += n.batch.empty() ? 0 : 1;
  }
  EXPECT_EQ(asked, 16u);
  EXPECT_LE(requests, 9);

  // The day's budget holds too: with 800 a day, no more than 800 + the refill.
  UpstreamLimits day = l;
  day.credits_per_minute = 0;
  day.credits_per_day = 10;
  UpstreamSchedule d(day, t0);
  for (const auto& n : names("D", 30)) d.Want(n, t0);
  EXPECT_EQ(d.Take(t0 + 1s).batch.size(), 10u);
  EXPECT_TRUE(d.Take(t0 + 3600s).batch.empty());  // 10 a day: one per 2.4 hours
  EXPECT_EQ(d.Take(t0 + 8700s).batch.size(), 1u);
}

TEST(UpstreamSchedule, FailuresRestLongerEachTimeAndHonourRetryAfter) {
  UpstreamLimits l;
  l.min_interval = 0ms;
  l.first_rest = 5s;
  l.max_rest = 60s;
  UpstreamSchedule s(l, t0);
  s.Want("A", t0);
  s.Want("B", t0);
  s.Want("C", t0);
  ASSERT_EQ(s.Take(t0).batch.size(), 1u);

  std::vector<std::string> handed_back;
  EXPECT_EQ(s.Failed(t0, std::nullopt, &handed_back), 5s);
  EXPECT_EQ(handed_back, (std::vector<std::string>{"B", "C"}));  // to be sent elsewhere
  EXPECT_EQ(s.Want("A", t0 + 4s), UpstreamSchedule::Added::kResting);
  EXPECT_EQ(s.Want("A", t0 + 5s), UpstreamSchedule::Added::kQueued);
  ASSERT_EQ(s.Take(t0 + 5s).batch.size(), 1u);
  EXPECT_EQ(s.Failed(t0 + 5s, std::nullopt, nullptr), 10s);
  EXPECT_EQ(s.Failed(t0 + 15s, std::nullopt, nullptr), 20s);
  EXPECT_EQ(s.Failed(t0 + 35s, std::nullopt, nullptr), 40s);
  EXPECT_EQ(s.Failed(t0 + 75s, std::nullopt, nullptr), 60s);  // the longest
  // A Retry-After longer than the back-off wins; a shorter one does not shorten it.
  EXPECT_EQ(s.Failed(t0 + 135s, std::chrono::seconds(300), nullptr), 300s);
  s.Succeeded();
  EXPECT_EQ(s.Failed(t0 + 500s, std::chrono::seconds(1), nullptr), 5s);
  EXPECT_EQ(s.Failed(t0 + 505s, std::chrono::seconds(86400 * 30), nullptr), 24h);
}
