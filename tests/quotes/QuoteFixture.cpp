#include "QuoteFixture.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>

void QuoteListFixture::make_list(const std::vector<std::string>& symbols, const std::string& val,
                                 const std::string& chg, const std::string& volume) {
  list.clear();
  fSymbols.clear();
  for (const std::string& s : symbols) {
    fSymbols.emplace_back(kSymbolBufferSize, '\0');
    std::memcpy(fSymbols.back().data(), s.data(), std::min<size_t>(s.size(), 254));
  }
  for (auto& buf : fSymbols) {
    QUOTE q;
    q.quote = buf.data();
    q.val = val;
    q.chg = chg;
    q.volume = volume;
    list.push_back(q);
  }
  numquotes = static_cast<int32>(list.size());
}

void QuoteListFixture::TearDown() {
  list.clear();
  list2.clear();
  ticker_line.clear();
  ticker_line2.clear();
  numquotes = 0;
  isSleeping.store(0);
  hidden.store(false);
}

bool no_name_resolves(const char*, in_addr*) { return false; }

std::set<std::string> open_sockets() {
  std::set<std::string> sockets;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      char target[256];
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, n).starts_with("socket:"))
        sockets.insert(std::string(e->d_name) + " " + std::string(target, n));
    }
    closedir(d);
  }
  return sockets;
}
