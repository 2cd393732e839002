#include "ExtendedHours.h"

namespace quoted {

std::optional<ExtendedTrade> extended_trade(double price, std::time_t when, const Reading& regular) {
  if (!regular.extended_session || !regular.session_start || !regular.session_end) return std::nullopt;
  std::time_t start = *regular.session_start, end = *regular.session_end;
  std::time_t pre = regular.pre_start.value_or(start);
  // Sessions told on an earlier day (a batch's trade is sorted with what
  // the chart told last) are moved on by whole days to the trade's.
  if (when >= pre + 86400) {
    const std::time_t days = (when - pre) / 86400 * 86400;
    start += days, end += days, pre += days;
  }
  if ((when >= start && when < end) || when <= regular.when) return std::nullopt;
  ExtendedTrade t;
  t.price = price;
  t.when = when;
  // Before this session's pre-market began, a trade is an earlier day's
  // post-market one.
  t.session = when < start && regular.pre_start && when >= pre ? ExtendedTrade::Session::kPre
                                                               : ExtendedTrade::Session::kPost;
  return t;
}

void sort_extended(Reading& r, const Reading* earlier) {
  if (!r.unsorted) return;
  r.unsorted = false;
  if (!earlier) return;
  if (!r.session_start) {
    r.session_start = earlier->session_start;
    r.session_end = earlier->session_end;
    r.pre_start = earlier->pre_start;
    r.extended_session = earlier->extended_session;
  }
  Reading regular = *earlier;
  regular.session_start = r.session_start;
  regular.session_end = r.session_end;
  regular.pre_start = r.pre_start;
  regular.extended_session = r.extended_session;
  const auto trade = extended_trade(r.last, r.when, regular);
  if (!trade) return;
  r.extended = trade;
  r.last = earlier->last;
  r.when = earlier->when;
  r.previous = earlier->previous;
  r.change = earlier->change;
}

}  // namespace quoted
