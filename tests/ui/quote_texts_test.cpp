// The quote server's texts on the strip: a stale quote's mark and the
// change in percent, served on a page, read by the ticker's scraper and
// drawn, keep to their columns and take the colours of the sign rule.
#include <cmath>

#include "QuotePage.h"
#include "Reading.h"
#include "Response.h"
#include "Scraper.h"
#include "Settings.h"
#include "Updater.h"

#include "ViewFixture.h"

namespace {

constexpr uint32_t kAmber = 0xffc800;
constexpr uint32_t kGreen = 0x00ff00;
constexpr uint32_t kRed = 0xff0000;
const std::string kSite = "http://127.0.0.1:47380";

using QuoteTextsOnTheStrip = ViewFixture;

// One quote as the server serves it, scraped the way each fetch scrapes.
std::vector<std::string> served(const quoted::Quote& q, const quoted::PageSettings& settings) {
  std::vector<char> symbol(kSymbolBufferSize, '\0');
  list.clear();
  QUOTE record;
  record.quote = symbol.data();
  list.push_back(record);
  numquotes = 1;
  const quoted::Reply reply{200, "text/html; charset=utf-8", quoted::quote_page(q, settings), q.symbol};
  const std::string page = quoted::response_bytes(reply, 10, false, 0);
  for (int label = 0; label < 3; ++label) EXPECT_TRUE(is_this_something_we_want(page.c_str(), label, 0));
  std::vector<std::string> out = {q.symbol, list[0].val, list[0].chg, list[0].volume};
  list.clear();
  numquotes = 0;
  return out;
}

TEST_F(QuoteTextsOnTheStrip, StaleMarkAndPercentChangeKeepTheirColumnsAndColours) {
  set_down_image_url(kSite + "/images/nc_down.gif");
  quoted::Reading falling;
  falling.last = 344.82;
  falling.previous = 349.08;
  falling.volume = 1234500;
  falling.when = 1718395201;
  quoted::Reading unknown = falling;
  unknown.previous.reset();
  struct Case {
    const char* name;
    quoted::Reading reading;
    bool stale, percent;
    const char *val, *chg;
    uint32_t colour;
  } cases[] = {
      {"stale, net change", falling, true, false, "344.82*", "-4.26", kRed},
      {"fresh, percent", falling, false, true, "344.82", "-1.22%", kRed},
      {"stale, percent", falling, true, true, "344.82*", "-1.22%", kRed},
      {"no previous close", unknown, false, true, "344.82", "+n/a", kGreen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quoted::Quote q = quoted::quote_of("ZNTV", c.reading);
    q.stale = c.stale;
    quoted::PageSettings settings{kSite, "test"};
    settings.percent_change = c.percent;
    const auto fields = served(q, settings);
    ASSERT_EQ(fields[1], c.val);
    ASSERT_EQ(fields[2], c.chg);
    ASSERT_EQ(fields[3], "1,234,500");
    Publish({fields, {"NEXT", "1.00", "+0.01", "1"}});
    xpos.store(0);
    DrawOnce();
    const float advance = Advance();
    auto x0 = [&](int cell) { return static_cast<int>(std::lround(cell * advance)); };
    // Last sale in cells 7-16, the change from 17, the volume from 26,
    // the next quote's symbol from 49: each field where its column starts.
    const int val_cells = static_cast<int>(std::string(c.val).size());
    EXPECT_GT(Count(x0(7), x0(7 + val_cells), kAmber), 50);
    EXPECT_EQ(Lit(x0(7 + val_cells) + 1, x0(17) - 1), 0) << "nothing between the last sale and the change";
    const int chg_cells = static_cast<int>(std::string(c.chg).size());
    EXPECT_GT(Count(x0(17), x0(17 + chg_cells), c.colour), 30);
    EXPECT_EQ(Count(x0(17), x0(26), c.colour == kRed ? kGreen : kRed), 0);
    EXPECT_EQ(Lit(x0(17 + chg_cells) + 1, x0(26) - 1), 0) << "nothing between the change and the volume";
    EXPECT_GT(Count(x0(26), x0(35), kAmber), 50);
    EXPECT_GT(Count(x0(49), x0(53), kAmber), 30);
  }
  set_down_image_url("");
}

}  // namespace
