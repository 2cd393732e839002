// The owners of the sockets listening where a connection to a loopback
// address goes, as the kernel tells them: the caller's own, another user's
// (root only: a child that becomes nobody), the wildcard address, and
// sockets that would not take the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ListenerOwner.h"

namespace {

// Opens real sockets on this machine and compares the user ids that listener_owners reports for
// their ports with the expected ones. Both tests build a Listener, take the port the kernel gave
// it and pass that to owners_of, which asks about 127.0.0.1. A Listener whose bind or listen
// failed keeps port 0, which some checks use to skip themselves. It must stay in scope during the
// lookup, since its destructor closes the socket.
struct Listener {
  // A TCP socket listening on host:port (0: a free one), or bound only.
  Listener(int family, const char* host, uint16_t port = 0, bool listening = true, bool v6only = false) {
    fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage s{};
    socklen_t len;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&s);
      a->sin_family = AF_INET;
      a->sin_port = htons(port);
      inet_pton(AF_INET, host, &a->sin_addr);
      len = sizeof *a;
    } else {
      // Set either way and before bind: the default comes from a system setting, and Linux refuses
      // the change on a bound socket.
      int on = v6only ? 1 : 0;
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
      auto* a = reinterpret_cast<sockaddr_in6*>(&s);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(port);
      inet_pton(AF_INET6, host, &a->sin6_addr);
      len = sizeof *a;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&s), len) != 0 || (listening && listen(fd, 4) != 0)) return;
    // With port 0 the kernel picks one at bind, so the real number has to be read back.
    getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len);
    this->port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&s)->sin_port
                                         : reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
  }
  ~Listener() { close(fd); }
  int fd = -1;
  uint16_t port = 0;
};

in_addr loopback() {
  in_addr a{};
  inet_pton(AF_INET, "127.0.0.1", &a);
  return a;
}

// An unanswered query fails the test here; the empty list returned after it could otherwise pass
// for `none`.
std::vector<uid_t> owners_of(uint16_t port) {
  const auto owners = listener_owners(loopback(), port);
  EXPECT_TRUE(owners.has_value()) << "the kernel could not be asked";
  return owners.value_or(std::vector<uid_t>{});
}

}  // namespace

TEST(ListenerOwner, WhatWouldTakeAConnectionToLoopbackAndWhose) {
  const std::vector<uid_t> mine = {getuid()}, none;
  Listener exact(AF_INET, "127.0.0.1");
  EXPECT_EQ(owners_of(exact.port), mine) << "127.0.0.1";
  Listener wildcard(AF_INET, "0.0.0.0");
  EXPECT_EQ(owners_of(wildcard.port), mine) << "0.0.0.0 takes it too";
  Listener dual(AF_INET6, "::");
  if (dual.port) {
    EXPECT_EQ(owners_of(dual.port), mine) << "[::], dual-stack, takes it too";
  }
  Listener v6only(AF_INET6, "::", 0, true, true);
  if (v6only.port) {
    EXPECT_EQ(owners_of(v6only.port), none) << "[::] for IPv6 only does not";
  }
  Listener other_address(AF_INET, "127.0.0.2");
  if (other_address.port) {
    EXPECT_EQ(owners_of(other_address.port), none) << "127.0.0.2 does not";
  }
  Listener bound_only(AF_INET, "127.0.0.1", 0, false);
  EXPECT_EQ(owners_of(bound_only.port), none) << "a socket that does not listen does not";
}

TEST(ListenerOwner, AnotherUsersListenerIsTheirs) {
  if (getuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const uid_t them = nobody->pw_uid;
  int ports[2], done[2];
  ASSERT_EQ(pipe(ports), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The child's own copy of the write end would keep its read below from ever seeing end of
    // file.
    close(done[1]);
    // Group before user: once the uid is no longer root, the process may not change its group. The
    // socket comes after both, so that it belongs to nobody.
    if (setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 || setresuid(them, them, them) != 0) _exit(1);
    Listener theirs(AF_INET, "127.0.0.1");
    (void)!write(ports[1], &theirs.port, sizeof theirs.port);
    char c;
    (void)!read(done[0], &c, 1);  // until the parent has looked
    // _exit skips the exit handlers and output buffers copied from the parent.
    _exit(0);
  }
  // If the child dies early, the read below now gets end of file and the assertion fails instead
  // of waiting forever.
  close(ports[1]);
  close(done[0]);
  uint16_t port = 0;
  ASSERT_EQ(read(ports[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  EXPECT_EQ(owners_of(port), std::vector<uid_t>{them});
  EXPECT_EQ(user_name(them), "nobody");
  // This close ends the child's read; calling waitpid first would leave both processes waiting.
  close(done[1]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(user_name(4000000000u), "uid 4000000000");
}
