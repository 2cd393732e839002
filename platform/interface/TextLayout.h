// Breaking a text into lines that fit a width: at its newlines, then
// between words, and inside a word only when the word alone is too wide.
#pragma once
#include <string>
#include <vector>

#include "Font.h"

namespace platform {

std::vector<std::string> WrapText(const std::string& text, const BFont& font, float width);

}  // namespace platform
