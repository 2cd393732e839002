// Copies frames to a window: XShmPutImage from a shared segment where the
// server can attach one, XPutImage straight from the frame otherwise.
#pragma once
#include "X11Seam.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <xcb/xproto.h>

#include <cstdint>

struct xcb_connection_t;
struct xcb_special_event;


namespace platform::x11 {

class Connection;

class ImagePresenter {
 public:
  ImagePresenter(Connection& connection, Window window);
  ~ImagePresenter();
  ImagePresenter(const ImagePresenter&) = delete;
  ImagePresenter& operator=(const ImagePresenter&) = delete;

  // Copies the rectangle (x, y, width, height) of the frame, already
  // clipped to the frame and the window, to the same place in the window.
  // A frame that already lives in the shared segment (see Buffer) is not
  // copied.
  void Present(const Surface& frame, int x, int y, int width, int height);

  // The shared segment as a zeroed frame of this size, to draw frames in
  // place; empty when shared memory is not possible.
  Surface Buffer(int width, int height);

  // Returns once the server has done reading the shared segment.
  void WaitUntilIdle();

  // Makes the next Present show its frame at the next vertical blank, the
  // server keeping the time (Present on a pixmap of the shared segment);
  // false where the server cannot.
  bool TimeNextPresent();

  // The server is done with the shared segment up to this request serial.
  void Completed(unsigned long serial);

  // False once shared memory has failed (or was never possible).
  bool UsesShm() const { return fShmPossible; }
  // Frames presented at the vertical blank so far (for tests).
  uint64_t TimedPresents() const { return fTimedPresents; }

 private:
  bool EnsureShmImage(int width, int height);
  void DestroyShmImage();
  bool StartTimed();
  void StopTimed();
  bool EnsurePixmap();
  void PresentTimed(int x, int y, int width, int height);
  void ReadTimedEvents();
  void WaitPixmapIdle();

  Connection& fConnection;
  Window fWindow;
  GC fGC;
  bool fShmPossible;
  XImage* fShmImage = nullptr;
  XShmSegmentInfo fShmInfo{};
  bool fBusy = false;              // the server may still read the segment
  unsigned long fBusySerial = 0;   // serial of the last XShmPutImage

  // Timed presents go out on an xcb connection of their own that no
  // thread polls: the server's notices that it has shown a frame wait
  // there, waking nobody, until the next frame looks for them.
  bool fTimedTried = false;
  xcb_connection_t* fTimed = nullptr;
  xcb_special_event* fTimedEvents = nullptr;
  uint32_t fTimedEventId = 0;
  uint32_t fRegion = 0;              // the part of the pixmap to show
  xcb_rectangle_t fRegionRect{};     // what fRegion was last set to
  bool fRegionSet = false;
  Pixmap fPixmap = 0;                // the shared segment, as a pixmap
  bool fTimeNext = false;            // the next Present is timed
  uint32_t fPresentSerial = 0;
  bool fPixmapBusy = false;          // the server may still read the pixmap
  int fIdleTimeouts = 0;
  int64_t fTimedPausedUntilNs = 0;   // while not 0, frames go at once
  uint64_t fTimedPresents = 0;
};

}  // namespace platform::x11
