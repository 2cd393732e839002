// Frame presentation through MIT-SHM or plain XPutImage, and, when the
// window asks for the vertical blank, through Present on a pixmap made of
// the shared segment: the server shows the frame at the blank by itself,
// and the window's thread never waits for it.
//
// The shared segment is the size of the frame and is re-made when the frame
// size changes; a window may draw its frames straight into it (Buffer), and
// then presenting copies nothing. After an XShmPutImage the server sends a completion event;
// the segment is written again only once that has arrived (normally long
// before the next frame), or after an XSync when it has not.
#include "X11Image.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <xcb/present.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>

#include "X11Connection.h"
#include "X11Errors.h"
#include "X11Stop.h"

namespace platform::x11 {

namespace {

bool Off(const char* variable) {
  const char* off = std::getenv(variable);
  return off && *off && std::strcmp(off, "0") != 0;
}

bool ShmWanted() { return !Off("ZENTAVO_X11_NO_SHM"); }

// A shown frame normally frees the pixmap within one refresh period.
constexpr int64_t kIdleTimeoutNs = 100'000'000;
// After this many frames in a row that never came free, present at once for
// a while, then try a timed frame again (one more timeout pauses again), as
// the retrace asks the server again every few seconds: one slow moment
// does not cost the session its cheaper path.
constexpr int kIdleTimeoutsBeforeGivingUp = 3;
constexpr int64_t kTimedPauseNs = 3'000'000'000;

}  // namespace

ImagePresenter::ImagePresenter(Connection& connection, Window window)
    : fConnection(connection), fWindow(window) {
  ::Display* dpy = connection.dpy();
  XGCValues values;
  values.graphics_exposures = False;
  fGC = XCreateGC(dpy, window, GCGraphicsExposures, &values);
  fShmPossible = ShmWanted() && connection.shm_completion_type() >= 0;
}

ImagePresenter::~ImagePresenter() {
  DestroyShmImage();
  StopTimed();
  XFreeGC(fConnection.dpy(), fGC);
}

void ImagePresenter::DestroyShmImage() {
  if (!fShmImage) return;
  ::Display* dpy = fConnection.dpy();
  if (fPixmap) {
    // No wait: a present still queued keeps the pixmap, and with it the
    // server's own mapping of the segment, until it has been shown.
    XFreePixmap(dpy, fPixmap);
    fPixmap = 0;
    fPixmapBusy = false;
  }
  XShmDetach(dpy, &fShmInfo);
  XSync(dpy, False);
  fConnection.Pump();
  fShmImage->data = nullptr;
  XDestroyImage(fShmImage);
  shmdt(fShmInfo.shmaddr);
  fShmImage = nullptr;
  fBusy = false;
}

bool ImagePresenter::EnsureShmImage(int width, int height) {
  if (fShmImage && fShmImage->width == width && fShmImage->height == height) return true;
  DestroyShmImage();
  ::Display* dpy = fConnection.dpy();
  XImage* image = XShmCreateImage(dpy, fConnection.visual(), fConnection.depth(), ZPixmap,
                                  nullptr, &fShmInfo, width, height);
  if (!image) return false;
  if (image->bits_per_pixel != 32) {
    XDestroyImage(image);
    return false;
  }
  fShmInfo.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height,
                          IPC_CREAT | 0600);
  if (fShmInfo.shmid < 0) {
    XDestroyImage(image);
    return false;
  }
  fShmInfo.shmaddr = image->data = static_cast<char*>(shmat(fShmInfo.shmid, nullptr, 0));
  // Writable: the server makes a pixmap of a segment only if it could
  // draw into it (timed presents show that pixmap).
  fShmInfo.readOnly = False;
  bool attached = false;
  if (fShmInfo.shmaddr != reinterpret_cast<char*>(-1)) {
    // Attaching fails on remote servers and across IPC namespaces; the
    // error comes back asynchronously, hence the trap and its sync.
    ErrorTrap trap(dpy);
    attached = XShmAttach(dpy, &fShmInfo) && !trap.Failed();
  }
  // Marked for removal now: it goes away with its last user, even if we die.
  shmctl(fShmInfo.shmid, IPC_RMID, nullptr);
  fConnection.Pump();
  if (!attached) {
    if (fShmInfo.shmaddr != reinterpret_cast<char*>(-1)) shmdt(fShmInfo.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    return false;
  }
  fShmImage = image;
  return true;
}

void ImagePresenter::WaitUntilIdle() {
  if (fPixmapBusy) WaitPixmapIdle();
  if (!fBusy) return;
  fConnection.Pump();  // the completion may be waiting to be read
  if (!fBusy) return;
  XSync(fConnection.dpy(), False);
  fBusy = false;
  fConnection.Pump();
}

Surface ImagePresenter::Buffer(int width, int height) {
  if (!fShmPossible || width <= 0 || height <= 0) return {};
  const bool reused = fShmImage && fShmImage->width == width && fShmImage->height == height;
  if (!EnsureShmImage(width, height)) {
    fShmPossible = false;
    return {};
  }
  // A new segment comes zeroed; one kept from before holds the last frame.
  if (reused) {
    WaitUntilIdle();
    std::memset(fShmImage->data, 0, static_cast<size_t>(fShmImage->bytes_per_line) * height);
  }
  return {reinterpret_cast<uint32_t*>(fShmImage->data), width, height,
          fShmImage->bytes_per_line / 4};
}

void ImagePresenter::Completed(unsigned long serial) {
  if (serial >= fBusySerial) fBusy = false;
}

void ImagePresenter::Present(const Surface& frame, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0 || !frame.pixels) return;
  ::Display* dpy = fConnection.dpy();
  if (fShmPossible && !EnsureShmImage(frame.width, frame.height)) fShmPossible = false;
  if (fShmPossible) {
    WaitUntilIdle();
    if (reinterpret_cast<char*>(frame.pixels) != fShmImage->data) {
      const int row_bytes = width * 4;
      for (int row = y; row < y + height; ++row) {
        std::memcpy(fShmImage->data + static_cast<size_t>(row) * fShmImage->bytes_per_line + x * 4,
                    frame.pixels + static_cast<size_t>(row) * frame.stride + x, row_bytes);
      }
    }
    if (fTimeNext && EnsurePixmap()) {
      PresentTimed(x, y, width, height);
      return;
    }
    fTimeNext = false;
    fBusySerial = NextRequest(dpy);
    XShmPutImage(dpy, fWindow, fGC, fShmImage, x, y, x, y, width, height, True);
    fBusy = true;
  } else {
    XImage* image = XCreateImage(dpy, fConnection.visual(), fConnection.depth(), ZPixmap, 0,
                                 reinterpret_cast<char*>(frame.pixels), frame.width, frame.height,
                                 32, frame.stride * 4);
    if (!image) return;
    XPutImage(dpy, fWindow, fGC, image, x, y, x, y, width, height);
    image->data = nullptr;  // the frame is not ours to free
    XDestroyImage(image);
  }
  XFlush(dpy);
}

