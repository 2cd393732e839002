// The words for a file the system service cannot use: where its sandbox
// is the cause (a mount table of the shape systemd gives the service), the
// setting and the fix are named; elsewhere the system's words stand alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "Sandbox.h"

using namespace quoted;

namespace {

// The service's mount table, cut to the lines that matter: /home, /root
// and /run/user laid over with systemd's inaccessible folder, a /tmp of
// its own over the machine's, the system read-only.
constexpr const char* kSandboxed =
    "288 245 254:0 / / ro,nosuid,relatime shared:75 master:1 - ext4 /dev/vda rw\n"
    "289 288 0:44 / /tmp rw,nosuid,nodev shared:76 master:2 - tmpfs tmpfs rw\n"
    "303 288 0:47 /systemd/inaccessible/dir /home ro,nosuid,nodev,noexec shared:110 - tmpfs tmpfs rw\n"
    "305 288 0:47 /systemd/inaccessible/dir /root ro,nosuid,nodev,noexec shared:112 - tmpfs tmpfs rw\n"
    "316 308 0:47 /systemd/inaccessible/dir /run/user ro,nosuid,nodev,noexec shared:104 - tmpfs tmpfs rw\n"
    "320 289 0:44 /systemd-private-8c9c-zentavo-quoted.service-odALo1/tmp /tmp rw,nosuid,nodev - tmpfs tmpfs rw\n";
// A machine's own table: /home and /tmp are file systems of their own.
constexpr const char* kPlain =
    "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "23 22 254:1 / /home rw,relatime shared:2 - ext4 /dev/vdb rw\n"
    "24 22 0:44 / /tmp rw,nosuid,nodev shared:3 - tmpfs tmpfs rw\n";

}  // namespace

TEST(Sandbox, TheCauseAndTheFixAreNamedWhereTheSandboxIsTheCause) {
  struct Case {
    const char* path;
    int error;
    const char* table;
    bool systemd;
    const char* names;  // in the words after the system's; empty: none
  } cases[] = {
      {"/home/ann/quotes.csv", EACCES, kSandboxed, true, "hides /home (ProtectHome=)"},
      {"/root/quotes.csv", EACCES, kSandboxed, true, "hides /root (ProtectHome=)"},
      {"/run/user/1000/quotes.csv", EACCES, kSandboxed, true, "hides /run/user (ProtectHome=)"},
      {"/tmp/quotes.csv", ENOENT, kSandboxed, true, "a /tmp of its own (PrivateTmp=)"},
      {"/tmp/quotes.csv", ENOENT, kSandboxed, true, "BindReadOnlyPaths=/tmp/quotes.csv"},
      {"/srv/state.json", EROFS, kSandboxed, true, "ReadWritePaths=/srv"},
      {"/srv/state.json", EROFS, kSandboxed, true, "only in /var/lib/zentavo-quoted (ProtectSystem=strict)"},
      // Not the sandbox's doing.
      {"/home/ann/quotes.csv", EACCES, kPlain, false, ""},
      {"/tmp/quotes.csv", ENOENT, kPlain, false, ""},
      {"/srv/state.json", EROFS, kPlain, false, ""},
      {"/etc/zentavo/missing.csv", ENOENT, kSandboxed, true, ""},
      {"/homework/quotes.csv", EACCES, kSandboxed, true, ""},
      {"quotes.csv", ENOENT, kSandboxed, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::strerror(c.error));
    const std::string text = file_problem(c.path, c.error, c.table, c.systemd);
    ASSERT_EQ(text.rfind(std::strerror(c.error), 0), 0u) << text;
    if (*c.names) {
      EXPECT_NE(text.find(c.names), std::string::npos) << text;
      // Where the files of a sandboxed service go.
      EXPECT_NE(text.find("/var/lib/zentavo-quoted"), std::string::npos) << text;
      EXPECT_NE(text.find("systemctl edit zentavo-quoted.service"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, std::strerror(c.error));
    }
  }
}
