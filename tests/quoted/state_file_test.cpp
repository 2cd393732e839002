// The state file: what is read of it whatever it holds, one server at a
// time, and nothing written over a file that is not a state file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "StateFile.h"

using namespace quoted;

namespace {

// Each test gets a directory of its own, and fPath names a file in it that is absent until the
// test writes it: raw text goes in through Write, saved symbols through save_state or a
// StateKeeper. Read gives the bytes back unparsed, so a test can show that a file was left exactly
// as it stood.
class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp puts its own characters over the X's, so the name has to be a writable array.
    char name[] = "/tmp/zentavo-statefile-XXXXXX";
    fDir = mkdtemp(name);
    fPath = fDir + "/quoted-state.json";
  }
  void TearDown() override { std::filesystem::remove_all(fDir); }
  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before a test goes on to load it.
  void Write(const std::string& text) { std::ofstream(fPath, std::ios::binary) << text; }
  std::string Read() const {
    std::ifstream in(fPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::vector<SavedSymbol> Ibm() {
    SavedSymbol s;
    s.symbol = "IBM";
    Reading r;
    r.last = 212.49;
    r.when = 1718395201;
    s.reading = r;
    s.origin = "Yahoo Finance";
    s.fetched = 1718395205;
    return {s};
  }

  std::string fDir, fPath;
};

// The quote of Ibm() as JSON, but with the symbol in lower case: the test that expects "IBM" back
// thereby checks that names are brought to upper case.
const char kEntry[] =
    "{\"symbol\":\"ibm\",\"last\":212.49,\"when\":1718395201,\"fetched\":1718395205,\"origin\":\"Yahoo Finance\"}";

}  // namespace

TEST_F(StateFileTest, WhatIsReadOfAFileWhateverItHolds) {
  // Nine arrays inside the root, the list and an entry make 12 levels, which is refused. The notes
  // of KO in the accepted case go 6 levels deep, so the limit lies between the two.
  const std::string deep = std::string(9, '[') + std::string(9, ']');
  struct Case {
    const char* name;
    std::string text;
    size_t symbols;  // read; 0 with a reason: no state
    bool state;
  } cases[] = {
      {"an entry", std::string("{\"symbols\":[") + kEntry + "]}", 1, true},
      {"members of other kinds beside it", std::string("{\"v\":{\"a\":[1,[2]]},\"symbols\":[") + kEntry +
           ",{\"symbol\":\"KO\",\"notes\":{\"x\":[1,2,{\"y\":null}]}},7,\"x\"]}",
       2, true},
      {"4 MiB of nested arrays", std::string(4 << 20, '['), 0, false},
      {"nested deeper than a state file", std::string("{\"symbols\":[{\"symbol\":\"KO\",\"x\":") + deep + "}]}", 0,
       false},
      {"an array", std::string("[") + kEntry + "]", 0, false},
      {"a number", "7", 0, false},
      {"symbols that are no list", "{\"symbols\":7}", 0, false},
      {"cut short", std::string("{\"symbols\":[") + kEntry, 0, false},
      {"text after it", std::string("{\"symbols\":[]} x"), 0, false},
      {"notes", "buy low\nsell high\n", 0, false},
  };
  // A file that is accepted leaves the reason empty, and why is declared anew for each case so
  // that no earlier reason is left in it. In the second case two of the four items count: 7 and
  // "x" are skipped without spoiling the rest.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.text);
    std::string why;
    const auto got = load_state(fPath, 100, &why);
    EXPECT_EQ(got.size(), c.symbols);
    EXPECT_EQ(why.empty(), c.state) << why;
    if (!got.empty()) {
      EXPECT_EQ(got[0].symbol, "IBM");
      ASSERT_TRUE(got[0].reading);
      EXPECT_EQ(got[0].reading->last, 212.49);
    }
  }
  // At most the number asked for, however many it holds.
  std::string many = "{\"symbols\":[";
  for (int i = 0; i < 50; ++i) many += std::string(i ? "," : "") + "{\"symbol\":\"S" + std::to_string(i) + "\"}";
  Write(many + "]}");
  EXPECT_EQ(load_state(fPath, 10, nullptr).size(), 10u);
}

