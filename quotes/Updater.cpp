// Update cycles and the ticker line. The updater is the only writer of
// ticker_line and isSleeping; it takes quote_lock only to change the flag
// (set_sleeping), never around a fetch or the sleep.
#include "Updater.h"

#include <cstring>

#include "Fetch.h"
#include "Kernel.h"
#include "QuoteColumns.h"

void spaceout(char* buffer, int32 n) {
  std::memset(buffer, ' ', static_cast<size_t>(n));
  buffer[n] = '\0';
}

void append_segment(std::string& line, const QUOTE& record) {
  const size_t symbol_length = std::strlen(record.quote);
  char fill[kQuoteColumns][80];
  static_assert(kWidestColumn < 80, "a filler fits its buffer");
  spaceout(fill[0], column_filler(kSymbolColumn, symbol_length));
  spaceout(fill[1], column_filler(kLastSaleColumn, record.val.size()));
  spaceout(fill[2], column_filler(kChangeColumn, record.chg.size()));
  spaceout(fill[3], column_filler(kVolumeColumn, record.volume.size()));

  std::string segment;
  segment.reserve(kQuoteCells + symbol_length + record.val.size() + record.chg.size() + record.volume.size());
  segment.append(record.quote, symbol_length).append(fill[0]);
  segment.append(record.val).append(fill[1]);
  segment.append(record.chg).append(fill[2]);
  segment.append(record.volume).append(fill[3]);
  line.append(segment);
}

void refresh_quotes() {
  ticker_line.clear();
  if (hidden.load()) return;
  for (int32 i = 0; i < numquotes; ++i) {
    stock_symbol_lookup(list[i].quote, i);
    append_segment(ticker_line, list[i]);
  }
}

void UpdateQuotes() {
  for (;;) {
    refresh_quotes();
    set_sleeping(1);
    sleep(sleep_time);
    set_sleeping(0);
  }
}
