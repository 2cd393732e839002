// BLooper: the message queue, its wake-up fd, the looper lock and the
// registry of live loopers.
//
// The lock's state lives apart from the looper, shared with the registry,
// so that Lock through a pointer to a deleted looper finds no entry and
// fails, and threads already waiting for it wake up and fail when the
// looper goes.
#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>
#include <utility>

#include "KernelPrivate.h"
#include "LooperPrivate.h"

// Marks members that may be called through a pointer to a deleted looper:
// they consult the registry before touching the object, so the sanitizers'
// dynamic-type check (which would read the object first) is left out.
#define MAY_BE_STALE __attribute__((no_sanitize("vptr")))

namespace {

struct Loopers {
  std::mutex m;
  std::unordered_map<const BLooper*, LockPtr> live;
};
Loopers& loopers() {
  static Loopers* l = new Loopers;  // never destroyed: loopers may outlive statics
  return *l;
}

LockPtr find_lock(const BLooper* looper) {
  Loopers& all = loopers();
  std::lock_guard<std::mutex> hold(all.m);
  auto it = all.live.find(looper);
  return it == all.live.end() ? nullptr : it->second;
}

void WriteOne(int fd) {
  if (fd < 0) return;
  const uint64_t one = 1;
  (void)!write(fd, &one, sizeof one);
}

}  // namespace

void BLooper::Impl::Wake() const { WriteOne(wakeFd); }

// The body of a looper thread started by Run: the loop, then the object
// goes, deleted under its own lock so that nobody is inside it then.
int32 BLooper::Impl::ThreadMain(void* data) {
  auto* looper = static_cast<BLooper*>(data);
  looper->Loop();
  looper->Lock();
  delete looper;
  return B_OK;
}

BLooper::BLooper(const char* name) : fImpl(std::make_unique<Impl>()) {
  if (name) {
    fImpl->name = name;
    fImpl->named = true;
  }
  fImpl->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  Loopers& all = loopers();
  std::lock_guard<std::mutex> hold(all.m);
  all.live[this] = fImpl->lock;
}

BLooper::~BLooper() {
  {
    Loopers& all = loopers();
    std::lock_guard<std::mutex> hold(all.m);
    all.live.erase(this);
  }
  {
    std::lock_guard<std::mutex> hold(fImpl->lock->m);
    fImpl->lock->gone = true;
  }
  fImpl->lock->cv.notify_all();
  if (fImpl->wakeFd >= 0) close(fImpl->wakeFd);
}

MAY_BE_STALE status_t BLooper::PostMessage(uint32 what) {
  BMessage message(what);
  return PostMessage(&message);
}

MAY_BE_STALE status_t BLooper::PostMessage(BMessage* message) {
  if (!message) return B_BAD_VALUE;
  // Held across the push so that the looper cannot be deleted meanwhile;
  // a dangling pointer finds no entry.
  Loopers& all = loopers();
  std::lock_guard<std::mutex> hold(all.m);
  if (!all.live.count(this)) return B_ERROR;
  {
    std::lock_guard<std::mutex> queued(fImpl->queueM);
    if (fImpl->quitPending.load()) return B_ERROR;
    fImpl->queue.push_back(std::make_unique<BMessage>(*message));
  }
  fImpl->Wake();
  return B_OK;
}

MAY_BE_STALE bool BLooper::Lock() {
  LockPtr s = find_lock(this);
  if (!s) return false;
  const thread_id me = find_thread(nullptr);
  std::unique_lock<std::mutex> hold(s->m);
  if (s->gone) return false;
  if (s->owner == me && s->count > 0) {
    s->count++;
    return true;
  }
  interruptible_wait(hold, s->cv, -1, [&] { return s->gone || s->count == 0; });
  if (s->gone || s->count != 0) return false;
  s->owner = me;
  s->count = 1;
  return true;
}

MAY_BE_STALE void BLooper::Unlock() {
  LockPtr s = find_lock(this);
  if (!s) return;
  std::unique_lock<std::mutex> hold(s->m);
  if (s->owner != find_thread(nullptr) || s->count == 0) return;
  if (--s->count > 0) return;
  s->owner = -1;
  const int wake = std::exchange(s->wakeAtUnlock, -1);
  hold.unlock();
  // All, not one: a woken waiter that has been killed leaves without the lock.
  s->cv.notify_all();
  WriteOne(wake);
}

