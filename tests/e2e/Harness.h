// Helpers for end-to-end tests: the real programs under Xvfb, driven the way
// a user would (xdotool), observed through xwininfo and screenshots.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// Runs a shell command; its standard output, and its exit status in *status.
std::string sh(const std::string& command, int* status = nullptr);

bool have_display();
void sleep_ms(int ms);

class Child {
 public:
  // Starts argv with extra environment variables; stdout (and stderr when
  // merge_stderr) read through a pipe.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
        bool merge_stderr = false);
  ~Child();  // kills the child if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return fPid; }
  // Reads one line of output, waiting at most timeout_ms.
  std::optional<std::string> ReadLine(int timeout_ms);
  // All output so far, without waiting.
  std::string Drain();
  // Waits for the exit; the exit status (or 128 + signal), none on time-out.
  std::optional<int> Wait(int timeout_ms);
  void Signal(int sig);
  bool Running();

 private:
  pid_t fPid = -1;
  int fOut = -1;
  std::string fBuffer;
  std::optional<int> fStatus;
};

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// Waits for a window whose name matches the regular expression exactly.
std::optional<std::string> find_window(const std::string& name_regex, int timeout_ms);
std::vector<std::string> find_windows(const std::string& name_regex);
std::optional<Geometry> window_geometry(const std::string& id);
Geometry root_geometry();

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel
  uint32_t At(int x, int y) const;  // 0xRRGGBB
};
Image screenshot();
// Pixels in the rectangle whose colour is within tolerance of rgb.
int count_colour(const Image& image, const Geometry& area, uint32_t rgb, int tolerance = 40);

// The ticker's colours: its text, a rising change, any other change.
constexpr uint32_t kAmber = 0xffc800;
constexpr uint32_t kGreen = 0x00ff00;
constexpr uint32_t kRed = 0xff0000;

struct QuoteColours {
  int amber = 0, green = 0, red = 0;
};
// Screenshots the strip every 250 ms until it shows more than 20 pixels of
// both change colours, or tries run out; the last counts.
QuoteColours wait_for_quote_colours(const Geometry& strip, int tries = 60);

// A ticker program copied into a directory of its own with a symbol file
// beside it, so that each test has its own myquotes.txt.
class TickerInstall {
 public:
  TickerInstall(const std::string& program, const std::optional<std::string>& symbols);
  ~TickerInstall();
  const std::string& Program() const { return fProgram; }
  const std::string& Dir() const { return fDir; }

 private:
  std::string fDir, fProgram;
};

// Fixed quotes for the end-to-end tests, as the quote server's CSV source
// reads them: rises and falls that do not depend on the hour the tests run.
extern const char kFixedQuotes[];

// Our quote server on a free loopback port, serving the quotes of csv (a
// file of its own, removed with the server).
class QuoteServer {
 public:
  explicit QuoteServer(const std::string& csv = kFixedQuotes,
                       const std::vector<std::string>& extra_args = {});
  ~QuoteServer();
  QuoteServer(const QuoteServer&) = delete;
  QuoteServer& operator=(const QuoteServer&) = delete;
  const std::string& Address() const { return fAddress; }  // 127.0.0.1:PORT

 private:
  std::string fDir;
  std::unique_ptr<Child> fChild;
  std::string fAddress;
};

std::string binary(const std::string& name);  // path in the build tree

// One frame of a ticker's frame trace (ZENTAVO_FRAME_TRACE).
struct TracedFrame {
  long long time = 0;  // CLOCK_REALTIME, microseconds
  double x = 0;        // where the first copy of the line was drawn
  double width = 0;    // the line's width; 0 while the loading text shows
};
std::vector<TracedFrame> read_frame_trace(const std::string& path);
long long realtime_us();  // the trace's clock now

}  // namespace e2e
