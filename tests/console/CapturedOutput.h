// Captures what the code under test writes to standard output, into a buffer
// of fixed size that never allocates (so it also works while allocation is
// made to fail), and counts the flushes.
#pragma once

#include <iostream>
#include <streambuf>
#include <string>

class CapturedOutput : private std::streambuf {
public:
    CapturedOutput() : previous(std::cout.rdbuf(this)) { setp(buffer, buffer + sizeof buffer); }
    ~CapturedOutput() override { std::cout.rdbuf(previous); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::string Text() const { return std::string(pbase(), pptr()); }
    // How many of the captured lines were flushed right after their newline.
    int FlushedLines() const { return flushedLines; }

private:
    int sync() override
    {
        if (pptr() != pbase() && pptr()[-1] == '\n') {
            ++flushedLines;
        }
        return 0;
    }

    char buffer[1 << 16];
    std::streambuf* previous;
    int flushedLines = 0;
};
