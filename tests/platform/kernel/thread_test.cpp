// kill_thread from every kind of wait, and the thread life cycle around it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Kernel.h"
#include "wait_scenes.h"

namespace {

using core_scenes::Runner;
using core_scenes::SceneKind;

class KillFromWait : public ::testing::TestWithParam<SceneKind> {};

TEST_P(KillFromWait, EndsTheThreadAndUnwindsIt) {
  std::unique_ptr<core_scenes::Scene> scene = GetParam().make();
  ASSERT_EQ(scene->problem, "");
  auto runner = std::make_unique<Runner>(scene.get());
  ASSERT_GT(runner->id, 0);
  ASSERT_TRUE(runner->StartAndBlock()) << "the thread never blocked in its wait";

  EXPECT_EQ(kill_thread(runner->id), B_OK);
  EXPECT_TRUE(runner->unwound.load()) << "no destructor ran on the thread's stack";
  EXPECT_FALSE(runner->returned.load()) << "the wait returned instead of stopping the thread";
  // Finished for good: the id is gone.
  EXPECT_EQ(kill_thread(runner->id), B_BAD_THREAD_ID);
  EXPECT_EQ(wait_for_thread(runner->id, nullptr), B_BAD_THREAD_ID);
}

INSTANTIATE_TEST_SUITE_P(Waits, KillFromWait, ::testing::ValuesIn(core_scenes::all_scenes()),
                         [](const auto& info) { return std::string(info.param.name); });

std::atomic<int> gRuns{0};

int32 count_and_return(void* data) {
  gRuns++;
  return *static_cast<int32*>(data);
}

TEST(Threads, SpawnedSuspendedRunsAfterResume) {
  gRuns = 0;
  int32 value = 42;
  thread_id t = spawn_thread(count_and_return, "counter", B_LOW_PRIORITY, &value);
  ASSERT_GT(t, 0);
  snooze(50000);
  EXPECT_EQ(gRuns.load(), 0) << "ran before resume_thread";
  EXPECT_EQ(find_thread("counter"), t);

  ASSERT_EQ(resume_thread(t), B_OK);
  // Let it end before anyone waits: the exit value is kept for the waiter.
  for (int i = 0; i < 1000 && find_thread("counter") == t; i++) snooze(1000);
  EXPECT_EQ(find_thread("counter"), B_NAME_NOT_FOUND);
  EXPECT_EQ(resume_thread(t), B_BAD_THREAD_ID);
  EXPECT_EQ(kill_thread(t), B_BAD_THREAD_ID);
  status_t exit = 0;
  ASSERT_EQ(wait_for_thread(t, &exit), B_OK);
  EXPECT_EQ(exit, 42);
  EXPECT_EQ(gRuns.load(), 1);
  EXPECT_EQ(wait_for_thread(t, &exit), B_BAD_THREAD_ID) << "waited for once, then forgotten";
}

TEST(Threads, KilledBeforeResumeNeverRuns) {
  gRuns = 0;
  int32 value = 1;
  thread_id t = spawn_thread(count_and_return, "never", B_NORMAL_PRIORITY, &value);
  ASSERT_GT(t, 0);
  EXPECT_EQ(kill_thread(t), B_OK);
  EXPECT_EQ(resume_thread(t), B_BAD_THREAD_ID);
  snooze(20000);
  EXPECT_EQ(gRuns.load(), 0);
}

TEST(Threads, WaitForASuspendedThreadResumesIt) {
  int32 value = 7;
  thread_id t = spawn_thread(count_and_return, "waited", B_NORMAL_PRIORITY, &value);
  status_t exit = 0;
  ASSERT_EQ(wait_for_thread(t, &exit), B_OK);
  EXPECT_EQ(exit, 7);
}

TEST(Threads, WaitForAKilledThreadGivesInterrupted) {
  core_scenes::SnoozeScene sleeper;
  Runner target(&sleeper);
  ASSERT_TRUE(target.StartAndBlock());

  struct WaitScene : core_scenes::Scene {
    thread_id target;
    std::atomic<status_t> result{1}, exit{1};
    void Wait() override {
      status_t e = 0;
      result = wait_for_thread(target, &e);
      exit = e;
    }
  } waiting;
  waiting.target = target.id;
  Runner waiter(&waiting);
  ASSERT_TRUE(waiter.StartAndBlock());

  ASSERT_EQ(kill_thread(target.id), B_OK);
  ASSERT_EQ(wait_for_thread(waiter.id, nullptr), B_OK);
  EXPECT_EQ(waiting.result.load(), B_OK);
  EXPECT_EQ(waiting.exit.load(), B_INTERRUPTED);
}

TEST(Threads, RefusalsAndUnknownIds) {
  EXPECT_EQ(spawn_thread(nullptr, "none", B_NORMAL_PRIORITY, nullptr), B_BAD_VALUE);
  for (thread_id bad : {-1, 0, 0x7ffffff0}) {
    EXPECT_EQ(resume_thread(bad), B_BAD_THREAD_ID) << bad;
    EXPECT_EQ(kill_thread(bad), B_BAD_THREAD_ID) << bad;
    EXPECT_EQ(wait_for_thread(bad, nullptr), B_BAD_THREAD_ID) << bad;
  }

  // A thread may neither kill nor wait for itself, and resuming a running
  // thread is refused.
  thread_id t = spawn_thread(
      [](void*) -> int32 {
        thread_id me = find_thread(nullptr);
        if (kill_thread(me) != B_BAD_VALUE) return 1;
        if (wait_for_thread(me, nullptr) != B_BAD_VALUE) return 2;
        if (resume_thread(me) != B_BAD_THREAD_STATE) return 3;
        return 0;
      },
      "self", B_NORMAL_PRIORITY, nullptr);
  ASSERT_EQ(resume_thread(t), B_OK);
  status_t exit = -1;
  ASSERT_EQ(wait_for_thread(t, &exit), B_OK);
  EXPECT_EQ(exit, 0);
}

TEST(Threads, ForeignThreadsHaveStableIdsAndNoStop) {
  thread_id here = find_thread(nullptr);
  EXPECT_GT(here, 0);
  EXPECT_EQ(find_thread(nullptr), here);
  EXPECT_EQ(thread_stop_fd(), -1);
  EXPECT_FALSE(thread_stop_requested());
  EXPECT_EQ(kill_thread(here), B_BAD_VALUE);
}

// A destructor that waits while its thread unwinds from a kill must not get
// a second thread_stopped (that would end the process).
std::atomic<status_t> gSnoozeInDestructor{1};
std::atomic<bool> gLockInDestructor{true};

int32 wait_in_destructor(void* data) {
  struct Cleanup {
    BLooper* looper;
    ~Cleanup() {
      gSnoozeInDestructor = snooze(core_scenes::kForever);
      gLockInDestructor = looper->Lock();
    }
  } cleanup{static_cast<BLooper*>(data)};
  snooze(core_scenes::kForever);
  return 0;
}

TEST(Threads, WaitsDuringUnwindingFailAtOnce) {
  BLooper* held = new BLooper("held");
  ASSERT_TRUE(held->Lock());
  thread_id t = spawn_thread(wait_in_destructor, "cleanup", B_NORMAL_PRIORITY, held);
  ASSERT_EQ(resume_thread(t), B_OK);
  snooze(20000);
  ASSERT_EQ(kill_thread(t), B_OK);
  EXPECT_EQ(gSnoozeInDestructor.load(), B_INTERRUPTED);
  EXPECT_FALSE(gLockInDestructor.load());
  held->Unlock();
  delete held;
}

TEST(Timing, SnoozeAndDeadlines) {
  bigtime_t start = system_time();
  EXPECT_EQ(snooze(30000), B_OK);
  EXPECT_GE(system_time() - start, 30000);
  EXPECT_EQ(snooze(0), B_OK);
  EXPECT_EQ(snooze(-5), B_OK);

  // interruptible_wait: a deadline ends it with pred() false, a notify with
  // pred() true; the same on a spawned thread.
  for (bool spawned : {false, true}) {
    struct Probe {
      std::mutex m;
      std::condition_variable cv;
      bool flag = false;
      bool timedOut = true, notified = false;
      void Run() {
        std::unique_lock<std::mutex> hold(m);
        timedOut = !interruptible_wait(hold, cv, system_time() + 20000, [&] { return flag; });
        std::thread notifier([this] {
          std::lock_guard<std::mutex> h(m);
          flag = true;
          cv.notify_all();
        });
        notified = interruptible_wait(hold, cv, system_time() + 60000000, [&] { return flag; });
        hold.unlock();
        notifier.join();
      }
    } probe;
    if (spawned) {
      thread_id t = spawn_thread(
          [](void* p) -> int32 {
            static_cast<Probe*>(p)->Run();
            return 0;
          },
          "probe", B_NORMAL_PRIORITY, &probe);
      ASSERT_EQ(wait_for_thread(t, nullptr), B_OK);
    } else {
      probe.Run();
    }
    EXPECT_TRUE(probe.timedOut) << spawned;
    EXPECT_TRUE(probe.notified) << spawned;
  }
}

}  // namespace
