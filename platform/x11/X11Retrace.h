// Waiting for the vertical retrace through the Present extension, on an xcb
// connection of its own so that no window's event stream is involved.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "SupportDefs.h"

struct xcb_connection_t;
struct xcb_special_event;

namespace platform::x11 {

class Retrace {
 public:
  explicit Retrace(const std::string& display_name);
  ~Retrace();
  Retrace(const Retrace&) = delete;
  Retrace& operator=(const Retrace&) = delete;

  // Returns at the next vertical blank the server reports. When the server
  // has no Present, at once; when its reports stop coming (three waits in a
  // row time out), paces by the clock at the last known period and asks the
  // server again every few seconds. A thread that has been killed leaves by
  // thread_stopped.
  status_t Wait();

  bool HasPresent() const { return fConnection != nullptr; }
  // True while the clock stands in for the server's reports.
  bool Pacing();
  // The retrace period last measured (or assumed), in nanoseconds.
  int64_t PeriodNs();
  // The refresh count (MSC) of the server's last report; 0 before one.
  uint64_t LastMsc();

 private:
  bool WaitForServer(int64_t deadline_ns);
  void PaceByClock();

  std::mutex fLock;
  xcb_connection_t* fConnection = nullptr;
  xcb_special_event* fSpecial = nullptr;
  uint32_t fWindow = 0;
  uint32_t fEventId = 0;
  uint32_t fSerial = 0;
  int fTimeoutsInRow = 0;
  int64_t fNextProbeNs = 0;
  int64_t fPeriodNs = 16'666'667;
  int64_t fNextTickNs = 0;
  uint64_t fLastUst = 0, fLastMsc = 0;  // of the last report, for the period
};

}  // namespace platform::x11
