#include "StripMetrics.h"

#include "Screen.h"
#include "State.h"

// Each length is scaled on its own and rounded to a whole pixel, so that
// a scale of 1.5 gives the same rows however a length is reached.
float strip_height() { return ScaledLength(font_size.load() + 27.0f) - 1.0f; }
float strip_baseline() { return ScaledLength(11.0f + font_size.load()); }
float strip_font_size() { return ScaledLength(font_size.load()); }
float parked_rows() { return ScaledLength(6.0f); }
