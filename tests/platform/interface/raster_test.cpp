// The rasteriser's blend and copy on surfaces of our own: every pixel
// against the blend worked out channel by channel, for masks whose empty,
// full and partial runs start and end anywhere, and copies whole or in part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "DrawnArea.h"
#include "Raster.h"

namespace {

using platform::Mask;
using platform::PixelRect;
using platform::Surface;

// A pixel buffer whose every pixel differs from its neighbours.
struct Pixels {
  int width, height;
  std::vector<uint32_t> data;
  Pixels(int w, int h, uint32_t seed) : width(w), height(h), data(size_t(w) * h) {
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint32_t(i * 2654435761u) ^ seed;
  }
  Surface surface() { return {data.data(), width, height, width}; }
  uint32_t at(int x, int y) const { return data[size_t(y) * width + x]; }
};

// round((s * a + d * (255 - a)) / 255) on each channel; the source alpha
// counts as 255.
uint32_t Expected(rgb_color color, uint32_t dst, uint32_t coverage) {
  const uint32_t a = color.alpha == 255 ? coverage : (coverage * color.alpha + 127) / 255;
  if (a == 0) return dst;
  if (a == 255) return platform::PackColor(color);
  const uint32_t src = platform::PackColor(color) | 0xff000000u;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t s = (src >> shift) & 0xff, d = (dst >> shift) & 0xff;
    const uint32_t mixed = s * a + d * (255 - a);
    out |= ((mixed + 127) / 255) << shift;
  }
  return out;
}

