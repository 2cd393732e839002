#include "StateFile.h"

#include <fcntl.h>
#include <sys/file.h>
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
#include "Sandbox.h"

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

namespace {

std::optional<SavedSymbol> saved_symbol(const json& e) {
  const json& name = member(e, "symbol");
  if (!name.is_string() || !symbol_text(name.get<std::string>())) return std::nullopt;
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
    r.session_end = usable_time(json_number(member(e, "session_end")));
    r.pre_start = usable_time(json_number(member(e, "pre")));
    r.extended_session = member(e, "prepost").is_boolean() && member(e, "prepost").get<bool>();
    if (const json& c = member(e, "currency"); c.is_string() && is_currency_code(c.get<std::string>()))
      r.currency = c.get<std::string>();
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
  return s;
}

// Reads a state file's JSON as it goes, keeping only the symbols of its
// "symbols" list, from the members an entry has: whatever else the text
// holds costs no memory, and nesting deeper than a state file's ends the
// read. So reading costs little more than the text itself, whatever it
// holds.
class StateReader : public nlohmann::json_sax<json> {
 public:
  static constexpr int kMaxDepth = 8;
  explicit StateReader(size_t max_entries) : fMax(max_entries) {}

  bool IsState() const { return fTopObject && fSymbolsSeen; }
  std::vector<SavedSymbol>& Symbols() { return fSymbols; }

