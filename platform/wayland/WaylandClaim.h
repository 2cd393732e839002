// One running copy of an application per Wayland compositor socket and
// user: the claim is an flock on a file named for the signature and the
// socket, in the user's runtime directory. The kernel drops the lock when
// the process ends, however it ends.
#pragma once
#include <string>

namespace platform::wayland {

// The lock file's path for this socket (WAYLAND_DISPLAY: a name in the
// runtime directory, or an absolute path) and signature.
std::string ClaimLockPath(const std::string& runtime_dir, const std::string& socket,
                          const std::string& signature, unsigned uid);

// Locks the file at path (made if missing): the descriptor that holds the
// lock, -1 when another open file holds it, -2 when it cannot be made.
int LockClaimFile(const std::string& path);

// Takes the lock for the process's WAYLAND_DISPLAY; false when another
// process holds it. True also when the file cannot be made: then there is
// nothing to share with another copy either.
bool ClaimSocket(const std::string& signature);

}  // namespace platform::wayland
