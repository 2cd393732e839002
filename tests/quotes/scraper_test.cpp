// The scraping rule on small made-up pages: label search, '>' counting,
// the down marker, verbatim values, and pages cut short.
#include <gtest/gtest.h>

#include <string>

#include "QuoteFixture.h"
#include "Scraper.h"
#include "Settings.h"

namespace {

// The page pieces and kCases are built from these strings at start-up in the order they are
// written, so the strings must stay above their users.
const std::string kDownUrl = "http://quotes.test/images/nc_down.gif";
const std::string kMarker = "<img src=\"" + kDownUrl + "\">";

// The three label examples: table cells, then a font, bold and italic tag.
const std::string kLastSale = "Last Sale:</td><td></td><td><font><b>41 1/4</b>";
// The value follows the seventh '>' after the label here, the sixth for the last sale and the
// fifth for the volume.
const std::string kNetChange = "Net Change:</td><td></td><td><font><b><i>5/8</i>";
const std::string kVolume = "Volume:</td><td></td><td><font>1,234,500</font>";

struct Case {
  const char* name;
  std::string page;
  int32 label;
  bool found;
  std::string field;  // the field's text afterwards
};
// The test framework calls this to print a parameter, so a failing case shows its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ScraperTest : public QuoteListFixture, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    set_down_image_url(kDownUrl);
    // The three old values differ, so a value written to the wrong field can be told apart.
    make_list({"SYM"}, "old val", "+old chg", "old vol");
  }
  void TearDown() override {
    set_down_image_url("");
    QuoteListFixture::TearDown();
  }
  // Label 0 is the last sale, 1 the net change, and the final branch takes 2, the volume.
  static const std::string& field(int32 label) {
    return label == 0 ? list[0].val : label == 1 ? list[0].chg : list[0].volume;
  }
};

TEST_P(ScraperTest, StoresWhatTheRuleFinds) {
  const Case& c = GetParam();
  EXPECT_EQ(is_this_something_we_want(c.page.c_str(), c.label, 0), c.found);
  // Checked for failed searches too, where the expected text is the old value.
  EXPECT_EQ(field(c.label), c.field);
  // A label never writes another field.
  const std::string olds[3] = {"old val", "+old chg", "old vol"};
  for (int32 other = 0; other < 3; ++other) {
    if (other != c.label) {
      EXPECT_EQ(field(other), olds[other]) << "field " << other;
    }
  }
}

// A value runs from the last counted '>' to the next '<', and without that '<' nothing is stored.
// In gt_run_after_label, ten '>' follow the label: the first, third, fifth, seventh and ninth are
// counted, so the value starts at the tenth and is ">x". For a net change a sign is put in front.
// In value_of_gt_then_marker the value starts at '5', the next '>' is followed directly by the
// marker, and "-5>" is stored.
const Case kCases[] = {
    // The three examples.
    {"last_sale_example", "<html>" + kLastSale + "</td>", 0, true, "41 1/4"},
    {"net_change_falling", kNetChange + kMarker + "</b>", 1, true, "-5/8"},
    {"net_change_rising_without_image", kNetChange + "</b></font>", 1, true, "+5/8"},
    {"volume_example", kVolume + "</td>", 2, true, "1,234,500"},

    // The sign comes from the marker alone, right after the first '>' that
    // follows the value's first character.
    {"minus_in_value_is_not_a_fall", "Net Change:<a><b><c><d><e><f><g>-1/8</i></b>", 1, true,
     "+-1/8"},
    {"other_text_before_marker", kNetChange + " " + kMarker, 1, true, "+5/8"},
    {"marker_one_tag_later", kNetChange + "</b>" + kMarker, 1, true, "+5/8"},
    {"marker_before_label", kMarker + kNetChange + "</b>", 1, true, "+5/8"},
    {"marker_of_another_image", kNetChange + "<img src=\"http://quotes.test/images/nc_up.gif\">",
     1, true, "+5/8"},
    {"marker_url_cut_short", kNetChange + "<img src=\"http://quotes.test/images/nc_do", 1, true,
     "+5/8"},
    {"marker_at_value_start_is_skipped", "Net Change:<a><b><c><d><e><f><g>" + kMarker + "x<", 1,
     true, "+"},
    {"gt_as_first_value_character", "Net Change:<a><b><c><d><e><f><g>>" + kMarker + "x", 1,
     true, "+>"},
    {"value_of_gt_then_marker", "Net Change:<a><b><c><d><e><f><g>5>" + kMarker, 1, true,
     "-5>"},
    {"empty_change_falling", "Net Change:<a><b><c><d><e><f><g></i>" + kMarker, 1, true, "-"},
    {"page_ends_after_change", "Net Change:<a><b><c><d><e><f><g>5/8<", 1, true, "+5/8"},

    // Counting '>': a '>' right after a counted one is not counted.
    {"double_gt_counts_once", "Volume:<a>><b><c><d><e>v</e>", 2, true, "v"},
    {"triple_gt_counts_twice", "Volume:<a>>><b><c><d>v</d>", 2, true, "v"},
    {"gt_run_after_label", "Volume:>>>>>>>>>>x<", 2, true, ">x"},
    {"gt_every_other_character", "Last Sale:>1>2>3>4>5>6<", 0, true, "6"},

    // Values are verbatim.
    {"empty_last_sale", "Last Sale:<1><2><3><4><5><6></b>", 0, true, ""},
    {"empty_volume", "Volume:<1><2><3><4><5><i></i>", 2, true, ""},
    {"spaces_and_entities_kept", "Last Sale:<1><2><3><4><5><6>  12&nbsp;1/2 &amp; \t</b>", 0,
     true, "  12&nbsp;1/2 &amp; \t"},
    {"value_with_newlines", "Volume:<1><2><3><4><5>\r\n1,000\n<", 2, true, "\r\n1,000\n"},

    // Which occurrence, and case.
    {"first_of_two_labels", "Last Sale:<1><2><3><4><5><6>first<x>Last Sale:<1><2><3><4><5><6>2nd<",
     0, true, "first"},
    {"label_in_headers", "HTTP/1.0 200 OK\r\nX-Last Sale: <1><2><3><4><5><6>hdr<\r\n\r\n" + kLastSale,
     0, true, "hdr"},
    {"label_case_matters", "last sale:<1><2><3><4><5><6>9<", 0, false, "old val"},
    {"label_missing", kLastSale + kNetChange, 2, false, "old vol"},
    {"empty_page", "", 1, false, "+old chg"},
    {"label_cut_short", "Net Chang", 1, false, "+old chg"},

    // Pages cut short keep the old value.
    {"ends_before_last_gt", "Last Sale:<1><2><3><4><5><6", 0, false, "old val"},
    {"ends_at_label", "Volume:", 2, false, "old vol"},
    {"ends_in_value", "Last Sale:<1><2><3><4><5><6>41 1/", 0, false, "old val"},
    {"ends_right_after_last_gt", "Net Change:<a><b><c><d><e><f><g>", 1, false, "+old chg"},
};

