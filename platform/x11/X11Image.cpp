// Frame presentation through MIT-SHM or plain XPutImage.
//
// The shared segment is the size of the frame and is re-made when the frame
// size changes; a window may draw its frames straight into it (Buffer), and
// then presenting copies nothing. After an XShmPutImage the server sends a completion event;
// the segment is written again only once that has arrived (normally long
// before the next frame), or after an XSync when it has not.
#include "X11Image.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>

#include "X11Connection.h"
#include "X11Errors.h"

namespace platform::x11 {

namespace {

bool ShmWanted() {
  const char* off = std::getenv("ZENTAVO_X11_NO_SHM");
  return !(off && *off && std::strcmp(off, "0") != 0);
}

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
  XFreeGC(fConnection.dpy(), fGC);
}

void ImagePresenter::DestroyShmImage() {
  if (!fShmImage) return;
  ::Display* dpy = fConnection.dpy();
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
  fShmInfo.readOnly = True;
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

}  // namespace platform::x11
