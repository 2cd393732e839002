#include "LastSale.h"

#include <iterator>

namespace quoted {
namespace {

// Higher wins in stronger_reason.
int rank(Reason r) {
  switch (r) {
    case Reason::kStarting: return 0;
    case Reason::kOffline: return 1;
    case Reason::kNoData: return 2;
    case Reason::kUnknown: return 3;
    case Reason::kRefused: return 4;
    case Reason::kNotAllowed: return 5;
    case Reason::kBroken: return 6;
  }
  return 0;
}

}  // namespace

const ReasonText& reason_text(Reason reason) {
  for (const ReasonText& r : kReasons)
    if (r.reason == reason) return r;
  return kReasons[0];
}

bool is_currency_code(std::string_view text) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return text.size() == 3 && text[0] >= 'A' && text[0] <= 'Z' && letter(text[1]) && letter(text[2]);
}

std::string last_sale_field(std::string_view price, Marks marks) { return last_sale_field(price, {}, marks); }

std::string last_sale_field(std::string_view price, std::string_view currency, Marks marks) {
  std::string out(price);
  if (is_currency_code(currency)) out += currency;
  for (const MarkText& m : kMarks)
    if (marks.Has(m.mark)) out += m.text;
  return out;
}

std::string_view last_sale_field(Reason reason) { return reason_text(reason).word; }

LastSale read_last_sale(std::string_view field) {
  LastSale out;
  for (const ReasonText& r : kReasons)
    if (field == r.word) {
      out.reason = r.reason;
      return out;
    }
  // Marks come off the end in the reverse of their order.
  for (size_t i = std::size(kMarks); i-- > 0;) {
    const MarkText& m = kMarks[i];
    if (field.ends_with(m.text)) {
      out.marks.Set(m.mark);
      field.remove_suffix(m.text.size());
    }
  }
  // Then the code, whose capital no price or mark has.
  if (field.size() > 3 && is_currency_code(field.substr(field.size() - 3))) {
    out.currency = std::string(field.substr(field.size() - 3));
    field.remove_suffix(3);
  }
  out.price = std::string(field);
  return out;
}

Reason stronger_reason(Reason a, Reason b) { return rank(b) > rank(a) ? b : a; }

}  // namespace quoted
