/*
 * Runs programs and X11 command-line tools for the end-to-end tests and turns their output into
 * values that tests can check. Child starts a process and collects its output through a
 * non-blocking pipe, and QuoteServer is built on it. The window and screenshot helpers go through
 * sh, which runs a shell command to its end. Waiting is done by polling against a deadline on the
 * steady clock or for a fixed number of tries. TickerInstall and QuoteServer each own a temporary
 * directory that lasts as long as the object.
 */
#include "Harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Blocks until the command closes its output and ends. Standard error is not captured; callers
// redirect it in the command if they want it gone.
std::string sh(const std::string& command, int* status) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed: " + command);
  std::string out;
  std::array<char, 4096> chunk;
  size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), n);
  int raw = pclose(pipe);
  // Follows the shell's convention: exit 3 gives 3, death by SIGKILL (9) gives 137.
  if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return out;
}

// Looks only at the variable; no connection to the display is tried.
bool have_display() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string binary(const std::string& name) { return std::string(ZENTAVO_BINARY_DIR) + "/" + name; }

// Merges the environment, then spawns the program with its output on a pipe. Throws if the pipe or
// the start fails.
Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             bool merge_stderr) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    size_t eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Given variables replace inherited ones of the same name.
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  // envp and args point into these strings, so neither vector of strings may change until the
  // spawn is done.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  int fds[2];
  // Close-on-exec keeps both ends out of this and later children; a stray copy of the write end
  // would hold back end of file. The dup2 copies made below do not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  if (merge_stderr) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  int rc = posix_spawnp(&fPid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or reading would never see end of file after the child
  // exits.
  close(fds[1]);
  fOut = fds[0];
  if (rc != 0) {
    // A constructor that throws gets no destructor call, so the read end is closed here.
    close(fOut);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  // Lets Drain stop when the pipe is empty instead of waiting for more.
  fcntl(fOut, F_SETFL, O_NONBLOCK);
}

Child::~Child() {
  if (Running()) {
    kill(fPid, SIGKILL);
    // Reaps the killed child so that no zombie is left.
    Wait(5000);
  }
  if (fOut >= 0) close(fOut);
}

// Stops at end of file or when nothing is waiting. The result starts with whatever ReadLine had
// read but not handed out.
std::string Child::Drain() {
  char chunk[4096];
  ssize_t n;
  while ((n = read(fOut, chunk, sizeof chunk)) > 0) fBuffer.append(chunk, n);
  std::string out;
  out.swap(fBuffer);
  return out;
}

// Returns the line without its newline and keeps any surplus in fBuffer for later calls. At end of
// file an unfinished last line is not returned; Drain still gives it.
std::optional<std::string> Child::ReadLine(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The buffer is searched before the deadline is checked, so a line already read is returned
    // even with a time-out of 0.
    size_t nl = fBuffer.find('\n');
    if (nl != std::string::npos) {
      std::string line = fBuffer.substr(0, nl);
      fBuffer.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd pfd = {fOut, POLLIN, 0};
    // A time-out or an interrupted poll goes round again, where the remaining time is worked out
    // afresh.
    if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(fOut, chunk, sizeof chunk);
    if (n == 0) return std::nullopt;
    if (n > 0) fBuffer.append(chunk, n);
  }
}

std::optional<int> Child::Wait(int timeout_ms) {
  // A child can be reaped only once, so its status is kept for later calls.
  if (fStatus) return fStatus;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The test comes last so that a time-out of 0 still checks once, as Running needs.
  do {
    int raw = 0;
    pid_t r = waitpid(fPid, &raw, WNOHANG);
    if (r == fPid) {
      fStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return fStatus;
    }
    sleep_ms(5);
  } while (Clock::now() < deadline);
  return std::nullopt;
}

void Child::Signal(int sig) {
  // Checking first avoids signalling a pid that was already reaped and may belong to another
  // process.
  if (Running()) kill(fPid, sig);
}

bool Child::Running() { return !Wait(0).has_value(); }

// The expression is placed between single quotes in a shell command, so it must not contain one
// itself.
std::vector<std::string> find_windows(const std::string& name_regex) {
  std::istringstream out(sh("xdotool search --onlyvisible --name '" + name_regex + "' 2>/dev/null"));
  std::vector<std::string> ids;
  std::string id;
  while (out >> id) ids.push_back(id);
  return ids;
}

// Searches at least once, then about every 25 ms; if several windows match, the first one listed
// is taken.
std::optional<std::string> find_window(const std::string& name_regex, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    auto ids = find_windows(name_regex);
    if (!ids.empty()) return ids.front();
    sleep_ms(25);
  } while (Clock::now() < deadline);
  return std::nullopt;
}

static std::optional<Geometry> parse_xwininfo(const std::string& text) {
  Geometry g;
  int found = 0;
  std::istringstream in(text);
  std::string line;
  // Takes the number after the colon, so "  Width: 640" gives 640; atoi skips the blanks and
  // accepts a minus sign.
  auto value = [](const std::string& l) { return std::atoi(l.substr(l.find(':') + 1).c_str()); };
  while (std::getline(in, line)) {
    if (line.find("Absolute upper-left X:") != std::string::npos) g.x = value(line), ++found;
    if (line.find("Absolute upper-left Y:") != std::string::npos) g.y = value(line), ++found;
    if (line.find("  Width:") != std::string::npos) g.width = value(line), ++found;
    if (line.find("  Height:") != std::string::npos) g.height = value(line), ++found;
  }
  // All four values or nothing: a window that is gone prints none of them.
  if (found != 4) return std::nullopt;
  return g;
}

