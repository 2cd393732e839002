// DrawTickerString: one copy of the quote columns (QuoteColumns.h) from
// the view's snapshot list2, the change green when it rises, red
// otherwise. No allocation per quote: fillers are prefixes of spacer.
//
// Quotes that lie wholly outside the frame are not drawn: the pen jumps
// over those left of it, and the copy stops once the pen has passed its
// right edge (everything after it lies further right). So a frame costs
// what its visible width shows, however long the line is.
#include <cstring>

#include "MyView.h"
#include "QuoteColumns.h"
#include "State.h"
#include "StripMetrics.h"

namespace {
constexpr rgb_color kAmber = {255, 200, 0, 255};
constexpr rgb_color kRising = {0, 255, 0, 255};
constexpr rgb_color kFalling = {255, 0, 0, 255};

static_assert(kWidestColumn < static_cast<int32>(sizeof spacer), "a filler is a prefix of spacer");

void fill(BView* view, QuoteColumn column, size_t used) {
  if (int32 n = column_filler(column, used)) view->DrawString(spacer, n);
}

// The pen advance of one quote: exactly what its eight draws would move it.
float quote_width(const BView* view, const QUOTE& r) {
  const char* fields[kQuoteColumns] = {r.quote, r.val.c_str(), r.chg.c_str(), r.volume.c_str()};
  float width = 0;
  for (int i = 0; i < kQuoteColumns; ++i) {
    size_t used = std::strlen(fields[i]);
    width += view->StringWidth(fields[i]) + view->StringWidth(spacer, column_filler(QuoteColumn(i), used));
  }
  return width;
}
}  // namespace

void MyView::MeasureSnapshot(bool newSnapshot) {
  if (newSnapshot) ++fSnapshots;
  BFont font;
  viewB->GetFont(&font);
  Widths& w = fWidths;
  if (w.snapshot == fSnapshots && w.size == font.Size() && w.quotes == list2.size() &&
      w.chars == ticker_line2.size() && w.count == numquotes)
    return;
  w.snapshot = fSnapshots;
  w.size = font.Size();
  w.quotes = list2.size();
  w.chars = ticker_line2.size();
  w.count = numquotes;
  w.line = viewB->StringWidth(ticker_line2.c_str());
  w.cell = viewB->StringWidth(" ");
  w.quote.clear();
  for (const QUOTE& r : list2) w.quote.push_back(quote_width(viewB, r));
}

void MyView::DrawTickerString(float x) {
  const float baseline = strip_baseline();
  if (x <= 0) viewB->DrawString("", BPoint(x, baseline));
  const float right = viewB->Bounds().right + 1;
  MeasureSnapshot(false);
  const float cell = fWidths.cell;
  for (int32 j = 0; j < numquotes && j < static_cast<int32>(list2.size()); ++j) {
    const QUOTE& r = list2[j];
    const float pen = viewB->PenLocation().x;
    if (pen > right) return;
    const float width = fWidths.quote[size_t(j)];
    if (pen + width + cell < 0) {
      viewB->MovePenTo(BPoint(pen + width, baseline));
      continue;
    }
    viewB->SetHighColor(kAmber);
    viewB->DrawString(r.quote);
    fill(viewB, kSymbolColumn, std::strlen(r.quote));
    viewB->DrawString(r.val.c_str());
    fill(viewB, kLastSaleColumn, r.val.size());
    viewB->SetHighColor(!r.chg.empty() && r.chg[0] == '+' ? kRising : kFalling);
    viewB->DrawString(r.chg.c_str());
    viewB->SetHighColor(kAmber);
    fill(viewB, kChangeColumn, r.chg.size());
    viewB->DrawString(r.volume.c_str());
    fill(viewB, kVolumeColumn, r.volume.size());
  }
}
