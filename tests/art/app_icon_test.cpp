// The program's icon: an opaque amber line rising across black, at the
// window's sizes and at the installation's largest.
#include <gtest/gtest.h>

#include <vector>

#include "AppIcon.h"

namespace art {
namespace {

TEST(AppIcon, AmberLineRisesAcrossBlackAtEverySize) {
  for (int size : {16, 32, 48}) {
    const std::vector<unsigned long> px = DrawIcon(size);
    ASSERT_EQ(px.size(), static_cast<size_t>(size) * size);
    auto at = [&](double x, double y) {
      return px[static_cast<size_t>(y * size) * size + static_cast<size_t>(x * size)];
    };
    for (unsigned long p : px) {
      ASSERT_EQ(p >> 24, 0xffUL) << "opaque";
      ASSERT_EQ(p & 0xff, 0UL) << "no blue in amber on black";
    }
    EXPECT_EQ(at(0.02, 0.02), 0xff000000UL) << size;  // corners stay black
    EXPECT_EQ(at(0.97, 0.97), 0xff000000UL) << size;
    EXPECT_EQ(at(0.10, 0.80), 0xffffc800UL) << size;  // the line's ends are amber
    EXPECT_EQ(at(0.89, 0.23), 0xffffc800UL) << size;
    // Rising: the lit rows at the right lie above those at the left.
    auto lit_row = [&](int column) {
      for (int y = 0; y < size; ++y)
        if (((px[static_cast<size_t>(y) * size + column] >> 16) & 0xff) > 128) return y;
      return -1;
    };
    const int left = lit_row(size / 8), right = lit_row(size * 7 / 8);
    ASSERT_GE(left, 0);
    ASSERT_GE(right, 0);
    EXPECT_LT(right, left) << size;
  }
}

}  // namespace
}  // namespace art
