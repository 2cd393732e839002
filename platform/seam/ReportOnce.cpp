#include "ReportOnce.h"

#include <cstdio>

namespace platform {

void ReportOnce::Report(const std::string& error) {
  std::lock_guard<std::mutex> hold(fLock);
  if (!fReported) std::fprintf(stderr, "zentavo: %s\n", error.c_str());
  fReported = true;
}

}  // namespace platform
