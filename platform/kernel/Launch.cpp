// load_image: programs started without a shell and without waiting.
//
// load_image finds the program and checks that it could be executed (a
// regular, executable file that is an ELF binary or a "#!" script), and
// keeps a copy of its arguments and environment under a fresh id. Nothing
// runs until resume_thread on that id, which posix_spawns it. Each started
// child gets a small reaper thread that waits for exactly its pid, so no
// zombie stays behind and no other code's waitpid is disturbed; the reaper
// records how the program ended, for wait_for_image.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Kernel.h"
#include "KernelPrivate.h"

extern char** environ;

namespace {

struct Image {
  std::string path;
  std::vector<std::string> args;
  std::vector<std::string> env;
};

struct Images {
  std::mutex m;
  std::unordered_map<thread_id, Image> loaded;
};
Images& images() {
  static Images* i = new Images;  // never destroyed, like the thread registry
  return *i;
}

// Programs started and not yet reported ended by wait_for_image. An end
// nobody asks for is kept among the last kEndsKept, then forgotten.
constexpr size_t kEndsKept = 256;
struct Started {
  std::mutex m;
  std::condition_variable ended;
  std::unordered_map<thread_id, int32> status;  // of the programs that ended
  std::unordered_set<thread_id> running;
  std::deque<thread_id> ends;                   // oldest first
};
Started& started() {
  static Started* s = new Started;  // reapers may still report during teardown
  return *s;
}

void record_end(thread_id id, int raw) {
  Started& s = started();
  {
    std::lock_guard<std::mutex> hold(s.m);
    s.running.erase(id);
    s.status[id] = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    s.ends.push_back(id);
    if (s.ends.size() > kEndsKept) {
      s.status.erase(s.ends.front());
      s.ends.pop_front();
    }
  }
  s.ended.notify_all();
}

// A file we could hand to execve: regular, executable by us, and in a
// format the kernel runs without a shell.
bool startable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (access(path.c_str(), X_OK) != 0) return false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[4] = {};
  ssize_t n = read(fd, head, sizeof head);
  close(fd);
  if (n >= 2 && head[0] == '#' && head[1] == '!') return true;
  return n == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0;
}

// The program's absolute path: as given when it holds a '/', else the first
// match in PATH.
std::string locate(const char* program) {
  std::string name = program;
  if (name.find('/') != std::string::npos) {
    if (name[0] == '/') return name;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return {};
    return std::string(cwd) + "/" + name;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (startable(candidate)) return candidate;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

void reap(thread_id id, pid_t pid) {
  {
    Started& s = started();
    std::lock_guard<std::mutex> hold(s.m);
    s.running.insert(id);
  }
  try {
    std::thread([id, pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      record_end(id, status);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until we exit, and
    // nobody learns how it ended.
  }
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

thread_id load_image(int32 argc, const char** argv, const char** envp) {
  if (argc < 1 || !argv || !argv[0] || !*argv[0]) return B_BAD_VALUE;
  Image image;
  image.path = locate(argv[0]);
  if (image.path.empty() || !startable(image.path)) return B_ENTRY_NOT_FOUND;
  for (int32 i = 0; i < argc && argv[i]; i++) image.args.emplace_back(argv[i]);
  const char** env = envp ? envp : const_cast<const char**>(environ);
  for (; env && *env; env++) image.env.emplace_back(*env);

  thread_id id = kernel_private::next_id();
  Images& all = images();
  std::lock_guard<std::mutex> hold(all.m);
  all.loaded.emplace(id, std::move(image));
  return id;
}

bool can_load_image(const char* program) {
  if (!program || !*program) return false;
  const std::string path = locate(program);
  return !path.empty() && startable(path);
}

namespace kernel_private {

bool resume_image(thread_id id, status_t* result) {
  Image image;
  {
    Images& all = images();
    std::lock_guard<std::mutex> hold(all.m);
    auto it = all.loaded.find(id);
    if (it == all.loaded.end()) return false;
    image = std::move(it->second);
    all.loaded.erase(it);
  }
  std::vector<char*> argv = pointers(image.args);
  std::vector<char*> envp = pointers(image.env);

  // The program starts with every signal at its default and none blocked,
  // whatever this process ignores or blocks (SIGPIPE, the quit signals).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int error = posix_spawn(&pid, image.path.c_str(), nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  if (error != 0) {
    *result = B_ERROR;
    return true;
  }
  reap(id, pid);
  *result = B_OK;
  return true;
}

bool discard_image(thread_id id) {
  Images& all = images();
  std::lock_guard<std::mutex> hold(all.m);
  return all.loaded.erase(id) > 0;
}

}  // namespace kernel_private

status_t wait_for_image(thread_id image, bigtime_t timeout, int32* exit_status) {
  Started& s = started();
  std::unique_lock<std::mutex> hold(s.m);
  if (!s.running.count(image) && !s.status.count(image)) return B_BAD_THREAD_ID;
  const bigtime_t deadline = timeout < 0 ? -1 : system_time() + timeout;
  if (!interruptible_wait(hold, s.ended, deadline, [&] { return s.status.count(image) > 0; }))
    return B_TIMED_OUT;
  if (exit_status) *exit_status = s.status[image];
  s.status.erase(image);
  return B_OK;
}
