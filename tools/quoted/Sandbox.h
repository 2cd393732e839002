// Why a file of the server's cannot be used, in its messages. The system
// service runs in a sandbox of systemd's (zentavo-quoted.service): /home,
// /root and /run/user hidden (ProtectHome=), a /tmp of its own
// (PrivateTmp=), the system read-only but for its state folder
// (ProtectSystem=strict). There a file that exists reads as "Permission
// denied" or "No such file or directory", so the message names the
// setting that is the cause, and what to do.
#pragma once
#include <string>
#include <string_view>

namespace quoted {

// The system's words for `error` on `path`, and where the sandbox is the
// cause, which setting it is and the fix.
std::string file_problem(const std::string& path, int error);

// The same for a mount table (/proc/self/mountinfo's text) and whether the
// server runs as a systemd service.
std::string file_problem(const std::string& path, int error, std::string_view mountinfo, bool under_systemd);

}  // namespace quoted
