#include "SignalWatcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "Application.h"

SignalWatcher::SignalWatcher() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  fSignalFd = signalfd(-1, &set, SFD_CLOEXEC);
  fStopFd = eventfd(0, EFD_CLOEXEC);
  fThread = std::thread([this] { Watch(); });
}

SignalWatcher::~SignalWatcher() {
  Stop();
  if (fSignalFd >= 0) close(fSignalFd);
  if (fStopFd >= 0) close(fStopFd);
}

void SignalWatcher::SetTarget(BLooper* looper) { fTarget.store(looper); }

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
    BLooper* target = fTarget.load();
    if (!target) std::_Exit(128 + static_cast<int>(info.ssi_signo));
    // Lock fails once the window is gone; the application then quits itself.
    if (target->Lock()) {
      target->PostMessage(B_QUIT_REQUESTED);
      target->Unlock();
    } else if (be_app) {
      be_app->PostMessage(B_QUIT_REQUESTED);
    }
  }
}
