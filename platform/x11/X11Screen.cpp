// Primary-monitor lookup and RandR change selection.
#include "X11Screen.h"

#include <X11/extensions/Xrandr.h>
#include <poll.h>

#include <algorithm>

#include "X11PanelScan.h"

namespace platform::x11 {

namespace {

// Edges are inclusive: 1920 x 1080 at 0, 0 becomes 0, 0, 1919, 1079.
BRect RectOf(int x, int y, unsigned width, unsigned height) {
  return BRect(x, y, x + static_cast<float>(width) - 1, y + static_cast<float>(height) - 1);
}

// Writes *frame only when it returns true. A primary output that is switched off has no CRTC and
// counts as not found.
bool PrimaryOutputCrtc(::Display* dpy, Window root, BRect* frame) {
  RROutput primary = XRRGetOutputPrimary(dpy, root);
  if (primary == None) return false;
  // The "Current" call returns what the server already knows, without probing the outputs again,
  // which can be slow.
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
  if (!res) return false;
  bool found = false;
  if (XRROutputInfo* out = XRRGetOutputInfo(dpy, res, primary)) {
    if (out->crtc != None) {
      if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, out->crtc)) {
        if (crtc->width > 0 && crtc->height > 0) {
          *frame = RectOf(crtc->x, crtc->y, crtc->width, crtc->height);
          found = true;
        }
        XRRFreeCrtcInfo(crtc);
      }
    }
    XRRFreeOutputInfo(out);
  }
  XRRFreeScreenResources(res);
  return found;
}

}  // namespace

// Tries sources in falling order of precision: the monitor marked primary, the primary output's
// CRTC, the first monitor listed, and last the whole root window. An empty rectangle is passed
// over at each RandR step, so the next source gets its turn.
BRect QueryPrimaryMonitor(::Display* dpy) {
  const Window root = DefaultRootWindow(dpy);
  int event_base = 0, error_base = 0;
  if (XRRQueryExtension(dpy, &event_base, &error_base)) {
    int count = 0;
    // True asks for active monitors only.
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, root, True, &count);
    BRect frame;
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
      if (monitors[i].primary && monitors[i].width > 0 && monitors[i].height > 0) {
        frame = RectOf(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height);
        found = true;
      }
    }
    if (!found) found = PrimaryOutputCrtc(dpy, root, &frame);
    if (!found && count > 0 && monitors[0].width > 0 && monitors[0].height > 0) {
      frame = RectOf(monitors[0].x, monitors[0].y, monitors[0].width, monitors[0].height);
      found = true;
    }
    if (monitors) XRRFreeMonitors(monitors);
    if (found) return frame;
  }
  Window ignored_root;
  int x, y;
  unsigned width = 0, height = 0, border, depth;
  // Asks the server for the root's present size; the display's own figures below are Xlib's local
  // copy and serve if that fails.
  if (XGetGeometry(dpy, root, &ignored_root, &x, &y, &width, &height, &border, &depth))
    return RectOf(0, 0, width, height);
  return RectOf(0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy)));
}

std::vector<BRect> QueryOtherMonitors(::Display* dpy, BRect primary) {
  std::vector<BRect> others;
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(dpy, &event_base, &error_base)) return others;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
  for (int i = 0; i < count; ++i) {
    if (monitors[i].width <= 0 || monitors[i].height <= 0) continue;
    const BRect frame = RectOf(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height);
    // One that overlaps the primary monitor is the same screen seen
    // another way (a clone, or an output's own monitor under monitors set
    // with xrandr --setmonitor), not another place for windows.
    const bool overlaps = frame.left <= primary.right && frame.right >= primary.left &&
                          frame.top <= primary.bottom && frame.bottom >= primary.top;
    // With inclusive edges, neighbours do not overlap: beside a primary ending at x = 1919, a
    // monitor starting at 1920 is kept.
    if (!overlaps) others.push_back(frame);
  }
  if (monitors) XRRFreeMonitors(monitors);
  return others;
}

// The result is the event base that IsScreenChange needs to recognise RandR events, or -1 without
// the extension, which makes that test false for everything.
int SelectScreenChanges(::Display* dpy) {
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(dpy, &event_base, &error_base)) return -1;
  XRRSelectInput(dpy, DefaultRootWindow(dpy),
                 RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  return event_base;
}

