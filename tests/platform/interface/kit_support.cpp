/*
 * Gives the kit tests a bounded wait and a way to check drawing by reading bitmap memory directly.
 * The environment defaults are set by a namespace-scope initialiser, so no test has to call for
 * them. CountOther reads through PixelAt, so both share one view of the byte order.
 */
#include "kit_support.h"

#include <cstdlib>

namespace kit_test {

void UseTestEnvironment() {
  setenv("ZENTAVO_BACKEND", "headless", 0);
  setenv("ZENTAVO_FONT_FILE", kFontFile, 0);
}

namespace {
// Before any test touches the display or a font.
[[maybe_unused]] const bool gEnvironment = (UseTestEnvironment(), true);
}  // namespace

bool WaitUntil(const std::function<bool()>& pred, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition is tested before the deadline, so it runs at least once even with a timeout of
  // 0.
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

uint32_t PixelAt(const BBitmap& bitmap, int x, int y) {
  const auto* p = static_cast<const uint8_t*>(bitmap.Bits()) + y * bitmap.BytesPerRow() + x * 4;
  return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

int CountOther(const BBitmap& bitmap, uint32_t background, BRect* box) {
  const int w = bitmap.Bounds().IntegerWidth() + 1, h = bitmap.Bounds().IntegerHeight() + 1;
  int n = 0;
  BRect r;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (PixelAt(bitmap, x, y) == background) continue;
      // The first differing pixel seeds the box, since the min and max below need a real pixel to
      // start from.
      if (n++ == 0) r = BRect(x, y, x, y);
      r.left = std::min<float>(r.left, x);
      r.right = std::max<float>(r.right, x);
      r.top = std::min<float>(r.top, y);
      r.bottom = std::max<float>(r.bottom, y);
    }
  }
  if (box) *box = r;
  return n;
}

}  // namespace kit_test
