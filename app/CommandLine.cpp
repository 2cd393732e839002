#include "CommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Settings.h"
#include "ShownText.h"
#include "State.h"

bool parse_refresh_time(const char* arg, int32* seconds) {
  errno = 0;
  long value = std::strtol(arg, nullptr, 10);
  // Out of range saturates at LONG_MIN/LONG_MAX, which the bounds reject.
  if (value < kMinRefreshTime || value > kMaxRefreshTime) return false;
  *seconds = static_cast<int32>(value);
  return true;
}

void print_banners(FILE* out, const char* program) {
  const char* name = program ? std::strrchr(program, '/') : nullptr;
  name = name ? name + 1 : (program && *program ? program : "zentavo");
  std::fprintf(out, "%s 0.002, a scrolling stock ticker for X11 and Wayland\n", name);
  std::fprintf(out, "quotes from %s for the symbols in myquotes.txt; keys and menu: zentavo(1) or the README\n",
               shown_text(quote_host()).c_str());
}

bool check_arguments(int argc, char** argv, FILE* out) {
  if (argc != 2) return true;
  int32 seconds = 0;
  if (!parse_refresh_time(argv[1], &seconds)) {
    std::fprintf(out, "Invalid refresh time\n");
    return false;
  }
  sleep_time = seconds;
  return true;
}
