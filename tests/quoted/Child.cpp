#include "Child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quoted_test {

std::string built_program(const std::string& name) { return std::string(ZENTAVO_BINARY_DIR) + "/" + name; }

std::string shell_output(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int s = pclose(p);
  if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

Child::Child(const std::vector<std::string>& argv, int handed, bool own_group) : fOwnGroup(own_group) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (handed >= 0) posix_spawn_file_actions_adddup2(&actions, handed, 3);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (own_group) {
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  }
  const int rc = posix_spawn(&fPid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  fOut = out[0];
  fErr = err[0];
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child() {
  // The group first: what the child started goes even when it ended itself.
  if (fOwnGroup && fPid > 0) kill(-fPid, SIGKILL);
  if (!fStatus && fPid > 0) {
    kill(fPid, SIGKILL);
    waitpid(fPid, nullptr, 0);
  }
  if (fOut >= 0) close(fOut);
  if (fErr >= 0) close(fErr);
}

std::optional<std::string> Child::ReadLine(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (const size_t nl = fPending.find('\n'); nl != std::string::npos) {
      std::string line = fPending.substr(0, nl);
      fPending.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || fOut < 0) return std::nullopt;
    pollfd p{fOut, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buf[4096];
    const ssize_t n = read(fOut, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    fPending.append(buf, static_cast<size_t>(n));
  }
}

std::string Child::ReadStderr(int quiet_ms) {
  std::string out;
  char buf[4096];
  pollfd p{fErr, POLLIN, 0};
  while (fErr >= 0 && poll(&p, 1, quiet_ms) > 0) {
    const ssize_t n = read(fErr, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void Child::Signal(int signal) {
  if (!fStatus) kill(fPid, signal);
}

std::optional<int> Child::Wait(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!fStatus) {
    int status = 0;
    if (waitpid(fPid, &status, WNOHANG) == fPid)
      fStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    else if (std::chrono::steady_clock::now() >= end)
      break;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return fStatus;
}

std::string Child::drain(int& fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  if (fd >= 0) close(fd);
  fd = -1;
  return out;
}

std::string Child::RestOfStdout() { return fPending + drain(fOut); }
std::string Child::Stderr() { return drain(fErr); }

}  // namespace quoted_test
