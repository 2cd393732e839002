// What the backends share: the wake flag of a window's queue and the
// create failure said once.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <thread>
#include <vector>

#include "ReportOnce.h"
#include "WakeFlag.h"

namespace platform {
namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(WakeFlag, ReadableFromTheFirstRaiseUntilClearedAndAgainAfter) {
  WakeFlag wake;
  ASSERT_TRUE(wake.Open());
  EXPECT_FALSE(Readable(wake.fd()));
  wake.Clear();  // clearing a quiet flag reads nothing and keeps it quiet
  EXPECT_FALSE(Readable(wake.fd()));
  for (int i = 0; i < 3; ++i) wake.Raise();
  EXPECT_TRUE(Readable(wake.fd()));
  wake.Clear();
  EXPECT_FALSE(Readable(wake.fd()));
  wake.Raise();
  EXPECT_TRUE(Readable(wake.fd())) << "a flag raised again after a clear must wake the poll";
  wake.Clear();
  EXPECT_FALSE(Readable(wake.fd()));
}

TEST(ReportOnce, SaysTheFirstFailureOnlyWhateverTheThread) {
  ReportOnce report;
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&report] {
      for (int j = 0; j < 50; ++j) report.Report("cannot open the display");
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zentavo: cannot open the display\n");
}

}  // namespace
}  // namespace platform
