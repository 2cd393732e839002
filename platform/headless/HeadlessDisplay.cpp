// The headless backend: a Display on an in-memory screen and its windows.
// Input comes only from the control API (HeadlessControl.cpp); presenting
// keeps a copy of the frame for tests to read back.
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Kernel.h"
#include "HeadlessScreen.h"
#include "HeadlessWindow.h"

namespace platform::headless {

Screen& Screen::Get() {
  static Screen* screen = new Screen();  // outlives every window
  return *screen;
}

std::shared_ptr<WindowRecord> Screen::FindLocked(int id) {
  for (auto& w : windows)
    if (w->id == id) return w;
  return nullptr;
}

std::shared_ptr<WindowRecord> Screen::GrabLocked() {
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if ((*it)->params.role == WindowRole::PopupMenu && (*it)->visible) return *it;
  return nullptr;
}

void Screen::PushLocked(WindowRecord& record, const Event& event) {
  record.queue.push_back(event);
  const uint64_t one = 1;
  if (record.queue.size() == 1) (void)!write(record.eventFd, &one, sizeof one);
}

void ScreenSizeFromEnvironment(int* width, int* height) {
  *width = 1920;
  *height = 1080;
  const char* env = std::getenv("ZENTAVO_HEADLESS_SCREEN");
  int w = 0, h = 0;
  char tail = 0;
  if (env && std::sscanf(env, "%dx%d%c", &w, &h, &tail) == 2 && w > 0 && h > 0) {
    *width = w;
    *height = h;
  } else if (env && *env) {
    std::fprintf(stderr, "zentavo: ZENTAVO_HEADLESS_SCREEN=\"%s\" is not WxH; using 1920x1080\n",
                 env);
  }
}

// --- HeadlessWindow ---

HeadlessWindow::HeadlessWindow(const WindowSpec& params, int parent)
    : fRecord(std::make_shared<WindowRecord>()) {
  fRecord->params = params;
  fRecord->parent = parent;
  fRecord->frame = params.frame;
  fRecord->scale = params.scale;
  fRecord->eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  fRecord->id = screen.nextId++;
  fRecord->heardScale = screen.scale;
  screen.windows.push_back(fRecord);
  screen.changed.notify_all();
}

HeadlessWindow::~HeadlessWindow() {
  Screen& screen = Screen::Get();
  {
    std::lock_guard<std::mutex> hold(screen.lock);
    auto& list = screen.windows;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (*it == fRecord) {
        list.erase(it);
        break;
      }
    }
    screen.changed.notify_all();
  }
  close(fRecord->eventFd);
}

int HeadlessWindow::Id() const { return fRecord->id; }

void HeadlessWindow::SetVisible(bool visible) {
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  fRecord->visible = visible;
  screen.changed.notify_all();
}

void HeadlessWindow::Show() { SetVisible(true); }
void HeadlessWindow::Hide() { SetVisible(false); }

void HeadlessWindow::MoveTo(int x, int y) {
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  fRecord->frame.OffsetTo(float(x), float(y));
  screen.changed.notify_all();
}

void HeadlessWindow::ResizeTo(int width, int height) {
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  BRect& f = fRecord->frame;
  f.right = f.left + float(std::max(1, width) - 1);
  f.bottom = f.top + float(std::max(1, height) - 1);
  screen.changed.notify_all();
}

BRect HeadlessWindow::Frame() const {
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  return fRecord->frame;
}

int HeadlessWindow::EventFd() const { return fRecord->eventFd; }

bool HeadlessWindow::NextEvent(Event* event) {
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  uint64_t count;
  if (fRecord->queue.empty()) {
    (void)!read(fRecord->eventFd, &count, sizeof count);
    return false;
  }
  *event = fRecord->queue.front();
  fRecord->queue.pop_front();
  if (fRecord->queue.empty()) {
    (void)!read(fRecord->eventFd, &count, sizeof count);
    screen.changed.notify_all();  // WaitForInputTaken
  }
  // The pointer is where the input handled so far has left it, as a
  // window system would report it while that input is handled.
  switch (event->type) {
    case EventType::ScreenChanged:
      fRecord->heardScale = screen.scale;
      break;
    case EventType::MouseDown:
    case EventType::MouseUp:
    case EventType::MouseMoved:
      screen.pointer = event->screen_where;
      screen.buttons = event->buttons;
      break;
    default:
      break;
  }
  return true;
}

