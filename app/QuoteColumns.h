// The ticker line's four columns: a quote's symbol, last sale, change and
// volume, each followed by spaces up to its width in character cells (a
// field that fills or overflows its column gets none). The updater writes
// the line with them and the view draws each quote with them, so that the
// two agree cell for cell.
#pragma once
#include <cstddef>

#include "SupportDefs.h"

enum QuoteColumn { kSymbolColumn, kLastSaleColumn, kChangeColumn, kVolumeColumn, kQuoteColumns };
constexpr int32 kColumnWidths[kQuoteColumns] = {7, 10, 9, 23};
// One quote whose fields all fit their columns.
constexpr int32 kQuoteCells = kColumnWidths[0] + kColumnWidths[1] + kColumnWidths[2] + kColumnWidths[3];
constexpr int32 kWidestColumn = [] {
  int32 widest = 0;
  for (int32 width : kColumnWidths) widest = width > widest ? width : widest;
  return widest;
}();

// The spaces after a field of `used` bytes in its column.
constexpr int32 column_filler(QuoteColumn column, size_t used) {
  const auto width = static_cast<size_t>(kColumnWidths[column]);
  return used >= width ? 0 : static_cast<int32>(width - used);
}
