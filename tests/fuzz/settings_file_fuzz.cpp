// The settings-file reader over any file content: through the file (a
// memfd, a regular file) and as text. Whatever the bytes, each value taken
// belongs to a known key and stays within its limit, and what is written
// about the file is whole lines, each bounded, with no control byte, DEL or
// C1 control that could reach a terminal.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "SettingsFile.h"
#include "ShownText.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool known(const std::string& key) {
  for (const char* k : kSettingKeys)
    if (key == k) return true;
  return false;
}

// A message line: the program and file names, the line number and what is
// wrong, with at most kShownLineBytes of the line, each byte escaped into
// at most four.
constexpr size_t kMaxMessage = 400 + 4 * kShownLineBytes;

void check_messages(const std::string& text, size_t input_lines) {
  size_t lines = 0;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    check(end != std::string::npos);  // whole lines only
    check(end - start <= kMaxMessage);
    for (size_t i = start; i < end; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      check(c >= 0x20 && c != 0x7f);
      // U+0080..U+009F in UTF-8.
      if (c == 0xc2 && i + 1 < end) {
        const unsigned char next = static_cast<unsigned char>(text[i + 1]);
        check(next < 0x80 || next > 0x9f);
      }
    }
    ++lines;
    start = end + 1;
  }
  check(lines <= input_lines);  // at most one message a line
}

std::string messages_of(const std::function<void(FILE*)>& run) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* err = open_memstream(&buffer, &size);
  check(err != nullptr);
  run(err);
  std::fclose(err);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t input_lines = 1;
  for (char c : text) input_lines += c == '\n';

  SettingsValues parsed;
  const std::string said = messages_of([&](FILE* err) { parsed = parse_settings(text, "fuzz.conf", err); });
  check_messages(said, input_lines);
  for (const auto& [key, value] : parsed) {
    check(known(key));
    check(value.size() <= max_setting_length(key));
    check(value.find('\n') == std::string::npos);
  }

  // The same bytes as a file: the same settings and the same messages,
  // up to the size limit.
  const int fd = memfd_create("fuzz.conf", MFD_CLOEXEC);
  check(fd >= 0);
  check(write(fd, data, size) == static_cast<ssize_t>(size));
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  SettingsValues read;
  const std::string told = messages_of([&](FILE* err) { read = read_settings_file(path, err); });
  close(fd);
  if (size <= kMaxSettingsFileBytes) {
    check(read == parsed);
    check(told == messages_of([&](FILE* err) { parse_settings(text, path, err); }));
  } else {
    check(read.empty());
    check_messages(told, 1);
  }
  return 0;
}
