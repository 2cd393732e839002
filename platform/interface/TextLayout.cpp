// Line breaking for alert texts (see TextLayout.h).
#include "TextLayout.h"

#include "Text.h"

namespace platform {

namespace {

// Splits an over-wide word into pieces that fit, at character boundaries.
void BreakWord(const std::string& word, const BFont& font, float width,
               std::vector<std::string>* lines, std::string* line) {
  uint32_t cp;
  size_t start = 0;
  for (size_t i = 0; i < word.size();) {
    const size_t next = i + DecodeUtf8(word.data() + i, word.size() - i, &cp);
    if (i > start && font.StringWidth(word.data() + start, int32(next - start)) > width) {
      lines->push_back(word.substr(start, i - start));
      start = i;
    }
    i = next;
  }
  *line = word.substr(start);
}

void WrapParagraph(const std::string& paragraph, const BFont& font, float width,
                   std::vector<std::string>* lines) {
  std::string line;
  size_t i = 0;
  while (i < paragraph.size()) {
    while (i < paragraph.size() && paragraph[i] == ' ') ++i;
    size_t end = paragraph.find(' ', i);
    if (end == std::string::npos) end = paragraph.size();
    if (end == i) break;
    const std::string word = paragraph.substr(i, end - i);
    i = end;
    const std::string candidate = line.empty() ? word : line + " " + word;
    if (font.StringWidth(candidate.c_str()) <= width) {
      line = candidate;
      continue;
    }
    if (!line.empty()) lines->push_back(line);
    line.clear();
    if (font.StringWidth(word.c_str()) <= width) line = word;
    else BreakWord(word, font, width, lines, &line);
  }
  lines->push_back(line);
}

}  // namespace

std::vector<std::string> WrapText(const std::string& text, const BFont& font, float width) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    WrapParagraph(text.substr(start, end - start), font, width, &lines);
    start = end + 1;
  }
  // A closing newline adds no empty line at the bottom.
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace platform
