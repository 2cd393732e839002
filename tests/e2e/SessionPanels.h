// The panels of a test session: what those already there keep at the
// screen's edges (so that tests compute the positions they expect from the
// session rather than from constants), and a small panel of the test's own
// whose strut comes, changes and goes while the ticker runs.
#pragma once
#include <string>

#include "Harness.h"

namespace e2e {

struct EdgeRows {
  int top = 0, bottom = 0;
};

// The rows the struts of the viewable windows keep at the root's top and
// bottom, each edge's largest, leaving out the window named `except` (a
// strip's own, as xdotool names windows); and, while nothing is left out,
// those that the work area leaves out.
EdgeRows reserved_rows(const std::string& except = "");

// A dock of the test's own at one edge of the root, as wide as the root and
// above other windows, announcing _NET_WM_STRUT_PARTIAL for that edge only
// a while after it is mapped, as panels that size themselves do.
class StrutPanel {
 public:
  enum class Edge { Top, Bottom };
  explicit StrutPanel(Edge edge);
  ~StrutPanel();
  StrutPanel(const StrutPanel&) = delete;
  StrutPanel& operator=(const StrutPanel&) = delete;

  // Shows it `rows` high (within the root) announcing a strut of `strut`
  // rows, written as the 32-bit value the property holds (so -100 is
  // 2^32 - 100, as any client that wrote it would send).
  void Reserve(long strut, int rows);
  void Reserve(int rows) { Reserve(rows, rows); }
  // Destroys its window: the panel is gone.
  void Remove();

 private:
  struct X;
  X* fX;
  Edge fEdge;
};

}  // namespace e2e
