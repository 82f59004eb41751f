// Console output of the tool. Everything goes to standard output, one line at
// a time, each line ended by a newline and a flush.
#pragma once

#include <ctime>

// The seven-line usage text.
void PrintUsage();

// Writes "<label> = <ticks>", the ticks as a single-precision number in the
// stream's default format.
void PrintTickCount(const char* label, std::clock_t ticks);

// Reads the tick counter first, then writes the ticks since start as
// PrintTickCount does.
void PrintTicks(const char* label, std::clock_t start);
