// Command-line X tools and event pumping for the X11 backend tests.
#include "XTools.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

namespace xtools {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Hex(unsigned long id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

}  // namespace

bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

bool WindowManagerRunning() {
  return Run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
}

std::string Run(const std::string& command, int seconds, int* status) {
  const std::string line = "timeout " + std::to_string(seconds) + " " + command;
  FILE* pipe = popen(line.c_str(), "r");
  std::string out;
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

unsigned long FindWindow(const std::string& title) {
  const std::string out = Run("xdotool search --sync --onlyvisible --limit 1 --name '^" + title + "$'", 10);
  return std::strtoul(out.c_str(), nullptr, 10);
}

std::string DescribeWindows(const std::string& title) {
  return Run("sh -c 'for w in $(xdotool search --name \"^" + title +
             "$\"); do xwininfo -id $w | grep -E \"Map State|Absolute\"; done'");
}

Geometry WindowGeometry(unsigned long id) {
  const std::string out = Run("xwininfo -id " + Hex(id));
  Geometry g;
  auto field = [&](const char* label) {
    const size_t at = out.find(label);
    return at == std::string::npos ? -99999 : std::atoi(out.c_str() + at + std::string(label).size());
  };
  g.x = field("Absolute upper-left X:");
  g.y = field("Absolute upper-left Y:");
  g.width = field("Width:");
  g.height = field("Height:");
  return g;
}

std::string Property(unsigned long id, const std::string& name) {
  std::string out = Run("xprop -id " + Hex(id) + " " + name + " 2>&1");
  if (out.find("not found") != std::string::npos || out.find("no such atom") != std::string::npos)
    return "";
  return out;
}

std::vector<long> Cardinals(unsigned long id, const std::string& name) {
  const std::string out = Property(id, name);
  std::vector<long> values;
  const size_t eq = out.find('=');
  if (eq == std::string::npos) return values;
  std::istringstream in(out.substr(eq + 1));
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::strtol(item.c_str(), nullptr, 0));
  return values;
}

unsigned long FocusedWindow() {
  return std::strtoul(Run("xdotool getwindowfocus").c_str(), nullptr, 10);
}

std::vector<unsigned> WindowPixels(unsigned long id, int width, int height) {
  const std::string raw = Run("import -window " + Hex(id) + " -depth 8 rgb:-", 20);
  std::vector<unsigned> pixels;
  if (raw.size() != static_cast<size_t>(width) * height * 3) return pixels;
  pixels.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data()) + i * 3;
    pixels[i] = (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2];
  }
  return pixels;
}

bool WaitForEvent(platform::NativeWindow& window,
                  const std::function<bool(const platform::Event&)>& want, int timeout_ms,
                  std::vector<platform::Event>* seen) {
  const int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    platform::Event event;
    while (window.NextEvent(&event)) {
      if (seen) seen->push_back(event);
      if (want(event)) return true;
    }
    const int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd fd{window.EventFd(), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::min<int64_t>(left, 50)));
  }
}

void PumpFor(platform::NativeWindow& window, int ms, std::vector<platform::Event>* seen) {
  WaitForEvent(window, [](const platform::Event&) { return false; }, ms, seen);
}

platform::WindowSpec StripSpec(const std::string& title, int y, int width) {
  platform::WindowSpec params;
  params.frame = BRect(0, float(y), float(width - 1), float(y + 50));
  params.title = title;
  params.look = B_BORDERED_WINDOW_LOOK;
  params.flags = B_NOT_ZOOMABLE | B_NOT_RESIZABLE;
  params.workspaces = B_ALL_WORKSPACES;
  params.role = platform::WindowRole::Strip;
  return params;
}

unsigned long ShowAndFind(platform::NativeWindow& window, const std::string& title) {
  window.Show();
  const unsigned long id = FindWindow(title);
  PumpFor(window, 100);
  if (!id) ADD_FAILURE() << "not viewable: " << DescribeWindows(title);
  return id;
}

}  // namespace xtools