std::optional<Geometry> window_geometry(const std::string& id) {
  return parse_xwininfo(sh("xwininfo -id " + id + " 2>/dev/null"));
}

// All zeros when the root window cannot be queried.
Geometry root_geometry() { return parse_xwininfo(sh("xwininfo -root")).value_or(Geometry{}); }

// Does not check its bounds; the caller keeps x and y inside the image. With a width of 10, pixel
// (2, 1) starts at byte (10 + 2) * 3 = 36.
uint32_t Image::At(int x, int y) const {
  size_t i = (static_cast<size_t>(y) * width + x) * 3;
  return (uint32_t(rgb[i]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i + 2];
}

Image screenshot() {
  Image image;
  Geometry root = root_geometry();
  image.width = root.width;
  image.height = root.height;
  std::string raw = sh("import -window root -depth 8 rgb:- 2>/dev/null");
  // Output of any other size cannot be matched to rows and columns, so the image is returned with
  // zero width and height, which callers take as failure.
  if (raw.size() != static_cast<size_t>(root.width) * root.height * 3) {
    image.width = image.height = 0;
    return image;
  }
  image.rgb.assign(raw.begin(), raw.end());
  return image;
}

int count_colour(const Image& image, const Geometry& area, uint32_t rgb, int tolerance) {
  int count = 0;
  int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
  // Clipping to the image keeps At within rgb when the area reaches past the screen's edge.
  for (int y = std::max(0, area.y); y < std::min(image.height, area.y + area.height); ++y) {
    for (int x = std::max(0, area.x); x < std::min(image.width, area.x + area.width); ++x) {
      uint32_t p = image.At(x, y);
      // The tolerance applies to each channel separately: amber's green of 200 with a tolerance of
      // 40 accepts 160 to 240.
      if (std::abs(int((p >> 16) & 0xff) - r) <= tolerance && std::abs(int((p >> 8) & 0xff) - g) <= tolerance &&
          std::abs(int(p & 0xff) - b) <= tolerance)
        ++count;
    }
  }
  return count;
}

QuoteColours wait_for_quote_colours(const Geometry& strip, int tries) {
  QuoteColours c;
  for (int i = 0; i < tries && !(c.green > 20 && c.red > 20); ++i) {
    sleep_ms(250);
    const Image shot = screenshot();
    // A failed screenshot uses up a try but leaves the earlier counts in place.
    if (shot.width == 0) continue;
    c = {count_colour(shot, strip, kAmber), count_colour(shot, strip, kGreen), count_colour(shot, strip, kRed)};
  }
  return c;
}

TickerInstall::TickerInstall(const std::string& program, const std::optional<std::string>& symbols) {
  char tmpl[] = "/tmp/zentavo-e2e-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  fDir = tmpl;
  fProgram = fDir + "/" + program;
  fs::copy_file(binary(program), fProgram);
  fs::permissions(fProgram, fs::perms::owner_all);
  // Without symbols no file is written, which differs from an empty file.
  if (symbols) std::ofstream(fDir + "/myquotes.txt") << *symbols;
}

TickerInstall::~TickerInstall() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(fDir, ignored);
}

// Reading ends at the first row that is incomplete or not numeric; a file that cannot be opened
// gives no frames.
std::vector<TracedFrame> read_frame_trace(const std::string& path) {
  std::vector<TracedFrame> frames;
  std::ifstream in(path);
  TracedFrame f;
  while (in >> f.time >> f.x >> f.width) frames.push_back(f);
  return frames;
}

long long realtime_us() {
  // The wall clock, not the steady Clock of the deadlines, so that the result can be compared with
  // times written by another process.
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Rises and falls alternate, so both change colours come up within any two neighbouring symbols.
// The extern declaration in the header is what makes this const array visible to other sources.
const char kFixedQuotes[] =
    "symbol,last,change,volume\n"
    "IBM,141.25,+1.50,3204100\n"
    "AAPL,187.44,-2.06,51022300\n"
    "MSFT,402.10,+3.33,20488100\n"
    "GOOG,139.91,-0.87,18230400\n"
    "AMZN,151.02,+0.45,40012800\n"
    "TSLA,248.48,-6.12,98123000\n"
    "NVDA,495.22,+9.01,41287600\n"
    "INTC,43.65,-0.31,30117700\n"
    "ORCL,105.47,+0.95,8120300\n"
    "CSCO,49.38,-0.22,17456900\n";

QuoteServer::QuoteServer(const std::string& csv, const std::vector<std::string>& extra_args) {
  char tmpl[] = "/tmp/zentavo-quotes-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  fDir = tmpl;
  std::ofstream(fDir + "/quotes.csv") << csv;
  // Port 0 lets the system pick a free port, so servers running side by side do not collide; the
  // real one is learned from the first line of output.
  std::vector<std::string> argv = {binary("zentavo-quoted"), "--listen", "127.0.0.1:0", "-q",
                                   "--source", "file:" + fDir + "/quotes.csv"};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  fChild = std::make_unique<Child>(argv);
  auto line = fChild->ReadLine(10000);
  const std::string prefix = "listening on ";
  // rfind at position 0 tests whether the line starts with the prefix; what follows it is the
  // address.
  if (!line || line->rfind(prefix, 0) != 0) throw std::runtime_error("quote server did not start");
  fAddress = line->substr(prefix.size());
}

QuoteServer::~QuoteServer() {
  // The server is stopped before the directory holding its CSV file is removed.
  fChild.reset();
  std::error_code ignored;
  fs::remove_all(fDir, ignored);
}

}  // namespace e2e