void HeadlessWindow::Present(const Surface& frame, BRect dirty) {
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  WindowRecord& r = *fRecord;
  // Like a compositor, only the dirty part is taken, unless the size changed.
  int x0 = 0, y0 = 0, x1 = frame.width - 1, y1 = frame.height - 1;
  if (r.presentedWidth == frame.width && r.presentedHeight == frame.height) {
    x0 = std::max(x0, int(std::floor(dirty.left)));
    y0 = std::max(y0, int(std::floor(dirty.top)));
    x1 = std::min(x1, int(std::ceil(dirty.right)));
    y1 = std::min(y1, int(std::ceil(dirty.bottom)));
  }
  r.presentedWidth = frame.width;
  r.presentedHeight = frame.height;
  r.presented.resize(size_t(frame.width) * frame.height);
  for (int y = y0; y <= y1 && x0 <= x1; ++y) {
    std::memcpy(r.presented.data() + size_t(y) * frame.width + x0,
                frame.pixels + size_t(y) * frame.stride + x0, size_t(x1 - x0 + 1) * 4);
  }
  ++r.presents;
  r.presentedScale = r.scale;
  r.history.push_back({r.presents, r.scale, frame.width, frame.height});
  if (r.history.size() > kPresentHistory) r.history.pop_front();
  r.damage = dirty;
  screen.changed.notify_all();
  fPresentedBuffer = -1;
  for (int i = 0; i < 2; ++i)
    if (!fBuffers[i].empty() && frame.pixels == fBuffers[i].data()) fPresentedBuffer = i;
}

Surface HeadlessWindow::FrameBuffer(int width, int height) {
  fBufferWidth = std::max(1, width);
  fBufferHeight = std::max(1, height);
  for (std::vector<uint32_t>& b : fBuffers) b.assign(size_t(fBufferWidth) * fBufferHeight, 0u);
  fPresentedBuffer = -1;
  return Surface{fBuffers[0].data(), fBufferWidth, fBufferHeight, fBufferWidth};
}

Surface HeadlessWindow::WaitFrameBuffer() {
  if (fPresentedBuffer < 0) return {};
  std::vector<uint32_t>& next = fBuffers[1 - fPresentedBuffer];
  return Surface{next.data(), fBufferWidth, fBufferHeight, fBufferWidth};
}

float HeadlessWindow::FollowScale() {
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  fRecord->scale = fRecord->heardScale;
  return fRecord->scale;
}

void HeadlessWindow::QueryPointer(BPoint* screen_where, uint32* buttons) {
  Screen& screen = Screen::Get();
  std::lock_guard<std::mutex> hold(screen.lock);
  if (screen_where) *screen_where = screen.pointer;
  if (buttons) *buttons = screen.buttons;
}

std::unique_ptr<NativeWindow> HeadlessWindow::CreatePopup(const WindowSpec& params) {
  WindowSpec popup = params;
  popup.role = WindowRole::PopupMenu;
  return std::make_unique<HeadlessWindow>(popup, fRecord->id);
}

// --- HeadlessDisplay ---

namespace {

class HeadlessDisplay final : public Display {
 public:
  HeadlessDisplay() {
    int width, height;
    ScreenSizeFromEnvironment(&width, &height);
    Screen& screen = Screen::Get();
    std::lock_guard<std::mutex> hold(screen.lock);
    screen.frame = BRect(0, 0, float(width - 1), float(height - 1));
  }

  BRect ScreenFrame() override {
    Screen& screen = Screen::Get();
    std::lock_guard<std::mutex> hold(screen.lock);
    return screen.frame;
  }

  float Scale() override {
    Screen& screen = Screen::Get();
    std::lock_guard<std::mutex> hold(screen.lock);
    return screen.scale;
  }

  // No display to pace by: at once, but a killed thread still leaves.
  status_t WaitForRetrace() override {
    check_thread_stop();
    return B_OK;
  }

  std::unique_ptr<NativeWindow> CreateWindow(const WindowSpec& params) override {
    return std::make_unique<HeadlessWindow>(params, 0);
  }
};

}  // namespace

bool IsHeadless(Display* display) { return dynamic_cast<HeadlessDisplay*>(display) != nullptr; }

}  // namespace platform::headless

namespace platform {

std::unique_ptr<Display> CreateHeadlessDisplay(std::string*) {
  return std::make_unique<headless::HeadlessDisplay>();
}

}  // namespace platform
