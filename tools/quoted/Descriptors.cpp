#include "Descriptors.h"

#include <sys/resource.h>

#include <algorithm>

namespace quoted {
namespace {

// The listening socket, standard streams, the log, the upstream services'
// connections and the state file.
constexpr size_t kSpare = 64;

}  // namespace

size_t raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? static_cast<size_t>(1) << 20 : static_cast<size_t>(limit.rlim_cur);
}

size_t connections_within(size_t descriptors) {
  // A quarter more for the refused (see Server.h).
  return descriptors > kSpare + 2 ? (descriptors - kSpare) * 4 / 5 : 1;
}

size_t descriptors_for(size_t connections) { return connections * 5 / 4 + kSpare; }

}  // namespace quoted
