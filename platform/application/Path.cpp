// BPath and BEntry: absolute, normalised path names.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "Application.h"

namespace {

// Absolute (against the working directory), without ".", ".." or repeated
// and trailing separators. Empty when the working directory is unknown.
std::string normalize(const std::string& path) {
  std::string full = path;
  // With working directory /a/b, "../c" is joined to "/a/b/../c" and comes out as "/a/c".
  if (full[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return {};
    full = std::string(cwd) + "/" + full;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // When no separator is left, end becomes full.size(), so start moves past it and the loop stops
  // after the last part.
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      // At the root there is nothing to drop, so "/.." stays "/". This works on the text alone:
      // symbolic links are not followed.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

}  // namespace

status_t BPath::SetTo(const char* path) {
  // Cleared first, so a failed call leaves the path unset instead of keeping the old one.
  fSet = false;
  fPath.clear();
  if (!path || !*path) return B_BAD_VALUE;
  std::string normal = normalize(path);
  if (normal.empty()) return B_ERROR;
  fPath = normal;
  fSet = true;
  return B_OK;
}

status_t BPath::GetParent(BPath* parent) const {
  if (!parent) return B_BAD_VALUE;
  if (!fSet) return B_NO_INIT;
  if (fPath == "/") return B_ENTRY_NOT_FOUND;
  size_t slash = fPath.rfind('/');
  // "/a/b" gives "/a"; for "/a" the only slash is the leading one, which must stay, giving "/".
  std::string up = slash == 0 ? "/" : fPath.substr(0, slash);
  parent->fPath = up;  // computed first: parent may be this object
  parent->fSet = true;
  return B_OK;
}

const char* BPath::Path() const { return fSet ? fPath.c_str() : nullptr; }

status_t BPath::InitCheck() const { return fSet ? B_OK : B_NO_INIT; }

BEntry::BEntry(const entry_ref* ref, bool traverse) {
  if (!ref || ref->path.empty()) {
    fStatus = B_BAD_VALUE;
    return;
  }
  std::string path = ref->path;
  // Resolving links needs the file to exist; without traverse a missing file is accepted. realpath
  // allocates its result, which is freed here once copied.
  if (traverse) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) {
      fStatus = B_ENTRY_NOT_FOUND;
      return;
    }
    path = real;
    std::free(real);
  }
  BPath normal(path.c_str());
  if (normal.InitCheck() != B_OK) {
    fStatus = normal.InitCheck();
    return;
  }
  fPath = normal.Path();
  fStatus = B_OK;
}

status_t BEntry::GetPath(BPath* path) const {
  if (!path) return B_BAD_VALUE;
  if (fStatus != B_OK) return fStatus;
  return path->SetTo(fPath.c_str());
}

status_t BEntry::InitCheck() const { return fStatus; }
