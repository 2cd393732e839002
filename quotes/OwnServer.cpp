#include "OwnServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Kernel.h"

extern char** environ;

namespace {

constexpr bigtime_t kPoll = 100000;
constexpr const char* kLockName = "/zentavo-quoted.lock";
constexpr const char* kAddressName = "/zentavo-quoted.address";

// A folder of the user's own that no one else may write into.
bool is_private(const std::string& dir) {
  struct stat st{};
  return !dir.empty() && dir[0] == '/' && ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// mkdir -p, each new folder 0700.
void make_dirs(const std::string& dir) {
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    ::mkdir(dir.substr(0, slash).c_str(), 0700);
    if (slash == std::string::npos) break;
  }
}

bool inherited_variable(const char* entry) {
  // What systemd gave the ticker is not the server's.
  for (const char* own : {"CREDENTIALS_DIRECTORY=", "LISTEN_PID=", "LISTEN_FDS=", "LISTEN_FDNAMES=", "NOTIFY_SOCKET="})
    if (std::strncmp(entry, own, std::strlen(own)) == 0) return false;
  return true;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fFd(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fFd; }
  void Reset(int fd = -1) {
    if (fFd >= 0) ::close(fFd);
    fFd = fd;
  }

 private:
  int fFd;
};

// Waits for setsid -f, which returns as soon as it has forked.
bool reaped_ok(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0) return false;
    snooze(10000);
  }
  return false;
}

// The server's first line on standard output, "listening on ADDRESS".
std::optional<std::string> listening_line(int fd, bigtime_t deadline) {
  std::string line;
  while (line.find('\n') == std::string::npos && line.size() < 256) {
    const bigtime_t left = deadline - system_time();
    if (left <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (interruptible_poll(&p, 1, left) <= 0) return std::nullopt;
    char chunk[128];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;  // it ended without a word
    line.append(chunk, static_cast<size_t>(n));
  }
  static const std::string kStart = "listening on ";
  const size_t end = line.find('\n');
  if (end == std::string::npos || line.compare(0, kStart.size(), kStart) != 0) return std::nullopt;
  return line.substr(kStart.size(), end - kStart.size());
}

}  // namespace

std::string private_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && is_private(runtime)) return runtime;
  std::string base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
    base = state;
  else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    base = std::string(home) + "/.local/state";
  else
    return {};
  const std::string dir = base + "/zentavo";
  make_dirs(dir);
  return is_private(dir) ? dir : std::string();
}

StartLock::StartLock(const std::string& dir, bigtime_t deadline) {
  fFd = ::open((dir + kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fFd < 0) return;
  for (;;) {
    if (::flock(fFd, LOCK_EX | LOCK_NB) == 0) {
      fHeld = true;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    if (system_time() >= deadline) return;
    snooze(kPoll);
  }
}

StartLock::~StartLock() {
  if (fFd >= 0) ::close(fFd);  // lets the lock go
}

std::optional<std::string> recorded_address(const std::string& dir) {
  Fd fd(::open((dir + kAddressName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::array<char, 64> text{};
  const ssize_t n = ::read(fd.get(), text.data(), text.size() - 1);
  if (n <= 0) return std::nullopt;
  std::string address(text.data(), static_cast<size_t>(n));
  const size_t end = address.find('\n');
  if (end == std::string::npos) return std::nullopt;
  address.resize(end);
  return address;
}

void record_address(const std::string& dir, const std::string& address) {
  const std::string path = dir + kAddressName, temporary = path + ".new";
  ::unlink(temporary.c_str());
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return;
  const std::string line = address + "\n";
  const bool written = ::write(fd.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
  fd.Reset();
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) ::unlink(temporary.c_str());
}

// Through setsid -f: a session of its own (no terminal, no signal meant
// for the ticker's group reaches it) and a parent that has already gone,
// so it is nobody's child here and outlives every ticker.
std::optional<std::string> start_own_server(const std::string& program, const std::string& host,
                                            const std::string& log, bigtime_t deadline) {
  const std::string listen = host + ":0", idle = std::to_string(kStartedServerIdleMinutes);
  std::vector<const char*> argv = {"setsid",      "-f",         program.c_str(), "--listen", listen.c_str(),
                                   "--idle-exit", idle.c_str(), "--quiet",       nullptr};
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (inherited_variable(*e)) envp.push_back(*e);
  envp.push_back(nullptr);

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  Fd out(ends[0]), in(ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, in.get(), 1);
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
  in.Reset();  // the server holds the other end now
  if (rc != 0 || !reaped_ok(pid)) return std::nullopt;
  return listening_line(out.get(), deadline);
}
