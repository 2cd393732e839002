// An eventfd that a backend's window raises while events wait in its own
// queue, so that a poll on the window's EventFd sees them although they
// were read off the connection already. Raised once until cleared: a burst
// of events costs one write.
#pragma once

namespace platform {

class WakeFlag {
 public:
  WakeFlag() = default;
  ~WakeFlag();
  WakeFlag(const WakeFlag&) = delete;
  WakeFlag& operator=(const WakeFlag&) = delete;

  // False when the eventfd cannot be made.
  bool Open();
  int fd() const { return fFd; }
  void Raise();
  // Once the queue is empty: the fd reads as quiet again.
  void Clear();

 private:
  int fFd = -1;
  bool fRaised = false;
};

}  // namespace platform
