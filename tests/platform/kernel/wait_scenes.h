// Blocking waits of every kind the kit offers a worker thread, each set up
// so that it never ends by itself, and a runner that puts a spawned thread
// into one of them. Shared by the kill tests and the kill-latency benchmark.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Kernel.h"
#include "Looper.h"
#include "Net.h"

namespace core_scenes {

constexpr bigtime_t kForever = 3600LL * 1000000;  // far beyond any test's timeout

struct Scene {
  virtual ~Scene() = default;
  // Empty when the scene could be set up, else what went wrong.
  std::string problem;
  // Runs on the spawned thread; blocks until the thread is killed.
  virtual void Wait() = 0;
};

// A connected TCP pair on 127.0.0.1 whose server side never writes.
struct Loopback {
  int listener = -1, client = -1, server = -1;
  explicit Loopback(int buffer = 0) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (buffer > 0) setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (buffer > 0) setsockopt(client, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (connect(client, reinterpret_cast<sockaddr*>(&addr), len) != 0) return;
    server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  ~Loopback() {
    for (int fd : {listener, client, server})
      if (fd >= 0) close(fd);
  }
  bool ok() const { return server >= 0; }
};

struct SnoozeScene : Scene {
  void Wait() override { snooze(kForever); }
};

struct SleepScene : Scene {
  void Wait() override { sleep(int32(3600)); }
};

struct WaitReadableScene : Scene {
  Loopback pair;
  WaitReadableScene() {
    if (!pair.ok()) problem = "no loopback connection";
  }
  void Wait() override { wait_readable(pair.client, 3600, 0); }
};

struct RecvScene : Scene {
  Loopback pair;
  RecvScene() {
    if (!pair.ok()) problem = "no loopback connection";
  }
  void Wait() override {
    char buffer[64];
    recv_socket(pair.client, buffer, sizeof buffer, 0);
  }
};

// The peer never reads and both buffers are small, so the send blocks.
struct SendScene : Scene {
  Loopback pair{4096};
  SendScene() {
    if (!pair.ok()) problem = "no loopback connection";
  }
  void Wait() override {
    std::vector<char> lots(16 << 20, 'x');
    send_socket(pair.client, lots.data(), lots.size(), 0);
  }
};

// A listener whose accept queue is full: the kernel drops further SYNs, so
// a new connect stays in progress.
struct ConnectScene : Scene {
  int listener = -1;
  std::vector<int> fillers;
  sockaddr_in addr{};
  ConnectScene() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 0) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      problem = "no listener";
      return;
    }
    for (int i = 0; i < 16; i++) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      fillers.push_back(fd);
      connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 200) == 0) return;  // this one hangs: the queue is full
    }
    problem = "the accept queue never filled";
  }
  ~ConnectScene() override {
    for (int fd : fillers) close(fd);
    if (listener >= 0) close(listener);
  }
  void Wait() override {
    struct Fd {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ~Fd() { close(fd); }
    } fd;
    connect_socket(fd.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  }
};

// A resolver that hangs until released (or a minute passes), standing in
// for a DNS server that does not answer.
struct SlowResolver {
  static std::mutex& m() {
    static std::mutex mutex;
    return mutex;
  }
  static std::condition_variable& cv() {
    static std::condition_variable c;
    return c;
  }
  static inline bool released = false;
  static inline int started = 0;
  static inline int finished = 0;
  static bool Resolve(const char*, in_addr* out) {
    std::unique_lock<std::mutex> hold(m());
    started++;
    cv().notify_all();
    cv().wait_for(hold, std::chrono::seconds(60), [] { return released; });
    out->s_addr = htonl(INADDR_LOOPBACK);
    finished++;
    cv().notify_all();
    return true;
  }
};

struct ResolveScene : Scene {
  resolver_func previous;
  ResolveScene() {
    {
      std::lock_guard<std::mutex> hold(SlowResolver::m());
      SlowResolver::released = false;
      SlowResolver::started = SlowResolver::finished = 0;
    }
    previous = set_resolver(&SlowResolver::Resolve);
  }
  // Lets the abandoned lookup finish, so that it runs while the thread that
  // asked for it is gone (the sanitizers watch it), and waits for that.
  ~ResolveScene() override {
    std::unique_lock<std::mutex> hold(SlowResolver::m());
    SlowResolver::released = true;
    SlowResolver::cv().notify_all();
    SlowResolver::cv().wait_for(hold, std::chrono::seconds(30),
                                [] { return SlowResolver::finished == SlowResolver::started; });
    set_resolver(previous);
  }
  void Wait() override {
    in_addr addr{};
    resolve_host("quotes.example.invalid", &addr);
  }
};

