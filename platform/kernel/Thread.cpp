// Threads made by spawn_thread and their cooperative stop.
//
// Every spawned thread has a control block: the stop flag, an eventfd that
// turns readable on stop (for poll-based waits), and the condition variable
// the thread is blocked on right now (for cv-based waits). kill_thread sets
// the flag, writes the eventfd and notifies that condition variable, then
// waits for the thread's entry wrapper to report the end. The waits in this
// layer check the flag and throw thread_stopped, which the wrapper catches.
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Kernel.h"
#include "KernelPrivate.h"

namespace {

struct ThreadControl {
  thread_id id = -1;
  std::string name;
  thread_func func = nullptr;
  void* data = nullptr;

  std::atomic<bool> stop{false};
  int stopFd = -1;

  std::mutex m;                    // guards resumed, finished, exitValue, stopFd
  std::condition_variable cv;      // the wait for resume_thread
  std::condition_variable doneCv;  // the end of the thread
  bool resumed = false;
  bool finished = false;
  status_t exitValue = B_OK;

  std::mutex waitM;                           // guards waitCv
  std::condition_variable* waitCv = nullptr;  // what the thread waits on now

  ~ThreadControl() {
    if (stopFd >= 0) close(stopFd);  // a thread that never started
  }
};

using ControlPtr = std::shared_ptr<ThreadControl>;

// Live threads, and the most recently ended ones until they are waited for
// (so that resume_thread followed by wait_for_thread gets the exit value
// even when the thread was quicker). Never destroyed: detached threads may
// still finish during static teardown.
constexpr size_t kEndedKept = 256;
struct Registry {
  std::mutex m;
  std::unordered_map<thread_id, ControlPtr> threads;
  std::deque<thread_id> ended;  // oldest first; may hold ids already forgotten
};
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

std::atomic<thread_id> gNextId{1};
thread_local ControlPtr tSelf;
thread_local thread_id tId = -1;

ControlPtr lookup(thread_id id) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.m);
  auto it = r.threads.find(id);
  return it == r.threads.end() ? nullptr : it->second;
}

void forget(thread_id id) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.m);
  r.threads.erase(id);
}

// Wakes whatever cv-based wait the thread is in. The killer never takes the
// mutex the target waits with (it may hold it itself), so a notify can slip
// in just before the target blocks; kill_thread therefore repeats it.
void poke(ThreadControl& c) {
  { std::lock_guard<std::mutex> hold(c.m); }
  c.cv.notify_all();
  std::lock_guard<std::mutex> hold(c.waitM);
  if (c.waitCv) c.waitCv->notify_all();
}

void finish(const ControlPtr& c, status_t result) {
  {
    std::lock_guard<std::mutex> hold(c->m);
    c->finished = true;
    c->exitValue = result;
    close(c->stopFd);  // ended threads keep no fd
    c->stopFd = -1;
  }
  c->doneCv.notify_all();
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.m);
  r.ended.push_back(c->id);
  if (r.ended.size() > kEndedKept) {
    r.threads.erase(r.ended.front());
    r.ended.pop_front();
  }
}

void thread_main(ControlPtr c) {
  tSelf = c;
  tId = c->id;
  if (!c->name.empty()) pthread_setname_np(pthread_self(), c->name.substr(0, 15).c_str());
  {
    std::unique_lock<std::mutex> hold(c->m);
    c->cv.wait(hold, [&] { return c->resumed || c->stop.load(); });
  }
  status_t result = B_INTERRUPTED;
  if (!c->stop.load()) {
    try {
      result = c->func(c->data);
    } catch (const thread_stopped&) {
      result = B_INTERRUPTED;
    }
  }
  finish(c, result);
}

std::chrono::steady_clock::time_point to_time_point(bigtime_t t) {
  return std::chrono::steady_clock::time_point(std::chrono::microseconds(t));
}

}  // namespace

namespace kernel_private {

thread_id next_id() { return gNextId.fetch_add(1); }

bool unwinding() { return std::uncaught_exceptions() > 0; }

}  // namespace kernel_private

thread_id spawn_thread(thread_func func, const char* name, int32 /*priority*/, void* data) {
  if (!func) return B_BAD_VALUE;
  auto c = std::make_shared<ThreadControl>();
  c->id = kernel_private::next_id();
  c->name = name ? name : "";
  c->func = func;
  c->data = data;
  c->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (c->stopFd < 0) return B_ERROR;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.m);
    r.threads.emplace(c->id, c);
  }
  try {
    std::thread(thread_main, c).detach();
  } catch (const std::system_error&) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.m);
    r.threads.erase(c->id);
    return B_ERROR;
  }
  return c->id;
}

status_t resume_thread(thread_id thread) {
  ControlPtr c = lookup(thread);
  if (!c) {
    status_t result;
    if (kernel_private::resume_image(thread, &result)) return result;
    return B_BAD_THREAD_ID;
  }
  {
    std::lock_guard<std::mutex> hold(c->m);
    if (c->finished) return B_BAD_THREAD_ID;
    if (c->resumed) return B_BAD_THREAD_STATE;
    c->resumed = true;
  }
  c->cv.notify_all();
  return B_OK;
}

