// Reading myquotes.txt into list, and building its path.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "State.h"
#include "SymbolFile.h"

namespace {

class SymbolFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (QUOTE& q : list) delete[] q.quote;
    list.clear();
  }

  std::vector<std::string> Read(const std::string& content) {
    FILE* file = fmemopen(const_cast<char*>(content.data()), content.size(), "r");
    if (content.empty()) file = std::fopen("/dev/null", "r");
    EXPECT_NE(file, nullptr);
    int32 count = read_symbols(file);
    std::fclose(file);
    EXPECT_EQ(count, static_cast<int32>(list.size()));
    std::vector<std::string> words;
    for (const QUOTE& q : list) {
      EXPECT_NE(q.quote, nullptr);
      EXPECT_LE(std::strlen(q.quote), 254u);
      EXPECT_TRUE(q.val.empty() && q.chg.empty() && q.volume.empty());
      words.emplace_back(q.quote);
    }
    return words;
  }
};

using Words = std::vector<std::string>;

TEST_F(SymbolFileTest, WordsInFileOrder) {
  struct Case {
    std::string content;
    Words words;
  };
  const Case cases[] = {
      {"AAA BBB\n\nCCC\n", {"AAA", "BBB", "CCC"}},
      {"", {}},
      {" \t\r\n\v\f  \n", {}},
      {"  IBM\r\nAAPL\tMSFT  ", {"IBM", "AAPL", "MSFT"}},
      {"IBM IBM", {"IBM", "IBM"}},
      {"BRK.B ^DJI &amp;", {"BRK.B", "^DJI", "&amp;"}},
      {std::string("AB\0CD EF", 8), {"AB", "CD", "EF"}},
      {"\xff\xfe\x01 \x80", {"\xff\xfe\x01", "\x80"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.content), c.words) << '"' << c.content << '"';
    TearDown();
  }
}

TEST_F(SymbolFileTest, LongWordsAreCutTo254Bytes) {
  std::string exact(254, 'x');
  EXPECT_EQ(Read(exact + " NEXT"), (Words{exact, "NEXT"}));
  TearDown();

  std::string longer = std::string(254, 'a') + "bcd";
  EXPECT_EQ(Read(longer + "\nNEXT"), (Words{std::string(254, 'a'), "NEXT"}));
  TearDown();

  std::string megabyte(1 << 20, 'M');
  EXPECT_EQ(Read("A " + megabyte + " B"), (Words{"A", std::string(254, 'M'), "B"}));
}

TEST_F(SymbolFileTest, ManySymbols) {
  std::string content;
  for (int i = 0; i < 100000; ++i) content += "S" + std::to_string(i) + (i % 7 ? " " : "\n");
  Words words = Read(content);
  ASSERT_EQ(words.size(), 100000u);
  EXPECT_EQ(words.front(), "S0");
  EXPECT_EQ(words[54321], "S54321");
  EXPECT_EQ(words.back(), "S99999");
}

TEST(ExePath, DirectoryPlusFileNameWithinItsBuffer) {
  build_exepath("/opt/zentavo");
  EXPECT_STREQ(exepath, "/opt/zentavo/myquotes.txt");
  build_exepath(nullptr);
  EXPECT_STREQ(exepath, "myquotes.txt");

  // directory + "/" + 12 characters + NUL = 1024 exactly fits.
  std::string fits(1024 - 1 - 12 - 1, 'd');
  build_exepath(fits.c_str());
  EXPECT_EQ(std::strlen(exepath), 1023u);
  EXPECT_EQ(std::string(exepath), fits + "/myquotes.txt");

  std::string too_long = fits + "d";
  build_exepath(too_long.c_str());
  EXPECT_STREQ(exepath, "");
  exepath[0] = '\0';
}

}  // namespace
