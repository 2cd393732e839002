// Text from a file or the environment as the ticker and the quote server
// show it on a terminal or in an alert: it can neither act on the terminal
// nor take much room.
#pragma once
#include <string>
#include <string_view>

// Control bytes, DEL and bytes that are not UTF-8 escaped as \xHH (the
// quote server's log escaping); when longer than `keep` bytes, the first
// `keep` of them and "...".
std::string shown_text(std::string_view text, size_t keep = std::string_view::npos);

// Bytes of a settings file's line (or value) shown in a message about it.
constexpr size_t kShownLineBytes = 40;
