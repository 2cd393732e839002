// The arrow images of the quote pages, as GIF bytes.
#pragma once
#include <string_view>

namespace quoted {

// 11 x 7 pixels, a red triangle pointing down on a transparent ground.
std::string_view down_arrow_gif();
// The same, green and pointing up.
std::string_view up_arrow_gif();

}  // namespace quoted
