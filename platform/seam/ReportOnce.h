// A display that cannot make windows fails the same way at every try (each
// alert, menu and strip asks again): it says why on stderr the first time
// only. Safe from any thread.
#pragma once
#include <mutex>
#include <string>

namespace platform {

class ReportOnce {
 public:
  void Report(const std::string& error);

 private:
  std::mutex fLock;
  bool fReported = false;
};

}  // namespace platform
