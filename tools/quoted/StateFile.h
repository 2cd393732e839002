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

// Which file a path names, to tell whether it is still the one last read
// or written (with its times, since a file made anew may take the number
// of one just removed).
struct FileIdentity {
  unsigned long long device = 0, inode = 0, size = 0;
  long long mtime_ns = 0, ctime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What the file holds, each entry checked like an answer of a service
// (bounded numbers, a symbol of the services' characters), at most
// max_symbols of them. A regular file only, opened without blocking, of
// at most 4 MiB, read with memory bounded by its size whatever it holds
// (JSON nested deeper than a state file is none); anything else is no
// state, and *why says what it was (empty for a file that does not exist).
// *identity: the file read, when there was one.
std::vector<SavedSymbol> load_state(const std::string& path, size_t max_symbols, std::string* why,
                                    std::optional<FileIdentity>* identity = nullptr);

// Writes the file whole: a new file beside it (no link followed), then
// renamed over the old one, so that a crash leaves the old or the new.
// Makes the folder (for the user alone) when it is missing. False, with
// *why, when it cannot. *written: the file that now stands at path.
bool save_state(const std::string& path, const std::vector<SavedSymbol>& symbols, std::string* why,
                std::optional<FileIdentity>* written = nullptr);

// One server's state file. One server at a time keeps (reads and writes)
// a state file: a lock beside it (PATH.lock, which names the keeper's
// process) tells the others, which keep none. A path that holds anything
// but a state file (a file of another kind, another program's, a folder)
// is never written, then or later: the server keeps its state nowhere.
class StateKeeper {
 public:
  // Takes the lock and reads what the file holds.
  StateKeeper(std::string path, size_t max_symbols);
  ~StateKeeper();
  StateKeeper(const StateKeeper&) = delete;
  StateKeeper& operator=(const StateKeeper&) = delete;

  // Whether this server keeps its state in the file.
  bool Kept() const { return fLock >= 0; }
  // What the file held when it was taken.
  std::vector<SavedSymbol> TakeLoaded() { return std::move(fLoaded); }
  // Why the file is not used or not kept, for the log; empty when it is.
  const std::string& Note() const { return fNote; }

  // Writes the state, unless the path has come to hold something that is
  // no state file since (then Kept() is false from now on). False, with
  // *why, when nothing was written; true when not kept.
  bool Save(const std::vector<SavedSymbol>& symbols, std::string* why);

 private:
  void Release();

  std::string fPath;
  int fLock = -1;
  std::optional<FileIdentity> fKnown;  // the file last read or written
  std::vector<SavedSymbol> fLoaded;
  std::string fNote;
};

}  // namespace quoted
