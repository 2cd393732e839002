// What a strip's frame trace shows once it can be seen again, for the
// tests that hide it (X11 and Wayland).
#pragma once
#include <vector>

#include "Harness.h"

namespace e2e {
// The ticker's rule for a strip that can be seen again after `hidden`
// frames of `after` (the trace since the start), shown at `shown_us`: the
// first frame comes within a second, with the line scrolled out by its
// whole width (the driver went on moving it while nothing was drawn), and
// the next starts it again at the strip's left edge. `after` holds at
// least hidden + 2 frames; `last_before` is the last frame's x before.
void expect_shown_again(const std::vector<TracedFrame>& after, size_t hidden, long long shown_us,
                        double last_before);

}  // namespace e2e