TEST(KitRaster, BlendMaskMatchesTheBlendOfEachPixel) {
  // Rows of runs: empty and full stretches of eight and more at every
  // offset, partial coverage in between, odd widths.
  constexpr int kMaskW = 45, kMaskH = 6;
  std::vector<uint8_t> coverage(size_t(kMaskW) * kMaskH);
  for (int y = 0; y < kMaskH; ++y) {
    for (int x = 0; x < kMaskW; ++x) {
      const int run = (x + 3 * y) / 9 % 4;
      uint8_t c = run == 0 ? 0 : run == 1 ? 255 : uint8_t(17 * x + 31 * y + 1);
      if (run == 3 && x % 5 == 0) c = 255;
      coverage[size_t(y) * kMaskW + x] = c;
    }
  }
  const Mask mask{coverage.data(), kMaskW, kMaskH, kMaskW};
  struct Case {
    rgb_color color;
    int x, y;
    PixelRect clip;
  };
  const Case cases[] = {
      {{255, 200, 0, 255}, 3, 1, {0, 0, 64, 10}},
      {{40, 90, 250, 128}, 3, 1, {0, 0, 64, 10}},
      {{255, 200, 0, 255}, -5, -2, {0, 0, 64, 10}},  // off the top-left
      {{255, 200, 0, 255}, 30, 6, {0, 0, 64, 10}},   // off the bottom-right
      {{255, 200, 0, 255}, 2, 0, {9, 2, 37, 5}},     // clipped inside
      {{10, 20, 30, 1}, 0, 0, {0, 0, 64, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y << " alpha " << int(c.color.alpha));
    Pixels before(64, 10, 0x5a3c96e1u), after = before;
    platform::BlendMask(after.surface(), c.x, c.y, mask, c.clip, c.color);
    for (int y = 0; y < after.height; ++y) {
      for (int x = 0; x < after.width; ++x) {
        const int mx = x - c.x, my = y - c.y;
        const bool inside = mx >= 0 && my >= 0 && mx < kMaskW && my < kMaskH && x >= c.clip.x0 &&
                            x < c.clip.x1 && y >= c.clip.y0 && y < c.clip.y1;
        const uint32_t want = inside ? Expected(c.color, before.at(x, y),
                                                coverage[size_t(my) * kMaskW + mx])
                                     : before.at(x, y);
        ASSERT_EQ(after.at(x, y), want) << "pixel " << x << "," << y;
      }
    }
  }
}

TEST(KitRaster, CopyPixelsCopiesTheClippedPartOnly) {
  struct Case {
    int width, x, y;
    PixelRect clip;
  };
  // Same widths (whole rows at once) and different ones, moved and clipped.
  const Case cases[] = {
      {40, 0, 0, {0, 0, 40, 12}},  {40, 0, 3, {0, 0, 40, 12}}, {40, 0, -4, {0, 2, 40, 9}},
      {40, 0, 0, {1, 0, 40, 12}},  {40, 2, 0, {0, 0, 40, 12}}, {25, 0, 0, {0, 0, 40, 12}},
      {50, -6, 1, {0, 0, 40, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " at " << c.x << "," << c.y);
    Pixels src(c.width, 8, 0x13572468u), dst(40, 12, 0x8badf00du);
    const Pixels before = dst;
    platform::CopyPixels(dst.surface(), c.x, c.y, src.surface(), c.clip);
    for (int y = 0; y < dst.height; ++y) {
      for (int x = 0; x < dst.width; ++x) {
        const int sx = x - c.x, sy = y - c.y;
        const bool inside = sx >= 0 && sy >= 0 && sx < src.width && sy < src.height &&
                            x >= c.clip.x0 && x < c.clip.x1 && y >= c.clip.y0 && y < c.clip.y1;
        ASSERT_EQ(dst.at(x, y), inside ? src.at(sx, sy) : before.at(x, y))
            << "pixel " << x << "," << y;
      }
    }
  }
}

// A copy that writes only what differs: dst ends as a plain copy would
// leave it, and the bounds returned (as DifferingPixels gives them before)
// are exactly those of the pixels that were different, wherever those lie
// in the blocks the comparison takes at once.
TEST(KitRaster, CopyChangedPixelsWritesAndReportsOnlyWhatDiffers) {
  struct Case {
    std::vector<std::pair<int, int>> changed;  // pixels (x, y) of src that differ from dst
    int x;                                     // src's place in dst
    PixelRect want;
  };
  const Case cases[] = {
      {{}, 0, {}},
      {{{0, 0}}, 0, {0, 0, 1, 1}},
      {{{36, 4}}, 0, {36, 4, 37, 5}},
      {{{15, 2}, {16, 2}}, 0, {15, 2, 17, 3}},
      {{{31, 1}, {32, 6}}, 0, {31, 1, 33, 7}},
      {{{3, 3}, {20, 1}, {35, 5}}, 0, {3, 1, 36, 6}},
      {{{0, 0}, {10, 7}}, 2, {2, 0, 13, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.changed.size() << " changed, at " << c.x);
    Pixels dst(40, 8, 0x8badf00du), src(37, 8, 0);
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x) src.data[size_t(y) * src.width + x] = dst.at(x + c.x, y);
    for (auto [x, y] : c.changed) src.data[size_t(y) * src.width + x] ^= 0x00ff0000u;
    Pixels copied = dst;
    platform::CopyPixels(copied.surface(), c.x, 0, src.surface(), platform::Whole(dst.surface()));
    EXPECT_EQ(platform::DifferingPixels(dst.surface(), c.x, 0, src.surface(), platform::Whole(dst.surface())),
              c.want);
    EXPECT_EQ(platform::CopyChangedPixels(dst.surface(), c.x, 0, src.surface(), platform::Whole(dst.surface())),
              c.want);
    EXPECT_EQ(dst.data, copied.data);
  }
}

// What a drawn area gives back: rectangles that do not overlap, hold every
// pixel added, and leave out the tiles nothing was added to.
TEST(KitRaster, DrawnAreaCoversWhatWasAddedAndSkipsTheBlanks) {
  constexpr int kWidth = 100, kHeight = 20;
  constexpr int kTile = platform::DrawnArea::kTile;
  struct Case {
    const char* name;
    std::vector<PixelRect> first, second;  // second is merged in
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"one glyph inside a tile", {{3, 4, 9, 15}}, {}},
      {"glyphs across tile edges", {{kTile - 2, 2, kTile + 3, 10}, {3 * kTile - 1, 5, 3 * kTile + 1, 18}}, {}},
      {"words with a blank between", {{0, 3, 30, 16}, {70, 3, 99, 16}}, {}},
      {"the right edge", {{kWidth - 1, 0, kWidth, kHeight}}, {}},
      {"merged with a shifted frame", {{10, 3, 40, 16}}, {{13, 2, 43, 17}, {90, 5, 100, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DrawnArea area(kWidth), other(kWidth);
    std::vector<char> added(size_t(kWidth) * kHeight, 0);
    auto add = [&](platform::DrawnArea& into, const std::vector<PixelRect>& rects) {
      for (const PixelRect& r : rects) {
        into.Add(r);
        for (int y = r.y0; y < r.y1; ++y)
          for (int x = r.x0; x < r.x1; ++x) added[size_t(y) * kWidth + x] = 1;
      }
    };
    add(area, c.first);
    add(other, c.second);
    area.Merge(other);
    std::vector<int> covered(size_t(kWidth) * kHeight, 0);
    std::vector<bool> tileGiven(size_t(kWidth / kTile + 1), false);
    area.ForEachRect([&](const PixelRect& r) {
      ASSERT_FALSE(r.Empty());
      ASSERT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= kWidth && r.y1 <= kHeight);
      for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) ++covered[size_t(y) * kWidth + x];
      for (int t = r.x0 / kTile; t <= (r.x1 - 1) / kTile; ++t) tileGiven[t] = true;
    });
    bool anything = false;
    for (size_t i = 0; i < added.size(); ++i) {
      anything |= added[i] != 0;
      EXPECT_LE(covered[i], 1) << "overlap at " << i % kWidth << "," << i / kWidth;
      if (added[i]) {
        EXPECT_EQ(covered[i], 1) << "missed " << i % kWidth << "," << i / kWidth;
      }
    }
    EXPECT_EQ(area.Empty(), !anything);
    // A tile given back holds something added.
    for (int t = 0; t * kTile < kWidth; ++t) {
      if (!tileGiven[t]) continue;
      bool inTile = false;
      for (int y = 0; y < kHeight; ++y)
        for (int x = t * kTile; x < std::min(kWidth, (t + 1) * kTile); ++x)
          inTile |= added[size_t(y) * kWidth + x] != 0;
      EXPECT_TRUE(inTile) << "tile " << t << " holds nothing";
    }
    area.Clear();
    EXPECT_TRUE(area.Empty());
    int after = 0;
    area.ForEachRect([&](const PixelRect&) { ++after; });
    EXPECT_EQ(after, 0);
  }
}

}  // namespace

