// Reserved edges from struts and the work area.
#include "X11Panels.h"

#include <algorithm>
#include <cmath>

namespace platform::x11 {

namespace {

long Round(float v) { return std::lround(v); }

// The strut's x range for the top (first == 8) or bottom (first == 10) edge.
void Range(const AnnouncedStrut& s, int first, int root_width, long* start, long* end) {
  *start = s.values[size_t(first)];
  *end = s.values[size_t(first) + 1];
  if (!s.partial || (*start == 0 && *end == 0)) {
    *start = 0;
    *end = root_width - 1;
  }
}

}  // namespace

EdgeReserve ReservedByStruts(const std::vector<AnnouncedStrut>& struts, BRect monitor, int root_width,
                             int root_height) {
  const long m_left = Round(monitor.left), m_right = Round(monitor.right);
  const long m_top = Round(monitor.top), m_bottom = Round(monitor.bottom);
  const long height = m_bottom - m_top + 1;
  EdgeReserve r;
  for (const AnnouncedStrut& s : struts) {
    long start, end;
    const long top = s.values[2];
    if (top > 0) {
      Range(s, 8, root_width, &start, &end);
      // The band is the root's rows 0 .. top - 1.
      if (start <= m_right && end >= m_left && top > m_top)
        r.top = static_cast<int>(std::max<long>(r.top, std::min(top - m_top, height)));
    }
    const long bottom = s.values[3];
    if (bottom > 0) {
      Range(s, 10, root_width, &start, &end);
      const long band_top = root_height - bottom;
      if (start <= m_right && end >= m_left && band_top <= m_bottom)
        r.bottom = static_cast<int>(std::max<long>(r.bottom, std::min(m_bottom + 1 - band_top, height)));
    }
  }
  return r;
}

EdgeReserve ReservedByWorkarea(BRect workarea, BRect monitor) {
  if (workarea.right < monitor.left || workarea.left > monitor.right ||
      workarea.bottom < monitor.top || workarea.top > monitor.bottom)
    return {};
  EdgeReserve r;
  r.top = static_cast<int>(std::max(0L, Round(workarea.top) - Round(monitor.top)));
  r.bottom = static_cast<int>(std::max(0L, Round(monitor.bottom) - Round(workarea.bottom)));
  return r;
}

EdgeReserve PanelEdges::Update(EdgeReserve foreign, EdgeReserve ours,
                               std::optional<EdgeReserve> workarea, Clock::time_point now) {
  if (!fScanned || foreign != fForeign || ours != fOurs) {
    // The first scan has no earlier struts the work area could still count.
    fStrutsChanged = fScanned ? now : now - kSettle;
    fForeign = foreign;
    fOurs = ours;
    fScanned = true;
  }
  const bool settled = now - fStrutsChanged >= kSettle;
  auto edge = [settled](int foreign_rows, int our_rows, std::optional<int> area_rows, int* own) {
    if (!area_rows) {
      *own = 0;
    } else if (!settled) {
      // The work area may still count struts as they were: keep what stands.
    } else if (*area_rows > std::max(foreign_rows, our_rows)) {
      *own = *area_rows;  // more than any strut explains: the window manager's own
    } else if (our_rows == 0) {
      *own = 0;  // explained by the others' struts alone
    }
    // else struts cover the edge, ours among them: what was there before
    // stands. Another client's taller panel hides the bar as ours does,
    // and forgetting it would put the strip over it once that panel goes.
    return std::max(foreign_rows, *own);
  };
  EdgeReserve r;
  r.top = edge(foreign.top, ours.top, workarea ? std::optional(workarea->top) : std::nullopt,
               &fWindowManagerOwn.top);
  r.bottom = edge(foreign.bottom, ours.bottom,
                  workarea ? std::optional(workarea->bottom) : std::nullopt,
                  &fWindowManagerOwn.bottom);
  return r;
}

std::optional<PanelEdges::Clock::time_point> PanelEdges::SettlesAt(Clock::time_point now) const {
  const Clock::time_point at = fStrutsChanged + kSettle;
  if (!fScanned || at <= now) return std::nullopt;
  return at;
}

BRect UsableFrame(BRect monitor, EdgeReserve reserved, int strip_height) {
  const int height = static_cast<int>(Round(monitor.bottom - monitor.top)) + 1;
  int top = std::max(0, reserved.top), bottom = std::max(0, reserved.bottom);
  const int most = std::max(0, height / 2 - std::max(0, strip_height));
  if (top + bottom > most) {
    // What outgrows the rest gives way first: an ordinary panel on one edge
    // keeps its rows beside a client that claims the screen on the other.
    int& larger = top >= bottom ? top : bottom;
    int& smaller = top >= bottom ? bottom : top;
    smaller = std::min(smaller, most / 2);
    larger = most - smaller;
  }
  return BRect(monitor.left, monitor.top + static_cast<float>(top), monitor.right,
               monitor.bottom - static_cast<float>(bottom));
}

}  // namespace platform::x11
