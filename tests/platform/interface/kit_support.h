// Shared by the kit tests: test defaults for the environment (the headless
// backend unless ZENTAVO_BACKEND says otherwise, and a fixed font file),
// bounded waits, and pixel helpers for bitmaps.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Bitmap.h"
#include "Geometry.h"
#include "headless/HeadlessControl.h"

namespace kit_test {

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
constexpr int kTimeoutMs = 5000;

// Sets the defaults above where the environment names nothing else.
void UseTestEnvironment();

// Polls pred every millisecond until it holds or timeout_ms pass.
bool WaitUntil(const std::function<bool()>& pred, int timeout_ms = kTimeoutMs);

// A bitmap pixel as 0xAARRGGBB.
uint32_t PixelAt(const BBitmap& bitmap, int x, int y);
// Pixels of a bitmap that differ from `background` (0xAARRGGBB), and the
// smallest rectangle holding them (invalid when there are none).
int CountOther(const BBitmap& bitmap, uint32_t background, BRect* box = nullptr);

constexpr uint32_t Argb(rgb_color c) {
  return (uint32_t(c.alpha) << 24) | (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
}

}  // namespace kit_test

// Skips a test that drives input or reads back windows when the backend in
// use is not the headless one.
#define REQUIRE_HEADLESS()                                                    \
  do {                                                                        \
    if (!platform::headless::Active())                                        \
      GTEST_SKIP() << "needs the headless backend's control API";            \
  } while (0)
