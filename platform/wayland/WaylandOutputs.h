// Outputs as a connection learns them, and which one is the strip's screen:
// of the usable ones, the one named by ZENTAVO_WAYLAND_OUTPUT, else the
// oldest (the lowest registry name, the same on every connection of the
// process).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Geometry.h"

namespace platform::wayland {

struct OutputInfo {
  uint32_t global = 0;  // registry name
  std::string name;     // "HEADLESS-1", "DP-1"; empty until the compositor says
  // The current mode in pixels, the scale and transform, and the logical
  // size where xdg-output gives one.
  int modeWidth = 0, modeHeight = 0, refreshMhz = 0;
  int scale = 1;
  int transform = 0;  // wl_output_transform
  int logicalWidth = 0, logicalHeight = 0;
  bool ready = false;  // a first "done" came
  bool usable = true;  // not disabled, nor passed over for the strip

  // In surface coordinates: what a full-width layer surface spans.
  int Width() const;
  int Height() const;
};

// Index into outputs of the strip's screen; -1 when no output is ready.
int ChooseOutput(const std::vector<OutputInfo>& outputs, const std::string& wanted);

// The output named by the environment (ZENTAVO_WAYLAND_OUTPUT), or "".
std::string WantedOutput();

// The screen frame of an output: its own coordinates, from 0, 0.
BRect OutputFrame(const OutputInfo& output);

}  // namespace platform::wayland