TEST_F(StateFileTest, AFileThatIsNoStateFileIsNeverWritten) {
  const std::string notes = "buy low\nsell high\n";
  Write(notes);
  {
    StateKeeper keeper(fPath, 100);
    EXPECT_FALSE(keeper.Kept());
    EXPECT_NE(keeper.Note().find("is not used: not a state file"), std::string::npos) << keeper.Note();
    EXPECT_TRUE(keeper.TakeLoaded().empty());
    std::string why;
    // A keeper that keeps no file answers true: having nothing to write is not a failure.
    EXPECT_TRUE(keeper.Save(Ibm(), &why));
  }
  EXPECT_EQ(Read(), notes);

  // Nor one that comes to stand there while the server runs; a state file
  // put there is taken over.
  std::filesystem::remove(fPath);
  StateKeeper keeper(fPath, 100);
  ASSERT_TRUE(keeper.Kept()) << keeper.Note();
  ASSERT_TRUE(keeper.Save(Ibm(), nullptr));
  EXPECT_EQ(load_state(fPath, 100, nullptr).size(), 1u);
  // The rename puts another file with the same content at the path, so the keeper must judge it by
  // what it holds, not by its being the file it opened.
  std::filesystem::copy_file(fPath, fDir + "/copy.json");
  std::filesystem::rename(fDir + "/copy.json", fPath);
  EXPECT_TRUE(keeper.Save({}, nullptr));
  EXPECT_TRUE(keeper.Kept());
  std::filesystem::remove(fPath);
  Write(notes);
  std::string why;
  // The refusal is reported once. From then on the keeper keeps nothing, so the next Save answers
  // true and still leaves the notes alone.
  EXPECT_FALSE(keeper.Save(Ibm(), &why));
  EXPECT_NE(why.find("now holds something else"), std::string::npos) << why;
  EXPECT_FALSE(keeper.Kept());
  EXPECT_TRUE(keeper.Save(Ibm(), nullptr));
  EXPECT_EQ(Read(), notes);
}

TEST_F(StateFileTest, OneServerAtATimeKeepsAStateFile) {
  auto first = std::make_unique<StateKeeper>(fPath, 100);
  ASSERT_TRUE(first->Kept()) << first->Note();
  ASSERT_TRUE(first->Save(Ibm(), nullptr));
  {
    StateKeeper second(fPath, 100);
    EXPECT_FALSE(second.Kept());
    EXPECT_TRUE(second.TakeLoaded().empty()) << "the second keeps none, neither what it would read";
    // Both keepers live in this process, so the number is the test's own. A lock that belongs to a
    // whole process, as with fcntl's F_SETLK, would not by itself keep the second one out.
    EXPECT_NE(second.Note().find("is kept by another server (process " + std::to_string(getpid()) + ")"),
              std::string::npos)
        << second.Note();
    EXPECT_TRUE(second.Save({}, nullptr));
  }
  EXPECT_EQ(load_state(fPath, 100, nullptr).size(), 1u) << "the second wrote nothing";
  first.reset();
  StateKeeper third(fPath, 100);
  EXPECT_TRUE(third.Kept()) << "the lock goes with its server: " << third.Note();
  EXPECT_EQ(third.TakeLoaded().size(), 1u);
}

// What a listing is (its sessions, whether it trades outside them, its
// currency) comes back after a restart with its quote: a batch answer,
// which tells none of it, renews the quote first.
TEST_F(StateFileTest, WhatAListingIsComesBackWithItsQuote) {
  auto saved = Ibm();
  // r refers into saved, so the fields set through it are what save_state gets; saved must not
  // grow or shrink meanwhile.
  Reading& r = *saved[0].reading;
  r.session_start = 1718371800;
  r.session_end = 1718395200;
  r.pre_start = 1718352000;
  r.extended_session = true;
  r.currency = "GBp";
  std::string why;
  ASSERT_TRUE(save_state(fPath, saved, &why)) << why;
  const auto back = load_state(fPath, 10, &why);
  ASSERT_EQ(back.size(), 1u) << why;
  const Reading& b = *back[0].reading;
  EXPECT_EQ(b.session_start, r.session_start);
  EXPECT_EQ(b.session_end, r.session_end);
  EXPECT_EQ(b.pre_start, r.pre_start);
  EXPECT_TRUE(b.extended_session);
  EXPECT_EQ(b.currency, "GBp");
  // A currency that is no code is not taken from the file.
  std::string entry = kEntry;
  // Takes off the closing brace so that one more member can be added. The entry is still read,
  // only its currency comes back empty.
  entry.pop_back();
  Write("{\"symbols\":[" + entry + ",\"currency\":\"<b>\"}]}");
  EXPECT_EQ(load_state(fPath, 10, nullptr).at(0).reading->currency, "");
}