status_t kill_thread(thread_id thread) {
  if (thread >= 0 && thread == tId) return B_BAD_VALUE;
  ControlPtr c = lookup(thread);
  if (!c) return kernel_private::discard_image(thread) ? B_OK : B_BAD_THREAD_ID;

  std::unique_lock<std::mutex> hold(c->m);
  if (c->finished) return B_BAD_THREAD_ID;
  c->stop.store(true);
  uint64_t one = 1;
  (void)!write(c->stopFd, &one, sizeof one);

  bigtime_t interval = 1000;
  for (;;) {
    hold.unlock();
    poke(*c);
    hold.lock();
    if (interruptible_wait(hold, c->doneCv, system_time() + interval, [&] { return c->finished; }))
      break;
    interval = std::min<bigtime_t>(interval * 2, 50000);
  }
  hold.unlock();
  forget(thread);  // the killer has seen the end; nobody waits for a kill
  return B_OK;
}

status_t wait_for_thread(thread_id thread, status_t* exit_value) {
  if (thread >= 0 && thread == tId) return B_BAD_VALUE;
  ControlPtr c = lookup(thread);
  if (!c) return B_BAD_THREAD_ID;
  std::unique_lock<std::mutex> hold(c->m);
  if (!c->resumed) {
    c->resumed = true;
    c->cv.notify_all();
  }
  if (!interruptible_wait(hold, c->doneCv, -1, [&] { return c->finished; })) return B_INTERRUPTED;
  if (exit_value) *exit_value = c->exitValue;
  hold.unlock();
  forget(thread);
  return B_OK;
}

thread_id find_thread(const char* name) {
  if (!name) {
    if (tId < 0) tId = kernel_private::next_id();
    return tId;
  }
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.m);
  for (const auto& [id, c] : r.threads) {
    std::lock_guard<std::mutex> state(c->m);
    if (!c->finished && c->name == name) return id;
  }
  return B_NAME_NOT_FOUND;
}

bool thread_stop_requested() { return tSelf && tSelf->stop.load(); }

void check_thread_stop() {
  if (thread_stop_requested()) throw thread_stopped{};
}

int thread_stop_fd() { return tSelf ? tSelf->stopFd : -1; }

bool interruptible_wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                        bigtime_t deadline, const std::function<bool()>& pred) {
  ThreadControl* self = tSelf.get();
  if (!self) {
    if (deadline < 0) {
      cv.wait(lock, pred);
      return true;
    }
    return cv.wait_until(lock, to_time_point(deadline), pred);
  }

  std::condition_variable* previous;
  {
    std::lock_guard<std::mutex> hold(self->waitM);
    previous = self->waitCv;
    self->waitCv = &cv;
  }
  struct Unregister {
    ThreadControl* self;
    std::condition_variable* previous;
    ~Unregister() {
      std::lock_guard<std::mutex> hold(self->waitM);
      self->waitCv = previous;
    }
  } unregister{self, previous};

  for (;;) {
    if (self->stop.load()) {
      if (kernel_private::unwinding()) return pred();
      throw thread_stopped{};
    }
    if (pred()) return true;
    if (deadline < 0) {
      cv.wait(lock);
    } else {
      if (system_time() >= deadline) return pred();
      cv.wait_until(lock, to_time_point(deadline));
    }
  }
}

int interruptible_poll(pollfd* fds, nfds_t count, bigtime_t timeout) {
  // The caller's fds plus the stop fd last (poll ignores it when negative).
  std::array<pollfd, 8> small;
  std::vector<pollfd> large;
  pollfd* all = small.data();
  if (count + 1 > small.size()) {
    large.resize(count + 1);
    all = large.data();
  }
  std::copy(fds, fds + count, all);
  all[count] = {thread_stop_fd(), POLLIN, 0};

  const bigtime_t deadline = timeout < 0 ? -1 : system_time() + timeout;
  for (;;) {
    if (thread_stop_requested()) {
      if (kernel_private::unwinding()) {
        errno = EINTR;
        return -1;
      }
      throw thread_stopped{};
    }
    timespec limit{};
    timespec* limitp = nullptr;
    if (deadline >= 0) {
      bigtime_t left = std::max<bigtime_t>(0, deadline - system_time());
      limit.tv_sec = left / 1000000;
      limit.tv_nsec = (left % 1000000) * 1000;
      limitp = &limit;
    }
    for (nfds_t i = 0; i <= count; i++) all[i].revents = 0;
    int n = ppoll(all, count + 1, limitp, nullptr);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (all[count].revents) continue;  // stopped: the check above throws
    for (nfds_t i = 0; i < count; i++) fds[i].revents = all[i].revents;
    return n;
  }
}
