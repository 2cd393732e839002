// Rounded sizes of rectangles.
#include "Geometry.h"

#include <cmath>

int32 BRect::IntegerWidth() const { return static_cast<int32>(std::lround(right - left)); }
int32 BRect::IntegerHeight() const { return static_cast<int32>(std::lround(bottom - top)); }
