// Untrusted text made safe to show: in the quote server's log, whatever a
// client sent, and in the ticker's messages, what it shows of its files.
// Escaped, such text can neither start a line of its own nor reach the
// terminal of whoever reads it.
#pragma once
#include <string>
#include <string_view>

namespace quoted {

// Printable ASCII and well-formed UTF-8 stay as they are; control bytes,
// DEL, C1 controls, the Unicode line separators and direction overrides,
// and bytes that are not UTF-8 become \xHH; '\' and '"' get a backslash.
// Every byte in `more` is escaped too (a space, in a field the log does not
// quote). The result can be read back without doubt.
std::string log_escape(std::string_view text, std::string_view more = {});

// One request's line: PEER [TIME] "REQUEST" STATUS BYTES NOTE. The request
// line and the note are escaped and cut at `kLoggedText` bytes; the note
// (the symbol asked for, or why nothing was answered) has its spaces
// escaped when it comes from the client.
constexpr size_t kLoggedText = 200;
std::string access_log_line(std::string_view peer, std::string_view time, std::string_view request_line,
                            int status, size_t bytes, std::string_view note, bool note_from_client);

}  // namespace quoted
