// A server started on systemd's socket that cannot start as its settings
// say (a wrong line, a file it cannot read): it does not leave at once,
// since the connections waiting on the socket would start it again at
// once, and again, until systemd gives up on the socket. It serves every
// request for a few seconds with pages that say why (the last sale's
// reason "broken"), then leaves with kStartFailureStatus, which the unit
// does not restart; the next connection starts a fresh server, which
// reads its settings again.
#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace quoted {

// Under the 5 s within which a connection after a failure tries again.
constexpr std::chrono::milliseconds kStartFailureServing{3000};
// The unit's RestartPreventExitStatus= (EX_CONFIG).
constexpr int kStartFailureStatus = 78;

// Serves on listen_fd (which it takes) for `serving`, or until a signal
// that stops the server (Server::StopOnSignals); `why` is the failure in
// a person's words, `log` gets the lines to tell. Returns
// kStartFailureStatus, or 1 when even that cannot be served.
int serve_start_failure(int listen_fd, const std::string& why, std::chrono::milliseconds serving,
                        const std::function<void(const std::string&)>& log);

}  // namespace quoted
