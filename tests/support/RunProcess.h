// Runs a program as a child process, without a shell, and collects what it
// printed on each of its two output streams.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    // The child's exit status as its parent sees it: on POSIX 0..255, or
    // kKilledBySignal when a signal ended it (the signal number is in
    // `signal`); on Windows the whole 32-bit exit code, taken as signed.
    int exitStatus = 0;
    int signal = 0;
    std::string out;
    std::string err;

    static constexpr int kKilledBySignal = -1000;
};

// One argument as it must stand on a Windows command line so that the C
// runtime's parser (and CommandLineToArgvW) gives it back unchanged: as it is
// when it holds no blank, tab, newline or quote and is not empty; otherwise
// in quotes, with each quote and the backslashes right before it escaped.
std::string QuoteWindowsArgument(const std::string& argument);

// The whole command line for `program` and its `arguments`, the program's
// name quoted as the first word.
std::string WindowsCommandLine(const std::string& program, const std::vector<std::string>& arguments);

// Starts `program` with `arguments` (not including the program name, which is
// passed as argv[0]) and waits for it, its standard input empty. An empty
// `workingDirectory` keeps the current one. Throws std::runtime_error when
// the child cannot be started; a program that cannot be executed ends with
// status 127 and a note in `err`. On Windows the child is started with
// CreateProcess and the command line above; its two streams are read as they
// come, so neither can fill up and stall it.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory = std::string());

#ifndef _WIN32
// Where RunProcessWithOutput sends the child's standard output.
enum class ChildOutput {
    DevFull,     // /dev/full: every write fails with ENOSPC
    Closed,      // no descriptor 1 at all
    BrokenPipe,  // a pipe whose reading end is already closed
};

// As RunProcess, with the child's standard output not captured (`out` stays
// empty) but sent as `output` says. The child starts with SIGPIPE at its
// default action, whatever the parent does with it.
ProcessResult RunProcessWithOutput(const std::string& program, const std::vector<std::string>& arguments,
                                   ChildOutput output);
#endif
