#include "WakeFlag.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

WakeFlag::~WakeFlag() {
  if (fFd >= 0) close(fFd);
}

bool WakeFlag::Open() {
  fFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fFd >= 0;
}

void WakeFlag::Raise() {
  if (fRaised) return;
  const uint64_t one = 1;
  if (write(fFd, &one, sizeof one) == sizeof one) fRaised = true;
}

void WakeFlag::Clear() {
  if (!fRaised) return;
  uint64_t count;
  while (read(fFd, &count, sizeof count) == sizeof count) {
  }
  fRaised = false;
}

}  // namespace platform
