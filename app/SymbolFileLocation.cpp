#include "SymbolFileLocation.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "Locations.h"
#include "ShownText.h"
#include "State.h"

namespace {

constexpr char kFileName[] = "myquotes.txt";

bool entry_exists(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return true;
  // Anything but a plain absence (no permission to look, say) counts as
  // there, so that it is reported rather than shadowed by another file.
  return errno != ENOENT && errno != ENOTDIR;
}

std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// mkdir -p with mode 0700, the mode the XDG rules ask for new directories.
bool make_directories(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  if (!make_directories(parent_of(dir))) return false;
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool copy_contents(int from, int to) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

// A directory another user can write (or one that is not ours) is no place
// for the copy: whoever can write there can put a link where the copy goes.
bool private_enough(const std::string& dir, FILE* err) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    std::fprintf(err, "%s: cannot use %s: %s\n", program_invocation_short_name, shown_text(dir).c_str(),
                 std::strerror(errno));
    return false;
  }
  if (st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  std::fprintf(err,
               "%s: %s is %s; no copy of myquotes.txt is made there (make it yours with chmod go-w, or "
               "choose another XDG_CONFIG_HOME)\n",
               program_invocation_short_name, shown_text(dir).c_str(),
               st.st_uid != geteuid() ? "owned by another user" : "writable by other users");
  return false;
}

// Copies through a temporary file linked into place, so that the per-user
// file is either whole or absent. The temporary file is made new (O_EXCL
// follows no link), and link(2) neither follows nor replaces whatever
// stands at the target by then.
bool copy_starter(const std::string& starter, const std::string& target, FILE* err) {
  const std::string dir = parent_of(target);
  if (!make_directories(dir)) {
    std::fprintf(err, "%s: cannot create %s: %s\n", program_invocation_short_name, shown_text(dir).c_str(),
                 std::strerror(errno));
    return false;
  }
  if (!private_enough(dir, err)) return false;
  const std::string temporary = target + ".new-" + std::to_string(getpid());
  const int from = open(starter.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int to = from < 0 ? -1
                    : open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  bool ok = to >= 0 && copy_contents(from, to);
  if (to >= 0 && close(to) != 0) ok = false;
  int reason = errno;
  if (from >= 0) close(from);
  if (ok) {
    ok = link(temporary.c_str(), target.c_str()) == 0;
    // A file system without hard links: rename, which replaces what stands
    // at the target but never writes through a link there.
    if (!ok && (errno == EPERM || errno == EOPNOTSUPP)) ok = rename(temporary.c_str(), target.c_str()) == 0;
    reason = errno;
  }
  // Only a file this call made is removed.
  if (to >= 0) unlink(temporary.c_str());
  if (ok) return true;
  // Something took the name meanwhile: it is the user's choice, as if it
  // had been there before.
  if (reason == EEXIST && to >= 0) return true;
  std::fprintf(err, "%s: cannot copy %s to %s: %s\n", program_invocation_short_name, shown_text(starter).c_str(),
               shown_text(target).c_str(), std::strerror(reason));
  return false;
}

}  // namespace

void build_exepath(const char* executable_dir) {
  exepath[0] = '\0';
  if (!executable_dir) {
    std::strcpy(exepath, kFileName);
    return;
  }
  size_t dir = std::strlen(executable_dir);
  // directory + "/" + name + NUL
  if (dir + 1 + sizeof(kFileName) > sizeof(exepath)) return;
  std::memcpy(exepath, executable_dir, dir);
  exepath[dir] = '/';
  std::memcpy(exepath + dir + 1, kFileName, sizeof(kFileName));
}

SymbolFilePlaces symbol_file_places(const char* exe_dir) {
  SymbolFilePlaces places;
  places.beside = exe_dir ? std::string(exe_dir) + "/" + kFileName : kFileName;
  const std::string config = user_config_dir();
  if (!config.empty()) places.per_user = config + "/" + kFileName;
  const std::string data = exe_dir ? install_data_dir(exe_dir) : std::string();
  if (!data.empty()) places.starter = data + "/" + kFileName;
  return places;
}

std::string choose_symbol_file(const SymbolFilePlaces& places, FILE* err) {
  if (entry_exists(places.beside)) return places.beside;
  if (places.per_user.empty()) return {};
  if (entry_exists(places.per_user)) return places.per_user;
  if (places.starter.empty() || !entry_exists(places.starter)) return {};
  // A path too long to be used is not worth a copy; the caller refuses it.
  if (places.per_user.size() >= static_cast<size_t>(kPathBufferSize)) return places.per_user;
  return copy_starter(places.starter, places.per_user, err) ? places.per_user : std::string();
}

void locate_symbol_file(const char* exe_dir) {
  const std::string chosen = choose_symbol_file(symbol_file_places(exe_dir), stderr);
  if (chosen.empty()) {
    exepath[0] = '\0';
    return;
  }
  // Every place is a directory and the one file name: build_exepath keeps
  // the path within its buffer.
  const size_t name = std::strlen(kFileName);
  if (chosen.size() == name) {
    build_exepath(nullptr);
    return;
  }
  build_exepath(chosen.substr(0, chosen.size() - name - 1).c_str());
}
