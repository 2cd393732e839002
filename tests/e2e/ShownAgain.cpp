#include "ShownAgain.h"

#include <gtest/gtest.h>

namespace e2e {

void expect_shown_again(const std::vector<TracedFrame>& after, size_t hidden, long long shown_us,
                        double last_before) {
  const TracedFrame& first = after[hidden];
  const TracedFrame& next = after[hidden + 1];
  EXPECT_LT(first.time - shown_us, 1000000) << "the first frame took this long (us)";
  EXPECT_LT(first.x, -first.width) << "last x before: " << last_before;
  EXPECT_LE(next.x, 0.0);
  EXPECT_GT(next.x, -3 * 50.0) << "the line did not start again at the left edge";
}

}  // namespace e2e
