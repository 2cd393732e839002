// Threads, timing and program launch.
//
// Threads made by spawn_thread can be stopped from outside with kill_thread.
// POSIX has no safe asynchronous kill, so the stop is cooperative: kill_thread
// marks the thread, wakes whatever platform wait it is blocked in, and returns
// once the thread has finished. Every blocking wait this layer offers
// (snooze, sleep, socket waits, host lookup, looper locks, BAlert::Go) throws
// thread_stopped in a thread that has been marked; the thread's entry wrapper
// catches it, so RAII unwinds buffers and sockets on the way out.
//
// Application code must never swallow thread_stopped (no catch (...) around a
// platform wait).
#pragma once
#include <poll.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "SupportDefs.h"

typedef int32 (*thread_func)(void* data);

enum {
  B_LOW_PRIORITY = 5,
  B_NORMAL_PRIORITY = 10,
  B_DISPLAY_PRIORITY = 15,
  B_URGENT_DISPLAY_PRIORITY = 20,
  B_REAL_TIME_DISPLAY_PRIORITY = 100,
};

// Thrown out of a platform wait when the calling thread has been killed.
// Deliberately not derived from std::exception.
struct thread_stopped {};

// Created suspended; runs after resume_thread. Negative on failure.
// Priorities are accepted and otherwise ignored.
thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data);
// B_BAD_THREAD_STATE when the thread is already running.
status_t resume_thread(thread_id thread);
// Stops the thread (see above) and returns once it has finished. Returns
// promptly even when the target waits for a looper lock the caller holds.
// B_BAD_THREAD_ID for an unknown or finished thread; calling it on the
// current thread is refused with B_BAD_VALUE.
status_t kill_thread(thread_id thread);
// Waits until the thread has finished; *exit_value gets its return value,
// or B_INTERRUPTED when it was killed. A suspended thread is resumed first
// (waiting for it could never end otherwise). The wait is interruptible.
// A thread that ended by itself stays known until it is waited for (the
// last few hundred ended threads are kept), so resume_thread followed by
// wait_for_thread always gets the value; after that, and after a
// kill_thread, the id is B_BAD_THREAD_ID.
status_t wait_for_thread(thread_id thread, status_t* exit_value);
// With a null name the calling thread's id (threads not made by spawn_thread
// get one too); otherwise a live spawned thread of that name, or
// B_NAME_NOT_FOUND.
thread_id find_thread(const char* name);

status_t snooze(bigtime_t microseconds);
// Interruptible sleep for whole seconds. Overloads (does not replace) the
// POSIX sleep(unsigned): calls with an int32 argument come here.
status_t sleep(int32 seconds);

// Starts a separate program without a shell and without waiting for it.
// argv[0] is the program (searched in PATH when it has no '/'); argv[argc]
// must be null. The program starts for real at resume_thread(id), which
// returns B_ERROR if it could not be started after all. Negative when the
// program cannot be started (no such file, not executable, not a program);
// nothing else happens then. Finished programs are reaped in the background
// (only our own children are waited for). kill_thread on an id that has not
// been resumed discards it.
thread_id load_image(int32 argc, const char** argv, const char** envp);
// Kit extension: whether load_image would find and start program as its
// argv[0], by the same search and checks, without loading it.
bool can_load_image(const char* program);
// Waits at most timeout microseconds (< 0: no limit) for a program started
// by load_image and resume_thread to end. B_OK with *exit_status set (the
// program's exit status, or 128 + the signal that ended it) once it has
// ended; B_TIMED_OUT while it runs on; B_BAD_THREAD_ID for an id that
// names no started program, or one whose end was already reported (the
// last few hundred ends are kept until then). Interruptible.
status_t wait_for_image(thread_id image, bigtime_t timeout, int32* exit_status);

// --- For platform code that builds interruptible waits of its own ---

// True when the calling thread has been marked by kill_thread.
bool thread_stop_requested();
// Throws thread_stopped when the calling thread has been marked.
void check_thread_stop();
// An fd that becomes readable once the calling thread is marked (for poll);
// -1 for threads not made by spawn_thread, which cannot be killed.
int thread_stop_fd();
// Waits on cv until pred() holds or deadline passes (a system_time() value;
// < 0: none); throws thread_stopped when the calling thread is killed
// meanwhile. Returns pred() at the end. The killer only notifies cv; it
// must not hold the mutex, which the woken thread needs to leave the wait
// (a looper's lock is a different matter: its inner mutex is never held
// across a wait, so killing a thread waiting for a held looper works).
bool interruptible_wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                        bigtime_t deadline, const std::function<bool()>& pred);
// poll(2) on fds plus the calling thread's stop fd; timeout in microseconds
// (< 0: none). Restarts after signals. Throws thread_stopped when killed;
// otherwise returns like poll (the count of ready fds, 0, or -1 with errno).
int interruptible_poll(pollfd* fds, nfds_t count, bigtime_t timeout);

// A thread that is already unwinding (an exception in flight) when it meets
// a wait after being killed does not get a second exception: the platform's
// own waits then fail at once (snooze gives B_INTERRUPTED, a Lock that would
// have to wait false, interruptible_wait pred(), socket calls -1 with EINTR).
// check_thread_stop always throws.
