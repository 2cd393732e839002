// The strips of this process, whatever their connection: an alert finds the
// strip of its own thread here to take the keyboard from it, the retrace
// finds the strip whose frame callback paces the calling thread, and a
// window checks that a strip it holds on to was not closed meanwhile.
#pragma once
#include <sys/types.h>
#include <unistd.h>

namespace platform::wayland {

// The calling thread's id, asked of the kernel once: windows note it on
// every frame.
inline pid_t ThisThread() {
  thread_local const pid_t tid = gettid();
  return tid;
}

class WaylandWindow;

void AddStrip(WaylandWindow* strip);
void RemoveStrip(WaylandWindow* strip);
bool StripStillThere(const WaylandWindow* strip);
// The strip driven by the calling thread, or null.
WaylandWindow* StripDrivenByThisThread();

}  // namespace platform::wayland
