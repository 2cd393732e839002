// Reading myquotes.txt into list, and opening it.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "State.h"
#include "SymbolFile.h"

namespace {

// Each read leaves its words in the global list, which outlives a test, so the fixture frees and
// empties it.
class SymbolFileTest : public ::testing::Test {
 protected:
  // The quote buffers are released with delete[]. The tests also call this by hand between cases;
  // emptying the list afterwards keeps GoogleTest's own call at the end from freeing the same
  // buffers twice.
  void TearDown() override {
    for (QUOTE& q : list) delete[] q.quote;
    list.clear();
  }

  // Runs read_symbols over content held in memory and returns the words it put in list. The size
  // is passed explicitly, so a NUL byte inside content reaches the reader like any other byte.
  std::vector<std::string> Read(const std::string& content) {
    FILE* file = fmemopen(const_cast<char*>(content.data()), content.size(), "r");
    // fmemopen may refuse a buffer of length zero, so empty content is read from /dev/null, which
    // is at its end at once.
    if (content.empty()) file = std::fopen("/dev/null", "r");
    EXPECT_NE(file, nullptr);
    int32 count = read_symbols(file);
    std::fclose(file);
    // The count is compared with the whole list, not with how much it grew.
    EXPECT_EQ(count, static_cast<int32>(list.size()));
    std::vector<std::string> words;
    for (const QUOTE& q : list) {
      EXPECT_NE(q.quote, nullptr);
      // 254 bytes is the longest word kept, not counting the terminating NUL.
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
  // NUL separates words as blanks do: the 8 bytes of "AB\0CD EF" give AB, CD and EF. The length is
  // spelled out there because a string built from the bare literal would end at the NUL. Repeated
  // symbols stay, "&amp;" is not decoded, and control or high bytes such as \x01 and \x80 belong
  // to words.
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
    // GoogleTest calls TearDown once, after the whole test body, so each case has to clear its own
    // words.
    TearDown();
  }
}

// The rest of a word that is too long must be swallowed, not returned as a further word.
TEST_F(SymbolFileTest, LongWordsAreCutTo254Bytes) {
  std::string exact(254, 'x');
  EXPECT_EQ(Read(exact + " NEXT"), (Words{exact, "NEXT"}));
  TearDown();

  // 257 bytes: the first 254 are kept and "bcd" disappears, leaving NEXT as the second word.
  std::string longer = std::string(254, 'a') + "bcd";
  EXPECT_EQ(Read(longer + "\nNEXT"), (Words{std::string(254, 'a'), "NEXT"}));
  TearDown();

  // 300,004 bytes in all, well under the 1,048,576 at which reading stops, so only the cut of the
  // word itself is at work here.
  std::string big(300000, 'M');
  EXPECT_EQ(Read("A " + big + " B"), (Words{"A", std::string(254, 'M'), "B"}));
}

// "S0 S1 ... S<n-1>", seven to a line.
std::string numbered_symbols(int n) {
  std::string content;
  // i % 7 is 0 for 0, 7, 14 and so on: S0 has the first line to itself, S1 to S7 share the second.
  // The last symbol is followed by a separator too.
  for (int i = 0; i < n; ++i) content += "S" + std::to_string(i) + (i % 7 ? " " : "\n");
  return content;
}

// Reading stops at a limit far above any real list and says so on standard
// error; a file at the limit is read whole without a word.
TEST_F(SymbolFileTest, ReadingStopsAtTheLimits) {
  // A file of exactly `bytes` bytes: one symbol, then blanks.
  auto sized = [](size_t bytes) {
    // bytes must be at least 5, or resize would cut FIRST itself short.
    std::string content = "FIRST";
    content.resize(bytes, ' ');
    return content;
  };
  struct Case {
    const char* name;
    std::string content;
    size_t symbols;        // how many are read
    std::string first, last;
    const char* message;   // on standard error, or "" for none
  };
  // One symbol too many leaves S9999 as the last and drops S10000. The 100,000 symbols take
  // 688,890 bytes, so the symbol limit stops them before the byte limit can. LAST ends exactly on
  // the final byte allowed, and blanks alone beyond that byte still bring the message. The
  // messages spell the limits out, so changing either constant means changing them here.
  const Case cases[] = {
      {"symbols_at_the_limit", numbered_symbols(kMaxSymbols), size_t(kMaxSymbols), "S0",
       "S" + std::to_string(kMaxSymbols - 1), ""},
      {"one_symbol_over_the_limit", numbered_symbols(kMaxSymbols + 1), size_t(kMaxSymbols), "S0",
       "S" + std::to_string(kMaxSymbols - 1),
       "zentavo: myquotes.txt holds more than 10000 symbols; the rest is ignored\n"},
      {"many_more_symbols", numbered_symbols(100000), size_t(kMaxSymbols), "S0",
       "S" + std::to_string(kMaxSymbols - 1),
       "zentavo: myquotes.txt holds more than 10000 symbols; the rest is ignored\n"},
      {"bytes_at_the_limit", sized(kMaxSymbolFileBytes - 4) + "LAST", 2, "FIRST", "LAST", ""},
      {"blanks_over_the_byte_limit", sized(kMaxSymbolFileBytes + 1), 1, "FIRST", "FIRST",
       "zentavo: myquotes.txt is longer than 1048576 bytes; the rest is ignored\n"},
      {"symbol_beyond_the_byte_limit", sized(kMaxSymbolFileBytes) + "LATE", 1, "FIRST", "FIRST",
       "zentavo: myquotes.txt is longer than 1048576 bytes; the rest is ignored\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    const Words words = Read(c.content);
    // The whole output is compared, so an empty message demands silence.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(words.size(), c.symbols);
    // The size check above doesn't end the test when it fails, and front() and back() on an empty
    // vector are undefined.
    if (!words.empty()) {
      EXPECT_EQ(words.front(), c.first);
      EXPECT_EQ(words.back(), c.last);
    }
    TearDown();
  }
}

// Only a regular file, or a link to one, is opened; anything else is
// refused at once, as a missing file is, and a FIFO never blocks the open.
TEST(OpenSymbolFile, OnlyRegularFiles) {
  // A writable array, because mkdtemp puts the real name in place of the X's.
  char tmpl[] = "/tmp/zentavo-symbols-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::ofstream(dir + "/regular") << "AAA BBB\n";
  ASSERT_EQ(symlink((dir + "/regular").c_str(), (dir + "/link_to_regular").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir + "/directory").c_str(), 0700), 0);
  // The devices never reach an end of file, and a link must not hide what it leads to.
  ASSERT_EQ(symlink("/dev/zero", (dir + "/link_to_dev_zero").c_str()), 0);
  ASSERT_EQ(symlink("/dev/urandom", (dir + "/link_to_dev_urandom").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/nothing").c_str(), (dir + "/dangling_link").c_str()), 0);

  struct Case {
    const char* name;
    bool opens;
  };
  const Case cases[] = {
      {"regular", true},           {"link_to_regular", true},      {"fifo", false},
      {"directory", false},        {"link_to_dev_zero", false},    {"link_to_dev_urandom", false},
      {"dangling_link", false},    {"missing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name;
    // Opening a FIFO for reading waits for a writer. On a thread of its own, with a time limit,
    // such a wait becomes a failure instead of a hung test.
    auto opening = std::async(std::launch::async, [&] { return open_symbol_file(file.c_str()); });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the open blocks";
      // Give the FIFO a writer so that the open returns and the test ends.
      const int writer = open(file.c_str(), O_WRONLY | O_NONBLOCK);
      opening.wait();
      // The writer stays open until the other thread's open has returned.
      if (writer >= 0) close(writer);
    }
    FILE* opened = opening.get();
    EXPECT_EQ(opened != nullptr, c.opens);
    // A file that should have been refused has already failed the check above; it is closed
    // without being read.
    if (opened && c.opens) {
      EXPECT_EQ(read_symbols(opened), 2);
    }
    if (opened) std::fclose(opened);
    // This test doesn't use the fixture, so it empties list itself.
    for (QUOTE& q : list) delete[] q.quote;
    list.clear();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
