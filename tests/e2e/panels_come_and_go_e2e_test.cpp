// Panels that come, change and go while the ticker runs, as a small
// client of the test's own (SessionPanels.h) makes them: the strip follows
// each at the edge it is at, beside the session's own panels, announcing
// its own rows and theirs, and a client that claims more than the monitor
// does not move it off its edge. Runs under openbox alone (where a panel
// of 60 rows covers the whole strip), in the sessions with a panel of
// their own and under other window managers; see tests/e2e/CMakeLists.txt.
#include <algorithm>
#include <string>
#include <vector>

#include "SessionPanels.h"
#include "StripTest.h"

using namespace e2e;

namespace {

// A strip `kStrip` rows high at `edge` beside `others` rows that other
// clients keep there: its row and the strut it announces for that edge.
struct Docked {
  int y;
  long strut;
};
constexpr int kStrip = 51;
Docked DockedBeside(StrutPanel::Edge edge, int others, const Geometry& root) {
  if (edge == StrutPanel::Edge::Top) return {others, long(others) + kStrip};
  const int y = root.height - others - kStrip;
  return {y, long(root.height) - y};
}

const char* EdgeName(StrutPanel::Edge edge) { return edge == StrutPanel::Edge::Top ? "top" : "bottom"; }

class PanelsComeAndGoE2E : public StripTest {
 protected:
  // The strip's strut on its edge (top or bottom value), or -1.
  long StrutOn(StrutPanel::Edge edge) {
    const std::vector<long> strut = Cardinals("_NET_WM_STRUT_PARTIAL");
    if (strut.size() != 12) return -1;
    return edge == StrutPanel::Edge::Top ? strut[2] : strut[3];
  }
  // Waits (generously) until the strip sits at `want` with that strut and
  // none on the other edge; the last geometry seen.
  Geometry WaitDocked(StrutPanel::Edge edge, Docked want) {
    const StrutPanel::Edge other =
        edge == StrutPanel::Edge::Top ? StrutPanel::Edge::Bottom : StrutPanel::Edge::Top;
    return WaitGeometry(
        [&](const Geometry& g) {
          return g.x == 0 && g.y == want.y && g.height == kStrip && StrutOn(edge) == want.strut &&
                 StrutOn(other) == 0;
        },
        5000);
  }
  void ExpectDocked(StrutPanel::Edge edge, Docked want, const std::string& what) {
    const Geometry g = WaitDocked(edge, want);
    EXPECT_EQ(g.y, want.y) << what;
    EXPECT_EQ(g.height, kStrip) << what;
    EXPECT_EQ(StrutOn(edge), want.strut) << what;
  }
  void StartAt(StrutPanel::Edge edge, const EdgeRows& session) {
    ASSERT_NO_FATAL_FAILURE(Launch());
    const Geometry start = WaitDocked(StrutPanel::Edge::Bottom,
                                      DockedBeside(StrutPanel::Edge::Bottom, session.bottom, root_));
    if (edge == StrutPanel::Edge::Top) {
      FocusStrip(start);
      Key("Up");
    }
    ExpectDocked(edge, DockedBeside(edge, edge == StrutPanel::Edge::Top ? session.top : session.bottom, root_),
                 std::string("at the start, ") + EdgeName(edge));
  }
};

// A panel of the test's own comes after the strip, grows past the strip's
// height, shrinks below it and goes, twice: the strip follows it each time
// on the edge it is at, announcing its own rows and the panel's.
TEST_P(PanelsComeAndGoE2E, APanelThatComesLaterIsFollowedAtEitherEdge) {
  const EdgeRows session = reserved_rows();
  for (StrutPanel::Edge edge : {StrutPanel::Edge::Bottom, StrutPanel::Edge::Top}) {
    SCOPED_TRACE(EdgeName(edge));
    ASSERT_NO_FATAL_FAILURE(StartAt(edge, session));
    const int own = edge == StrutPanel::Edge::Top ? session.top : session.bottom;
    StrutPanel panel(edge);
    // 0: the panel goes.
    for (int rows : {60, 100, 20, 0, 60, 0}) {
      const std::string what = rows ? "a panel of " + std::to_string(rows) + " rows" : "the panel gone";
      if (rows) panel.Reserve(rows);
      else panel.Remove();
      ExpectDocked(edge, DockedBeside(edge, std::max(own, rows), root_), what);
    }
  }
}

// A client that claims far more than the monitor (100000 rows, or -100 as
// the unsigned value it is): the strip keeps to its half of the monitor,
// so it stays at its edge, and it is back beside the session's panels once
// that client is gone.
TEST_P(PanelsComeAndGoE2E, AnOutsizedStrutIsCappedAndTheEdgeKept) {
  const EdgeRows session = reserved_rows();
  struct Case {
    StrutPanel::Edge edge;
    long strut;
  };
  for (const Case& c : {Case{StrutPanel::Edge::Bottom, 100000}, Case{StrutPanel::Edge::Bottom, -100},
                        Case{StrutPanel::Edge::Top, 100000}, Case{StrutPanel::Edge::Top, -100}}) {
    const std::string what = std::string(EdgeName(c.edge)) + ", a strut of " + std::to_string(c.strut);
    SCOPED_TRACE(what);
    ASSERT_NO_FATAL_FAILURE(StartAt(c.edge, session));
    const Geometry start = window_geometry(id_).value_or(Geometry{});
    StrutPanel panel(c.edge);
    panel.Reserve(c.strut, 60);
    const bool bottom = c.edge == StrutPanel::Edge::Bottom;
    const Geometry g = WaitGeometry(
        [&](const Geometry& now) {
          return now.y != start.y && StrutOn(c.edge) == (bottom ? root_.height - now.y : now.y + kStrip);
        },
        5000);
    // Others keep at most half the monitor less the strip, in all: the
    // strip stays in its half, beside what is left of them.
    const int most = root_.height / 2 - kStrip;
    if (bottom) {
      EXPECT_GE(g.y, root_.height / 2) << "its top in the upper half";
      EXPECT_LE(g.y, root_.height - (most - session.top) - kStrip) << "not beside the panel";
      EXPECT_EQ(StrutOn(c.edge), root_.height - g.y);
    } else {
      EXPECT_LE(g.y + kStrip, root_.height / 2) << "its bottom in the lower half";
      EXPECT_GE(g.y, most - session.bottom) << "not beside the panel";
      EXPECT_EQ(StrutOn(c.edge), g.y + kStrip);
    }
    // A while, as such a client stays: what the window manager makes of it
    // (IceWM's work area goes beyond the screen) has settled.
    sleep_ms(1500);
    panel.Remove();
    ExpectDocked(c.edge, DockedBeside(c.edge, c.edge == StrutPanel::Edge::Top ? session.top : session.bottom, root_),
                 "once the client is gone");
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, PanelsComeAndGoE2E, ::testing::Values("zentavo", "zentavo-pulse"),
                         ProgramName);


}  // namespace
