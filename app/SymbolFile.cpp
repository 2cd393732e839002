#include "SymbolFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "Alert.h"
#include "State.h"
#include "SymbolFileLocation.h"

static bool is_separator(int c) {
  // The white space of the C locale, and NUL (it cannot stand in a C string).
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0';
}

namespace {

// The file's bytes up to kMaxSymbolFileBytes; past them, end of file, and a
// note of whether anything stood there.
class LimitedInput {
 public:
  explicit LimitedInput(FILE* file) : fFile(file) {}
  int get() {
    if (fRead == kMaxSymbolFileBytes) {
      if (!fCut && std::getc(fFile) != EOF) fCut = true;
      return EOF;
    }
    const int c = std::getc(fFile);
    if (c != EOF) ++fRead;
    return c;
  }
  bool cut() const { return fCut; }

 private:
  FILE* fFile;
  size_t fRead = 0;
  bool fCut = false;
};

// Reads one word into buffer (room for kSymbolBufferSize bytes, NUL
// included), skipping separators before it; false at end of input.
bool read_word(LimitedInput& input, char* buffer) {
  int c;
  while ((c = input.get()) != EOF && is_separator(c)) {}
  if (c == EOF) return false;
  int length = 0;
  do {
    if (length < kSymbolBufferSize - 1) buffer[length++] = static_cast<char>(c);
  } while ((c = input.get()) != EOF && !is_separator(c));
  buffer[length] = '\0';
  return true;
}

}  // namespace

FILE* open_symbol_file(const char* file_name) {
  // Anything but a regular file is refused before it is opened, so that no
  // device is ever opened; the check is made again on what was opened, in
  // case the name changed in between. O_NONBLOCK keeps a FIFO that took the
  // name meanwhile from blocking the open; reads of a regular file ignore it.
  struct stat info;
  if (::stat(file_name, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  const int fd = ::open(file_name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  FILE* file = ::fdopen(fd, "r");
  if (!file) ::close(fd);
  return file;
}

int32 read_symbols(FILE* file) {
  LimitedInput input(file);
  int32 count = 0;
  char word[kSymbolBufferSize];
  while (read_word(input, word)) {
    if (count == kMaxSymbols) {
      std::fprintf(stderr, "zentavo: myquotes.txt holds more than %d symbols; the rest is ignored\n",
                   static_cast<int>(kMaxSymbols));
      return count;
    }
    QUOTE record;
    record.quote = new char[kSymbolBufferSize];
    std::memcpy(record.quote, word, sizeof word);
    list.push_back(record);
    ++count;
  }
  if (input.cut()) {
    std::fprintf(stderr, "zentavo: myquotes.txt is longer than %zu bytes; the rest is ignored\n",
                 kMaxSymbolFileBytes);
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
  FILE* file = exepath[0] ? open_symbol_file(exepath) : nullptr;
  if (!file) {
    BAlert* alert = new BAlert("ERROR", "Can't open myquotes.txt\n", "Shitty", nullptr, nullptr,
                               B_WIDTH_AS_USUAL, B_INFO_ALERT);
    alert->Go();
    std::exit(-1);
  }
  numquotes = read_symbols(file);
  std::fclose(file);
}
