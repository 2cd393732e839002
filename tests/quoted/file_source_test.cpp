// Quotes from a CSV file: what a line may look like, and the file read
// again whenever it changes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ConvertingSource.h"
#include "FileSource.h"

using namespace quoted;
namespace fs = std::filesystem;

TEST(QuotedQuoteCsv, LinesAndFields) {
  std::vector<std::string> problems;
  const auto quotes = parse_quote_csv(
      "symbol,last,change,volume\n"
      "# a comment\n"
      "\n"
      "IBM,41 1/4,-5/8,\"1,234,500\"\r\n"
      "  msft , 101.50 , +0.25 , 20000 \n"
      "T,17.00,0.00,5\n"
      "ODD,\"a \"\"quoted\"\" value\",-0,1\n"
      "SHORT,1,2\n"
      "OPEN,\"1,2,3\n"
      ",1,2,3\n"
      "IBM,42,1/8,7\n",
      &problems);
  ASSERT_EQ(quotes.size(), 4u);

  const Quote& ibm = quotes.at("IBM");  // the later line wins
  EXPECT_EQ(ibm.last, "42");
  EXPECT_EQ(ibm.change, "1/8");
  EXPECT_TRUE(ibm.up);
  EXPECT_FALSE(ibm.down);

  const Quote& msft = quotes.at("MSFT");
  EXPECT_EQ(msft.symbol, "MSFT");
  EXPECT_EQ(msft.last, "101.50");
  EXPECT_EQ(msft.change, "0.25");
  EXPECT_TRUE(msft.up);
  EXPECT_EQ(msft.volume, "20000");

  const Quote& t = quotes.at("T");
  EXPECT_FALSE(t.up);
  EXPECT_FALSE(t.down);

  const Quote& odd = quotes.at("ODD");
  EXPECT_EQ(odd.last, "a \"quoted\" value");
  EXPECT_EQ(odd.change, "0");
  EXPECT_FALSE(odd.down) << "minus zero is no fall";

  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0].rfind("line 8:", 0), 0u) << problems[0];
  EXPECT_EQ(problems[1].rfind("line 9:", 0), 0u) << problems[1];
  EXPECT_EQ(problems[2].rfind("line 10:", 0), 0u) << problems[2];
}

TEST(QuotedQuoteCsv, NegativeChangeLosesItsSignAndFalls) {
  const auto quotes = parse_quote_csv("IBM,41 1/4,-5/8,\"1,234,500\"\nX,1,- 0.50,1\n", nullptr);
  EXPECT_EQ(quotes.at("IBM").change, "5/8");
  EXPECT_TRUE(quotes.at("IBM").down);
  EXPECT_EQ(quotes.at("IBM").volume, "1,234,500");
  EXPECT_EQ(quotes.at("X").change, "0.50");
  EXPECT_TRUE(quotes.at("X").down);
}

class QuotedFileSource : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zentavo-quoted-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    fDir = dir;
    fPath = fDir + "/quotes.csv";
  }
  void TearDown() override { fs::remove_all(fDir); }
  void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

  std::string fDir, fPath;
  std::vector<std::string> fWarnings;
  FileSource::Warn Collect() {
    return [this](const std::string& w) { fWarnings.push_back(w); };
  }
};

TEST_F(QuotedFileSource, ReadsAgainWhenTheFileChanges) {
  Write(fPath, "IBM,41.00,0.50,100\n");
  FileSource source(fPath, Collect());
  EXPECT_EQ(source.Lookup("ibm", 0)->last, "41.00");
  EXPECT_FALSE(source.Lookup("MSFT", 0));

  // Rewritten in place with text of the same length.
  Write(fPath, "IBM,42.00,0.50,100\n");
  EXPECT_EQ(source.Lookup("IBM", 0)->last, "42.00");

  // Replaced by a rename, as a careful script does.
  const std::string next = fDir + "/next.csv";
  Write(next, "MSFT,300.10,-1.20,5000\n");
  ASSERT_EQ(std::rename(next.c_str(), fPath.c_str()), 0);
  EXPECT_FALSE(source.Lookup("IBM", 0));
  const auto msft = source.Lookup("MSFT", 0);
  ASSERT_TRUE(msft);
  EXPECT_EQ(msft->change, "1.20");
  EXPECT_TRUE(msft->down);
  EXPECT_FALSE(msft->simulated);
  EXPECT_TRUE(fWarnings.empty());
}

