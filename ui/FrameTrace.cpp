#include "FrameTrace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
FILE* open_trace() {
  const char* path = std::getenv("ZENTAVO_FRAME_TRACE");
  if (!path || !*path) return nullptr;
  FILE* file = std::fopen(path, "a");
  if (file) std::setvbuf(file, nullptr, _IOLBF, 0);
  return file;
}
}  // namespace

void trace_frame_shown(float x, float width) {
  // Only the window thread draws, so one lazily opened file is enough.
  static FILE* trace = open_trace();
  if (!trace) return;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  std::fprintf(trace, "%lld %.1f %.1f\n", static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000,
               static_cast<double>(x), static_cast<double>(width));
}
