/*
 * Explains a failed file operation by adding to the system's error text the systemd setting behind
 * it, when one can be recognised. The mount table is parsed into entries, and the path and error
 * number are matched against the mounts that sandboxing leaves behind. The longer file_problem
 * takes all its evidence as arguments; the shorter one gathers it from the running process and
 * passes it on.
 */
#include "Sandbox.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace quoted {
namespace {

constexpr const char* kPlaces =
    "put the file in /etc/zentavo (settings, quotes to serve) or /var/lib/zentavo-quoted (the state)";

struct Mount {
  std::string root, point, options;
};

// Reads the first six fields of each line and ignores the rest; a line with fewer is skipped.
std::vector<Mount> mounts_of(std::string_view table) {
  std::vector<Mount> out;
  std::istringstream lines{std::string(table)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, parent, device;
    Mount m;
    if (fields >> id >> parent >> device >> m.root >> m.point >> m.options) out.push_back(std::move(m));
  }
  return out;
}

// Strictly below dir, on a whole path component: "/home/a" is under "/home", but "/homework" and
// "/home" itself are not.
bool under(const std::string& path, std::string_view dir) {
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

// The result points into `mounts`, so it is valid only while that vector lives unchanged; null
// when nothing is mounted there.
const Mount* mount_at(const std::vector<Mount>& mounts, std::string_view point) {
  const Mount* found = nullptr;
  for (const Mount& m : mounts)
    if (m.point == point) found = &m;  // the last one stacked there is the one seen
  return found;
}

// Returns an empty string when no cause is recognised. Relative paths are given up at once, as
// they cannot be compared with mount points.
std::string sandbox_cause(const std::string& path, int error, std::string_view table, bool under_systemd) {
  if (path.empty() || path[0] != '/') return {};
  const std::vector<Mount> mounts = mounts_of(table);
  const bool hidden_error = error == EACCES || error == ENOENT || error == EPERM || error == ENOTDIR;
  if (hidden_error) {
    for (std::string_view top : {"/home", "/root", "/run/user"}) {
      if (!under(path, top)) continue;
      const Mount* m = mount_at(mounts, top);
      // ProtectHome=yes lays an inaccessible folder over each.
      if (m && m->root.find("inaccessible") != std::string::npos)
        return "the service's sandbox hides " + std::string(top) + " (ProtectHome=): " + kPlaces +
               ", or let it read there with a drop-in (systemctl edit zentavo-quoted.service: [Service] "
               "ProtectHome=read-only)";
    }
    for (std::string_view top : {"/tmp", "/var/tmp"}) {
      if (!under(path, top)) continue;
      const Mount* m = mount_at(mounts, top);
      if (m && m->root.find("systemd-private-") != std::string::npos)
        return "the service has a " + std::string(top) + " of its own (PrivateTmp=), which does not hold the file: " +
               kPlaces + ", or hand it over with a drop-in (systemctl edit zentavo-quoted.service: [Service] "
               "BindReadOnlyPaths=" + path + ")";
    }
  }
  // Unlike the cases above, this one consults no mount, and a read-only file system also occurs
  // outside a service, so it needs under_systemd.
  if (error == EROFS && under_systemd) {
    // The leading '/' checked above guarantees a match. "/srv/a/b" gives "/srv/a", while "/b"
    // gives "/" rather than an empty folder.
    const size_t slash = path.rfind('/');
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    return "the service's sandbox lets it write only in /var/lib/zentavo-quoted (ProtectSystem=strict): keep the "
           "file there, or let it write in " + dir + " with a drop-in (systemctl edit zentavo-quoted.service: "
           "[Service] ReadWritePaths=" + dir + ")";
  }
  return {};
}

}  // namespace

std::string file_problem(const std::string& path, int error, std::string_view mountinfo, bool under_systemd) {
  std::string text = std::strerror(error);
  const std::string cause = sandbox_cause(path, error, mountinfo, under_systemd);
  if (!cause.empty()) text += ": " + cause;
  return text;
}

// If the table cannot be read it stays empty, and only the read-only case can still be explained.
std::string file_problem(const std::string& path, int error) {
  std::ifstream in("/proc/self/mountinfo");
  std::ostringstream table;
  table << in.rdbuf();
  // systemd sets INVOCATION_ID for each run of a service.
  const char* invocation = std::getenv("INVOCATION_ID");
  return file_problem(path, error, table.str(), invocation && *invocation);
}

}  // namespace quoted
