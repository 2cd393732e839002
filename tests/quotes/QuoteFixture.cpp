#include "QuoteFixture.h"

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
