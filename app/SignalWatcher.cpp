#include "SignalWatcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "Looper.h"

namespace {
std::mutex gActiveLock;
SignalWatcher* gActive = nullptr;  // guarded by gActiveLock
}  // namespace

SignalWatcher::SignalWatcher() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  fSignalFd = signalfd(-1, &set, SFD_CLOEXEC);
  fStopFd = eventfd(0, EFD_CLOEXEC);
  {
    std::lock_guard<std::mutex> hold(gActiveLock);
    gActive = this;
  }
  fThread = std::thread([this] { Watch(); });
}

SignalWatcher::~SignalWatcher() {
  Stop();
  {
    std::lock_guard<std::mutex> hold(gActiveLock);
    if (gActive == this) gActive = nullptr;
  }
  if (fSignalFd >= 0) close(fSignalFd);
  if (fStopFd >= 0) close(fStopFd);
}

void SignalWatcher::SetTarget(BLooper* looper) {
  std::lock_guard<std::mutex> hold(fLock);
  fTarget = looper;
  if (looper) fForgotten = false;
}

void SignalWatcher::Forget(BLooper* looper) {
  std::lock_guard<std::mutex> active(gActiveLock);
  if (!gActive) return;
  std::lock_guard<std::mutex> hold(gActive->fLock);
  if (gActive->fTarget != looper) return;
  gActive->fTarget = nullptr;
  gActive->fForgotten = true;
}

void SignalWatcher::Stop() {
  if (!fThread.joinable()) return;
  uint64_t one = 1;
  (void)!write(fStopFd, &one, sizeof one);
  fThread.join();
}

void SignalWatcher::Watch() {
  for (;;) {
    pollfd fds[2] = {{fSignalFd, POLLIN, 0}, {fStopFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    if (!fds[0].revents) continue;
    signalfd_siginfo info;
    if (read(fSignalFd, &info, sizeof info) != sizeof info) continue;
    // Holding fLock keeps the target alive: it forgets us before it goes.
    std::lock_guard<std::mutex> hold(fLock);
    if (fTarget) {
      fTarget->PostMessage(B_QUIT_REQUESTED);
    } else if (!fForgotten) {
      std::_Exit(128 + static_cast<int>(info.ssi_signo));
    }
  }
}
