// Puts a few records into `list` for a test and takes them out again, so
// each test starts from a known list.
#pragma once
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Net.h"
#include "State.h"

class QuoteListFixture : public ::testing::Test {
 protected:
  // Fills `list` with one record per symbol; every value starts as given.
  void make_list(const std::vector<std::string>& symbols, const std::string& val = "",
                 const std::string& chg = "", const std::string& volume = "");
  void TearDown() override;

 private:
  std::vector<std::vector<char>> fSymbols;
};

// A resolver for tests: no name resolves (dotted quads never reach it), so
// no test ever asks real DNS.
bool no_name_resolves(const char* host, in_addr* out);

// The process's open sockets, as /proc/self/fd names them.
std::set<std::string> open_sockets();