// The killer (the thread that made the scene) holds the looper's lock.
struct LockScene : Scene {
  BLooper* looper = new BLooper("held");
  LockScene() {
    if (!looper->Lock()) problem = "cannot lock";
  }
  ~LockScene() override {
    looper->Unlock();
    delete looper;  // never ran, so it is ours to delete
  }
  void Wait() override { looper->Lock(); }
};

struct CondScene : Scene {
  std::mutex m;
  std::condition_variable cv;
  void Wait() override {
    std::unique_lock<std::mutex> hold(m);
    interruptible_wait(hold, cv, -1, [] { return false; });
  }
};

struct WaitForThreadScene : Scene {
  thread_id other = spawn_thread(
      [](void*) -> int32 {
        snooze(kForever);
        return 0;
      },
      "other", B_NORMAL_PRIORITY, nullptr);
  ~WaitForThreadScene() override { kill_thread(other); }
  void Wait() override { wait_for_thread(other, nullptr); }
};

// A program of ours that runs until the scene ends: cat reading a FIFO
// that nobody writes to until then.
struct WaitForImageScene : Scene {
  std::string dir, fifo;
  thread_id image = -1;
  WaitForImageScene() {
    char pattern[] = "/tmp/zentavo-scene-XXXXXX";
    if (!mkdtemp(pattern)) {
      problem = "mkdtemp failed";
      return;
    }
    dir = pattern;
    fifo = dir + "/fifo";
    if (mkfifo(fifo.c_str(), 0600) != 0) {
      problem = "mkfifo failed";
      return;
    }
    const char* argv[] = {"/bin/cat", fifo.c_str(), nullptr};
    image = load_image(2, argv, nullptr);
    if (image < 0 || resume_thread(image) != B_OK) problem = "cannot start cat";
  }
  ~WaitForImageScene() override {
    if (image >= 0) {
      // The writer's open waits for cat's; closing it ends cat.
      int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) close(fd);
      wait_for_image(image, 5 * 1000000, nullptr);
    }
    if (!fifo.empty()) unlink(fifo.c_str());
    if (!dir.empty()) rmdir(dir.c_str());
  }
  void Wait() override { wait_for_image(image, -1, nullptr); }
};

struct SceneKind {
  const char* name;
  std::function<std::unique_ptr<Scene>()> make;
};

template <typename T>
SceneKind kind(const char* name) {
  return {name, [] { return std::unique_ptr<Scene>(new T); }};
}

inline std::vector<SceneKind> all_scenes() {
  return {
      kind<SnoozeScene>("Snooze"),
      kind<SleepScene>("Sleep"),
      kind<WaitReadableScene>("WaitReadable"),
      kind<RecvScene>("Recv"),
      kind<SendScene>("Send"),
      kind<ConnectScene>("Connect"),
      kind<ResolveScene>("Resolve"),
      kind<LockScene>("LooperLockHeldByKiller"),
      kind<CondScene>("InterruptibleWait"),
      kind<WaitForThreadScene>("WaitForThread"),
      kind<WaitForImageScene>("WaitForImage"),
  };
}

// A spawned thread in a scene's wait, with what it went through.
struct Runner {
  Scene* scene;
  std::atomic<bool> entered{false};
  std::atomic<bool> returned{false};  // the wait ended by itself
  std::atomic<bool> unwound{false};   // a destructor on its stack ran
  std::atomic<pid_t> tid{0};
  thread_id id = -1;

  explicit Runner(Scene* s) : scene(s) {
    id = spawn_thread(&Runner::Main, "scene", B_NORMAL_PRIORITY, this);
  }

  static int32 Main(void* data) {
    auto* self = static_cast<Runner*>(data);
    struct Witness {
      std::atomic<bool>* flag;
      ~Witness() { flag->store(true); }
    } witness{&self->unwound};
    self->tid = gettid();
    self->entered = true;
    self->scene->Wait();
    self->returned = true;
    return 0;
  }

  char KernelState() const {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid.load()) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
  }

  // Resumes the thread and waits (bounded) until it sleeps in the kernel
  // inside its wait, so that the kill meets a blocked thread.
  bool StartAndBlock() {
    if (id < 0 || resume_thread(id) != B_OK) return false;
    for (int i = 0; i < 2000 && !entered.load(); i++) snooze(1000);
    if (!entered.load()) return false;
    int sleeping = 0;
    for (int i = 0; i < 2000 && sleeping < 3; i++) {
      sleeping = KernelState() == 'S' ? sleeping + 1 : 0;
      snooze(1000);
    }
    return sleeping >= 3;
  }
};

}  // namespace core_scenes