MAY_BE_STALE void BLooper::WakeAfterUnlock(int fd) {
  if (LockPtr s = find_lock(this)) {
    std::lock_guard<std::mutex> hold(s->m);
    if (s->count > 0 && s->owner == find_thread(nullptr)) {
      // One fd at a time: a second one is written now.
      if (s->wakeAtUnlock < 0 || s->wakeAtUnlock == fd) {
        s->wakeAtUnlock = fd;
        return;
      }
    }
  }
  WriteOne(fd);
}

MAY_BE_STALE bool BLooper::IsLocked() const {
  LockPtr s = find_lock(this);
  if (!s) return false;
  std::lock_guard<std::mutex> hold(s->m);
  return s->count > 0 && s->owner == find_thread(nullptr);
}

thread_id BLooper::Run() {
  if (fImpl->thread.load() >= 0) return B_BAD_THREAD_STATE;
  thread_id t = spawn_thread(&Impl::ThreadMain, fImpl->named ? fImpl->name.c_str() : "looper",
                             B_NORMAL_PRIORITY, this);
  if (t < 0) return t;
  fImpl->thread = t;
  resume_thread(t);
  return t;
}

void BLooper::Quit() {
  const thread_id t = fImpl->thread.load();
  if (t < 0) {
    // Never ran: no thread to do it, so it goes now.
    delete this;
    return;
  }
  SetQuitPending();
  if (t == find_thread(nullptr)) return;  // the loop ends after this dispatch

  // From another thread: let go of our hold on the lock so that the loop can
  // finish its dispatch and see the quit, then wait for its thread, which
  // deletes the looper.
  LockPtr s = fImpl->lock;
  {
    std::lock_guard<std::mutex> hold(s->m);
    if (s->owner == find_thread(nullptr) && s->count > 0) {
      s->count = 0;
      s->owner = -1;
    }
  }
  s->cv.notify_all();
  wait_for_thread(t, nullptr);
}

bool BLooper::QuitRequested() { return true; }

void BLooper::MessageReceived(BMessage* /*message*/) {}

void BLooper::DispatchMessage(BMessage* message) {
  if (message->what == B_QUIT_REQUESTED) {
    if (QuitRequested()) Quit();
    return;
  }
  MessageReceived(message);
}

thread_id BLooper::Thread() const { return fImpl->thread.load(); }

const char* BLooper::Name() const { return fImpl->named ? fImpl->name.c_str() : nullptr; }

void BLooper::Loop() {
  while (!QuitPending()) {
    pollfd wake{WakeFd(), POLLIN, 0};
    if (interruptible_poll(&wake, 1, -1) < 0) return;
    ClearWake();
    while (!QuitPending()) {
      std::unique_ptr<BMessage> message = NextMessage();
      if (!message) break;
      if (!Lock()) return;
      DispatchMessage(message.get());
      Unlock();
    }
  }
}

int BLooper::WakeFd() const { return fImpl->wakeFd; }

std::unique_ptr<BMessage> BLooper::NextMessage() {
  std::lock_guard<std::mutex> hold(fImpl->queueM);
  if (fImpl->queue.empty()) return nullptr;
  std::unique_ptr<BMessage> message = std::move(fImpl->queue.front());
  fImpl->queue.pop_front();
  return message;
}

void BLooper::ClearWake() {
  uint64_t count;
  (void)!read(fImpl->wakeFd, &count, sizeof count);
  // A pending quit keeps the fd readable, as documented.
  if (fImpl->quitPending.load()) fImpl->Wake();
}

bool BLooper::QuitPending() const { return fImpl->quitPending.load(); }

bool BLooper::IsQueued(uint32 what) const {
  std::lock_guard<std::mutex> hold(fImpl->queueM);
  for (const auto& message : fImpl->queue)
    if (message->what == what) return true;
  return false;
}

void BLooper::Wake() { fImpl->Wake(); }

void BLooper::SetQuitPending() {
  {
    std::lock_guard<std::mutex> hold(fImpl->queueM);
    fImpl->quitPending.store(true);
  }
  fImpl->Wake();
}
