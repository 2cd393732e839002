// The symbol-file reader over any file content, checked against a plain
// split of the same bytes: the same words in the same order, each cut to
// 254 bytes, each a terminated text of its own buffer, no more of them and
// no more bytes read than the limits allow.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "State.h"
#include "SymbolFile.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0';
}

std::vector<std::string> split(const char* data, size_t size) {
  std::vector<std::string> words;
  std::string word;
  size = std::min(size, kMaxSymbolFileBytes);
  for (size_t i = 0; i <= size && words.size() < size_t(kMaxSymbols); ++i) {
    if (i == size || separator(data[i])) {
      if (!word.empty()) words.push_back(word.substr(0, kSymbolBufferSize - 1));
      word.clear();
    } else {
      word += data[i];
    }
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  std::vector<char> copy(bytes, bytes + size);
  copy.push_back('\0');
  FILE* file = fmemopen(copy.data(), size, "r");
  if (!file) std::abort();

  const int32 count = read_symbols(file);
  std::fclose(file);

  const std::vector<std::string> words = split(bytes, size);
  check(count == static_cast<int32>(list.size()));
  check(words.size() == list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    check(std::strlen(list[i].quote) == words[i].size());
    check(words[i] == list[i].quote);
  }
  for (QUOTE& record : list) delete[] record.quote;
  list.clear();
  return 0;
}
