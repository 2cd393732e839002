// For the package test: waits on $DISPLAY for the ticker's strip and for
// quotes in their colours on it (amber text, a green rise, a red fall).
//
//   strip_colours SECONDS
//
// Prints what it saw; exits 0 when the strip shows quotes in all three
// colours within the time, 1 otherwise.
#include <cstdio>
#include <cstdlib>

#include "Harness.h"

using namespace e2e;

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  if (!have_display()) {
    std::fprintf(stderr, "strip_colours: no DISPLAY\n");
    return 1;
  }
  const auto id = find_window("^Zentavo$", seconds * 1000);
  if (!id) {
    std::printf("strip_colours: no window named Zentavo within %d s\n", seconds);
    return 1;
  }
  Geometry strip;
  for (int i = 0; i < 120 && strip.width == 0; ++i, sleep_ms(25))
    if (auto g = window_geometry(*id)) strip = *g;
  // One try each quarter of a second.
  const QuoteColours c = wait_for_quote_colours(strip, seconds * 4);
  std::printf("strip_colours: strip %dx%d+%d+%d, pixels amber %d green %d red %d\n", strip.width, strip.height,
              strip.x, strip.y, c.amber, c.green, c.red);
  return c.amber > 200 && c.green > 20 && c.red > 20 ? 0 : 1;
}
