// Copies frames to a window: XShmPutImage from a shared segment where the
// server can attach one, XPutImage straight from the frame otherwise.
#pragma once
#include "X11Seam.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>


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

  // The server is done with the shared segment up to this request serial.
  void Completed(unsigned long serial);

  // False once shared memory has failed (or was never possible).
  bool UsesShm() const { return fShmPossible; }

 private:
  bool EnsureShmImage(int width, int height);
  void DestroyShmImage();

  Connection& fConnection;
  Window fWindow;
  GC fGC;
  bool fShmPossible;
  XImage* fShmImage = nullptr;
  XShmSegmentInfo fShmInfo{};
  bool fBusy = false;              // the server may still read the segment
  unsigned long fBusySerial = 0;   // serial of the last XShmPutImage
};

}  // namespace platform::x11