  bool null() override { return Value(nullptr); }
  bool boolean(bool v) override { return Value(v); }
  bool number_integer(number_integer_t v) override { return Value(v); }
  bool number_unsigned(number_unsigned_t v) override { return Value(v); }
  bool number_float(number_float_t v, const string_t&) override { return Value(v); }
  bool string(string_t& v) override { return Value(std::move(v)); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    if (++fDepth > kMaxDepth) return false;
    if (fDepth == 1) fTopObject = true;
    if (fDepth == 3 && fInSymbols) fEntry = json::object();
    return true;
  }
  bool key(string_t& k) override {
    if (fDepth == 1) fTopKey = k;
    if (fDepth == 3 && fEntry) fEntryKey = k;
    return true;
  }
  bool end_object() override {
    if (fDepth == 3 && fEntry) {
      if (fSymbols.size() < fMax)
        if (auto s = saved_symbol(*fEntry)) fSymbols.push_back(std::move(*s));
      fEntry.reset();
    }
    --fDepth;
    return true;
  }
  bool start_array(std::size_t) override {
    if (++fDepth > kMaxDepth || fDepth == 1) return false;  // a state file is an object
    if (fDepth == 2 && fTopKey == "symbols") fInSymbols = fSymbolsSeen = true;
    return true;
  }
  bool end_array() override {
    if (fDepth == 2) fInSymbols = false;
    --fDepth;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool Value(json v) {
    if (fDepth == 0) return false;  // a state file is an object
    if (fDepth == 3 && fEntry && std::find(std::begin(kMembers), std::end(kMembers), fEntryKey) != std::end(kMembers))
      (*fEntry)[fEntryKey] = std::move(v);
    return true;
  }

  // What saved_symbol reads of an entry.
  static constexpr std::string_view kMembers[] = {"symbol",   "last",     "previous",  "change",  "volume",
                                                  "listing",  "session",  "session_end", "pre",   "prepost",
                                                  "currency", "decimals", "when",      "fetched", "origin"};

  size_t fMax;
  int fDepth = 0;
  bool fTopObject = false, fInSymbols = false, fSymbolsSeen = false;
  std::string fTopKey, fEntryKey;
  std::optional<json> fEntry;
  std::vector<SavedSymbol> fSymbols;
};

FileIdentity identity(const struct stat& st) {
  const auto ns = [](const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<unsigned long long>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

// What stands at path (a link itself, not what it names), when anything.
std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return identity(st);
}

}  // namespace

std::vector<SavedSymbol> load_state(const std::string& path, size_t max_symbols, std::string* why,
                                    std::optional<FileIdentity>* identity) {
  std::vector<SavedSymbol> out;
  if (why) why->clear();
  if (identity) identity->reset();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (why && errno != ENOENT) *why = file_problem(path, errno);
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxStateFile) {
    ::close(fd);
    if (why) *why = "not a regular file of at most 4 MiB";
    return out;
  }
  if (identity) *identity = quoted::identity(st);
  // At most the size it had, and a byte more to see that it grew.
  std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(std::min(got, static_cast<size_t>(kMaxStateFile)));
  StateReader reader(max_symbols);
  if (!json::sax_parse(text, &reader) || !reader.IsState()) {
    if (why) *why = "not a state file";
    return out;
  }
  return std::move(reader.Symbols());
}

bool save_state(const std::string& path, const std::vector<SavedSymbol>& symbols, std::string* why,
                std::optional<FileIdentity>* written) {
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
      if (r.session_end) e["session_end"] = static_cast<long long>(*r.session_end);
      if (r.pre_start) e["pre"] = static_cast<long long>(*r.pre_start);
      if (r.extended_session) e["prepost"] = true;
      if (!r.currency.empty()) e["currency"] = r.currency;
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
    if (why) *why = "cannot make its folder: " + file_problem(path, errno);
    return false;
  }
  const std::string temporary = path + ".new-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());  // ours, left by a run that died with this pid
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (why) *why = file_problem(path, errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool whole = done == text.size() && ::fsync(fd) == 0;
  const int e = errno;
  ::close(fd);
  if (!whole || ::rename(temporary.c_str(), path.c_str()) != 0) {
    if (why) *why = std::strerror(whole ? errno : e);
    ::unlink(temporary.c_str());
    return false;
  }
  // As it stands once renamed (a rename may change its times).
  if (written) *written = identity_of(path);
  return true;
}

StateKeeper::StateKeeper(std::string path, size_t max_symbols) : fPath(std::move(path)) {
  const size_t slash = fPath.rfind('/');
  const std::string lock_path = fPath + ".lock";
  if (slash != std::string::npos && !make_dirs(fPath.substr(0, slash))) {
    fNote = "the state file " + fPath + " cannot be kept: cannot make its folder: " + std::strerror(errno);
    return;
  }
  fLock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fLock < 0) {
    fNote = "the state file " + fPath + " cannot be kept: cannot open " + lock_path + ": " + std::strerror(errno);
    return;
  }
  if (::flock(fLock, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    std::string holder;
    if (e == EWOULDBLOCK) {
      char pid[24] = {};
      const ssize_t n = ::pread(fLock, pid, sizeof pid - 1, 0);
      for (ssize_t i = 0; i < n && std::isdigit(static_cast<unsigned char>(pid[i])); ++i) holder += pid[i];
    }
    Release();
    fNote = "the state file " + fPath + (e == EWOULDBLOCK ? " is kept by another server" +
                                                                (holder.empty() ? "" : " (process " + holder + ")")
                                                          : " cannot be locked: " + std::string(std::strerror(e))) +
            "; this one keeps no state";
    return;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  const bool named =
      ::ftruncate(fLock, 0) == 0 && ::pwrite(fLock, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
  (void)named;  // only another server's message would lack it
  std::string why;
  fLoaded = load_state(fPath, max_symbols, &why, &fKnown);
  if (!why.empty()) {
    fLoaded.clear();
    Release();
    fNote = "the state file " + fPath + " is not used: " + why +
            "; it is left as it is, and this server keeps no state (--state-file names another)";
  }
}

StateKeeper::~StateKeeper() { Release(); }

void StateKeeper::Release() {
  if (fLock >= 0) ::close(fLock);
  fLock = -1;
}

bool StateKeeper::Save(const std::vector<SavedSymbol>& symbols, std::string* why) {
  if (!Kept()) return true;
  // Something else may have come to stand at the path since it was last
  // read or written: it is written over only when it is a state file too.
  const std::optional<FileIdentity> now = identity_of(fPath);
  if (now && now != fKnown) {
    std::string what;
    load_state(fPath, 1, &what);
    if (!what.empty()) {
      Release();
      fNote = "the state file " + fPath + " now holds something else (" + what +
              "): it is left as it is, and this server keeps no state from now on";
      if (why) *why = fNote;
      return false;
    }
  }
  return save_state(fPath, symbols, why, &fKnown);
}

}  // namespace quoted
