// The compositor claim through flock.
#include "WaylandClaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace platform::wayland {

namespace {

std::string Plain(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += std::isalnum(c) || c == '-' ? static_cast<char>(c) : '_';
  return out;
}

}  // namespace

std::string ClaimLockPath(const std::string& runtime_dir, const std::string& socket,
                          const std::string& signature, unsigned uid) {
  const std::string name = "zentavo-claim-" + Plain(signature) + "-" + Plain(socket) + ".lock";
  // Without a runtime directory (a socket named by its absolute path) the
  // shared /tmp holds it, with the user's id in the name.
  if (runtime_dir.empty()) return "/tmp/" + std::to_string(uid) + "-" + name;
  return runtime_dir + "/" + name;
}

int LockClaimFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -2;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held_elsewhere = errno == EWOULDBLOCK;
    close(fd);
    return held_elsewhere ? -1 : -2;
  }
  return fd;
}

bool ClaimSocket(const std::string& signature) {
  // Kept open, and so locked, until the process ends.
  static int held = -1;
  if (held >= 0) return true;
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const int fd = LockClaimFile(ClaimLockPath(runtime ? runtime : "",
                                             socket && *socket ? socket : "wayland-0", signature,
                                             static_cast<unsigned>(getuid())));
  if (fd == -1) return false;
  if (fd >= 0) held = fd;
  return true;
}

}  // namespace platform::wayland
