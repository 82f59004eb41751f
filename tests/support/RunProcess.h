// Runs a program as a child process, without a shell, and collects what it
// printed on each of its two output streams.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    // The child's exit status as its parent sees it (0..255), or
    // kKilledBySignal when a signal ended it (the signal number is in
    // `signal`).
    int exitStatus = 0;
    int signal = 0;
    std::string out;
    std::string err;

    static constexpr int kKilledBySignal = -1000;
};

// Starts `program` with `arguments` (not including the program name, which is
// passed as argv[0]) and waits for it. An empty `workingDirectory` keeps the
// current one. Throws std::runtime_error when the child cannot be started;
// a program that cannot be executed ends with status 127 and a note in `err`.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory = std::string());