TEST_F(QuotedFileSource, AFileThatGoesAwayKeepsTheLastQuotesWithOneWarning) {
  Write(fPath, "IBM,41.00,0.50,100\n");
  FileSource source(fPath, Collect());
  fs::remove(fPath);
  EXPECT_EQ(source.Lookup("IBM", 0)->last, "41.00");
  EXPECT_EQ(source.Lookup("IBM", 0)->last, "41.00");
  EXPECT_EQ(fWarnings.size(), 1u);

  Write(fPath, "IBM,43.00,0.50,100\n");
  EXPECT_EQ(source.Lookup("IBM", 0)->last, "43.00");
}

TEST_F(QuotedFileSource, EmptyFileHoldsNoQuotesAndAMissingOneIsAnError) {
  Write(fPath, "");
  FileSource source(fPath, Collect());
  EXPECT_FALSE(source.Lookup("IBM", 0));
  EXPECT_THROW(FileSource(fDir + "/absent.csv", Collect()), std::runtime_error);
}

TEST_F(QuotedFileSource, BadLinesAreReportedOnEveryRead) {
  Write(fPath, "IBM,41.00\n");
  FileSource source(fPath, Collect());
  ASSERT_EQ(fWarnings.size(), 1u);
  EXPECT_NE(fWarnings[0].find("line 1"), std::string::npos);
  EXPECT_FALSE(source.Lookup("IBM", 0));
}

// A fifth field is the prices' currency; exchange rates are lines of their
// own, named as Yahoo names them, and convert the prices that have plain
// figures.
TEST_F(QuotedFileSource, ACurrencyFieldAndRatesOfItsOwn) {
  Write(fPath,
        "symbol,last,change,volume,currency\n"
        "VOD.L,71.62,-0.48,\"1,234,500\",GBp\n"
        "IBM,212.49,+1.75,100\n"
        "ODD,1.00,0,1,pounds\n"
        "FRAC,41 1/4,-5/8,1,EUR\n"
        "GBPUSD=X,1.2700,0,0\n");
  FileSource source(fPath, Collect());
  EXPECT_EQ(source.Lookup("VOD.L", 0)->currency, "GBp");
  EXPECT_EQ(source.Lookup("IBM", 0)->currency, "");
  EXPECT_EQ(source.Lookup("ODD", 0)->currency, "");
  ASSERT_EQ(fWarnings.size(), 1u);
  EXPECT_NE(fWarnings[0].find("line 4: the currency is not a code such as USD or GBp"), std::string::npos) << fWarnings[0];

  ConvertingSource usd(std::make_unique<FileSource>(fPath, Collect()), "USD");
  const auto vod = usd.Lookup("VOD.L", 0);
  ASSERT_TRUE(vod);
  EXPECT_EQ(vod->last, "0.9096");
  EXPECT_EQ(vod->change, "0.0061");
  EXPECT_TRUE(vod->down);
  EXPECT_EQ(vod->volume, "1,234,500") << "a volume is no money";
  EXPECT_EQ(vod->currency, "USD");
  ASSERT_TRUE(vod->conversion);
  EXPECT_EQ(vod->conversion->pair, "GBPUSD=X");
  EXPECT_EQ(vod->conversion->origin, "the file " + fPath);
  EXPECT_EQ(usd.Lookup("IBM", 0)->last, "212.49");
  const auto frac = usd.Lookup("FRAC", 0);
  EXPECT_EQ(frac->last, "41 1/4");
  EXPECT_EQ(frac->currency, "EUR");
  ASSERT_TRUE(frac->conversion);
  EXPECT_EQ(frac->conversion->missing, "its source gives no figures to convert");
}
