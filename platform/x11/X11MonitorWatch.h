// What wakes a strip to follow the primary monitor's frame at once: the
// monitor's own connection, where the panels' struts, the work area and
// the client list are heard; the windows mapped, which the strip's own
// connection sees; and a timer for the moment the work area may have
// caught up with the struts. A strip covered by a new panel draws nothing,
// so nothing else would make it look.
#pragma once
#include <chrono>
#include <optional>

namespace platform::x11 {

class PrimaryMonitor;

class MonitorWatch {
 public:
  explicit MonitorWatch(PrimaryMonitor& monitor) : fMonitor(monitor) {}
  ~MonitorWatch();
  MonitorWatch(const MonitorWatch&) = delete;
  MonitorWatch& operator=(const MonitorWatch&) = delete;

  // Makes the timer; false when it cannot be made.
  bool Init();
  // For the window's poll set.
  int MonitorFd() const;
  int TimerFd() const { return fTimer; }
  // Whether the monitor has something to say now (its connection is
  // readable, or the timer ran out); reads the timer.
  bool Due();
  // After each look at the frame: sets the timer for the next look due.
  void Looked();
  // A window was mapped somewhere (the strip's own connection saw it): a
  // dock the monitor does not watch yet may be among them. TakeHint says
  // whether one came since, once.
  void Hint();
  bool TakeHint();

 private:
  PrimaryMonitor& fMonitor;
  int fTimer = -1;
  bool fArmed = false;
  bool fHinted = false;
};

}  // namespace platform::x11
