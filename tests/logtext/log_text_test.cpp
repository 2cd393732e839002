// The log's text: what a client sent, escaped so that a line stays one
// line and a terminal shows it rather than obeys it.
#include <gtest/gtest.h>

#include "LogText.h"

using namespace quoted;

TEST(QuotedLogText, ControlBytesAndBytesThatAreNotUtf8AreEscaped) {
  struct Case {
    const char* name;
    // Both are std::string so that a row can hold a NUL, given with an explicit length of 6 in
    // that case. Literals such as "A\xff" "B\x80" are split because B is a hex digit and would
    // otherwise join the escape before it.
    std::string text, shown;
  } cases[] = {
      {"printable ASCII", "GET /quote.dll?symbol=IBM HTTP/1.0", "GET /quote.dll?symbol=IBM HTTP/1.0"},
      {"a second line", "IBM\n1.2.3.4 - forged\r\n", "IBM\\x0A1.2.3.4 - forged\\x0D\\x0A"},
      {"a screen clear", "\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
      {"NUL, tab and DEL", std::string("a\0b\tc\x7f", 6), "a\\x00b\\x09c\\x7F"},
      {"quote and backslash", "say \"hi\" \\x41", "say \\\"hi\\\" \\\\x41"},
      {"UTF-8 stays", "N\xc3\x84SDAQ \xe2\x82\xac \xf0\x9f\x93\x88", "N\xc3\x84SDAQ \xe2\x82\xac \xf0\x9f\x93\x88"},
      {"a stray byte", "A\xff" "B\x80", "A\\xFFB\\x80"},
      {"a cut sequence", "A\xe2\x82", "A\\xE2\\x82"},
      {"an overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
      {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"a C1 control (CSI)", "\xc2\x9b" "2J", "\\xC2\\x9B2J"},
      {"a right-to-left override", "IBM\xe2\x80\xae" "MBI", "IBM\\xE2\\x80\\xAEMBI"},
      {"a line separator", "A\xe2\x80\xa8" "B", "A\\xE2\\x80\\xA8B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(log_escape(c.text), c.shown);
  }
  // The second argument names further characters to escape. With the space in it, "IBM 200 1"
  // cannot pass for a symbol followed by a status and a size.
  EXPECT_EQ(log_escape("IBM 200 1", " "), "IBM\\x20200\\x201") << "a field of its own";
}

TEST(QuotedLogText, OneRequestIsOneLineAndTheClientsTextIsCut) {
  // The request keeps its %0A, which is plain ASCII, while the last text holds a real newline and
  // a space. With true the space becomes \x20, so "B 1" ends as B\x201.
  const std::string line = access_log_line("127.0.0.1:5", "01/Jan/2024:12:00:00 +0000",
                                           "GET /quote.dll?symbol=A%0AB HTTP/1.0", 400, 406, "A\nB 1", true);
  EXPECT_EQ(line, "127.0.0.1:5 [01/Jan/2024:12:00:00 +0000] \"GET /quote.dll?symbol=A%0AB HTTP/1.0\" 400 406 "
                  "A\\x0AB\\x201");
  // With false the spaces stay, and an empty request still gets its quotes.
  EXPECT_EQ(access_log_line("-", "t", "", 0, 0, "timed out reading", false), "- [t] \"\" 0 0 timed out reading");

  // Both texts must be longer than kLoggedText, since each is cut separately and marked with its
  // own dots.
  const std::string long_line = access_log_line("-", "t", std::string(300, 'L'), 200, 1, std::string(300, 'S'), true);
  EXPECT_EQ(long_line, "- [t] \"" + std::string(kLoggedText, 'L') + "...\" 200 1 " + std::string(kLoggedText, 'S') + "...");
}
