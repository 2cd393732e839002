// Vertical retrace through Present's NotifyMSC, with a clock fallback.
//
// Each wait asks for a notify at the next MSC of the root window and waits
// for the matching PresentCompleteNotify: the socket and the caller's stop
// fd first (the answer cannot have come before the request went out), then
// ordinary events (so that xcb reads the socket and sorts the special event
// into its queue), then the special queue. It
// never blocks in xcb_wait_for_special_event, which would hang if the
// server stopped answering.
#include "X11Retrace.h"

#include <poll.h>
#include <time.h>
#include <xcb/present.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "X11Stop.h"

namespace platform::x11 {

namespace {

constexpr int64_t kTimeoutNs = 30'000'000;       // one wait may last 1.5 periods
constexpr int kTimeoutsBeforePacing = 3;
constexpr int64_t kProbeIntervalNs = 3'000'000'000;

}  // namespace

Retrace::Retrace(const std::string& display_name) {
  xcb_connection_t* c = xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_present_id);
  if (!ext || !ext->present) {
    xcb_disconnect(c);
    return;
  }
  xcb_present_query_version_reply_t* version =
      xcb_present_query_version_reply(c, xcb_present_query_version(c, 1, 2), nullptr);
  if (!version) {
    xcb_disconnect(c);
    return;
  }
  std::free(version);
  fWindow = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  fEventId = xcb_generate_id(c);
  xcb_void_cookie_t cookie = xcb_present_select_input_checked(
      c, fEventId, fWindow, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
  if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
    std::free(error);
    xcb_disconnect(c);
    return;
  }
  fSpecial = xcb_register_for_special_xge(c, &xcb_present_id, fEventId, nullptr);
  fConnection = c;
}

Retrace::~Retrace() {
  if (!fConnection) return;
  xcb_unregister_for_special_event(fConnection, fSpecial);
  xcb_disconnect(fConnection);
}

status_t Retrace::Wait() {
  std::unique_lock<std::mutex> hold(fLock);
  if (!fConnection) return B_OK;
  const int64_t now = NowNs();
  if (fTimeoutsInRow >= kTimeoutsBeforePacing && now < fNextProbeNs) {
    PaceByClock();
    return B_OK;
  }
  if (WaitForServer(now + kTimeoutNs)) {
    fTimeoutsInRow = 0;
    return B_OK;
  }
  if (++fTimeoutsInRow >= kTimeoutsBeforePacing) {
    fNextProbeNs = NowNs() + kProbeIntervalNs;
    fNextTickNs = 0;
  }
  return B_TIMED_OUT;
}

bool Retrace::WaitForServer(int64_t deadline_ns) {
  xcb_connection_t* c = fConnection;
  if (xcb_connection_has_error(c)) return false;
  const uint32_t serial = ++fSerial;
  xcb_present_notify_msc(c, fWindow, serial, 0, 1, 0);
  xcb_flush(c);
  // The answer cannot be in yet: wait for the socket before reading it.
  for (;;) {
    if (!PollUntil(xcb_get_file_descriptor(c), deadline_ns)) return false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) std::free(event);
    while (xcb_generic_event_t* event = xcb_poll_for_special_event(c, fSpecial)) {
      auto* generic = reinterpret_cast<xcb_present_generic_event_t*>(event);
      bool ours = false;
      if (generic->evtype == XCB_PRESENT_EVENT_COMPLETE_NOTIFY) {
        auto* done = reinterpret_cast<xcb_present_complete_notify_event_t*>(event);
        if (done->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC && done->serial == serial) {
          ours = true;
          if (fLastMsc && done->msc > fLastMsc && done->ust > fLastUst) {
            const int64_t period =
                static_cast<int64_t>((done->ust - fLastUst) * 1000 / (done->msc - fLastMsc));
            if (period > 1'000'000 && period < 200'000'000) fPeriodNs = period;
          }
          fLastUst = done->ust;
          fLastMsc = done->msc;
        }
      }
      std::free(event);
      if (ours) return true;
    }
    if (xcb_connection_has_error(c)) return false;
  }
}

void Retrace::PaceByClock() {
  const int64_t now = NowNs();
  if (fNextTickNs == 0 || fNextTickNs < now - fPeriodNs) {
    fNextTickNs = now + fPeriodNs;
  } else {
    while (fNextTickNs <= now) fNextTickNs += fPeriodNs;  // keep the phase
  }
  const int64_t tick = fNextTickNs;
  fNextTickNs += fPeriodNs;
  if (StopFd() >= 0) {
    PollUntil(-1, tick);  // only the stop can end it early, and that throws
  } else {
    timespec ts{static_cast<time_t>(tick / 1'000'000'000), static_cast<long>(tick % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
  }
}

bool Retrace::Pacing() {
  std::lock_guard<std::mutex> hold(fLock);
  return fTimeoutsInRow >= kTimeoutsBeforePacing;
}

uint64_t Retrace::LastMsc() {
  std::lock_guard<std::mutex> hold(fLock);
  return fLastMsc;
}

int64_t Retrace::PeriodNs() {
  std::lock_guard<std::mutex> hold(fLock);
  return fPeriodNs;
}

}  // namespace platform::x11
