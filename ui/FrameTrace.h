// A diagnostic for benchmarks: with ZENTAVO_FRAME_TRACE set to a file path,
// the time of every frame shown (CLOCK_MONOTONIC, microseconds) is appended
// to that file, one line each. Costs one branch per frame when unset.
#pragma once

void trace_frame_shown();
