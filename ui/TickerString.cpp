// DrawTickerString: one copy of the quote columns (7, 10, 9 and 23 cells)
// from the view's snapshot list2, the change green when it rises, red
// otherwise. No allocation per quote: fillers are prefixes of spacer.
#include <cstring>

#include "MyView.h"
#include "State.h"

namespace {
constexpr rgb_color kAmber = {255, 200, 0, 255};
constexpr rgb_color kRising = {0, 255, 0, 255};
constexpr rgb_color kFalling = {255, 0, 0, 255};

void fill(BView* view, int32 width, size_t used) {
  // A field that fills or overflows its column gets no filler.
  if (static_cast<size_t>(width) > used) view->DrawString(spacer, static_cast<int32>(width - used));
}
}  // namespace

void MyView::DrawTickerString(float x) {
  if (x <= 0) viewB->DrawString("", BPoint(x, 11.0f + font_size.load()));
  for (int32 j = 0; j < numquotes && j < static_cast<int32>(list2.size()); ++j) {
    const QUOTE& r = list2[j];
    viewB->SetHighColor(kAmber);
    viewB->DrawString(r.quote);
    fill(viewB, 7, std::strlen(r.quote));
    viewB->DrawString(r.val.c_str());
    fill(viewB, 10, r.val.size());
    viewB->SetHighColor(!r.chg.empty() && r.chg[0] == '+' ? kRising : kFalling);
    viewB->DrawString(r.chg.c_str());
    viewB->SetHighColor(kAmber);
    fill(viewB, 9, r.chg.size());
    viewB->DrawString(r.volume.c_str());
    fill(viewB, 23, r.volume.size());
  }
}
