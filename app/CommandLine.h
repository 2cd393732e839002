// The refresh-time argument and the start-up banners.
#pragma once
#include <cstdio>

#include "SupportDefs.h"

constexpr int32 kMinRefreshTime = 1;
constexpr int32 kMaxRefreshTime = 1000;

// Parses a refresh time the way strtol(arg, nullptr, 10) reads it (leading
// white space and one sign accepted, digits up to the first non-digit, no
// digits giving 0). true with *seconds set when it lies in 1..1000; a value
// too large for a long counts as above 1000.
bool parse_refresh_time(const char* arg, int32* seconds);

// The two lines printed at every start: the program's name and version,
// and what it will do (the quote server it asks, where the keys are told).
void print_banners(FILE* out, const char* program);

// The argument check of the entry point: with exactly one argument, parse
// it into sleep_time or print "Invalid refresh time\n" and return false.
// Other argument counts leave sleep_time as it is.
bool check_arguments(int argc, char** argv, FILE* out);
