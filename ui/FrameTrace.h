// A diagnostic for benchmarks: with ZENTAVO_FRAME_TRACE set to a file path,
// the time of every frame shown (CLOCK_REALTIME in microseconds, so that a
// script can compare it with `date +%s%N`) is appended to that file, one
// line each. Costs one branch per frame when unset.
#pragma once

void trace_frame_shown();