// The case names become part of the test names, so they must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pages, ScraperTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ScraperRecordTest : public QuoteListFixture {
 protected:
  // Makes no list, so a test here must call make_list before it scrapes.
  void SetUp() override { set_down_image_url(kDownUrl); }
  void TearDown() override {
    set_down_image_url("");
    QuoteListFixture::TearDown();
  }
};

TEST_F(ScraperRecordTest, ThreeCallsFillExactlyOneRecord) {
  make_list({"AAA", "BBB", "CCC"}, "v", "+c", "n");
  // Kept to compare addresses later: scraping must leave the symbol buffers in place, not merely
  // keep their text.
  char* const symbols[3] = {list[0].quote, list[1].quote, list[2].quote};
  // The pieces are not in label order, which works because each call searches the page for its own
  // label. The marker has to follow kNetChange directly to give the minus sign.
  const std::string page = "<html>" + kVolume + kLastSale + kNetChange + kMarker + "</html>";
  for (int32 label = 0; label < 3; ++label)
    EXPECT_TRUE(is_this_something_we_want(page.c_str(), label, 1));

  EXPECT_EQ(list[1].val, "41 1/4");
  EXPECT_EQ(list[1].chg, "-5/8");
  EXPECT_EQ(list[1].volume, "1,234,500");
  // The records on both sides of index 1 must keep their values.
  for (int i : {0, 2}) {
    EXPECT_EQ(list[i].val, "v");
    EXPECT_EQ(list[i].chg, "+c");
    EXPECT_EQ(list[i].volume, "n");
  }
  // Both sides are char pointers, so this compares addresses. The text of the filled record is
  // compared below.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list[i].quote, symbols[i]);
  EXPECT_STREQ(list[1].quote, "BBB");
}

TEST_F(ScraperRecordTest, KnownLengthStopsAtTheEndOfTheView) {
  // The bytes past the view's end would complete the value; they must not
  // be looked at.
  make_list({"AAA"}, "old");
  // The page is 31 bytes: 10 for the label, 18 for six tags, 2 for the value and the closing '<'.
  const std::string page = "Last Sale:<1><2><3><4><5><6>12<";
  // Leaves off the closing '<' alone. The value 12 is all there but has no end within the view, so
  // the old one stays.
  EXPECT_FALSE(scrape_label(std::string_view(page).substr(0, page.size() - 1), 0, 0));
  EXPECT_EQ(list[0].val, "old");
  // Twenty bytes reach just past the third tag, so three of the six '>' needed are in view.
  EXPECT_FALSE(scrape_label(std::string_view(page).substr(0, 20), 0, 0));
  EXPECT_EQ(list[0].val, "old");
  EXPECT_TRUE(scrape_label(page, 0, 0));
  EXPECT_EQ(list[0].val, "12");
}

TEST_F(ScraperRecordTest, DownMarkerFollowsTheSetting) {
  make_list({"AAA"});
  const std::string page = kNetChange + "<img src=\"http://127.0.0.1:47380/images/nc_down.gif\">";
  set_down_image_url("http://127.0.0.1:47380/images/nc_down.gif");
  // The marker is built from the setting in force at the time of the call, so the same page can be
  // scraped again under another address.
  EXPECT_TRUE(is_this_something_we_want(page.c_str(), 1, 0));
  EXPECT_EQ(list[0].chg, "-5/8");
  // Just the port differs from the page's image address, which is enough for the marker not to
  // match. The change is stored afresh with a plus sign, and nothing of the earlier minus remains.
  set_down_image_url("http://127.0.0.1:9090/images/nc_down.gif");
  EXPECT_TRUE(is_this_something_we_want(page.c_str(), 1, 0));
  EXPECT_EQ(list[0].chg, "+5/8");
}

}  // namespace
