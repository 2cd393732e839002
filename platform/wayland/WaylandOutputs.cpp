#include "WaylandOutputs.h"

#include <cstdlib>

namespace platform::wayland {

namespace {
// wl_output_transform values 1, 3, 5 and 7 turn the output a quarter.
bool QuarterTurn(int transform) { return (transform & 1) != 0; }
}  // namespace

int OutputInfo::Width() const {
  if (logicalWidth > 0) return logicalWidth;
  const int w = QuarterTurn(transform) ? modeHeight : modeWidth;
  return w / (scale > 0 ? scale : 1);
}

int OutputInfo::Height() const {
  if (logicalHeight > 0) return logicalHeight;
  const int h = QuarterTurn(transform) ? modeWidth : modeHeight;
  return h / (scale > 0 ? scale : 1);
}

int ChooseOutput(const std::vector<OutputInfo>& outputs, const std::string& wanted) {
  int oldest = -1;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const OutputInfo& o = outputs[i];
    if (!o.ready || !o.usable || o.Width() <= 0 || o.Height() <= 0) continue;
    if (!wanted.empty() && o.name == wanted) return int(i);
    if (oldest < 0 || o.global < outputs[size_t(oldest)].global) oldest = int(i);
  }
  return oldest;
}

std::string WantedOutput() {
  const char* env = std::getenv("ZENTAVO_WAYLAND_OUTPUT");
  return env ? env : "";
}

BRect OutputFrame(const OutputInfo& output) {
  return BRect(0, 0, float(output.Width() - 1), float(output.Height() - 1));
}

}  // namespace platform::wayland
