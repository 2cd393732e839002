// Reading myquotes.txt, the list of ticker symbols (SymbolFileLocation.h
// says which one).
#pragma once
#include <cstdio>

#include "SupportDefs.h"

// Limits far above any real list, so that a symbol file that is not one
// (a huge file, say) cannot take the memory and the start-up with it.
constexpr int32 kMaxSymbols = 10000;
constexpr size_t kMaxSymbolFileBytes = 1 << 20;

// Opens `file_name` for reading when it is a regular file or a link to one;
// null for anything else (missing, a directory, a FIFO, a device), as for a
// file that cannot be opened. Never blocks, not even on a FIFO.
FILE* open_symbol_file(const char* file_name);

// Reads white-space separated words into list, one record each, in file
// order, and returns how many. A word longer than 254 bytes is cut to its
// first 254 bytes (the rest of the word is skipped); a NUL byte separates
// words like white space. Reading stops at end of file, a read error, or a
// limit: after kMaxSymbols symbols or kMaxSymbolFileBytes bytes (the limit
// ends the file there, even inside a word); standard error is told that the
// rest is ignored.
int32 read_symbols(FILE* file);

// The symbol-file steps of start-up: exepath (the file chosen by
// locate_symbol_file), open, read, numquotes. On a file that cannot be
// opened, or none: the "ERROR" alert, then exit(-1).
void load_symbol_file();
