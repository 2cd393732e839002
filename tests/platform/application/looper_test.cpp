// BLooper: message order, the lock, quitting from either side, gone loopers,
// and BMessage's fields.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <vector>

#include "Looper.h"
#include "wait_scenes.h"

namespace {

using core_scenes::Runner;

// What a Recorder saw; outlives the looper, which deletes itself.
struct Log {
  std::vector<int32> seen;
  int unlockedCalls = 0;
  std::atomic<bool> destroyed{false};
};

// Records what reaches MessageReceived, and whether the lock was held then.
class Recorder : public BLooper {
 public:
  explicit Recorder(Log* log) : BLooper("recorder"), fLog(log) {}
  ~Recorder() override { fLog->destroyed.store(true); }

  void MessageReceived(BMessage* message) override {
    int32 n = -1;
    message->FindInt32("n", &n);
    fLog->seen.push_back(n);
    if (!IsLocked()) fLog->unlockedCalls++;
    if (onMessage) onMessage(message);
  }
  bool QuitRequested() override { return ++quitAsks > refuseQuits; }

  int quitAsks = 0;
  int refuseQuits = 0;
  std::function<void(BMessage*)> onMessage;

 private:
  Log* fLog;
};

// Calls through a pointer to a looper that may have been deleted, as code
// holding a stale BLooper* does; the kit answers from its registry without
// touching the object. The sanitizers' dynamic-type check would read the
// object at the call site, so it is left out here.
__attribute__((no_sanitize("vptr"))) bool stale_lock(BLooper* looper) { return looper->Lock(); }
__attribute__((no_sanitize("vptr"))) bool stale_is_locked(BLooper* looper) {
  return looper->IsLocked();
}
__attribute__((no_sanitize("vptr"))) status_t stale_post(BLooper* looper, uint32 what) {
  return looper->PostMessage(what);
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// Lets a test reach the protected helpers the way a subclass's Loop does.
class Helpers : public BLooper {
 public:
  using BLooper::ClearWake;
  using BLooper::NextMessage;
  using BLooper::QuitPending;
  using BLooper::SetQuitPending;
  using BLooper::WakeFd;
};

TEST(Looper, DispatchesInOrderLockedThenDeletesItselfOnQuit) {
  Log log;
  auto* looper = new Recorder(&log);
  for (int32 i = 0; i < 100; i++) {  // queued before the loop starts
    BMessage m(1000 + i);
    m.AddInt32("n", i);
    ASSERT_EQ(looper->PostMessage(&m), B_OK);
  }
  thread_id t = looper->Run();
  ASSERT_GT(t, 0);
  EXPECT_EQ(looper->Run(), B_BAD_THREAD_STATE);
  EXPECT_EQ(looper->Thread(), t);
  EXPECT_STREQ(looper->Name(), "recorder");
  for (int32 i = 100; i < 200; i++) {
    BMessage m(1000 + i);
    m.AddInt32("n", i);
    ASSERT_EQ(looper->PostMessage(&m), B_OK);
  }
  ASSERT_EQ(looper->PostMessage(B_QUIT_REQUESTED), B_OK);
  ASSERT_EQ(wait_for_thread(t, nullptr), B_OK);

  EXPECT_TRUE(log.destroyed.load());
  ASSERT_EQ(log.seen.size(), 200u);
  for (int32 i = 0; i < 200; i++) ASSERT_EQ(log.seen[i], i);
  EXPECT_EQ(log.unlockedCalls, 0);
  // The object is gone; the registry answers for it.
  EXPECT_FALSE(stale_lock(looper));
  EXPECT_EQ(stale_post(looper, 7u), B_ERROR);
}

TEST(Looper, RefusedQuitKeepsItRunning) {
  Log log;
  auto* looper = new Recorder(&log);
  looper->refuseQuits = 1;
  thread_id t = looper->Run();
  ASSERT_EQ(looper->PostMessage(B_QUIT_REQUESTED), B_OK);  // refused
  ASSERT_EQ(looper->PostMessage(5u), B_OK);
  ASSERT_EQ(looper->PostMessage(B_QUIT_REQUESTED), B_OK);  // granted
  ASSERT_EQ(wait_for_thread(t, nullptr), B_OK);
  EXPECT_EQ(log.seen.size(), 1u);
  EXPECT_TRUE(log.destroyed.load());
}

TEST(Looper, QuitFromAnotherThreadWhileHoldingTheLock) {
  Log log;
  auto* looper = new Recorder(&log);
  thread_id t = looper->Run();
  ASSERT_TRUE(looper->Lock());
  ASSERT_TRUE(looper->Lock());
  looper->PostMessage(1u);  // its dispatch needs the lock we hold
  looper->Quit();
  EXPECT_TRUE(log.destroyed.load()) << "Quit returned before the looper was deleted";
  EXPECT_EQ(wait_for_thread(t, nullptr), B_BAD_THREAD_ID);
  EXPECT_FALSE(stale_lock(looper));
}

TEST(Looper, QuitBeforeRunDeletesAtOnce) {
  Log log;
  auto* looper = new Recorder(&log);
  looper->Quit();
  EXPECT_TRUE(log.destroyed.load());
}

TEST(Looper, NestedLockExcludesOthersUntilFullyReleased) {
  BLooper looper("nested");
  ASSERT_TRUE(looper.Lock());
  ASSERT_TRUE(looper.Lock());
  EXPECT_TRUE(looper.IsLocked());

  struct LockScene : core_scenes::Scene {
    BLooper* looper;
    std::atomic<int> state{0};  // 1 locked; 2 it was not IsLocked for us
    void Wait() override {
      if (!looper->Lock()) return;
      state = looper->IsLocked() ? 1 : 2;
      looper->Unlock();
    }
  } other;
  other.looper = &looper;
  Runner runner(&other);
  ASSERT_TRUE(runner.StartAndBlock());
  EXPECT_EQ(other.state.load(), 0);

  looper.Unlock();
  snooze(30000);
  EXPECT_EQ(other.state.load(), 0) << "got the lock while it was still held once";
  EXPECT_TRUE(looper.IsLocked());
  looper.Unlock();
  EXPECT_FALSE(looper.IsLocked());
  ASSERT_EQ(wait_for_thread(runner.id, nullptr), B_OK);
  EXPECT_EQ(other.state.load(), 1);
  // Unlocking what we do not hold changes nothing.
  looper.Unlock();
  EXPECT_TRUE(looper.Lock());
  looper.Unlock();
}

TEST(Looper, GoneLooperFailsLockAlsoForWaiters) {
  auto* looper = new BLooper("doomed");
  ASSERT_TRUE(looper->Lock());
  struct LockScene : core_scenes::Scene {
    BLooper* looper;
    std::atomic<int> result{-1};
    void Wait() override { result = looper->Lock() ? 1 : 0; }
  } waiter;
  waiter.looper = looper;
  Runner runner(&waiter);
  ASSERT_TRUE(runner.StartAndBlock());

  delete looper;  // while we hold it and the other thread waits
  ASSERT_EQ(wait_for_thread(runner.id, nullptr), B_OK);
  EXPECT_EQ(waiter.result.load(), 0);
  EXPECT_FALSE(stale_lock(looper));
  EXPECT_FALSE(stale_is_locked(looper));
  EXPECT_EQ(stale_post(looper, 1u), B_ERROR);
}

// The window's quit: a handler, running with the looper locked, kills a
// thread that waits for that very lock.
TEST(Looper, HandlerKillsAThreadWaitingForItsLock) {
  Log log;
  auto* looper = new Recorder(&log);
  struct LockScene : core_scenes::Scene {
    BLooper* looper;
    void Wait() override {
      for (;;) {
        if (looper->Lock()) looper->Unlock();
        snooze(500);
      }
    }
  } worker;
  worker.looper = looper;
  Runner runner(&worker);
  std::atomic<status_t> killed{1};
  looper->onMessage = [&](BMessage*) {
    snooze(20000);  // long enough for the worker to be waiting for us
    killed = kill_thread(runner.id);
  };
  thread_id t = looper->Run();
  ASSERT_EQ(resume_thread(runner.id), B_OK);
  // On a busy machine the worker may not have begun yet: a kill then would
  // find no wait (and no stack) to end.
  for (int i = 0; i < 5000 && !runner.entered.load(); i++) snooze(1000);
  ASSERT_TRUE(runner.entered.load());
  ASSERT_EQ(looper->PostMessage(1u), B_OK);
  ASSERT_EQ(looper->PostMessage(B_QUIT_REQUESTED), B_OK);
  ASSERT_EQ(wait_for_thread(t, nullptr), B_OK);
  EXPECT_EQ(killed.load(), B_OK);
  EXPECT_TRUE(runner.unwound.load());
  EXPECT_TRUE(log.destroyed.load());
}

TEST(Looper, WakeFdAndHelpersForOwnLoops) {
  Helpers looper;
  EXPECT_FALSE(readable(looper.WakeFd()));
  EXPECT_EQ(looper.NextMessage(), nullptr);
  looper.PostMessage(1u);
  looper.PostMessage(2u);
  EXPECT_TRUE(readable(looper.WakeFd()));
  looper.ClearWake();
  EXPECT_FALSE(readable(looper.WakeFd()));
  auto first = looper.NextMessage();
  auto second = looper.NextMessage();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->what, 1u);
  EXPECT_EQ(second->what, 2u);
  EXPECT_EQ(looper.NextMessage(), nullptr);

  EXPECT_FALSE(looper.QuitPending());
  looper.SetQuitPending();
  EXPECT_TRUE(looper.QuitPending());
  looper.ClearWake();
  EXPECT_TRUE(readable(looper.WakeFd())) << "a pending quit must keep the fd readable";
  EXPECT_EQ(looper.PostMessage(3u), B_ERROR);
  EXPECT_EQ(looper.PostMessage(nullptr), B_BAD_VALUE);
}

TEST(Message, FieldsAndCopies) {
  BMessage m(B_KEY_DOWN);
  EXPECT_EQ(m.AddInt32("raw_char", 30), B_OK);
  EXPECT_EQ(m.AddInt32("raw_char", 31), B_OK);  // a second value: the first is found
  EXPECT_EQ(m.AddInt32(nullptr, 1), B_BAD_VALUE);

  BMessage copy = m;
  copy.AddInt32("extra", 5);
  copy.what = B_PULSE;

  int32 value = -1;
  EXPECT_EQ(m.FindInt32("raw_char", &value), B_OK);
  EXPECT_EQ(value, 30);
  value = -1;
  EXPECT_EQ(m.FindInt32("extra", &value), B_NAME_NOT_FOUND);
  EXPECT_EQ(value, -1) << "a missing field must leave the value alone";
  EXPECT_EQ(m.what, uint32(B_KEY_DOWN));
  EXPECT_EQ(copy.FindInt32("extra", &value), B_OK);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(copy.CountFields(), 3);
  EXPECT_EQ(m.CountFields(), 2);
  EXPECT_EQ(m.FindInt32("raw_char", nullptr), B_BAD_VALUE);
}

}  // namespace
