#include "WaylandTools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

extern char** environ;

namespace wl {

using e2e::Geometry;
using e2e::Image;

bool have_sway() {
  const char* w = std::getenv("WAYLAND_DISPLAY");
  const char* s = std::getenv("SWAYSOCK");
  return w && *w && s && *s;
}

Image grab(const std::string& output) {
  Image image;
  const std::string ppm =
      e2e::sh("grim -t ppm " + (output.empty() ? std::string() : "-o " + output + " ") + "- 2>/dev/null");
  // P6, width, height, 255, then the pixels.
  int width = 0, height = 0, max = 0, used = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &max, &used) != 3 || max != 255)
    return image;
  const size_t start = size_t(used) + 1;  // one whitespace after the maximum
  if (ppm.size() < start + size_t(width) * height * 3) return image;
  image.width = width;
  image.height = height;
  image.rgb.assign(ppm.begin() + long(start), ppm.begin() + long(start) + long(width) * height * 3);
  return image;
}

std::optional<Rows> strip_rows(const Image& image, int x) {
  constexpr uint32_t kEdge = 0x606060;  // the strip's border
  Rows rows;
  bool any = false;
  for (int y = 0; y < image.height; ++y) {
    if (image.At(x, y) != kEdge) continue;
    if (!any) rows.top = y;
    rows.bottom = y;
    any = true;
  }
  if (!any) return std::nullopt;
  return rows;
}

namespace {

std::optional<Geometry> Rect(const nlohmann::json& node) {
  if (!node.contains("rect")) return std::nullopt;
  const auto& r = node["rect"];
  return Geometry{r.value("x", 0), r.value("y", 0), r.value("width", 0), r.value("height", 0)};
}

std::optional<Geometry> Find(const nlohmann::json& node, const std::string& name) {
  if (node.value("name", std::string()) == name && node.value("type", std::string()) != "workspace")
    return Rect(node);
  for (const char* list : {"nodes", "floating_nodes"}) {
    if (!node.contains(list)) continue;
    for (const auto& child : node[list])
      if (auto found = Find(child, name)) return found;
  }
  return std::nullopt;
}

nlohmann::json Query(const char* what) {
  const std::string text = e2e::sh(std::string("swaymsg -r -t ") + what + " 2>/dev/null");
  return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace

std::optional<Geometry> sway_window(const std::string& name) {
  const nlohmann::json tree = Query("get_tree");
  if (tree.is_discarded()) return std::nullopt;
  return Find(tree, name);
}

std::optional<Geometry> sway_workspace() {
  const nlohmann::json spaces = Query("get_workspaces");
  if (spaces.is_discarded() || !spaces.is_array()) return std::nullopt;
  for (const auto& w : spaces)
    if (w.value("focused", false)) return Rect(w);
  return std::nullopt;
}

Input::Input(const std::string& layout) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string program = e2e::binary("zentavo-test-input");
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  std::vector<std::string> env = {"XKB_DEFAULT_LAYOUT=" + layout};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "XKB_DEFAULT_", 12) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int rc = posix_spawn(&fPid, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  fIn = in[1];
  fOut = out[0];
  if (rc != 0) {
    fPid = -1;
    return;
  }
  char line[64] = "";
  pollfd p{fOut, POLLIN, 0};
  if (poll(&p, 1, 10000) > 0 && read(fOut, line, sizeof line - 1) > 0)
    fReady = std::strncmp(line, "ready", 5) == 0;
  // Clients take the new devices a moment later.
  e2e::sleep_ms(200);
}

Input::~Input() {
  if (fIn >= 0) {
    (void)!write(fIn, "quit\n", 5);
    close(fIn);
  }
  if (fPid > 0) {
    int status;
    for (int i = 0; i < 100 && waitpid(fPid, &status, WNOHANG) == 0; ++i) e2e::sleep_ms(20);
    if (waitpid(fPid, &status, WNOHANG) == 0) {
      kill(fPid, SIGKILL);
      waitpid(fPid, &status, 0);
    }
  }
  if (fOut >= 0) close(fOut);
}

bool Input::Command(const std::string& line) {
  if (!fReady) return false;
  const std::string text = line + "\n";
  if (write(fIn, text.data(), text.size()) != ssize_t(text.size())) return false;
  char answer[64] = "";
  pollfd p{fOut, POLLIN, 0};
  return poll(&p, 1, 10000) > 0 && read(fOut, answer, sizeof answer - 1) > 0 &&
         std::strncmp(answer, "ok", 2) == 0;
}

void Input::Move(int x, int y) { Command("move " + std::to_string(x) + " " + std::to_string(y)); }

void Input::Click(const std::string& button) { Command("click " + button); }

void Input::Key(const std::string& keysym) { Command("key " + keysym); }

void Input::Hold(const std::string& keysym, int ms) {
  Command("hold " + keysym + " " + std::to_string(ms));
}

}  // namespace wl