bool IsScreenChange(int randr_event_base, XEvent* event) {
  if (randr_event_base < 0) return false;
  // Two types cover the three masks selected above: CRTC and output changes both arrive as
  // RRNotify.
  if (event->type != randr_event_base + RRScreenChangeNotify &&
      event->type != randr_event_base + RRNotify)
    return false;
  // Xlib does not follow a resized root by itself. Without this, DisplayWidth and DisplayHeight
  // would keep the old size, and Query would measure bottom struts from the wrong edge.
  XRRUpdateConfiguration(event);
  return true;
}

namespace {
constexpr std::chrono::milliseconds kMaxFrameAge{1000};
constexpr std::chrono::milliseconds kLookInterval{100};
}  // namespace

namespace {
// Creates the atom if nobody has yet, so a window manager or panel that starts later is still
// recognised.
Atom Intern(::Display* dpy, const char* name) { return XInternAtom(dpy, name, False); }
}  // namespace

PrimaryMonitor::PrimaryMonitor(::Display* dpy)
    : fDisplay(dpy),
      fRandrBase(SelectScreenChanges(dpy)),
      fWorkarea(Intern(dpy, "_NET_WORKAREA")),
      fClientList(Intern(dpy, "_NET_CLIENT_LIST")),
      fCurrentDesktop(Intern(dpy, "_NET_CURRENT_DESKTOP")),
      fStrut(Intern(dpy, "_NET_WM_STRUT")),
      fStrutPartial(Intern(dpy, "_NET_WM_STRUT_PARTIAL")) {
  // Panels come and go with the client list, and their struts change the
  // work area where the window manager keeps one.
  XSelectInput(fDisplay, DefaultRootWindow(fDisplay), PropertyChangeMask);
  // Runs after the event selections, so a change during the query is queued and found at the next
  // look. No lock is needed while the object is still being made.
  Query();
}

// Re-reads everything and replaces fFrame and fOthers together. After construction it is called
// with fLock held. It makes several round trips, so FrameLocked calls it only when there is a
// reason.
void PrimaryMonitor::Query() {
  const BRect monitor = QueryPrimaryMonitor(fDisplay);
  fOthers = QueryOtherMonitors(fDisplay, monitor);
  std::vector<Window> own;
  int strip_height = 0;
  for (const auto& [window, height] : fStrips) {
    own.push_back(window);
    // The tallest strip decides how many rows UsableFrame lets the panels keep.
    strip_height = std::max(strip_height, height);
  }
  // Our own windows are passed along so that their struts come back apart from the others'.
  // Counted as foreign, a strip's own strut would push the strip away from its edge.
  const PanelScan scan = ScanPanels(fDisplay, own);
  // Also hear of each panel's own changes: a new size, hiding, going.
  for (Window w : scan.watched)
    XSelectInput(fDisplay, w, PropertyChangeMask | StructureNotifyMask);
  const int root_width = DisplayWidth(fDisplay, DefaultScreen(fDisplay));
  const int root_height = DisplayHeight(fDisplay, DefaultScreen(fDisplay));
  // The work area is one rectangle for the whole root: it speaks for the
  // primary monitor only when that is all there is.
  std::optional<EdgeReserve> workarea;
  if (scan.workarea && fOthers.empty()) workarea = ReservedByWorkarea(*scan.workarea, monitor);
  const auto now = Clock::now();
  // Take a 1080-row root and monitor, a foreign bottom strut of 40 across it, no other reserve and
  // a strip of 30. The band starts at row 1040, so 40 rows are reserved; that is below the limit
  // of 540 - 30 = 510, and the frame's bottom becomes 1079 - 40 = 1039.
  const EdgeReserve reserved =
      fPanels.Update(ReservedByStruts(scan.foreign, monitor, root_width, root_height),
                     ReservedByStruts(scan.ours, monitor, root_width, root_height), workarea, now);
  fFrame = UsableFrame(monitor, reserved, strip_height);
  // The same moment that Update was given, so FrameLocked can ask whether the struts were still
  // settling at this query.
  fQueried = now;
}

