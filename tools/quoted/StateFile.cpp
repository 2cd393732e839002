#include "StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "Reading.h"
#include "Upstream.h"

namespace quoted {
namespace {

using nlohmann::json;

constexpr off_t kMaxStateFile = 4 << 20;

bool symbol_text(const std::string& s) {
  if (s.empty() || s.size() > 16) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || std::strchr(".-^=_/&:", c))) return false;
  return true;
}

bool make_dirs(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash))) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::string default_state_file() {
  const std::string name = "quoted-state.json";
  if (const char* s = std::getenv("STATE_DIRECTORY"); s && s[0] == '/') {
    const std::string first(s, std::strcspn(s, ":"));
    return first + "/" + name;
  }
  if (const char* x = std::getenv("XDG_STATE_HOME"); x && x[0] == '/') return std::string(x) + "/zentavo/" + name;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/state/zentavo/" + name;
}

std::vector<SavedSymbol> load_state(const std::string& path, size_t max_symbols, std::string* why) {
  std::vector<SavedSymbol> out;
  if (why) why->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (why && errno != ENOENT) *why = std::strerror(errno);
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxStateFile) {
    ::close(fd);
    if (why) *why = "not a regular file of at most 4 MiB";
    return out;
  }
  std::string text(static_cast<size_t>(kMaxStateFile) + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(std::min(got, static_cast<size_t>(kMaxStateFile)));
  const json doc = json::parse(text, nullptr, false);
  const json& list = member(doc, "symbols");
  if (doc.is_discarded() || !list.is_array()) {
    if (why) *why = "not a state file";
    return out;
  }
  for (const json& e : list) {
    if (out.size() >= max_symbols) break;
    const json& name = member(e, "symbol");
    if (!name.is_string() || !symbol_text(name.get<std::string>())) continue;
    SavedSymbol s;
    s.symbol = UpperCase(name.get<std::string>());
    if (const auto last = usable_price(json_number(member(e, "last")))) {
      Reading r;
      r.last = *last;
      r.previous = usable_price(json_number(member(e, "previous")));
      r.change = usable_change(json_number(member(e, "change")));
      r.volume = usable_volume(json_number(member(e, "volume")));
      if (const json& kind = member(e, "listing"); kind.is_string()) r.listing = listing_named(kind.get<std::string>());
      r.session_start = usable_time(json_number(member(e, "session")));
      if (const auto d = json_number(member(e, "decimals")); d && *d >= 2 && *d <= 8) r.decimals = static_cast<int>(*d);
      const auto when = usable_time(json_number(member(e, "when")));
      const auto fetched = usable_time(json_number(member(e, "fetched")));
      const json& origin = member(e, "origin");
      if (when && fetched && origin.is_string()) {
        r.when = *when;
        s.reading = r;
        s.fetched = *fetched;
        s.origin = origin.get<std::string>().substr(0, 40);
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

bool save_state(const std::string& path, const std::vector<SavedSymbol>& symbols, std::string* why) {
  json list = json::array();
  for (const auto& s : symbols) {
    json e = {{"symbol", s.symbol}};
    if (s.reading) {
      const Reading& r = *s.reading;
      e["last"] = r.last;
      if (r.previous) e["previous"] = *r.previous;
      if (r.change) e["change"] = *r.change;
      if (r.volume) e["volume"] = *r.volume;
      if (r.listing != Listing::kUnknown) e["listing"] = listing_name(r.listing);
      if (r.session_start) e["session"] = static_cast<long long>(*r.session_start);
      if (r.decimals) e["decimals"] = *r.decimals;
      e["when"] = static_cast<long long>(r.when);
      e["fetched"] = static_cast<long long>(s.fetched);
      e["origin"] = s.origin;
    }
    list.push_back(std::move(e));
  }
  const std::string text = json{{"symbols", std::move(list)}}.dump() + "\n";
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && !make_dirs(path.substr(0, slash))) {
    if (why) *why = "cannot make its folder: " + std::string(std::strerror(errno));
    return false;
  }
  const std::string temporary = path + ".new-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());  // ours, left by a run that died with this pid
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool written = done == text.size() && ::fsync(fd) == 0;
  const int e = errno;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    if (why) *why = std::strerror(written ? errno : e);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace quoted
