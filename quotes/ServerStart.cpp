#include "ServerStart.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Kernel.h"
#include "Locations.h"
#include "Net.h"
#include "Settings.h"

extern char** environ;

namespace {

constexpr bigtime_t kStartWait = 10000000;    // for the server to answer
constexpr bigtime_t kRetryPause = 60000000;  // after a start that came to nothing
constexpr bigtime_t kPoll = 100000;

InstallationServer& configured() {
  static InstallationServer server;
  return server;
}
std::atomic<bigtime_t> retry_after{0};

class Fd {
 public:
  explicit Fd(int fd) : fFd(fd) {}
  ~Fd() {
    if (fFd >= 0) ::close(fFd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fFd; }

 private:
  int fFd;
};

bool answers(const HostAndPort& where) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(where.port);
  if (inet_pton(AF_INET, where.host.c_str(), &addr.sin_addr) != 1) return false;
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return fd.get() >= 0 && connect_socket(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr, 1000000) == 0;
}

// The lock: a name in the abstract socket namespace, held while bound. It
// cannot be left behind (it goes with the process) and needs no file that
// one user would own and the next could not open.
int take_lock(const std::string& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const std::string name = "zentavo-quoted-start " + address;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const size_t size = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), size);  // sun_path[0] stays 0: abstract
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool inherited_variable(const char* entry) {
  // What systemd gave the ticker is not the server's.
  for (const char* own : {"CREDENTIALS_DIRECTORY=", "LISTEN_PID=", "LISTEN_FDS=", "LISTEN_FDNAMES=", "NOTIFY_SOCKET="})
    if (std::strncmp(entry, own, std::strlen(own)) == 0) return false;
  return true;
}

// Starts the server through setsid -f: a session of its own (no terminal,
// no signal meant for the ticker's group reaches it) and a parent that has
// already gone, so it is nobody's child here and outlives every ticker.
bool spawn_detached(const InstallationServer& s) {
  const std::string idle = std::to_string(kStartedServerIdleMinutes);
  std::vector<const char*> argv = {"setsid",  "-f",   s.program.c_str(), "--listen",   s.address.c_str(),
                                   "--idle-exit", idle.c_str(), "--no-user-key", "--quiet", nullptr};
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (inherited_variable(*e)) envp.push_back(*e);
  envp.push_back(nullptr);

  // Its few lines (the start, the idle stop, a failure) go to the user's
  // runtime folder, which only that user can reach.
  std::string log = "/dev/null";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && std::filesystem::is_directory(runtime))
    log = std::string(runtime) + "/zentavo-quoted.log";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attr, &none);  // the ticker's threads block signals the server must get
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const char* setsid = access("/usr/bin/setsid", X_OK) == 0 ? "/usr/bin/setsid" : "setsid";
  const int rc = posix_spawnp(&pid, setsid, &actions, &attr, const_cast<char* const*>(argv.data()), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  // setsid -f returns as soon as it has forked.
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0) return false;
    snooze(10000);
  }
  return false;
}

}  // namespace

InstallationServer installation_server(const std::string& exe_dir) {
  if (exe_dir.empty()) return {};
  const std::string data = install_data_dir(exe_dir), program = exe_dir + "/zentavo-quoted";
  std::error_code error;
  if (data.empty() || !std::filesystem::is_directory(data, error) || access(program.c_str(), X_OK) != 0) return {};
  return {ZENTAVO_QUOTED_LISTEN, program};
}

void set_installation_server(const InstallationServer& server) { configured() = server; }

void retire_old_default_address(std::FILE* out) {
  static const char* const kOldDefault = "127.0.0.1:8080";
  const InstallationServer& s = configured();
  if (s.address.empty() || s.address == kOldDefault || quote_host() != kOldDefault) return;
  if (answers(split_host_port(kOldDefault))) return;
  set_quote_host(s.address);
  std::fprintf(out,
               "zentavo: nothing answers at %s, where an earlier version's quote server was; using the "
               "installation's %s (take quote_host out of your settings file to make this the rule)\n",
               kOldDefault, s.address.c_str());
}

bool start_installation_server(const std::string& quote_host) {
  const InstallationServer& s = configured();
  if (s.address.empty() || quote_host != s.address) return false;
  if (system_time() < retry_after.load()) return false;
  const HostAndPort where = split_host_port(s.address);
  const bigtime_t deadline = system_time() + kStartWait;
  for (;;) {
    Fd lock(take_lock(s.address));
    if (lock.get() >= 0) {
      // Another ticker may have started it just before.
      if (answers(where)) return true;
      if (spawn_detached(s)) {
        while (system_time() < deadline) {
          if (answers(where)) return true;
          snooze(kPoll);
        }
      }
      retry_after.store(system_time() + kRetryPause);
      return false;
    }
    // Another ticker holds the lock: it is starting the server.
    if (answers(where)) return true;
    if (system_time() >= deadline) return false;
    snooze(kPoll);
  }
}
