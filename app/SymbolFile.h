// Reading myquotes.txt, the list of ticker symbols (SymbolFileLocation.h
// says which one).
#pragma once
#include <cstdio>

#include "SupportDefs.h"

// Builds exepath: the executable's directory, "/", "myquotes.txt". With no
// directory (no application object, or its path unknown) it is the bare
// file name. When the whole path would not fit its 1024 bytes, exepath is
// left empty, so that opening it fails and the user is told.
void build_exepath(const char* executable_dir);

// Reads white-space separated words into list, one record each, in file
// order, and returns how many. A word longer than 254 bytes is cut to its
// first 254 bytes (the rest of the word is skipped); a NUL byte separates
// words like white space. Reading stops at end of file or a read error.
int32 read_symbols(FILE* file);

// The symbol-file steps of start-up: exepath (the file chosen by
// locate_symbol_file), open, read, numquotes. On a file that cannot be
// opened, or none: the "ERROR" alert, then exit(-1).
void load_symbol_file();