bool PrimaryMonitor::IsPanelChange(const XEvent& event) const {
  switch (event.type) {
    case PropertyNotify: {
      const Atom a = event.xproperty.atom;
      // The root carries the window manager's lists and the work area, while struts sit on the
      // panels' own windows, so the atoms that matter depend on the window.
      if (event.xproperty.window == DefaultRootWindow(fDisplay))
        return a == fWorkarea || a == fClientList || a == fCurrentDesktop;
      return a == fStrut || a == fStrutPartial;
    }
    case MapNotify:
    case UnmapNotify:
    case DestroyNotify:
      return true;
    default:
      return false;
  }
}

PrimaryMonitor::~PrimaryMonitor() { XCloseDisplay(fDisplay); }

bool PrimaryMonitor::SocketReadable() {
  pollfd fd{ConnectionNumber(fDisplay), POLLIN, 0};
  return poll(&fd, 1, 0) > 0;
}

BRect PrimaryMonitor::Frame() {
  std::lock_guard<std::mutex> hold(fLock);
  return FrameLocked(false);
}

// Differs from Frame just in looking at the socket without waiting for the interval to pass; it
// still queries only when something calls for it.
BRect PrimaryMonitor::FrameNow() {
  std::lock_guard<std::mutex> hold(fLock);
  return FrameLocked(true);
}

BRect PrimaryMonitor::FrameLocked(bool read_now) {
  bool changed = false;
  // Reads what the server has sent without waiting: no round trip, and
  // no read at all while the socket is quiet (the usual case). The view
  // asks at every frame; the socket is looked at a few times a second,
  // since the windows' connections report changes at once anyway.
  const auto now = Clock::now();
  const bool look = read_now || now - fLooked >= kLookInterval;
  if (look) fLooked = now;
  while (XEventsQueued(fDisplay, QueuedAlready) > 0 || (look && SocketReadable())) {
    // A readable socket may hold only part of an event or a reply. Without this break, XNextEvent
    // could block with fLock held.
    if (XEventsQueued(fDisplay, QueuedAfterReading) == 0) break;
    XEvent event;
    XNextEvent(fDisplay, &event);
    // IsScreenChange comes first so that it sees every event: it also updates Xlib's screen size,
    // which must not be skipped.
    if (IsScreenChange(fRandrBase, &event) || IsPanelChange(event)) changed = true;
  }
  // Loaded before Query runs. If the count moves during the query, it differs from the stored one
  // and the next call queries again.
  const unsigned changes = fChanges.load();
  if (changes != fSeenChanges) changed = true;
  if (now - fQueried > kMaxFrameAge) changed = true;
  // Asks as of the last query, not as of now, since SettlesAt gives nothing once the time has
  // passed. With struts changed and queried at 0 ms, a call at 520 ms sees 500 ms and queries;
  // fQueried is then past it, so this does not fire again until the struts change.
  if (const auto settles = fPanels.SettlesAt(fQueried); settles && now >= *settles) changed = true;
  if (changed) {
    fSeenChanges = changes;
    Query();
  }
  return fFrame;
}

std::optional<PrimaryMonitor::Clock::time_point> PrimaryMonitor::NextLookDue() {
  std::lock_guard<std::mutex> hold(fLock);
  // Empty when nothing is settling, so a caller then has no need to schedule a look.
  return fPanels.SettlesAt(Clock::now());
}

void PrimaryMonitor::SetStrip(Window window, int height) {
  {
    std::lock_guard<std::mutex> hold(fLock);
    auto it = std::find_if(fStrips.begin(), fStrips.end(),
                           [window](const auto& strip) { return strip.first == window; });
    // An unchanged height ends here without Changed(), so repeating the call costs no new query.
    if (it != fStrips.end() && it->second == height) return;
    if (it != fStrips.end()) it->second = height;
    else fStrips.emplace_back(window, height);
  }
  // Called after the block has released fLock, which is not recursive: anything set off from here
  // may ask for the frame without a deadlock.
  Changed();
}

void PrimaryMonitor::ForgetStrip(Window window) {
  {
    std::lock_guard<std::mutex> hold(fLock);
    std::erase_if(fStrips, [window](const auto& strip) { return strip.first == window; });
  }
  // Reported even when the window had no entry, unlike an unchanged SetStrip.
  Changed();
}

std::vector<BRect> PrimaryMonitor::OtherMonitors() {
  // Brings fOthers up to date through Query. It takes fLock itself, so it must come before the
  // lock below; the list is then copied under that lock.
  Frame();
  std::lock_guard<std::mutex> hold(fLock);
  return fOthers;
}

}  // namespace platform::x11
