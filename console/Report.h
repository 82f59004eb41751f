// Console output of the tool. Everything goes to standard output, one line at
// a time, each line ended by a newline and a flush.
#pragma once

#include <ctime>

// The seven-line usage text.
void PrintUsage();

// Reads the tick counter first, then writes "<label> = <ticks since start>",
// the ticks as a single-precision number in the stream's default format.
void PrintTicks(const char* label, std::clock_t start);
