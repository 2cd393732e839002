// The last-sale field's grammar: every mark and reason keeps to the rules
// the strip needs, and every field made reads back as it was made, so
// that a mark or reason added to the tables cannot be mistaken for
// another, for a price, or break the page.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "LastSale.h"
#include "QuotePage.h"

using namespace quoted;

namespace {

bool plain_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7e || std::isdigit(c)) return false;
  return true;
}

std::vector<Marks> every_set_of_marks() {
  std::vector<Marks> out;
  const size_t n = std::size(kMarks);
  for (size_t bits = 0; bits < (size_t{1} << n); ++bits) {
    Marks m;
    for (size_t i = 0; i < n; ++i) m.Set(kMarks[i].mark, (bits >> i) & 1);
    out.push_back(m);
  }
  return out;
}

}  // namespace

TEST(LastSaleGrammar, MarksAndReasonsKeepTheStripsRules) {
  std::set<std::string_view> words;
  for (const ReasonText& r : kReasons) {
    SCOPED_TRACE(r.word);
    EXPECT_FALSE(r.word.empty());
    EXPECT_LE(r.word.size(), kReasonLimit) << "a space must stay between the reason and the change";
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(r.word[0])));
    EXPECT_TRUE(plain_ascii(r.word)) << "no digit, nothing outside printable ASCII";
    EXPECT_EQ(html_escape(r.word), r.word) << "the page must carry it as it is";
    EXPECT_FALSE(r.sentence.empty());
    EXPECT_TRUE(words.insert(r.word).second) << "two reasons with one word";
    EXPECT_EQ(&reason_text(r.reason), &r);
  }
  std::set<std::string_view> texts;
  for (const MarkText& m : kMarks) {
    SCOPED_TRACE(m.text);
    ASSERT_FALSE(m.text.empty());
    EXPECT_TRUE(plain_ascii(m.text));
    EXPECT_EQ(html_escape(m.text), m.text);
    EXPECT_EQ(std::string_view(" ./+-").find(m.text[0]), std::string_view::npos)
        << "a mark may not look like part of the price";
    for (char c : m.text) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c))) << "a capital starts a currency code";
    EXPECT_TRUE(texts.insert(m.text).second);
    EXPECT_FALSE(m.meaning.empty());
  }
}

TEST(LastSaleGrammar, EveryFieldReadsBackAsItWasMade) {
  const char* prices[] = {"344.82", "41 1/4", "3/16", "0.004200", "1.0436", "41", "n/a"};
  const char* currencies[] = {"", "USD", "GBp", "ZAc", "ILA"};
  for (const char* price : prices)
    for (const char* currency : currencies)
      for (const Marks& marks : every_set_of_marks()) {
        const std::string field = last_sale_field(price, currency, marks);
        SCOPED_TRACE(field);
        const LastSale back = read_last_sale(field);
        EXPECT_FALSE(back.reason);
        EXPECT_EQ(back.price, price);
        EXPECT_EQ(back.currency, currency);
        EXPECT_TRUE(back.marks == marks);
      }
  for (const ReasonText& r : kReasons) {
    const LastSale back = read_last_sale(last_sale_field(r.reason));
    ASSERT_TRUE(back.reason) << r.word;
    EXPECT_EQ(*back.reason, r.reason);
    EXPECT_TRUE(back.marks.None());
  }
  // The code follows the price, the marks follow it in the table's order.
  EXPECT_EQ(last_sale_field("50.65", Marks().Set(Mark::kStale).Set(Mark::kSimulated)), "50.65sim*");
  EXPECT_EQ(last_sale_field("212.49", "USD", Marks().Set(Mark::kStale).Set(Mark::kExtended)), "212.49USDext*");
  // Only a code is shown as one: whatever else a source says is left out.
  for (const char* odd : {"usd", "US", "USDX", "U$D", "GB1", "E&R"}) EXPECT_EQ(last_sale_field("71.62", odd, Marks()), "71.62") << odd;
}