bool ImagePresenter::TimeNextPresent() {
  if (!fTimedTried) {
    fTimedTried = true;
    if (!StartTimed()) StopTimed();
  }
  if (fTimed && fTimedPausedUntilNs) {
    if (NowNs() < fTimedPausedUntilNs) return false;
    fTimedPausedUntilNs = 0;
    fIdleTimeouts = kIdleTimeoutsBeforeGivingUp - 1;
  }
  fTimeNext = fTimed != nullptr;
  return fTimeNext;
}

bool ImagePresenter::StartTimed() {
  ::Display* dpy = fConnection.dpy();
  int major, minor;
  Bool pixmaps = False;
  if (!fShmPossible || Off("ZENTAVO_X11_NO_TIMED_PRESENT") ||
      !XShmQueryVersion(dpy, &major, &minor, &pixmaps) || !pixmaps ||
      XShmPixmapFormat(dpy) != ZPixmap)
    return false;
  // The window must exist in the server before the other connection names it.
  XSync(dpy, False);
  fConnection.Pump();
  xcb_connection_t* c = xcb_connect(DisplayString(dpy), nullptr);
  fTimed = c;
  if (xcb_connection_has_error(c)) return false;
  const xcb_query_extension_reply_t* present = xcb_get_extension_data(c, &xcb_present_id);
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (!present || !present->present || !xfixes || !xfixes->present) return false;
  auto* pv = xcb_present_query_version_reply(c, xcb_present_query_version(c, 1, 0), nullptr);
  auto* fv = xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 2, 0), nullptr);
  const bool versions = pv && fv;
  std::free(pv);
  std::free(fv);
  if (!versions) return false;
  fRegion = xcb_generate_id(c);
  xcb_xfixes_create_region(c, fRegion, 0, nullptr);
  fTimedEventId = xcb_generate_id(c);
  xcb_void_cookie_t cookie = xcb_present_select_input_checked(
      c, fTimedEventId, static_cast<xcb_window_t>(fWindow), XCB_PRESENT_EVENT_MASK_IDLE_NOTIFY);
  if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
    std::free(error);
    return false;
  }
  fTimedEvents = xcb_register_for_special_xge(c, &xcb_present_id, fTimedEventId, nullptr);
  return fTimedEvents != nullptr;
}

