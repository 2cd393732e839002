// A panel of its own at the top or bottom of the screen, for scripts that
// try the strip beside panels that come and go (scripts/desktop_matrix.sh):
//   strut_panel top|bottom
// then one command a line on standard input: ROWS (shown that high,
// announcing as many), STRUT ROWS (announcing STRUT, -100 as the unsigned
// value it is), or "gone". It answers "ok" to each; end of input ends it.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "SessionPanels.h"

int main(int argc, char** argv) {
  const std::string edge = argc > 1 ? argv[1] : "";
  if (argc != 2 || (edge != "top" && edge != "bottom")) {
    std::cerr << "usage: strut_panel top|bottom\n";
    return 2;
  }
  e2e::StrutPanel panel(edge == "top" ? e2e::StrutPanel::Edge::Top : e2e::StrutPanel::Edge::Bottom);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) continue;
    if (word == "gone") {
      panel.Remove();
    } else {
      long strut = 0;
      int rows = 0;
      try {
        strut = std::stol(word);
      } catch (...) {
        std::cerr << "strut_panel: not a number: " << word << "\n";
        continue;
      }
      if (!(in >> rows)) rows = static_cast<int>(strut);
      panel.Reserve(strut, rows);
    }
    std::cout << "ok" << std::endl;
  }
  return 0;
}
