#include "ShownText.h"

#include "LogText.h"

std::string shown_text(std::string_view text, size_t keep) {
  if (text.size() <= keep) return quoted::log_escape(text);
  return quoted::log_escape(text.substr(0, keep)) + "...";
}