void ImagePresenter::StopTimed() {
  fTimeNext = false;
  fPixmapBusy = false;
  fRegionSet = false;
  if (!fTimed) return;
  if (fTimedEvents) xcb_unregister_for_special_event(fTimed, fTimedEvents);
  fTimedEvents = nullptr;
  xcb_disconnect(fTimed);  // the server drops its region and event selection
  fTimed = nullptr;
}

bool ImagePresenter::EnsurePixmap() {
  if (!fTimed || !fShmImage) return false;
  if (fPixmap) return true;
  ::Display* dpy = fConnection.dpy();
  ErrorTrap trap(dpy);
  fPixmap = XShmCreatePixmap(dpy, fWindow, fShmImage->data, &fShmInfo, fShmImage->width,
                             fShmImage->height, fConnection.depth());
  // Synced by the trap: the pixmap exists before the other connection uses it.
  if (trap.Failed()) fPixmap = 0;
  fConnection.Pump();
  if (!fPixmap) StopTimed();
  return fPixmap != 0;
}

void ImagePresenter::PresentTimed(int x, int y, int width, int height) {
  const xcb_rectangle_t rect{static_cast<int16_t>(x), static_cast<int16_t>(y),
                             static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
  // Frames of a scrolling line change the same rows: the region is sent
  // again only when they differ.
  if (!fRegionSet || rect.x != fRegionRect.x || rect.y != fRegionRect.y ||
      rect.width != fRegionRect.width || rect.height != fRegionRect.height) {
    xcb_xfixes_set_region(fTimed, fRegion, 1, &rect);
    fRegionRect = rect;
    fRegionSet = true;
  }
  xcb_present_pixmap(fTimed, static_cast<xcb_window_t>(fWindow), static_cast<xcb_pixmap_t>(fPixmap),
                     ++fPresentSerial, XCB_NONE, fRegion, 0, 0, XCB_NONE, XCB_NONE, XCB_NONE,
                     XCB_PRESENT_OPTION_COPY, 0, 0, 0, 0, nullptr);
  xcb_flush(fTimed);
  fPixmapBusy = true;
  fTimeNext = false;
  ++fTimedPresents;
}

void ImagePresenter::ReadTimedEvents() {
  // Reading ordinary events reads the socket and sorts ours into their queue.
  while (xcb_generic_event_t* event = xcb_poll_for_event(fTimed)) std::free(event);
  while (xcb_generic_event_t* event = xcb_poll_for_special_event(fTimed, fTimedEvents)) {
    auto* generic = reinterpret_cast<xcb_present_generic_event_t*>(event);
    if (generic->evtype == XCB_PRESENT_EVENT_IDLE_NOTIFY &&
        reinterpret_cast<xcb_present_idle_notify_event_t*>(event)->serial == fPresentSerial)
      fPixmapBusy = false;
    std::free(event);
  }
}

void ImagePresenter::WaitPixmapIdle() {
  if (!fPixmapBusy || !fTimed) return;
  const int64_t deadline = NowNs() + kIdleTimeoutNs;
  for (;;) {
    ReadTimedEvents();
    if (!fPixmapBusy) {
      fIdleTimeouts = 0;
      return;
    }
    if (xcb_connection_has_error(fTimed)) break;
    if (!PollUntil(xcb_get_file_descriptor(fTimed), deadline)) {
      fPixmapBusy = false;
      // The server is slow to answer: frames at once for a while. The
      // connection stays, since a new one would wait on that server.
      if (++fIdleTimeouts >= kIdleTimeoutsBeforeGivingUp) {
        fTimeNext = false;
        fTimedPausedUntilNs = NowNs() + kTimedPauseNs;
      }
      return;
    }
  }
  // The connection failed: frames at once from now on.
  StopTimed();
}

}  // namespace platform::x11
