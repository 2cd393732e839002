// The quote server's memory across restarts: the last good quote of each
// symbol asked for (the numbers a service gave, where from and when) and
// the symbols asked for without one, in a small JSON file of its state
// folder, so that a restarted server has quotes at once and knows what to
// renew. A file that cannot be read is no state: the server starts afresh.
#pragma once
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "Quote.h"

namespace quoted {

struct SavedSymbol {
  std::string symbol;
  std::optional<Reading> reading;  // none: asked for, never quoted
  std::string origin;              // the service's name for people
  std::time_t fetched = 0;
};

// $STATE_DIRECTORY (the system service's, the first of its list) + "/",
// else $XDG_STATE_HOME/zentavo/, else ~/.local/state/zentavo/; then
// "quoted-state.json".
std::string default_state_file();

// What the file holds, each entry checked like an answer of a service
// (bounded numbers, a symbol of the services' characters), at most
// max_symbols of them. A regular file only, opened without blocking, of
// at most 4 MiB; anything else is no state, and *why says what it was
// (empty for a file that does not exist).
std::vector<SavedSymbol> load_state(const std::string& path, size_t max_symbols, std::string* why);

// Writes the file whole: a new file beside it (no link followed), then
// renamed over the old one, so that a crash leaves the old or the new.
// Makes the folder (for the user alone) when it is missing. False, with
// *why, when it cannot.
bool save_state(const std::string& path, const std::vector<SavedSymbol>& symbols, std::string* why);

}  // namespace quoted
