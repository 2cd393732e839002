// The pieces of a user's own quote server (see ServerStart.h): the folder
// only the user can reach where its address and its start lock live, and
// its start.
#pragma once
#include <optional>
#include <string>

#include "SupportDefs.h"

// $XDG_RUNTIME_DIR when it is a folder of the user's that no one else may
// write; else $XDG_STATE_HOME/zentavo (or ~/.local/state/zentavo), made
// 0700 when missing, on the same terms; empty when neither is.
std::string private_dir();

// The start lock in `dir`, held from construction (waiting until deadline,
// a system_time() value; interruptible) until destruction.
class StartLock {
 public:
  StartLock(const std::string& dir, bigtime_t deadline);
  ~StartLock();
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;
  bool Held() const { return fHeld; }

 private:
  int fFd = -1;
  bool fHeld = false;
};

// The address recorded in `dir` ("127.0.0.1:PORT"), if any, and recording one.
std::optional<std::string> recorded_address(const std::string& dir);
void record_address(const std::string& dir, const std::string& address);

// Minutes without a request after which a server started here stops.
constexpr int kStartedServerIdleMinutes = 10;

// Starts `program` detached on `host` with a port of its own, its few
// lines appended to `log`; the address it took, once it says so (by
// `deadline`), or nothing.
std::optional<std::string> start_own_server(const std::string& program, const std::string& host,
                                            const std::string& log, bigtime_t deadline);
