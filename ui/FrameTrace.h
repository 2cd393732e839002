// A diagnostic for benchmarks and tests: with ZENTAVO_FRAME_TRACE set to a
// file path, every frame shown appends one line to that file (a frame that
// shows what the screen shows already is not shown again): its time
// (CLOCK_REALTIME in microseconds, so that a script can compare it with
// `date +%s%N`), the position its first copy of the line was drawn at, and
// the line's width (0 while the loading text shows). Costs one branch per
// frame when unset.
#pragma once

void trace_frame_shown(float x, float width);
