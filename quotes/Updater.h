// The updater thread: endless update cycles that refresh every quote and
// compose the ticker line, with the hand-over flag raised for each sleep.
#pragma once
#include <string>

#include "State.h"
#include "SupportDefs.h"

// Writes n spaces and a NUL into buffer (room for n + 1 bytes; n >= 0).
void spaceout(char* buffer, int32 n);

// Appends the record's segment: symbol, last sale, net change and volume,
// each padded with spaces to 7, 10, 9 and 23 characters (a longer field is
// taken whole, with no spaces after it).
void append_segment(std::string& line, const QUOTE& record);

// One cycle's work before its sleep: empties ticker_line and, unless
// `hidden` is set now, fetches every symbol in turn and appends its segment
// right after its fetch.
void refresh_quotes();

// The updater thread's body; never returns (ended by kill_thread).
void UpdateQuotes();
