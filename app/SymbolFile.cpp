#include "SymbolFile.h"

#include <cstdlib>
#include <cstring>

#include "Alert.h"
#include "State.h"
#include "SymbolFileLocation.h"

static const char kSymbolFileName[] = "myquotes.txt";

void build_exepath(const char* executable_dir) {
  exepath[0] = '\0';
  if (!executable_dir) {
    std::strcpy(exepath, kSymbolFileName);
    return;
  }
  size_t dir = std::strlen(executable_dir);
  // directory + "/" + name + NUL
  if (dir + 1 + sizeof(kSymbolFileName) > sizeof(exepath)) return;
  std::memcpy(exepath, executable_dir, dir);
  exepath[dir] = '/';
  std::memcpy(exepath + dir + 1, kSymbolFileName, sizeof(kSymbolFileName));
}

static bool is_separator(int c) {
  // The white space of the C locale, and NUL (it cannot stand in a C string).
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0';
}

// Reads one word into buffer (room for kSymbolBufferSize bytes, NUL
// included), skipping separators before it; false at end of input.
static bool read_word(FILE* file, char* buffer) {
  int c;
  while ((c = std::getc(file)) != EOF && is_separator(c)) {}
  if (c == EOF) return false;
  int length = 0;
  do {
    if (length < kSymbolBufferSize - 1) buffer[length++] = static_cast<char>(c);
  } while ((c = std::getc(file)) != EOF && !is_separator(c));
  buffer[length] = '\0';
  return true;
}

int32 read_symbols(FILE* file) {
  int32 count = 0;
  for (;;) {
    QUOTE record;
    record.quote = new char[kSymbolBufferSize];
    if (!read_word(file, record.quote)) {
      delete[] record.quote;
      break;
    }
    list.push_back(record);
    ++count;
  }
  return count;
}

void load_symbol_file() {
  const char* dir = nullptr;
  if (be_app) {
    be_app->GetAppInfo(&info);
    BEntry entry(&info.ref, false);
    if (entry.GetPath(&path) == B_OK && path.GetParent(&path) == B_OK) dir = path.Path();
  }
  locate_symbol_file(dir);
  FILE* file = exepath[0] ? std::fopen(exepath, "r") : nullptr;
  if (!file) {
    BAlert* alert = new BAlert("ERROR", "Can't open myquotes.txt\n", "Shitty", nullptr, nullptr,
                               B_WIDTH_AS_USUAL, B_INFO_ALERT);
    alert->Go();
    std::exit(-1);
  }
  numquotes = read_symbols(file);
  std::fclose(file);
}
